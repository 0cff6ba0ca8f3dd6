/*
 * Finding real USB cameras for SetupAPI, and opening them by device path.
 *
 * Windows finds the camera through its driver package; here a device is the
 * camera when interface 0 of its active configuration is vendor-specific with
 * a bulk IN endpoint 0x81, and either its identifiers are listed in
 * IXCAM_USB_DEVICES ("vvvv:pppp,...", hex) or its Microsoft OS descriptors
 * name the camera's WinUSB interface class. The shape is read from the
 * descriptors the kernel already holds, so a device of another shape is never
 * sent a request; only a device of the right shape that is not listed is
 * opened to read its OS descriptors.
 *
 * Device paths take the Windows form with the bus location as the instance:
 * \\?\usb#vid_1209&pid_0001#1-4.2#{a2c84ffb-...}. The location needs no
 * request to the device and stays the same when it is plugged into the same
 * port again. The order is the bus, then the port chain.
 */
#include "descriptor_shape.h"
#include "os_descriptors.h"
#include "usb_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ixplat {
namespace usb {
namespace {

const GUID kWinUsbClass = {0xA2C84FFB, 0x0660, 0x4298, {0x80, 0xCD, 0xA8, 0x06, 0xBC, 0x1F, 0xCC, 0x3F}};
constexpr char kWinUsbClassText[] = "{a2c84ffb-0660-4298-80cd-a806bc1fcc3f}";
constexpr unsigned kDefaultTimeout = 5000;

std::atomic<unsigned> controlMs{kDefaultTimeout}, pipeMs{kDefaultTimeout};

struct Found {
    libusb_device *device = nullptr;
    Location where;
    std::vector<uint8_t> ports;
    bool taken = false;
    std::string reason;
    std::string manufacturer, product, serial;
};

/* IXCAM_USB_DEVICES lists vvvv:pppp pairs. */
bool listedInEnvironment(uint16_t vendor, uint16_t product) {
    const char *list = std::getenv("IXCAM_USB_DEVICES");
    if (!list) return false;
    const char *p = list;
    while (*p) {
        while (*p == ',' || *p == ' ') ++p;
        char *end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 16);
        if (end == p || *end != ':') {
            while (*p && *p != ',') ++p;
            continue;
        }
        p = end + 1;
        const unsigned long d = std::strtoul(p, &end, 16);
        if (end == p) continue;
        p = end;
        if (v == vendor && d == product) return true;
    }
    return false;
}

/* Interface 0, setting 0: vendor-specific with bulk IN 0x81. Empty when it
 * is; otherwise why not. */
std::string shapeProblem(libusb_device *device) {
    libusb_config_descriptor *config = nullptr;
    const int r = libusb_get_active_config_descriptor(device, &config);
    if (r != LIBUSB_SUCCESS) return std::string("its configuration descriptor cannot be read (") +
                                    libusb_error_name(r) + ")";
    const bool camera = hasCameraInterface(*config);
    libusb_free_config_descriptor(config);
    return camera ? std::string() : "interface 0 is not a vendor-specific interface with bulk IN endpoint 0x81";
}

/* The OS descriptors of an opened device name the camera's class. */
bool osDescriptorsNameCamera(libusb_device_handle *handle, const libusb_device_descriptor &d) {
    uint8_t code = 0;
    if (d.bcdUSB >= 0x0201) {
        libusb_bos_descriptor *bos = nullptr;
        if (libusb_get_bos_descriptor(handle, &bos) == LIBUSB_SUCCESS) {
            uint16_t setLength = 0;
            const bool found = bosOsCapability20(*bos, &code, &setLength);
            libusb_free_bos_descriptor(bos);
            if (found) {
                std::vector<uint8_t> set(setLength);
                const int r = libusb_control_transfer(handle, 0xC0, code, 0, 0x07, set.data(), setLength,
                                                      controlMs.load());
                if (r > 0 && osSet20NamesGuid(set.data(), static_cast<size_t>(r), kWinUsbClassText)) return true;
            }
        }
    }
    uint8_t text[255];
    int r = libusb_get_string_descriptor(handle, 0xEE, 0, text, sizeof text);
    if (r > 0 && osString10(text, static_cast<size_t>(r), &code)) {
        uint8_t properties[4096];
        r = libusb_control_transfer(handle, 0xC1, code, 0, 0x05, properties, sizeof properties, controlMs.load());
        if (r > 0 && osProperties10NameGuid(properties, static_cast<size_t>(r), kWinUsbClassText)) return true;
    }
    return false;
}

std::string asciiString(libusb_device_handle *handle, uint8_t index) {
    unsigned char text[128] = {0};
    if (!index || libusb_get_string_descriptor_ascii(handle, index, text, sizeof text) < 0) return {};
    return reinterpret_cast<char *>(text);
}

/* Every device that could be the camera, in SetupAPI order. `probe`: open the
 * devices of the right shape that are not listed and ask for their OS
 * descriptors; `strings`: read their strings too. */
void scan(libusb_device **list, ssize_t count, bool probe, bool strings, std::vector<Found> *out) {
    out->clear();
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS) continue;
        const bool listed = listedInEnvironment(d.idVendor, d.idProduct);
        const std::string problem = shapeProblem(list[i]);
        if (!problem.empty() && !listed) continue;

