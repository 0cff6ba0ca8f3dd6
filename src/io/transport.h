/*
 * Device transport: attachment in either access mode, control requests,
 * 256-byte data blocks, device information and frame reads.
 */
#ifndef IXCAM_IO_TRANSPORT_H
#define IXCAM_IO_TRANSPORT_H

#include <cstdint>

#include "api/device.h"

/* Attach the device of interfaceTable entry 0 (WinUSB) or 1 (driver): 0, 1, 16, 17. */
uint32_t ixio_Open(IX_DEVICE *device, uint32_t entry);
uint32_t ixio_CtrlGet(IX_DEVICE *device, uint16_t cameraControl, uint16_t *pValue);
uint32_t ixio_CtrlSet(IX_DEVICE *device, uint16_t cameraControl, uint16_t value);
/* data: exactly 256 bytes; pTransferred may be NULL. */
uint32_t ixio_VendorRequest(IX_DEVICE *device, uint16_t cameraControl, const uint8_t *data, uint32_t *pTransferred);
uint32_t ixio_GetDeviceInfo(IX_DEVICE *device);
/* Read one frame (bulk pipe 0x81 or ReadFile): 0 with *bytesRead, or 1. */
uint32_t ixio_GetImage(IX_DEVICE *device, uint8_t *target, uint32_t length, uint32_t *bytesRead);

#endif
