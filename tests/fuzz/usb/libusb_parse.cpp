// libusb's descriptor parsing, restated for the fuzz targets: the same
// checks in the same order, so that the records the backend sees have the
// shapes libusb can hand it (a count trimmed where bytes ran out, an error
// where libusb gives one). The "extra" bytes of each record are not kept:
// the backend never reads them.
#include "libusb_parse.h"

#include <cstdlib>
#include <cstring>

namespace fakeusb {
namespace {

constexpr int kHeader = 2;
constexpr int kMaxInterfaces = 32, kMaxEndpoints = 32;

uint16_t u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool proper(uint8_t type) {
    return type == LIBUSB_DT_ENDPOINT || type == LIBUSB_DT_INTERFACE || type == LIBUSB_DT_CONFIG ||
           type == LIBUSB_DT_DEVICE;
}

/* Class- or vendor-specific descriptors up to the next proper one. Returns
 * the bytes skipped, or -1 (error) / -2 (a short descriptor: stop here). */
int skipExtra(const uint8_t *buffer, int size) {
    int skipped = 0;
    while (size - skipped >= kHeader) {
        const uint8_t length = buffer[skipped];
        if (length < kHeader) return -1;
        if (length > size - skipped) return -2;
        if (proper(buffer[skipped + 1])) break;
        skipped += length;
    }
    return skipped;
}

int parseEndpoint(libusb_endpoint_descriptor *ep, const uint8_t *buffer, int size) {
    if (size < kHeader) return LIBUSB_ERROR_IO;
    const uint8_t length = buffer[0];
    if (buffer[1] != LIBUSB_DT_ENDPOINT) return 0;
    if (length < LIBUSB_DT_ENDPOINT_SIZE) return LIBUSB_ERROR_IO;
    if (length > size) return 0;
    ep->bLength = length;
    ep->bDescriptorType = buffer[1];
    ep->bEndpointAddress = buffer[2];
    ep->bmAttributes = buffer[3];
    ep->wMaxPacketSize = u16(buffer + 4);
    ep->bInterval = buffer[6];
    if (length >= LIBUSB_DT_ENDPOINT_AUDIO_SIZE) {
        ep->bRefresh = buffer[7];
        ep->bSynchAddress = buffer[8];
    }
    int parsed = length;
    const int extra = skipExtra(buffer + parsed, size - parsed);
    if (extra == -1) return LIBUSB_ERROR_IO;
    if (extra == -2) return parsed;
    return parsed + extra;
}

/* The interface array with its allocated length in front of it, so that it
 * ends exactly where libusb's would and can still be freed whole after the
 * count shrank. */
constexpr size_t kArrayHeader = 16;

libusb_interface *allocInterfaces(size_t n) {
    auto *block = static_cast<uint8_t *>(std::calloc(1, kArrayHeader + n * sizeof(libusb_interface)));
    if (!block) return nullptr;
    std::memcpy(block, &n, sizeof n);
    return reinterpret_cast<libusb_interface *>(block + kArrayHeader);
}

size_t allocatedInterfaces(const libusb_interface *interfaces) {
    size_t n = 0;
    std::memcpy(&n, reinterpret_cast<const uint8_t *>(interfaces) - kArrayHeader, sizeof n);
    return n;
}

void clearInterface(libusb_interface *itf);

void freeInterfaces(libusb_interface *interfaces) {
    if (!interfaces) return;
    const size_t n = allocatedInterfaces(interfaces);
    for (size_t i = 0; i < n; ++i) clearInterface(interfaces + i);
    std::free(reinterpret_cast<uint8_t *>(interfaces) - kArrayHeader);
}

void clearInterface(libusb_interface *itf) {
    for (int a = 0; itf->altsetting && a < itf->num_altsetting; ++a)
        std::free(const_cast<libusb_endpoint_descriptor *>(itf->altsetting[a].endpoint));
    std::free(const_cast<libusb_interface_descriptor *>(itf->altsetting));
    itf->altsetting = nullptr;
    itf->num_altsetting = 0;
}

int parseInterface(libusb_interface *itf, const uint8_t *buffer, int size) {
    int parsed = 0, number = -1;
    while (size >= LIBUSB_DT_INTERFACE_SIZE) {
        auto *grown = static_cast<libusb_interface_descriptor *>(std::realloc(
            const_cast<libusb_interface_descriptor *>(itf->altsetting),
            sizeof(libusb_interface_descriptor) * static_cast<size_t>(itf->num_altsetting + 1)));
        if (!grown) return LIBUSB_ERROR_NO_MEM;
        itf->altsetting = grown;
        libusb_interface_descriptor *d = grown + itf->num_altsetting;
        std::memset(d, 0, sizeof *d);
        d->bLength = buffer[0];
        d->bDescriptorType = buffer[1];
        d->bInterfaceNumber = buffer[2];
        d->bAlternateSetting = buffer[3];
        d->bNumEndpoints = buffer[4];
        d->bInterfaceClass = buffer[5];
        d->bInterfaceSubClass = buffer[6];
        d->bInterfaceProtocol = buffer[7];
        d->iInterface = buffer[8];
        if (d->bDescriptorType != LIBUSB_DT_INTERFACE) return parsed;
        if (d->bLength < LIBUSB_DT_INTERFACE_SIZE) return LIBUSB_ERROR_IO;
        if (d->bLength > size) return parsed;
        if (d->bNumEndpoints > kMaxEndpoints) return LIBUSB_ERROR_IO;
        ++itf->num_altsetting;
        if (number == -1) number = d->bInterfaceNumber;
        buffer += d->bLength;
        parsed += d->bLength;
        size -= d->bLength;
        const int extra = skipExtra(buffer, size);
        if (extra == -1) return LIBUSB_ERROR_IO;
        if (extra == -2) return parsed;
        buffer += extra;
        parsed += extra;
        size -= extra;
        if (d->bNumEndpoints > 0) {
            auto *eps = static_cast<libusb_endpoint_descriptor *>(
                std::calloc(d->bNumEndpoints, sizeof(libusb_endpoint_descriptor)));
            if (!eps) return LIBUSB_ERROR_NO_MEM;
            d->endpoint = eps;
            for (int i = 0; i < d->bNumEndpoints; ++i) {
                const int r = parseEndpoint(eps + i, buffer, size);
                if (r < 0) return r;
                if (r == 0) {
                    d->bNumEndpoints = static_cast<uint8_t>(i);
                    break;
                }
                buffer += r;
                parsed += r;
                size -= r;
            }
        }
        /* Another setting of the same interface follows, or this one ends. */
        if (size < LIBUSB_DT_INTERFACE_SIZE || buffer[1] != LIBUSB_DT_INTERFACE || buffer[2] != number)
            return parsed;
    }
    return parsed;
}

/* parse_configuration: LIBUSB_SUCCESS or an error; the caller frees. */
int parseConfiguration(libusb_config_descriptor *config, const uint8_t *buffer, int size) {
    if (size < LIBUSB_DT_CONFIG_SIZE) return LIBUSB_ERROR_IO;
    config->bLength = buffer[0];
    config->bDescriptorType = buffer[1];
    config->wTotalLength = u16(buffer + 2);
    config->bNumInterfaces = buffer[4];
    config->bConfigurationValue = buffer[5];
    config->iConfiguration = buffer[6];
    config->bmAttributes = buffer[7];
    config->MaxPower = buffer[8];
    if (config->bDescriptorType != LIBUSB_DT_CONFIG || config->bLength < LIBUSB_DT_CONFIG_SIZE ||
        config->bLength > size || config->bNumInterfaces > kMaxInterfaces)
        return LIBUSB_ERROR_IO;
    libusb_interface *interfaces = allocInterfaces(config->bNumInterfaces);
    if (!interfaces) return LIBUSB_ERROR_NO_MEM;
    config->interface = interfaces;
    const uint8_t announced = config->bNumInterfaces;
    buffer += config->bLength;
    size -= config->bLength;
    for (int i = 0; i < announced; ++i) {
        const int extra = skipExtra(buffer, size);
        if (extra == -1) return LIBUSB_ERROR_IO;
        if (extra == -2) {
            config->bNumInterfaces = static_cast<uint8_t>(i);
            return LIBUSB_SUCCESS;
        }
        buffer += extra;
        size -= extra;
        const int r = parseInterface(interfaces + i, buffer, size);
        if (r < 0) return r;
        if (r == 0) {
            config->bNumInterfaces = static_cast<uint8_t>(i);
            break;
        }
        buffer += r;
        size -= r;
    }
    return LIBUSB_SUCCESS;
}

}  // namespace

bool parseDeviceDescriptor(const uint8_t *bytes, size_t size, libusb_device_descriptor *out) {
    if (size < LIBUSB_DT_DEVICE_SIZE || bytes[1] != LIBUSB_DT_DEVICE) return false;
    out->bLength = bytes[0];
    out->bDescriptorType = bytes[1];
    out->bcdUSB = u16(bytes + 2);
    out->bDeviceClass = bytes[4];
    out->bDeviceSubClass = bytes[5];
    out->bDeviceProtocol = bytes[6];
    out->bMaxPacketSize0 = bytes[7];
    out->idVendor = u16(bytes + 8);
    out->idProduct = u16(bytes + 10);
    out->bcdDevice = u16(bytes + 12);
    out->iManufacturer = bytes[14];
    out->iProduct = bytes[15];
    out->iSerialNumber = bytes[16];
    out->bNumConfigurations = bytes[17];
    return true;
}

int parseActiveConfig(const uint8_t *bytes, size_t size, libusb_config_descriptor **out) {
    *out = nullptr;
    libusb_device_descriptor device{};
    if (!parseDeviceDescriptor(bytes, size, &device)) return LIBUSB_ERROR_IO;
    /* The Linux back end walks the cached configurations; the kernel keeps
     * a configuration at the length it could read. */
    size_t at = LIBUSB_DT_DEVICE_SIZE;
    for (unsigned c = 0; c < device.bNumConfigurations; ++c) {
        const size_t remaining = size - at;
        if (remaining < LIBUSB_DT_CONFIG_SIZE) return LIBUSB_ERROR_IO;
        const uint8_t *p = bytes + at;
        if (p[1] != LIBUSB_DT_CONFIG || p[0] < LIBUSB_DT_CONFIG_SIZE) return LIBUSB_ERROR_IO;
        size_t length = u16(p + 2);
        if (length < LIBUSB_DT_CONFIG_SIZE) return LIBUSB_ERROR_IO;
        if (length > remaining) length = remaining;
        if (p[5] == 1) {
            auto *config = static_cast<libusb_config_descriptor *>(std::calloc(1, sizeof(libusb_config_descriptor)));
            if (!config) return LIBUSB_ERROR_NO_MEM;
            /* The descriptor as libusb reads it: a copy of exactly its bytes. */
            auto *copy = static_cast<uint8_t *>(std::malloc(length));
            if (!copy) {
                std::free(config);
                return LIBUSB_ERROR_NO_MEM;
            }
            std::memcpy(copy, p, length);
            const int r = parseConfiguration(config, copy, static_cast<int>(length));
            std::free(copy);
            if (r != LIBUSB_SUCCESS) {
                freeConfig(config);
                return r;
            }
            *out = config;
            return LIBUSB_SUCCESS;
        }
        at += length;
    }
    return LIBUSB_ERROR_NOT_FOUND;
}

void freeConfig(libusb_config_descriptor *config) {
    if (!config) return;
    freeInterfaces(const_cast<libusb_interface *>(config->interface));
    std::free(config);
}

int parseBos(const uint8_t *bytes, size_t size, libusb_bos_descriptor **out) {
    *out = nullptr;
    if (size < LIBUSB_DT_BOS_SIZE) return LIBUSB_ERROR_IO;
    if (bytes[1] != LIBUSB_DT_BOS || bytes[0] < LIBUSB_DT_BOS_SIZE || bytes[0] > size) return LIBUSB_ERROR_IO;
    const uint8_t caps = bytes[4];
    auto *bos = static_cast<libusb_bos_descriptor *>(
        std::calloc(1, sizeof(libusb_bos_descriptor) + caps * sizeof(libusb_bos_dev_capability_descriptor *)));
    if (!bos) return LIBUSB_ERROR_NO_MEM;
    bos->bLength = bytes[0];
    bos->bDescriptorType = bytes[1];
    bos->wTotalLength = u16(bytes + 2);
    bos->bNumDeviceCaps = caps;
    size_t at = bytes[0];
    int i = 0;
    for (; i < caps; ++i) {
        const size_t left = size - at;
        if (left < LIBUSB_DT_DEVICE_CAPABILITY_SIZE) break;
        const uint8_t *c = bytes + at;
        if (c[1] != LIBUSB_DT_DEVICE_CAPABILITY) break;
        if (c[0] < LIBUSB_DT_DEVICE_CAPABILITY_SIZE) {
            bos->bNumDeviceCaps = static_cast<uint8_t>(i);
            freeBos(bos);
            return LIBUSB_ERROR_IO;
        }
        if (c[0] > left) break;
        auto *copy = static_cast<libusb_bos_dev_capability_descriptor *>(std::malloc(c[0]));
        if (!copy) {
            bos->bNumDeviceCaps = static_cast<uint8_t>(i);
            freeBos(bos);
            return LIBUSB_ERROR_NO_MEM;
        }
        std::memcpy(copy, c, c[0]);
        bos->dev_capability[i] = copy;
        at += c[0];
    }
    bos->bNumDeviceCaps = static_cast<uint8_t>(i);
    *out = bos;
    return LIBUSB_SUCCESS;
}

void freeBos(libusb_bos_descriptor *bos) {
    if (!bos) return;
    for (int i = 0; i < bos->bNumDeviceCaps; ++i) std::free(bos->dev_capability[i]);
    std::free(bos);
}

}  // namespace fakeusb