        Found f;
        f.device = list[i];
        f.where.bus = libusb_get_bus_number(list[i]);
        f.where.address = libusb_get_device_address(list[i]);
        f.where.vendor = d.idVendor;
        f.where.product = d.idProduct;
        uint8_t ports[8];
        const int n = libusb_get_port_numbers(list[i], ports, sizeof ports);
        char name[32];
        if (n > 0) {
            f.ports.assign(ports, ports + n);
            int at = std::snprintf(name, sizeof name, "%u-%u", f.where.bus, ports[0]);
            for (int k = 1; k < n && at < static_cast<int>(sizeof name); ++k)
                at += std::snprintf(name + at, sizeof name - at, ".%u", ports[k]);
        } else {
            std::snprintf(name, sizeof name, "%u-0.%u", f.where.bus, f.where.address);
        }
        f.where.name = name;

        libusb_device_handle *handle = nullptr;
        const bool needOpen = strings || (probe && problem.empty() && !listed);
        const int opened = needOpen ? libusb_open(list[i], &handle) : LIBUSB_ERROR_OTHER;
        if (!problem.empty()) {
            f.reason = "listed in IXCAM_USB_DEVICES, but " + problem;
        } else if (listed) {
            f.taken = true;
            f.reason = "listed in IXCAM_USB_DEVICES";
        } else if (!probe) {
            f.reason = "not listed in IXCAM_USB_DEVICES";
        } else if (opened != LIBUSB_SUCCESS) {
            f.reason = std::string("not listed in IXCAM_USB_DEVICES, and its OS descriptors cannot be read (") +
                       libusb_error_name(opened) + ")";
        } else if (osDescriptorsNameCamera(handle, d)) {
            f.taken = true;
            f.reason = "its Microsoft OS descriptors name the camera's interface class";
        } else {
            f.reason = "not listed in IXCAM_USB_DEVICES, and no Microsoft OS descriptor names the camera's "
                       "interface class";
        }
        if (handle && strings) {
            f.manufacturer = asciiString(handle, d.iManufacturer);
            f.product = asciiString(handle, d.iProduct);
            f.serial = asciiString(handle, d.iSerialNumber);
        }
        if (handle) libusb_close(handle);
        out->push_back(std::move(f));
    }
    std::stable_sort(out->begin(), out->end(), [](const Found &a, const Found &b) {
        if (a.where.bus != b.where.bus) return a.where.bus < b.where.bus;
        if (a.ports != b.ports) return a.ports < b.ports;
        return a.where.address < b.where.address;
    });
}

std::string pathOf(const Location &where) {
    char path[160];
    std::snprintf(path, sizeof path, "\\\\?\\usb#vid_%04x&pid_%04x#%s#%s", where.vendor, where.product,
                  where.name.c_str(), kWinUsbClassText);
    return path;
}

std::u16string widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

/* The ASCII path folded to lower case; false for any other character. */
bool foldAscii(const std::u16string &path, std::string *out) {
    out->clear();
    for (char16_t c : path) {
        if (c >= 0x80) return false;
        char a = static_cast<char>(c);
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        *out += a;
    }
    return true;
}

void copyText(char *to, size_t capacity, const std::string &from) {
    std::snprintf(to, capacity, "%s", from.c_str());
}

std::mutex contextLock;

}  // namespace

libusb_context *context() {
    static libusb_context *ctx = nullptr;
    static bool tried = false;
    std::lock_guard<std::mutex> guard(contextLock);
    if (!tried) {
        tried = true;
        if (libusb_init(&ctx) != LIBUSB_SUCCESS) ctx = nullptr;
    }
    return ctx;
}

