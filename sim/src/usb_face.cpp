/*
 * The camera's WinUSB face: the firmware as seen on the default control pipe
 * and the bulk IN pipe 0x81.
 *
 * Vendor requests are recognised by their exact setup packets (a control
 * read, a control write, a 256-byte data write); anything else stalls, which
 * WinUSB reports as ERROR_GEN_FAILURE. A descriptor read is logged with its
 * setup packet; it names no camera control, so its event's control is 0. Descriptors follow USB 2.0 chapter 9:
 * a request shorter than a descriptor gets its first bytes.
 */
#include "camera.h"

#include <algorithm>
#include <cstring>

using namespace ixsim;

namespace {

constexpr UCHAR kVendorIn = 0xC0;     /* device to host, vendor, device */
constexpr UCHAR kVendorOut = 0x40;    /* host to device, vendor, device */
constexpr UCHAR kStandardIn = 0x80;
constexpr UCHAR kRequestRead = 0x61;
constexpr UCHAR kRequestWrite = 0x60;
constexpr UCHAR kGetDescriptor = 0x06;
constexpr UCHAR kBulkIn = 0x81;

constexpr uint8_t kDeviceDescriptor[18] = {
    18, USB_DEVICE_DESCRIPTOR_TYPE,
    0x00, 0x02,             /* bcdUSB 2.00 */
    0xFF, 0x00, 0x00,       /* vendor-specific class */
    64,                     /* bMaxPacketSize0 */
    0x09, 0x12,             /* idVendor 0x1209 */
    0x01, 0x00,             /* idProduct 0x0001 */
    0x00, 0x01,             /* bcdDevice 1.00 */
    1, 2, 3,                /* iManufacturer, iProduct, iSerialNumber */
    1,                      /* bNumConfigurations */
};

/* Configuration 1: interface 0 with one bulk IN endpoint. */
constexpr uint8_t kConfigurationDescriptor[25] = {
    9, 0x02, 25, 0, 1, 1, 0, 0x80, 50,
    9, 0x04, 0, 0, 1, 0xFF, 0x00, 0x00, 0,
    7, 0x05, kBulkIn, 0x02, 0x00, 0x02, 0,
};

const char16_t *const kStrings[] = {kManufacturer, kProduct, kSerialNumber};

void setupBytes(const WINUSB_SETUP_PACKET &s, uint8_t wire[8]) {
    wire[0] = s.RequestType;
    wire[1] = s.Request;
    wire[2] = static_cast<uint8_t>(s.Value & 0xFF);
    wire[3] = static_cast<uint8_t>(s.Value >> 8);
    wire[4] = static_cast<uint8_t>(s.Index & 0xFF);
    wire[5] = static_cast<uint8_t>(s.Index >> 8);
    wire[6] = static_cast<uint8_t>(s.Length & 0xFF);
    wire[7] = static_cast<uint8_t>(s.Length >> 8);
}

}  // namespace

DWORD ixsim_camera::winusbInitialize(int face) {
    return face == IXSIM_WINUSB ? ERROR_SUCCESS : ERROR_INVALID_FUNCTION;
}

DWORD ixsim_camera::queryInterfaceSettings(UCHAR alternate, USB_INTERFACE_DESCRIPTOR *out) {
    if (!out) return ERROR_INVALID_PARAMETER;
    if (alternate != 0) return ERROR_NO_MORE_ITEMS;
    std::memcpy(out, kConfigurationDescriptor + 9, sizeof(USB_INTERFACE_DESCRIPTOR));
    return ERROR_SUCCESS;
}

