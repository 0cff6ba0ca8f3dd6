/*
 * Helpers shared by the files of the controls module and nothing else: the
 * 16-bit value a writer receives, the sends that ignore their result, the
 * device-string rule of the readers, the window send and the window a still
 * capture borrowed.
 */
#ifndef IXCAM_CONTROLS_CONTROLS_LOCAL_H
#define IXCAM_CONTROLS_CONTROLS_LOCAL_H

#include <cstdint>
#include <cstring>

#include "core/device.h"
#include "io/transport.h"

/* The writers read exactly 16 bits at the caller's pointer, aligned or not. */
inline uint16_t ixValue16(const void *pValue)
{
    uint16_t v;
    std::memcpy(&v, pValue, sizeof(v));
    return v;
}

/* Camera sends whose failure only the transport's trace reports. */
inline void ixSend(IX_DEVICE *device, uint16_t cameraControl, uint16_t value)
{
    (void)ixio_CtrlSet(device, cameraControl, value);
}

/* A camera read whose failure yields 0 (the transport may have left its
 * buffer in any state). */
inline uint16_t ixReadOrZero(IX_DEVICE *device, uint16_t cameraControl)
{
    uint16_t v = 0;
    if (ixio_CtrlGet(device, cameraControl, &v) != 0) v = 0;
    return v;
}

/* A camera read into a field that keeps its old value when the read fails. */
inline void ixReadInto(IX_DEVICE *device, uint16_t cameraControl, uint16_t *field)
{
    uint16_t v = 0;
    if (ixio_CtrlGet(device, cameraControl, &v) == 0) *field = v;
}

/* The three device strings read as multibyte (wide 0) or UTF-16 (wide 1). */
uint32_t getApiString(const WCHAR *text, uint32_t wide, void *buffer, uint32_t length, uint32_t *pLength);

/* Send a window to the camera: camera controls 29, 30, 27, 28, 31, 32. */
void ixSendWindow(IX_DEVICE *device, uint16_t destW, uint16_t destH, uint16_t srcW, uint16_t srcH, uint16_t x,
                  uint16_t y);

/* Put back and re-send the window a still capture changed, when one is pending
 * for the current source (camera controls 29, 30, 27, 28, 31, 32). */
void ixRestoreSavedWindow(IX_DEVICE *device);

#endif
