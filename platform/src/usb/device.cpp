/*
 * One opened USB camera behind the device bus: the WinUSB calls on libusb.
 *
 * The WinUSB face of a Windows device maps onto libusb nearly call for call;
 * what needs care is what WinUSB reports. A control transfer succeeds only
 * when its whole data stage moved (a vendor read that returns one byte of two
 * fails, with a trace), a descriptor read reports what the device sent, and
 * a bulk read is one transfer, short or not. Once libusb reports the device
 * gone, every later call fails with ERROR_DEVICE_NOT_CONNECTED without
 * reaching libusb, as a pulled cable does on the in-process bus.
 */
#include "usb_internal.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace ixplat {
namespace usb {
namespace {

constexpr int kInterface = 0;
constexpr UCHAR kGetDescriptor = 0x06;

class UsbDevice final : public BusDevice {
public:
    UsbDevice(libusb_device_handle *handle, const Location &where) : handle_(handle), where_(where) {}
    ~UsbDevice() override { release(); }

    DWORD open(int) override { return handle_ ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }
    void close(int) override { release(); }

    DWORD winusbInitialize(int face) override {
        if (DWORD e = usable()) return e;
        return face == 1 ? ERROR_SUCCESS : ERROR_INVALID_FUNCTION;
    }

    DWORD queryInterfaceSettings(UCHAR alternate, USB_INTERFACE_DESCRIPTOR *out) override {
        if (DWORD e = usable()) return e;
        libusb_config_descriptor *config = nullptr;
        const int r = libusb_get_active_config_descriptor(libusb_get_device(handle_), &config);
        if (r != LIBUSB_SUCCESS) return failed(r);
        DWORD result = ERROR_NO_MORE_ITEMS;
        for (int i = 0; config->interface && i < config->bNumInterfaces && result != ERROR_SUCCESS; ++i) {
            const libusb_interface &itf = config->interface[i];
            for (int a = 0; itf.altsetting && a < itf.num_altsetting; ++a) {
                const libusb_interface_descriptor &d = itf.altsetting[a];
                if (d.bInterfaceNumber != kInterface || d.bAlternateSetting != alternate) continue;
                *out = USB_INTERFACE_DESCRIPTOR{d.bLength,         d.bDescriptorType,    d.bInterfaceNumber,
                                                d.bAlternateSetting, d.bNumEndpoints,    d.bInterfaceClass,
                                                d.bInterfaceSubClass, d.bInterfaceProtocol, d.iInterface};
                result = ERROR_SUCCESS;
                break;
            }
        }
        libusb_free_config_descriptor(config);
        return result;
    }

    DWORD setAlternateSetting(UCHAR setting) override {
        if (DWORD e = usable()) return e;
        const int r = libusb_set_interface_alt_setting(handle_, kInterface, setting);
        return r == LIBUSB_SUCCESS ? ERROR_SUCCESS : failed(r);
    }

    DWORD controlTransfer(const WINUSB_SETUP_PACKET &s, UCHAR *buffer, ULONG length, ULONG *transferred) override {
        if (DWORD e = usable()) return e;
        if (s.Length > length) return ERROR_INVALID_PARAMETER;
        const int r = libusb_control_transfer(handle_, s.RequestType, s.Request, s.Value, s.Index, buffer, s.Length,
                                              controlTimeout());
        if (r < 0) return failed(r);
        if (static_cast<ULONG>(r) != s.Length) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "usb: control request %02X %02X to %04X:%04X moved %d of %u bytes\n", s.RequestType,
                          s.Request, where_.vendor, where_.product, r, unsigned{s.Length});
            trace(line);
            return ERROR_GEN_FAILURE;
        }
        *transferred = static_cast<ULONG>(r);
        return ERROR_SUCCESS;
    }

    DWORD getDescriptor(UCHAR type, UCHAR index, USHORT language, UCHAR *buffer, ULONG length,
                        ULONG *transferred) override {
        if (DWORD e = usable()) return e;
        const uint16_t n = static_cast<uint16_t>(std::min<ULONG>(length, 0xFFFF));
        const int r = libusb_control_transfer(handle_, LIBUSB_ENDPOINT_IN, kGetDescriptor,
                                              static_cast<uint16_t>((type << 8) | index), language, buffer, n,
                                              controlTimeout());
        if (r < 0) return failed(r);
        *transferred = static_cast<ULONG>(r);
        return ERROR_SUCCESS;
    }

