// The libusb-1.0 stand-in: one device behind a Wire, libusb's own work (its
// descriptor parsing, the two reads behind a BOS or string descriptor, its
// results) done here, and every resource counted. A device that answers
// kGone is unplugged: from then on it is not listed and every call on it
// fails with LIBUSB_ERROR_NO_DEVICE, as libusb reports a pulled cable.
#include "fake_libusb.h"

#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sanitizer/asan_interface.h>

#include "libusb_parse.h"

struct libusb_context {
    int unused;
};
struct libusb_device {
    int references;
};
struct libusb_device_handle {
    libusb_device *device;
    bool claimed;
};

namespace fakeusb {
namespace {

Wire *wire = nullptr;
bool gone = false;
libusb_context theContext{};
libusb_device theDevice{};
Outstanding counts;

/* The data stage of a control transfer: the last wLength bytes of one block
 * kept for the whole run, everything before them poisoned, so that it ends
 * exactly where a block of wLength bytes would and a write past either end
 * is caught, without an allocation per transfer. Only the bytes between the
 * last stage's start and this one's change their poisoning. */
class Stage {
public:
    static constexpr size_t kCapacity = 65536;  /* wLength is 16 bits */
    Stage() : base_(static_cast<uint8_t *>(std::malloc(kCapacity))), start_(kCapacity) {
        if (!base_) std::abort();
        ASAN_POISON_MEMORY_REGION(base_, kCapacity);
    }
    uint8_t *place(size_t length) {
        const size_t start = kCapacity - length;
        if (start < start_) ASAN_UNPOISON_MEMORY_REGION(base_ + start, start_ - start);
        else if (start > start_) ASAN_POISON_MEMORY_REGION(base_ + start_, start - start_);
        start_ = start;
        return base_ + start;
    }

private:
    uint8_t *base_;
    size_t start_;
};

int error(Kind k) {
    switch (k) {
    case kOk: return LIBUSB_SUCCESS;
    case kStall: return LIBUSB_ERROR_PIPE;
    case kTimeout: return LIBUSB_ERROR_TIMEOUT;
    case kGone: gone = true; return LIBUSB_ERROR_NO_DEVICE;
    case kOverflow: return LIBUSB_ERROR_OVERFLOW;
    case kRefused: return LIBUSB_ERROR_BUSY;
    case kIoError:
    default: return LIBUSB_ERROR_IO;
    }
}

bool present() {
    libusb_device_descriptor d;
    return wire && !gone && parseDeviceDescriptor(wire->descriptors().data(), wire->descriptors().size(), &d);
}

}  // namespace

void attach(Wire *w) {
    wire = w;
    gone = false;
}

Outstanding outstanding() { return counts; }

}  // namespace fakeusb

using namespace fakeusb;

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context **ctx) {
    if (ctx) *ctx = &theContext;
    return LIBUSB_SUCCESS;
}

const char *LIBUSB_CALL libusb_error_name(int code) {
    switch (code) {
    case LIBUSB_SUCCESS: return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO: return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW: return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_NO_MEM: return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "LIBUSB_ERROR_NOT_SUPPORTED";
    default: return "LIBUSB_ERROR_OTHER";
    }
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context *, libusb_device ***list) {
    const bool listed = present();
    auto **out = static_cast<libusb_device **>(std::calloc(2, sizeof(libusb_device *)));
    if (!out) return LIBUSB_ERROR_NO_MEM;
    if (listed) {
        out[0] = &theDevice;
        ++theDevice.references;
    }
    ++counts.lists;
    *list = out;
    return listed ? 1 : 0;
}

void LIBUSB_CALL libusb_free_device_list(libusb_device **list, int unref) {
    if (!list) return;
    for (libusb_device **p = list; *p; ++p)
        if (unref) --(*p)->references;
    --counts.lists;
    std::free(list);
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device *, libusb_device_descriptor *out) {
    if (!wire || !parseDeviceDescriptor(wire->descriptors().data(), wire->descriptors().size(), out))
        return LIBUSB_ERROR_IO;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device *, libusb_config_descriptor **config) {
    if (!wire) return LIBUSB_ERROR_NO_DEVICE;
    const int r = parseActiveConfig(wire->descriptors().data(), wire->descriptors().size(), config);
    if (r == LIBUSB_SUCCESS) ++counts.configs;
    return r;
}

void LIBUSB_CALL libusb_free_config_descriptor(libusb_config_descriptor *config) {
    if (!config) return;
    --counts.configs;
    freeConfig(config);
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device *) { return 1; }
uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device *) { return 2; }

int LIBUSB_CALL libusb_get_port_numbers(libusb_device *, uint8_t *ports, int length) {
    if (length < 1) return LIBUSB_ERROR_OVERFLOW;
    ports[0] = 1;
    return 1;
}

int LIBUSB_CALL libusb_open(libusb_device *device, libusb_device_handle **handle) {
    if (gone || !wire) return LIBUSB_ERROR_NO_DEVICE;
    const Kind k = wire->step(0);
    if (k != kOk) return k == kRefused ? LIBUSB_ERROR_ACCESS : error(k);
    *handle = new libusb_device_handle{device, false};
    ++counts.handles;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle *handle) {
    if (!handle) return;
    if (handle->claimed) --counts.claims;  /* closing releases, as libusb's close does */
    --counts.handles;
    delete handle;
}

libusb_device *LIBUSB_CALL libusb_get_device(libusb_device_handle *handle) { return handle->device; }

