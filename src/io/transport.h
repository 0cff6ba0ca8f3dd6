/*
 * Device transport: attachment in either access mode, control requests,
 * 256-byte data blocks, device information and frame reads.
 */
#ifndef IXCAM_IO_TRANSPORT_H
#define IXCAM_IO_TRANSPORT_H

#include <cstdint>

#include "core/device.h"

/* The two device-interface classes, tried in this order. accessCode 2 is the
 * WinUSB face, 1 the vendor driver (the record's accessMode is 1 and 0). */
struct IX_INTERFACE_ENTRY {
    GUID classGuid;
    uint32_t accessCode;
};
extern const IX_INTERFACE_ENTRY interfaceTable[2];

/* Vendor requests on the default pipe (WinUSB face). */
constexpr uint8_t IX_REQTYPE_VENDOR_IN = 0xC0;
constexpr uint8_t IX_REQTYPE_VENDOR_OUT = 0x40;
constexpr uint8_t IX_REQUEST_GET = 0x61;
constexpr uint8_t IX_REQUEST_SET = 0x60;
constexpr uint32_t IX_DATA_BLOCK_SIZE = 256;
constexpr uint8_t IX_FRAME_PIPE = 0x81;

/* The driver face: one request I/O control, one device-information I/O control. */
constexpr DWORD IOCTL_IX_REQUEST = 0x22E000;
constexpr DWORD IOCTL_IX_GET_DEVICE_INFO = 0x22E004;
constexpr uint32_t IX_DRIVER_REQUEST_SIZE = 8;        /* four little-endian words */
constexpr uint32_t IX_DRIVER_DEVICE_INFO_SIZE = 1542;

/* Attach the device of interfaceTable entry 0 (WinUSB) or 1 (driver): 0, 1, 16, 17. */
uint32_t ixio_Open(IX_DEVICE *device, uint32_t entry);
/* Release the attachment: the WinUSB handle first, then the device handle. */
void ixio_Close(IX_DEVICE *device);
uint32_t ixio_CtrlGet(IX_DEVICE *device, uint16_t cameraControl, uint16_t *pValue);
uint32_t ixio_CtrlSet(IX_DEVICE *device, uint16_t cameraControl, uint16_t value);
/* data: exactly 256 bytes; pTransferred may be NULL. */
uint32_t ixio_VendorRequest(IX_DEVICE *device, uint16_t cameraControl, const uint8_t *data, uint32_t *pTransferred);
uint32_t ixio_GetDeviceInfo(IX_DEVICE *device);
/* Read one frame (bulk pipe 0x81 or ReadFile): 0 with *bytesRead, or 1. */
uint32_t ixio_GetImage(IX_DEVICE *device, uint8_t *target, uint32_t length, uint32_t *bytesRead);

#endif