DWORD ixsim_camera::setAlternateSetting(UCHAR setting) {
    return setting == 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

DWORD ixsim_camera::describe(UCHAR type, UCHAR index, UCHAR *buffer, ULONG length, ULONG *transferred) {
    uint8_t scratch[2 + 2 * 64];
    const uint8_t *src = nullptr;
    size_t size = 0;
    if (type == USB_DEVICE_DESCRIPTOR_TYPE && index == 0) {
        src = kDeviceDescriptor;
        size = sizeof kDeviceDescriptor;
    } else if (type == 0x02 && index == 0) {
        src = kConfigurationDescriptor;
        size = sizeof kConfigurationDescriptor;
    } else if (type == USB_STRING_DESCRIPTOR_TYPE && index == 0) {
        scratch[0] = 4;
        scratch[1] = USB_STRING_DESCRIPTOR_TYPE;
        scratch[2] = 0x09;   /* 0x0409, English (United States) */
        scratch[3] = 0x04;
        src = scratch;
        size = 4;
    } else if (type == USB_STRING_DESCRIPTOR_TYPE && index >= 1 && index <= 3) {
        const char16_t *s = kStrings[index - 1];
        size_t n = 0;
        for (; s[n] && n < 64; ++n) {
            scratch[2 + 2 * n] = static_cast<uint8_t>(s[n] & 0xFF);
            scratch[3 + 2 * n] = static_cast<uint8_t>(s[n] >> 8);
        }
        size = 2 + 2 * n;
        scratch[0] = static_cast<uint8_t>(size);
        scratch[1] = USB_STRING_DESCRIPTOR_TYPE;
        src = scratch;
    } else {
        return ERROR_GEN_FAILURE;
    }
    if (!buffer && length) return ERROR_INVALID_PARAMETER;
    const ULONG n = static_cast<ULONG>(std::min<size_t>(size, length));
    if (n) std::memcpy(buffer, src, n);
    *transferred = n;
    return ERROR_SUCCESS;
}

DWORD ixsim_camera::getDescriptor(UCHAR type, UCHAR index, USHORT language, UCHAR *buffer, ULONG length,
                                  ULONG *transferred) {
    std::lock_guard<std::recursive_mutex> g(lock);
    ULONG n = 0;
    WINUSB_SETUP_PACKET s{kStandardIn, kGetDescriptor, static_cast<USHORT>((type << 8) | index), language,
                          static_cast<USHORT>(std::min<ULONG>(length, 0xFFFF))};
    uint8_t wire[8];
    setupBytes(s, wire);
    if (takeFailure(IXSIM_EV_DESCRIPTOR)) {
        record(IXSIM_EV_DESCRIPTOR, IXSIM_WINUSB, 0, 0, 0, wire, false);
        return ERROR_GEN_FAILURE;
    }
    const DWORD rc = describe(type, index, buffer, length, &n);
    if (transferred) *transferred = rc == ERROR_SUCCESS ? n : 0;
    record(IXSIM_EV_DESCRIPTOR, IXSIM_WINUSB, 0, 0, n, wire, rc == ERROR_SUCCESS);
    return rc;
}

DWORD ixsim_camera::controlTransfer(const WINUSB_SETUP_PACKET &s, UCHAR *buffer, ULONG length,
                                    ULONG *transferred) {
    std::lock_guard<std::recursive_mutex> g(lock);
    uint8_t wire[8];
    setupBytes(s, wire);
    if (transferred) *transferred = 0;
    const bool bufferFits = s.Length == 0 || (buffer && length >= s.Length);

    /* A standard GET_DESCRIPTOR on the default pipe answers as WinUsb_GetDescriptor does. */
    if (s.RequestType == kStandardIn && s.Request == kGetDescriptor) {
        const UCHAR type = static_cast<UCHAR>(s.Value >> 8), index = static_cast<UCHAR>(s.Value & 0xFF);
        if (!bufferFits || takeFailure(IXSIM_EV_DESCRIPTOR)) {
            record(IXSIM_EV_DESCRIPTOR, IXSIM_WINUSB, 0, 0, 0, wire, false);
            return ERROR_GEN_FAILURE;
        }
        ULONG n = 0;
        const DWORD rc = describe(type, index, buffer, s.Length, &n);
        if (transferred) *transferred = rc == ERROR_SUCCESS ? n : 0;
        record(IXSIM_EV_DESCRIPTOR, IXSIM_WINUSB, 0, 0, n, wire, rc == ERROR_SUCCESS);
        return rc;
    }

    const uint16_t control = s.Index;
    if (s.RequestType & 0x80) {
        /* Control read: C0 61 0000 <control> 0200, two bytes in. */
        const bool wellFormed =
            s.RequestType == kVendorIn && s.Request == kRequestRead && s.Value == 0 && s.Length == 2 && bufferFits;
        if (!wellFormed || takeFailure(IXSIM_EV_CTRL_GET)) {
            record(IXSIM_EV_CTRL_GET, IXSIM_WINUSB, control, 0, 0, wire, false);
            return ERROR_GEN_FAILURE;
        }
        const uint16_t value = peekControl(currentSource(), control);
        buffer[0] = static_cast<UCHAR>(value & 0xFF);
        buffer[1] = static_cast<UCHAR>(value >> 8);
        if (transferred) *transferred = 2;
        record(IXSIM_EV_CTRL_GET, IXSIM_WINUSB, control, value, 2, wire, true);
        return ERROR_SUCCESS;
    }

    if (s.Length == kBlockSize) {
        /* Vendor data write: 40 60 0000 <control> 0001, 256 bytes out. */
        const bool wellFormed = s.RequestType == kVendorOut && s.Request == kRequestWrite && s.Value == 0 && bufferFits;
        if (!wellFormed || takeFailure(IXSIM_EV_DATA_BLOCK)) {
            record(IXSIM_EV_DATA_BLOCK, IXSIM_WINUSB, control, 0, 0, wire, false);
            return ERROR_GEN_FAILURE;
        }
        storeBlock(control, buffer);
        if (transferred) *transferred = kBlockSize;
        record(IXSIM_EV_DATA_BLOCK, IXSIM_WINUSB, control, 0, kBlockSize, wire, true);
        return ERROR_SUCCESS;
    }

    /* Control write: 40 60 <value> <control> 0000, no data stage. */
    const bool wellFormed = s.RequestType == kVendorOut && s.Request == kRequestWrite && s.Length == 0;
    if (!wellFormed || takeFailure(IXSIM_EV_CTRL_SET)) {
        record(IXSIM_EV_CTRL_SET, IXSIM_WINUSB, control, s.Value, 0, wire, false);
        return ERROR_GEN_FAILURE;
    }
    wireWrite(control, s.Value);
    record(IXSIM_EV_CTRL_SET, IXSIM_WINUSB, control, s.Value, 0, wire, true);
    return ERROR_SUCCESS;
}

DWORD ixsim_camera::readPipe(UCHAR pipe, UCHAR *buffer, ULONG length, ULONG *transferred) {
    std::lock_guard<std::recursive_mutex> g(lock);
    uint32_t n = 0;
    DWORD rc;
    if (pipe != kBulkIn || (!buffer && length)) {
        record(IXSIM_EV_FRAME_READ, IXSIM_WINUSB, 0, 0, 0, nullptr, false);
        rc = ERROR_INVALID_PARAMETER;
    } else {
        rc = frameRead(IXSIM_WINUSB, buffer, length, &n);
    }
    if (transferred) *transferred = n;
    return rc;
}

/* ---- The raw wire: a USB device emulation calls these ---- */

extern "C" int ixsim_usb_control(ixsim_camera *cam, const uint8_t setup[8], uint8_t *data, size_t capacity,
                                 size_t *transferred) {
    if (transferred) *transferred = 0;
    if (!cam || !setup) return IXSIM_USB_STALL;
    WINUSB_SETUP_PACKET s{setup[0], setup[1], static_cast<USHORT>(setup[2] | (setup[3] << 8)),
                          static_cast<USHORT>(setup[4] | (setup[5] << 8)),
                          static_cast<USHORT>(setup[6] | (setup[7] << 8))};
    /* The data stage is wLength bytes; a host that gives less room cannot
     * have sent this packet, so the camera never sees it. */
    if (s.Length > capacity || (s.Length && !data)) return IXSIM_USB_STALL;
    ULONG n = 0;
    const DWORD rc = cam->controlTransfer(s, s.Length ? data : nullptr, s.Length, &n);
    if (rc != ERROR_SUCCESS) return IXSIM_USB_STALL;
    if (transferred) *transferred = n;
    return IXSIM_USB_OK;
}

extern "C" int ixsim_usb_bulk_in(ixsim_camera *cam, uint8_t endpoint, uint8_t *data, size_t capacity,
                                 size_t *transferred) {
    if (transferred) *transferred = 0;
    if (!cam) return IXSIM_USB_STALL;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    if (endpoint != kBulkIn || (!data && capacity)) {
        cam->record(IXSIM_EV_FRAME_READ, IXSIM_WINUSB, 0, 0, 0, nullptr, false);
        return IXSIM_USB_STALL;
    }
    /* With capture off the camera answers IN tokens with NAK: the host keeps
     * asking until its own time-out, and no request reaches the log. */
    if (cam->failPending[IXSIM_EV_FRAME_READ] == 0 && cam->bankRegisters[cam->currentSource()][kCtrlCaptureMode] == 0)
        return IXSIM_USB_NAK;
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(capacity, 0xFFFFFFFFu));
    uint32_t n = 0;
    bool tooLarge = false;
    const DWORD rc = cam->frameRead(IXSIM_WINUSB, data, length, &n, &tooLarge);
    if (rc != ERROR_SUCCESS) return tooLarge ? IXSIM_USB_OVERFLOW : IXSIM_USB_STALL;
    if (transferred) *transferred = n;
    return IXSIM_USB_OK;
}

extern "C" size_t ixsim_usb_descriptors(const ixsim_camera *cam, uint8_t *out, size_t capacity) {
    const size_t total = sizeof kDeviceDescriptor + sizeof kConfigurationDescriptor;
    if (!cam) return 0;
    if (out && capacity >= total) {
        std::memcpy(out, kDeviceDescriptor, sizeof kDeviceDescriptor);
        std::memcpy(out + sizeof kDeviceDescriptor, kConfigurationDescriptor, sizeof kConfigurationDescriptor);
    }
    return total;
}

extern "C" void ixsim_lock(ixsim_camera *cam) {
    if (cam) cam->lock.lock();
}

extern "C" void ixsim_unlock(ixsim_camera *cam) {
    if (cam) cam->lock.unlock();
}
