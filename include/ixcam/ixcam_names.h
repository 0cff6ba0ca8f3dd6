/*
 * Names for what ixcam.h numbers: result codes, control identifiers, formats.
 * Header-only, C and C++; for hosts that print or parse them.
 */
#ifndef IXCAM_IXCAM_NAMES_H
#define IXCAM_IXCAM_NAMES_H

#include <stddef.h>
#include <stdint.h>

#include "ixcam.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The result code's name, e.g. "IX_ERROR_WRONG_STATE"; NULL for an unknown code. */
static inline const char *ix_result_name(uint32_t rc) {
    switch (rc) {
    case IX_OK: return "IX_OK";
    case IX_ERROR: return "IX_ERROR";
    case IX_ERROR_INVALID_ID: return "IX_ERROR_INVALID_ID";
    case IX_ERROR_INVALID_VALUE: return "IX_ERROR_INVALID_VALUE";
    case IX_ERROR_NOT_SUPPORTED: return "IX_ERROR_NOT_SUPPORTED";
    case IX_ERROR_WRONG_STATE: return "IX_ERROR_WRONG_STATE";
    case IX_ERROR_BUFFER_TOO_SMALL: return "IX_ERROR_BUFFER_TOO_SMALL";
    case IX_ERROR_NOT_CONNECTED: return "IX_ERROR_NOT_CONNECTED";
    case IX_ERROR_DEVICE_BUSY: return "IX_ERROR_DEVICE_BUSY";
    default: return NULL;
    }
}

/* What the result code means, in a few words. */
static inline const char *ix_result_meaning(uint32_t rc) {
    switch (rc) {
    case IX_OK: return "success";
    case IX_ERROR: return "general failure (no device open, a transfer, read or allocation failed, or the decoder was busy)";
    case IX_ERROR_INVALID_ID: return "the control identifier is not assigned in that direction";
    case IX_ERROR_INVALID_VALUE: return "the value is outside what the operation accepts";
    case IX_ERROR_NOT_SUPPORTED: return "the camera or the library does not support that value";
    case IX_ERROR_WRONG_STATE: return "not allowed in the current capture state";
    case IX_ERROR_BUFFER_TOO_SMALL: return "the buffer is too small";
    case IX_ERROR_NOT_CONNECTED: return "no camera found";
    case IX_ERROR_DEVICE_BUSY: return "the camera is in use by another program";
    default: return "unknown result code";
    }
}

typedef struct IX_CONTROL_NAME {
    uint32_t id;
    const char *name;      /* without the IX_CTRL_ prefix */
    uint8_t readable;
    uint8_t writable;
} IX_CONTROL_NAME;

/* The catalogue of control identifiers, in identifier order, ending with id 0. */
static inline const IX_CONTROL_NAME *ix_control_table(void) {
    static const IX_CONTROL_NAME table[] = {
        {1, "AGC", 1, 1}, {2, "WINDOW_X", 1, 1}, {3, "WINDOW_Y", 1, 1}, {4, "TONE_KNEE", 1, 1},
        {5, "CAMERA_48", 1, 1}, {6, "CAMERA_04", 1, 1}, {7, "BRIGHTNESS", 1, 1}, {8, "CAPTURE", 1, 1},
        {9, "COMPRESSED_TX", 1, 1}, {10, "COMPRESSION_QUALITY", 1, 1}, {11, "CAMERA_07", 1, 1},
        {12, "CAMERA_09", 1, 1}, {13, "FORMAT", 1, 1}, {14, "TONE_CURVE", 1, 1}, {15, "CAMERA_42", 1, 1},
        {16, "SHUTTER_BASE", 1, 0}, {17, "CAMERA_15", 1, 1}, {18, "CAMERA_17", 1, 1}, {20, "VENDOR_ID", 1, 0},
        {21, "MANUFACTURER_A", 1, 0}, {22, "MANUFACTURER_W", 1, 0}, {23, "CAMERA_19", 1, 1},
        {24, "CAMERA_20", 1, 1}, {25, "CAMERA_23", 1, 1}, {26, "PRODUCT_ID", 1, 0}, {27, "PRODUCT_A", 1, 0},
        {28, "PRODUCT_W", 1, 0}, {29, "CAMERA_26", 1, 1}, {30, "RESOLUTION", 1, 1}, {31, "DEST_WIDTH", 1, 1},
        {32, "DEST_HEIGHT", 1, 1}, {33, "SRC_WIDTH", 1, 1}, {34, "SRC_HEIGHT", 1, 1}, {35, "RES_MAX", 1, 0},
        {36, "MAX_WIDTH", 1, 0}, {37, "MAX_HEIGHT", 1, 0}, {38, "CAMERA_35", 1, 1},
        {39, "SERIAL_NUMBER_A", 1, 0}, {40, "SERIAL_NUMBER_W", 1, 0}, {41, "CAMERA_36", 1, 1},
        {42, "SHUTTER", 1, 1}, {43, "DRIVER_VERSION", 1, 0}, {44, "CAMERA_08", 1, 0}, {45, "CAMERA_16", 1, 0},
        {46, "CAMERA_02", 1, 1}, {47, "ZOOM", 1, 1}, {48, "FRAME_LENGTH", 1, 0}, {49, "VIDEO_SOURCE", 1, 1},
        {50, "CAMERA_67", 1, 0}, {51, "LIBRARY_VERSION", 1, 0}, {125, "CAMERA_66", 1, 0},
        {126, "SENSOR_COMMAND", 0, 1}, {127, "SENSOR_DATA", 1, 1}, {128, "AUTO_ACQUIRE", 1, 1},
        {129, "IR_ILLUMINATION", 1, 1}, {130, "OVERLAY", 1, 1}, {131, "CURRENT_SOURCE", 1, 0},
        {132, "CAMERA_54", 1, 1}, {133, "CAMERA_53", 1, 1}, {134, "ACQUIRE_TIME", 1, 1},
        {135, "RESERVED_135", 1, 0}, {137, "CAMERA_58", 1, 1}, {138, "CAMERA_58_PULSE", 0, 1},
        {141, "DISTANCE", 1, 0}, {142, "NOMINAL_DISTANCE", 1, 0}, {143, "ACQUIRED", 1, 0},
        {144, "CAMERA_68", 1, 0}, {146, "RANGE_INDICATOR", 1, 1}, {149, "CAMERA_63", 1, 1},
        {0, NULL, 0, 0},
    };
    return table;
}

/* The control's name without the IX_CTRL_ prefix, or NULL when unassigned. */
static inline const char *ix_control_name(uint32_t id) {
    const IX_CONTROL_NAME *e = ix_control_table();
    for (; e->id != 0; ++e)
        if (e->id == id) return e->name;
    return NULL;
}

/* The format code's short name ("rgb24", ...), or NULL. */
static inline const char *ix_format_name(uint32_t format) {
    switch (format) {
    case IX_FORMAT_RGB32: return "rgb32";
    case IX_FORMAT_RGB24: return "rgb24";
    case IX_FORMAT_RGB565: return "rgb565";
    case IX_FORMAT_GRAY8: return "gray8";
    case IX_FORMAT_YUY2: return "yuy2";
    case IX_FORMAT_MJPG: return "mjpg";
    case IX_FORMAT_JPEG: return "jpeg";
    default: return NULL;
    }
}

#ifdef __cplusplus
}
#endif

#endif