unsigned controlTimeout() { return controlMs.load(); }
unsigned pipeTimeout() { return pipeMs.load(); }

void trace(const std::string &text) { OutputDebugStringW(widen(text).c_str()); }

}  // namespace usb

void usbReset() { ixplat_set_usb_timeouts(usb::kDefaultTimeout, usb::kDefaultTimeout); }

void usbAppendInterfaces(const GUID &interfaceClass, std::vector<BusInterface> *out) {
    if (!sameGuid(interfaceClass, usb::kWinUsbClass)) return;
    libusb_context *ctx = usb::context();
    if (!ctx) return;
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    if (count < 0) return;
    std::vector<usb::Found> found;
    usb::scan(list, count, true, false, &found);
    for (const usb::Found &f : found) {
        if (!f.taken) continue;
        BusInterface i;
        i.face = 1;
        i.interfaceClass = interfaceClass;
        i.path = usb::widen(usb::pathOf(f.where));
        out->push_back(std::move(i));
    }
    libusb_free_device_list(list, 1);
}

UsbOpen usbOpenPath(const std::u16string &path, std::shared_ptr<BusEntry> *entry, DWORD *error) {
    std::string p;
    static const char kPrefix[] = "\\\\?\\usb#vid_";
    if (!usb::foldAscii(path, &p) || p.rfind(kPrefix, 0) != 0) return UsbOpen::NotUsb;
    unsigned vendor = 0, product = 0;
    char location[33] = {0}, rest[64] = {0};
    if (std::sscanf(p.c_str() + std::strlen(kPrefix), "%4x&pid_%4x#%32[0-9.-]#%63s", &vendor, &product, location,
                    rest) != 4 ||
        std::strcmp(rest, usb::kWinUsbClassText) != 0 || !std::strchr(location, '-'))
        return UsbOpen::NotUsb;
    if (!usbDiscoveryWanted()) return UsbOpen::NotUsb;
    libusb_context *ctx = usb::context();
    libusb_device **list = nullptr;
    const ssize_t count = ctx ? libusb_get_device_list(ctx, &list) : -1;
    *error = ERROR_FILE_NOT_FOUND;
    if (count < 0) return UsbOpen::Failed;
    std::vector<usb::Found> found;
    usb::scan(list, count, false, false, &found);
    for (const usb::Found &f : found) {
        if (f.where.vendor != vendor || f.where.product != product || f.where.name != location) continue;
        if (!usb::shapeProblem(f.device).empty()) break;
        std::shared_ptr<BusDevice> device = usb::openDevice(f.device, f.where, error);
        if (device) {
            auto e = std::make_shared<BusEntry>();
            e->device = device.get();
            e->owned = std::move(device);
            *entry = std::move(e);
        }
        break;
    }
    libusb_free_device_list(list, 1);
    return *entry ? UsbOpen::Opened : UsbOpen::Failed;
}

}  // namespace ixplat

extern "C" void ixplat_set_usb_timeouts(uint32_t control_ms, uint32_t pipe_ms) {
    ixplat::usb::controlMs = control_ms;
    ixplat::usb::pipeMs = pipe_ms;
}

extern "C" int ixplat_usb_list(ixplat_usb_device *out, int capacity) {
    using namespace ixplat::usb;
    libusb_context *ctx = context();
    if (!ctx) return -1;
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    if (count < 0) return -1;
    std::vector<Found> found;
    scan(list, count, true, true, &found);
    libusb_free_device_list(list, 1);
    for (size_t i = 0; out && i < found.size() && i < static_cast<size_t>(std::max(capacity, 0)); ++i) {
        const Found &f = found[i];
        ixplat_usb_device &d = out[i];
        d = ixplat_usb_device{};
        d.bus = f.where.bus;
        d.address = f.where.address;
        d.vendor = f.where.vendor;
        d.product = f.where.product;
        copyText(d.location, sizeof d.location, f.where.name);
        copyText(d.manufacturer, sizeof d.manufacturer, f.manufacturer);
        copyText(d.product_name, sizeof d.product_name, f.product);
        copyText(d.serial, sizeof d.serial, f.serial);
        d.taken = f.taken ? 1 : 0;
        copyText(d.reason, sizeof d.reason, f.reason);
        if (f.taken) copyText(d.path, sizeof d.path, pathOf(f.where));
    }
    return static_cast<int>(found.size());
}
