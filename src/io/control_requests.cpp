/*
 * Control requests: one 16-bit camera register read or written, and one
 * 256-byte data block sent, over either face of the camera.
 *
 * WinUSB face: vendor requests on the default pipe (USB 2.0 section 9.3,
 * setup packet little-endian). Driver face: the same request as four
 * little-endian words, the input of IOCTL_IX_REQUEST, a data block following
 * the header directly. The two faces report failures differently: WinUSB
 * failures are traced with the system error code, driver control reads and
 * writes fail silently.
 */
#include "io/transport.h"

#include <cstring>

#include "core/trace.h"

namespace {

void putWord(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void driverRequest(uint8_t out[IX_DRIVER_REQUEST_SIZE], uint16_t direction, uint16_t request, uint16_t value,
                   uint16_t index)
{
    putWord(out + 0, direction);
    putWord(out + 2, request);
    putWord(out + 4, value);
    putWord(out + 6, index);
}

WINUSB_SETUP_PACKET setupPacket(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                uint16_t length)
{
    WINUSB_SETUP_PACKET setup;
    setup.RequestType = requestType;
    setup.Request = request;
    setup.Value = value;
    setup.Index = index;
    setup.Length = length;
    return setup;
}

/* Camera controls polled often enough that their reads go untraced. */
bool quietRead(uint16_t cameraControl)
{
    return cameraControl == 4 || cameraControl == 26 || cameraControl == 37 || cameraControl == 42;
}

}  // namespace

uint32_t ixio_CtrlGet(IX_DEVICE *device, uint16_t cameraControl, uint16_t *pValue)
{
    if (device->accessMode == 1) {
        ULONG transferred = 0;
        WINUSB_SETUP_PACKET setup = setupPacket(IX_REQTYPE_VENDOR_IN, IX_REQUEST_GET, 0, cameraControl, 2);
        if (WinUsb_ControlTransfer(device->hWinUsb, setup, reinterpret_cast<UCHAR *>(pValue), 2, &transferred,
                                   nullptr) != TRUE) {
            IxDbg(1, IX_W("ixdCtrlGet Error: %08X\n"), GetLastError());
            return IX_ERROR;
        }
    } else {
        uint8_t request[IX_DRIVER_REQUEST_SIZE];
        driverRequest(request, 0, IX_REQUEST_GET, 0, cameraControl);
        DWORD returned = 0;
        if (!DeviceIoControl(device->hDevice, IOCTL_IX_REQUEST, request, sizeof(request), pValue, 2, &returned,
                             nullptr))
            return IX_ERROR;
    }
    if (!quietRead(cameraControl))
        IxDbg(0, IX_W("ixio_CtrlGet: %04X, %04X\n"), uint32_t(cameraControl), uint32_t(*pValue));
    return IX_OK;
}

uint32_t ixio_CtrlSet(IX_DEVICE *device, uint16_t cameraControl, uint16_t value)
{
    IxDbg(0, IX_W("ixio_CtrlSet: %04X, %04X\n"), uint32_t(cameraControl), uint32_t(value));
    if (device->accessMode == 1) {
        ULONG transferred = 0;
        WINUSB_SETUP_PACKET setup = setupPacket(IX_REQTYPE_VENDOR_OUT, IX_REQUEST_SET, value, cameraControl, 0);
        if (WinUsb_ControlTransfer(device->hWinUsb, setup, nullptr, 0, &transferred, nullptr) != TRUE) {
            IxDbg(1, IX_W("ixdCtrlSet Error: %08X\n"), GetLastError());
            return IX_ERROR;
        }
        return IX_OK;
    }
    uint8_t request[IX_DRIVER_REQUEST_SIZE];
    driverRequest(request, 1, IX_REQUEST_SET, value, cameraControl);
    DWORD returned = 0;
    if (!DeviceIoControl(device->hDevice, IOCTL_IX_REQUEST, request, sizeof(request), nullptr, 0, &returned, nullptr))
        return IX_ERROR;
    return IX_OK;
}

uint32_t ixio_VendorRequest(IX_DEVICE *device, uint16_t cameraControl, const uint8_t *data, uint32_t *pTransferred)
{
    IxDbg(0, IX_W("ixio_VendorRequest: Write, ctrlId - %04X, len - %04X\n"), uint32_t(cameraControl),
          IX_DATA_BLOCK_SIZE);
    if (device->accessMode == 1) {
        /* The transfer takes a writable buffer; an OUT stage only reads it. */
        UCHAR block[IX_DATA_BLOCK_SIZE];
        std::memcpy(block, data, sizeof(block));
        ULONG transferred = 0;
        WINUSB_SETUP_PACKET setup =
            setupPacket(IX_REQTYPE_VENDOR_OUT, IX_REQUEST_SET, 0, cameraControl, IX_DATA_BLOCK_SIZE);
        if (WinUsb_ControlTransfer(device->hWinUsb, setup, block, sizeof(block), &transferred, nullptr) != TRUE) {
            IxDbg(1, IX_W("ixio_VendorRequest Error: %08X\n"), GetLastError());
            return IX_ERROR;
        }
        if (pTransferred != nullptr) *pTransferred = transferred;
        return IX_OK;
    }

    const uint32_t packetSize = IX_DRIVER_REQUEST_SIZE + IX_DATA_BLOCK_SIZE;
    uint8_t *packet = static_cast<uint8_t *>(ixAlloc(packetSize));
    if (packet == nullptr) {
        IxDbg(1, IX_W("  ixio_VendorRequest: Memory Allocation Failure\n"));
        return IX_ERROR;
    }
    driverRequest(packet, 1, IX_REQUEST_SET, 0, cameraControl);
    std::memcpy(packet + IX_DRIVER_REQUEST_SIZE, data, IX_DATA_BLOCK_SIZE);
    DWORD returned = 0;
    uint32_t rc = IX_OK;
    if (!DeviceIoControl(device->hDevice, IOCTL_IX_REQUEST, packet, packetSize, nullptr, 0, &returned, nullptr)) {
        IxDbg(1, IX_W("  ixio_VendorRequest: Error - %08X\n"), GetLastError());
        rc = IX_ERROR;
    } else if (pTransferred != nullptr) {
        *pTransferred = returned;
    }
    ixFree(packet);
    return rc;
}