int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle *, int) { return gone ? LIBUSB_ERROR_NO_DEVICE : 0; }
int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle *, int) { return LIBUSB_SUCCESS; }

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle *handle, int interface) {
    if (gone) return LIBUSB_ERROR_NO_DEVICE;
    if (interface != 0) return LIBUSB_ERROR_NOT_FOUND;
    if (handle->claimed) return LIBUSB_SUCCESS;
    const Kind k = wire->step(1);
    if (k != kOk) return error(k);
    handle->claimed = true;
    ++counts.claims;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle *handle, int) {
    if (!handle->claimed) return LIBUSB_ERROR_NOT_FOUND;
    handle->claimed = false;
    --counts.claims;
    return gone ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_set_interface_alt_setting(libusb_device_handle *handle, int, int) {
    if (gone) return LIBUSB_ERROR_NO_DEVICE;
    if (!handle->claimed) return LIBUSB_ERROR_NOT_FOUND;
    const Kind k = wire->step(2);
    return k == kOk ? LIBUSB_SUCCESS : error(k);
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle *, uint8_t requestType, uint8_t request, uint16_t value,
                                        uint16_t index, unsigned char *data, uint16_t length, unsigned int) {
    if (gone) return LIBUSB_ERROR_NO_DEVICE;
    const uint8_t setup[8] = {requestType,         request, uint8_t(value), uint8_t(value >> 8), uint8_t(index),
                              uint8_t(index >> 8), uint8_t(length), uint8_t(length >> 8)};
    /* The data stage ends where a block of exactly wLength bytes would, as
     * libusb's transfer buffer does: the device can never write past it. */
    static Stage stages;
    uint8_t *stage = stages.place(length);
    if (!(requestType & LIBUSB_ENDPOINT_IN) && length) std::memcpy(stage, data, length);
    size_t n = 0;
    const Kind k = wire->control(setup, stage, length, &n);
    n = std::min<size_t>(n, length);
    if ((requestType & LIBUSB_ENDPOINT_IN) && n) std::memcpy(data, stage, n);
    return k == kOk ? static_cast<int>(n) : error(k);
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle *, unsigned char endpoint, unsigned char *data, int length,
                                     int *transferred, unsigned int) {
    if (transferred) *transferred = 0;
    if (gone) return LIBUSB_ERROR_NO_DEVICE;
    if (length < 0) return LIBUSB_ERROR_INVALID_PARAM;
    size_t n = 0;
    const Kind k = wire->bulkIn(endpoint, data, static_cast<size_t>(length), &n);
    if (transferred) *transferred = static_cast<int>(std::min<size_t>(n, static_cast<size_t>(length)));
    return error(k);
}

/* libusb_get_bos_descriptor: the 5-byte header first, then wTotalLength. */
int LIBUSB_CALL libusb_get_bos_descriptor(libusb_device_handle *handle, libusb_bos_descriptor **bos) {
    uint8_t header[LIBUSB_DT_BOS_SIZE] = {0};
    int r = libusb_get_descriptor(handle, LIBUSB_DT_BOS, 0, header, sizeof header);
    if (r < 0) return r;
    if (r < LIBUSB_DT_BOS_SIZE) return LIBUSB_ERROR_IO;
    if (header[1] != LIBUSB_DT_BOS || header[0] < LIBUSB_DT_BOS_SIZE) return LIBUSB_ERROR_IO;
    const uint16_t total = static_cast<uint16_t>(header[2] | (header[3] << 8));
    if (total < LIBUSB_DT_BOS_SIZE) return LIBUSB_ERROR_IO;
    uint8_t *whole = static_cast<uint8_t *>(std::malloc(total));
    if (!whole) return LIBUSB_ERROR_NO_MEM;
    r = libusb_get_descriptor(handle, LIBUSB_DT_BOS, 0, whole, total);
    if (r >= 0) {
        r = fakeusb::parseBos(whole, static_cast<size_t>(r), bos);
        if (r == LIBUSB_SUCCESS) ++counts.bos;
    }
    std::free(whole);
    return r;
}

void LIBUSB_CALL libusb_free_bos_descriptor(libusb_bos_descriptor *bos) {
    if (!bos) return;
    --counts.bos;
    fakeusb::freeBos(bos);
}

/* libusb_get_string_descriptor_ascii: the first language, then the string,
 * each high byte shown as '?'. */
int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle *handle, uint8_t index, unsigned char *data,
                                                   int length) {
    if (length == 0 || index == 0) return LIBUSB_ERROR_INVALID_PARAM;
    uint8_t buffer[255];
    int r = libusb_get_string_descriptor(handle, 0, 0, buffer, 4);
    if (r < 0) return r;
    if (r != 4 || buffer[0] < 4 || buffer[1] != LIBUSB_DT_STRING) return LIBUSB_ERROR_IO;
    const uint16_t language = static_cast<uint16_t>(buffer[2] | (buffer[3] << 8));
    r = libusb_get_string_descriptor(handle, index, language, buffer, sizeof buffer);
    if (r < 0) return r;
    if (r < 2 || buffer[0] > r || buffer[1] != LIBUSB_DT_STRING) return LIBUSB_ERROR_IO;
    int di = 0;
    for (int si = 2; si + 1 < buffer[0]; si += 2) {
        if (di >= length - 1) break;
        data[di++] = buffer[si + 1] ? '?' : buffer[si];
    }
    data[di] = 0;
    return di;
}

}  // extern "C"
