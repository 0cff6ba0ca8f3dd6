/*
 * ixcam — interface library of the USB near-infrared iris camera.
 *
 * Twelve exported functions with plain arguments and no handles: the library
 * drives one camera at a time and keeps all of its state in one record.
 * Every device function returns a result code (IX_OK, IX_ERROR, ...); the four
 * file functions return the operating system's error code instead (0 = done).
 */
#ifndef IXCAM_IXCAM_H
#define IXCAM_IXCAM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
typedef wchar_t IX_WCHAR;
/* The DLL's own build defines IXCAM_BUILD_DLL; a host imports. */
#  if defined(IXCAM_BUILD_DLL)
#    define IXCAM_API __declspec(dllexport)
#  else
#    define IXCAM_API __declspec(dllimport)
#  endif
#  define IXCAM_CALL __stdcall
#else
#  if !defined(__cplusplus)
#    include <uchar.h>
#  endif
typedef char16_t IX_WCHAR;
#  define IXCAM_API __attribute__((visibility("default")))
#  define IXCAM_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Library version, as control IX_CTRL_LIBRARY_VERSION (51) reads it. */
#define IXCAM_VERSION_MAJOR 1
#define IXCAM_VERSION_MINOR 4
#define IXCAM_VERSION ((IXCAM_VERSION_MAJOR << 8) | IXCAM_VERSION_MINOR) /* 260 */

/* Result codes. */
#define IX_OK                      0u
#define IX_ERROR                   1u
#define IX_ERROR_INVALID_ID        3u
#define IX_ERROR_INVALID_VALUE     4u
#define IX_ERROR_NOT_SUPPORTED     5u
#define IX_ERROR_WRONG_STATE       7u
#define IX_ERROR_BUFFER_TOO_SMALL  8u
#define IX_ERROR_NOT_CONNECTED    16u
#define IX_ERROR_DEVICE_BUSY      17u

/* Capture and output formats. RGB32 is an output of IxDecompressMjpg only. */
#define IX_FORMAT_RGB32   1u
#define IX_FORMAT_RGB24   2u
#define IX_FORMAT_RGB565  4u
#define IX_FORMAT_GRAY8   6u
#define IX_FORMAT_YUY2    7u
#define IX_FORMAT_MJPG   11u
#define IX_FORMAT_JPEG   19u

/* Capture modes (IX_CTRL_CAPTURE). */
#define IX_CAPTURE_STOP    0u
#define IX_CAPTURE_STREAM  1u
#define IX_CAPTURE_STILL   2u