    DWORD readPipe(UCHAR pipe, UCHAR *buffer, ULONG length, ULONG *transferred) override {
        if (DWORD e = usable()) return e;
        if (!(pipe & LIBUSB_ENDPOINT_IN)) return ERROR_INVALID_PARAMETER;
        const int n = static_cast<int>(std::min<ULONG>(length, INT_MAX));
        int actual = 0;
        const int r = libusb_bulk_transfer(handle_, pipe, buffer, n, &actual, pipeTimeout());
        if (r != LIBUSB_SUCCESS) return failed(r);
        *transferred = static_cast<ULONG>(std::clamp(actual, 0, n));
        return ERROR_SUCCESS;
    }

    DWORD ioControl(DWORD, const void *, DWORD, void *, DWORD, DWORD *) override { return ERROR_INVALID_FUNCTION; }
    DWORD read(void *, DWORD, DWORD *) override { return ERROR_INVALID_FUNCTION; }

private:
    DWORD usable() const {
        if (!handle_) return ERROR_INVALID_HANDLE;
        return gone_ ? ERROR_DEVICE_NOT_CONNECTED : ERROR_SUCCESS;
    }
    DWORD failed(int libusbError) {
        if (libusbError == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
        return winError(libusbError);
    }
    void release() {
        if (!handle_) return;
        if (!gone_) libusb_release_interface(handle_, kInterface);
        libusb_close(handle_);
        handle_ = nullptr;
    }

    libusb_device_handle *handle_;
    Location where_;
    bool gone_ = false;
};

}  // namespace

DWORD winError(int libusbError) {
    switch (libusbError) {
    case LIBUSB_SUCCESS: return ERROR_SUCCESS;
    case LIBUSB_ERROR_TIMEOUT: return ERROR_SEM_TIMEOUT;
    case LIBUSB_ERROR_NO_DEVICE: return ERROR_DEVICE_NOT_CONNECTED;
    case LIBUSB_ERROR_ACCESS: return ERROR_ACCESS_DENIED;
    case LIBUSB_ERROR_BUSY: return ERROR_ACCESS_DENIED;
    case LIBUSB_ERROR_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case LIBUSB_ERROR_INVALID_PARAM: return ERROR_INVALID_PARAMETER;
    case LIBUSB_ERROR_NO_MEM: return ERROR_NOT_ENOUGH_MEMORY;
    case LIBUSB_ERROR_NOT_SUPPORTED: return ERROR_NOT_SUPPORTED;
    case LIBUSB_ERROR_PIPE:       /* a stall */
    case LIBUSB_ERROR_OVERFLOW:   /* the device sent more than the transfer holds */
    case LIBUSB_ERROR_IO:
    default: return ERROR_GEN_FAILURE;
    }
}

std::shared_ptr<BusDevice> openDevice(libusb_device *device, const Location &where, DWORD *error) {
    char line[320];
    libusb_device_handle *handle = nullptr;
    int r = libusb_open(device, &handle);
    if (r == LIBUSB_ERROR_ACCESS) {
        std::snprintf(line, sizeof line,
                      "usb: no permission to open /dev/bus/usb/%03u/%03u (%04X:%04X at %s); install "
                      "packaging/udev/70-ixcam.rules as /etc/udev/rules.d/70-ixcam.rules and plug the camera in "
                      "again\n",
                      where.bus, where.address, where.vendor, where.product, where.name.c_str());
        trace(line);
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    if (r == LIBUSB_ERROR_NO_DEVICE || r == LIBUSB_ERROR_NOT_FOUND) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    if (r != LIBUSB_SUCCESS) {
        std::snprintf(line, sizeof line, "usb: %04X:%04X at %s cannot be opened: %s\n", where.vendor,
                      where.product, where.name.c_str(), libusb_error_name(r));
        trace(line);
        *error = winError(r);
        return nullptr;
    }
    /* A kernel driver bound to the interface gives way, as WinUSB owns the
     * interface on Windows; it comes back when the handle is closed. */
    if (libusb_kernel_driver_active(handle, kInterface) == 1) libusb_set_auto_detach_kernel_driver(handle, 1);
    r = libusb_claim_interface(handle, kInterface);
    if (r != LIBUSB_SUCCESS) {
        if (r == LIBUSB_ERROR_BUSY)
            std::snprintf(line, sizeof line, "usb: %04X:%04X at %s is in use by another program or handle\n",
                          where.vendor, where.product, where.name.c_str());
        else
            std::snprintf(line, sizeof line, "usb: interface 0 of %04X:%04X at %s cannot be claimed: %s\n",
                          where.vendor, where.product, where.name.c_str(), libusb_error_name(r));
        trace(line);
        libusb_close(handle);
        *error = r == LIBUSB_ERROR_NO_DEVICE ? ERROR_FILE_NOT_FOUND : winError(r);
        return nullptr;
    }
    *error = ERROR_SUCCESS;
    return std::make_shared<UsbDevice>(handle, where);
}

}  // namespace usb
}  // namespace ixplat
