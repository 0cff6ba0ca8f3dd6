/*
 * Device information: the identifiers and the three strings of the camera.
 *
 * Driver face: one I/O control fills a fixed little-endian block. WinUSB
 * face: the device descriptor gives the identifiers and the string indices,
 * string descriptor 0 the language, and one string descriptor per nonzero
 * index the text (USB 2.0 sections 9.6.1 and 9.6.7). Descriptors are trusted
 * only as far as they were actually transferred: a bLength that claims more
 * than arrived is cut to what arrived.
 */
#include "io/transport.h"

#include <cstring>

#include "core/trace.h"

namespace {

constexpr uint32_t kStringChars = 256;           /* each field, terminator included */
constexpr uint32_t kDeviceDescriptorSize = 18;
constexpr uint32_t kStringDescriptorBuffer = 256;

/* Offsets in the driver's device-information block. */
constexpr uint32_t kInfoVersionDriver = 0;
constexpr uint32_t kInfoManufacturerId = 2;
constexpr uint32_t kInfoManufacturerStr = 4;
constexpr uint32_t kInfoProductId = 516;
constexpr uint32_t kInfoProductStr = 518;
constexpr uint32_t kInfoSerialNumberStr = 1030;

uint16_t getWord(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

/* Copy up to `chars` little-endian UTF-16 characters, stopping at a
 * terminator, at most 255, always terminated. */
void copyString(WCHAR out[kStringChars], const uint8_t *in, uint32_t chars)
{
    if (chars > kStringChars - 1) chars = kStringChars - 1;
    uint32_t i = 0;
    for (; i < chars; ++i) {
        WCHAR c = static_cast<WCHAR>(getWord(in + 2 * i));
        if (c == 0) break;
        out[i] = c;
    }
    out[i] = 0;
}

uint32_t driverDeviceInfo(IX_DEVICE *device)
{
    uint8_t info[IX_DRIVER_DEVICE_INFO_SIZE] = {};
    DWORD returned = 0;
    if (!DeviceIoControl(device->hDevice, IOCTL_IX_GET_DEVICE_INFO, nullptr, 0, info, sizeof(info), &returned,
                         nullptr)) {
        IxDbg(1, IX_W("ixio_GetDeviceInfo Error: %08X\n"), GetLastError());
        return IX_ERROR;
    }
    device->VersionDriver = getWord(info + kInfoVersionDriver);
    device->ManufacturerId = getWord(info + kInfoManufacturerId);
    device->ProductId = getWord(info + kInfoProductId);
    copyString(device->ManufacturerStr, info + kInfoManufacturerStr, kStringChars);
    copyString(device->ProductStr, info + kInfoProductStr, kStringChars);
    copyString(device->SerialNumberStr, info + kInfoSerialNumberStr, kStringChars);
    return IX_OK;
}

uint32_t winusbDeviceInfo(IX_DEVICE *device)
{
    bool failed = false;
    device->VersionDriver = 0x0100;

    uint8_t deviceDescriptor[kDeviceDescriptorSize] = {};
    ULONG transferred = 0;
    bool haveDescriptor = false;
    if (WinUsb_GetDescriptor(device->hWinUsb, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, deviceDescriptor,
                             sizeof(deviceDescriptor), &transferred) != TRUE) {
        IxDbg(1, IX_W("WinUsb_GetDescriptor Error: %08X\n"), GetLastError());
        failed = true;
    } else if (transferred < kDeviceDescriptorSize) {
        /* A short descriptor holds no trustworthy identifiers or indices. */
        failed = true;
    } else {
        haveDescriptor = true;
        device->ManufacturerId = getWord(deviceDescriptor + 8);   /* idVendor */
        device->ProductId = getWord(deviceDescriptor + 10);       /* idProduct */
    }
    IxDbg(1, IX_W("idVendor: 0x%04X\n"), uint32_t(device->ManufacturerId));
    IxDbg(1, IX_W("idProduct: 0x%04X\n"), uint32_t(device->ProductId));

    uint8_t descriptor[kStringDescriptorBuffer] = {};
    uint16_t langId = 0;
    transferred = 0;
    if (WinUsb_GetDescriptor(device->hWinUsb, USB_STRING_DESCRIPTOR_TYPE, 0, 0, descriptor, sizeof(descriptor),
                             &transferred) != TRUE) {
        IxDbg(1, IX_W("WinUsb_GetDescriptor STRING 0 Error: %08X\n"), GetLastError());
        failed = true;
    } else if (transferred < 4) {
        failed = true;   /* no language identifier arrived */
    } else {
        langId = getWord(descriptor + 2);
    }
    IxDbg(1, IX_W("langId: 0x%04X\n"), uint32_t(langId));

    struct StringField {
        uint32_t indexOffset;    /* iManufacturer, iProduct, iSerialNumber */
        WCHAR *field;
        const WCHAR *format;
    };
    const StringField strings[3] = {
        {14, device->ManufacturerStr, IX_W("Manufacturer String: %s\n")},
        {15, device->ProductStr, IX_W("Product String: %s\n")},
        {16, device->SerialNumberStr, IX_W("SerialNumber String: %s\n")},
    };
    for (const StringField &s : strings) {
        uint8_t index = haveDescriptor ? deviceDescriptor[s.indexOffset] : 0;
        if (index == 0) continue;
        std::memset(descriptor, 0, sizeof(descriptor));
        transferred = 0;
        if (WinUsb_GetDescriptor(device->hWinUsb, USB_STRING_DESCRIPTOR_TYPE, index, langId, descriptor,
                                 sizeof(descriptor), &transferred) != TRUE) {
            IxDbg(1, IX_W("WinUsb_GetDescriptor STRING %d Error: %08X\n"), int32_t(index), GetLastError());
            failed = true;
            continue;
        }
        uint32_t bytes = descriptor[0];                   /* bLength */
        if (bytes > transferred) bytes = transferred;
        uint32_t chars = bytes >= 2 ? (bytes - 2) / 2 : 0;
        /* A string descriptor carries exactly bLength bytes; a zero inside it
         * is a character, not a terminator, so copy it all. */
        if (chars > kStringChars - 1) chars = kStringChars - 1;
        for (uint32_t i = 0; i < chars; ++i) s.field[i] = static_cast<WCHAR>(getWord(descriptor + 2 + 2 * i));
        s.field[chars] = 0;
        IxDbg(1, s.format, s.field);
    }

    return failed ? IX_ERROR : IX_OK;
}

}  // namespace

uint32_t ixio_GetDeviceInfo(IX_DEVICE *device)
{
    std::memset(device->ManufacturerStr, 0, sizeof(device->ManufacturerStr));
    std::memset(device->ProductStr, 0, sizeof(device->ProductStr));
    std::memset(device->SerialNumberStr, 0, sizeof(device->SerialNumberStr));

    uint32_t rc = device->accessMode == 1 ? winusbDeviceInfo(device) : driverDeviceInfo(device);
    if (rc != IX_OK) return rc;

    IxDbg(1, IX_W("ixio_GetDeviceInfo:\n"));
    IxDbg(1, IX_W("    VersionDriver:   %04X\n"), uint32_t(device->VersionDriver));
    IxDbg(1, IX_W("    ManufacturerId:  %04X\n"), uint32_t(device->ManufacturerId));
    IxDbg(1, IX_W("    ProductId:       %04X\n"), uint32_t(device->ProductId));
    IxDbg(1, IX_W("    ManufacturerStr: %s\n"), device->ManufacturerStr);
    IxDbg(1, IX_W("    ProductStr:      %s\n"), device->ProductStr);
    IxDbg(1, IX_W("    SerialNumberStr: %s\n"), device->SerialNumberStr);
    return IX_OK;
}