/* Control identifiers: base range 1..127. */
#define IX_CTRL_AGC                   1u
#define IX_CTRL_WINDOW_X              2u
#define IX_CTRL_WINDOW_Y              3u
#define IX_CTRL_TONE_KNEE             4u
#define IX_CTRL_CAMERA_48             5u
#define IX_CTRL_CAMERA_04             6u
#define IX_CTRL_BRIGHTNESS            7u
#define IX_CTRL_CAPTURE               8u
#define IX_CTRL_COMPRESSED_TX         9u
#define IX_CTRL_COMPRESSION_QUALITY  10u
#define IX_CTRL_CAMERA_07            11u
#define IX_CTRL_CAMERA_09            12u
#define IX_CTRL_FORMAT               13u
#define IX_CTRL_TONE_CURVE           14u
#define IX_CTRL_CAMERA_42            15u
#define IX_CTRL_SHUTTER_BASE         16u
#define IX_CTRL_CAMERA_15            17u
#define IX_CTRL_CAMERA_17            18u
#define IX_CTRL_VENDOR_ID            20u
#define IX_CTRL_MANUFACTURER_A       21u
#define IX_CTRL_MANUFACTURER_W       22u
#define IX_CTRL_CAMERA_19            23u
#define IX_CTRL_CAMERA_20            24u
#define IX_CTRL_CAMERA_23            25u
#define IX_CTRL_PRODUCT_ID           26u
#define IX_CTRL_PRODUCT_A            27u
#define IX_CTRL_PRODUCT_W            28u
#define IX_CTRL_CAMERA_26            29u
#define IX_CTRL_RESOLUTION           30u
#define IX_CTRL_DEST_WIDTH           31u
#define IX_CTRL_DEST_HEIGHT          32u
#define IX_CTRL_SRC_WIDTH            33u
#define IX_CTRL_SRC_HEIGHT           34u
#define IX_CTRL_RES_MAX              35u
#define IX_CTRL_MAX_WIDTH            36u
#define IX_CTRL_MAX_HEIGHT           37u
#define IX_CTRL_CAMERA_35            38u
#define IX_CTRL_SERIAL_NUMBER_A      39u
#define IX_CTRL_SERIAL_NUMBER_W      40u
#define IX_CTRL_CAMERA_36            41u
#define IX_CTRL_SHUTTER              42u
#define IX_CTRL_DRIVER_VERSION       43u
#define IX_CTRL_CAMERA_08            44u
#define IX_CTRL_CAMERA_16            45u
#define IX_CTRL_CAMERA_02            46u
#define IX_CTRL_ZOOM                 47u
#define IX_CTRL_FRAME_LENGTH         48u
#define IX_CTRL_VIDEO_SOURCE         49u
#define IX_CTRL_CAMERA_67            50u
#define IX_CTRL_LIBRARY_VERSION      51u
#define IX_CTRL_CAMERA_66           125u
#define IX_CTRL_SENSOR_COMMAND      126u
#define IX_CTRL_SENSOR_DATA         127u
/* Extended range 128..255. */
#define IX_CTRL_AUTO_ACQUIRE        128u
#define IX_CTRL_IR_ILLUMINATION     129u
#define IX_CTRL_OVERLAY             130u
#define IX_CTRL_CURRENT_SOURCE      131u
#define IX_CTRL_CAMERA_54           132u
#define IX_CTRL_CAMERA_53           133u
#define IX_CTRL_ACQUIRE_TIME        134u
#define IX_CTRL_RESERVED_135        135u
#define IX_CTRL_CAMERA_58           137u
#define IX_CTRL_CAMERA_58_PULSE     138u
#define IX_CTRL_DISTANCE            141u
#define IX_CTRL_NOMINAL_DISTANCE    142u
#define IX_CTRL_ACQUIRED            143u
#define IX_CTRL_CAMERA_68           144u
#define IX_CTRL_RANGE_INDICATOR     146u
#define IX_CTRL_CAMERA_63           149u

/*
 * The caller's record of an iris search (IxGetIrisImage). Its layout is fixed
 * byte by byte; the fields from status on form one block of fifteen words.
 */
typedef struct IX_IRIS_IMAGE {
    void          *reserved;            /*  0: neither read nor written */
    const uint8_t *pImage;              /*  8: grey image, rows bottom-up */
    int32_t        camImageWidth;       /* 16: 320, 640 or 1280 */
    int32_t        camImageHeight;      /* 20: 180, 360, or 720 and more */
    uint8_t       *pIrisImage;          /* 24: receives the iris image; NULL skips the search */
    int32_t        irisImageWidth;      /* 32 */
    int32_t        irisImageHeight;     /* 36 */
    int32_t        status;              /* 40: 0 when a pupil was found */
    int32_t        xOffset;             /* 44 */
    int32_t        yOffset;             /* 48 */
    int32_t        pupilCenterX;        /* 52 */
    int32_t        pupilCenterY;        /* 56 */
    int32_t        pupilRadius;         /* 60 */
    int32_t        irisCenterX;         /* 64 */
    int32_t        irisCenterY;         /* 68 */
    int32_t        irisRadius;          /* 72 */
    int32_t        quality_Focus;       /* 76 */
    int32_t        quality_Saturation;  /* 80 */
    int32_t        quality_SNRatio;     /* 84 */
    int32_t        quality_AvgGrayLevel;/* 88 */
    int32_t        quality_Contrast;    /* 92 */
    int32_t        quality_OcclusionPct;/* 96 */
} IX_IRIS_IMAGE;

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu && (defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L))
#  ifdef __cplusplus
#    define IXCAM_ASSERT_OFFSET(f, o) static_assert(offsetof(IX_IRIS_IMAGE, f) == (o), #f)
#  else
#    define IXCAM_ASSERT_OFFSET(f, o) _Static_assert(offsetof(IX_IRIS_IMAGE, f) == (o), #f)
#  endif
IXCAM_ASSERT_OFFSET(pImage, 8);
IXCAM_ASSERT_OFFSET(camImageWidth, 16);
IXCAM_ASSERT_OFFSET(camImageHeight, 20);
IXCAM_ASSERT_OFFSET(pIrisImage, 24);
IXCAM_ASSERT_OFFSET(irisImageWidth, 32);
IXCAM_ASSERT_OFFSET(irisImageHeight, 36);
IXCAM_ASSERT_OFFSET(status, 40);
IXCAM_ASSERT_OFFSET(xOffset, 44);
IXCAM_ASSERT_OFFSET(yOffset, 48);
IXCAM_ASSERT_OFFSET(pupilCenterX, 52);
IXCAM_ASSERT_OFFSET(pupilCenterY, 56);
IXCAM_ASSERT_OFFSET(pupilRadius, 60);
IXCAM_ASSERT_OFFSET(irisCenterX, 64);
IXCAM_ASSERT_OFFSET(irisCenterY, 68);
IXCAM_ASSERT_OFFSET(irisRadius, 72);
IXCAM_ASSERT_OFFSET(quality_Focus, 76);
IXCAM_ASSERT_OFFSET(quality_Saturation, 80);
IXCAM_ASSERT_OFFSET(quality_SNRatio, 84);
IXCAM_ASSERT_OFFSET(quality_AvgGrayLevel, 88);
IXCAM_ASSERT_OFFSET(quality_Contrast, 92);
IXCAM_ASSERT_OFFSET(quality_OcclusionPct, 96);
#  undef IXCAM_ASSERT_OFFSET
#endif

/* Open the one attached camera: 0, 1, 16 (none found) or 17 (busy). */
IXCAM_API uint32_t IXCAM_CALL IxOpen(void);
/* Close it again; always 0. */
IXCAM_API uint32_t IXCAM_CALL IxClose(void);
/* Grab one frame in the current source's capture format. */
IXCAM_API uint32_t IXCAM_CALL IxGetImage(uint8_t *buffer, uint32_t bufferSize, uint32_t *pLength);
/* Read a control; pLength may be NULL. */
IXCAM_API uint32_t IXCAM_CALL IxGetControlValue(uint32_t id, void *buffer, uint32_t length, uint32_t *pLength);
/* Write a control; the low 16 bits of value are the control value. */
IXCAM_API uint32_t IXCAM_CALL IxSetControlValue(uint32_t id, uint32_t value, uint32_t length);
/* Write a control from memory; the first 16 bits at pValue count. */
IXCAM_API uint32_t IXCAM_CALL IxSetControlPValue(uint32_t id, const void *pValue, uint32_t length);
/* Decode one stored MJPEG frame into a bitmap of format 1, 2, 4, 6 or 7. */
IXCAM_API uint32_t IXCAM_CALL IxDecompressMjpg(uint8_t *buffer, uint32_t bufferSize, const uint8_t *frame,
                                               uint32_t frameLength, uint32_t format);
/* Write a BMP file: 14-byte file header, then header bytes, then pixel bytes. */
IXCAM_API uint32_t IXCAM_CALL IxSaveBmpA(const char *fileName, const void *pixels, uint32_t pixelsLength,
                                         const void *header, uint32_t headerLength);
IXCAM_API uint32_t IXCAM_CALL IxSaveBmpW(const IX_WCHAR *fileName, const void *pixels, uint32_t pixelsLength,
                                         const void *header, uint32_t headerLength);
/* Write one compressed frame as a JPEG file. */
IXCAM_API uint32_t IXCAM_CALL IxSaveJpgA(const char *fileName, const uint8_t *frame, uint32_t frameLength);
IXCAM_API uint32_t IXCAM_CALL IxSaveJpgW(const IX_WCHAR *fileName, const uint8_t *frame, uint32_t frameLength);
/* Search a grey image for the pupil and cut out the iris image. */
IXCAM_API uint32_t IXCAM_CALL IxGetIrisImage(IX_IRIS_IMAGE *record);

#ifdef __cplusplus
}
#endif

#endif
