// The hostile device's answers read from the fuzz input, and the program
// that takes the library through discovery, open, controls, capture and
// close on it. Every request consumes input, and the device is unplugged
// when the input ends, so a run is bounded by the input's length.
#include "hostile_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <ixplatform/ixplatform.h>

#include "../fuzz_support.h"
#include "ixcam/ixcam.h"

namespace fakeusb {
namespace {

const uint32_t kFormats[] = {IX_FORMAT_RGB24, IX_FORMAT_RGB565, IX_FORMAT_GRAY8, IX_FORMAT_YUY2,
                             IX_FORMAT_MJPG,  IX_FORMAT_JPEG,   IX_FORMAT_RGB32};
struct Size { uint32_t id, width, height; };
constexpr Size kSizes[] = {{1, 160, 120}, {2, 176, 144}, {3, 240, 180}};

/* The grab's buffer: room for 4 bytes a pixel and a margin. */
constexpr size_t grabBytes(const Size &s) { return size_t(s.width) * s.height * 4 + 1024; }
constexpr size_t largestGrab() {
    size_t most = 0;
    for (const Size &s : kSizes) most = std::max(most, grabBytes(s));
    return most;
}

bool knownResult(uint32_t r) {
    switch (r) {
    case IX_OK: case IX_ERROR: case IX_ERROR_INVALID_ID: case IX_ERROR_INVALID_VALUE: case IX_ERROR_NOT_SUPPORTED:
    case IX_ERROR_WRONG_STATE: case IX_ERROR_BUFFER_TOO_SMALL: case IX_ERROR_NOT_CONNECTED:
    case IX_ERROR_DEVICE_BUSY:
        return true;
    default:
        return false;
    }
}

uint32_t check(uint32_t r, const char *call) {
    static const bool trace = std::getenv("IXFUZZ_USB_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "%s -> %u\n", call, r);
    if (!knownResult(r)) {
        std::fprintf(stderr, "usb_device: %s returned %u, not a result code of the library\n", call, r);
        std::abort();
    }
    return r;
}

}  // namespace

Program Program::from(const uint8_t h[kHeaderBytes]) {
    Program p;
    p.listed = h[0] & 1;
    p.compressed = (h[0] >> 1) & 1;
    p.still = (h[0] >> 2) & 1;
    p.format = h[1];
    p.resolution = h[2];
    p.grabs = static_cast<uint8_t>(1 + h[3] % 4);
    return p;
}

InputWire::InputWire(const uint8_t *data, size_t size) : at_(data), end_(data + size) {
    if (size < kHeaderBytes) {
        at_ = end_;
        return;
    }
    program = Program::from(data);
    at_ += kHeaderBytes;
    if (end_ - at_ < 2) {
        at_ = end_;
        return;
    }
    const size_t length = std::min<size_t>(static_cast<size_t>(at_[0] | (at_[1] << 8)), size_t(end_ - at_ - 2));
    descriptors_.assign(at_ + 2, at_ + 2 + length);
    at_ += 2 + length;
}

bool InputWire::next(Kind *kind, size_t *length) {
    if (end_ - at_ < 4) {
        at_ = end_;
        return false;
    }
    static const Kind kinds[8] = {kOk, kStall, kTimeout, kGone, kOverflow, kIoError, kRefused, kOk};
    *kind = kinds[at_[0] & 7];
    *length = static_cast<size_t>(at_[1] | (at_[2] << 8) | (at_[3] << 16));
    at_ += 4;
    return true;
}

size_t InputWire::take(uint8_t *to, size_t capacity, size_t length) {
    const size_t there = std::min(length, size_t(end_ - at_));
    const size_t n = std::min(there, capacity);
    if (n) std::memcpy(to, at_, n);
    at_ += there;
    return n;
}

Kind InputWire::step(int) {
    Kind k;
    size_t length;
    return next(&k, &length) ? k : kGone;
}

Kind InputWire::control(const uint8_t setup[8], uint8_t *data, size_t wLength, size_t *n) {
    Kind k;
    size_t length;
    *n = 0;
    if (!next(&k, &length)) return kGone;
    if (!(setup[0] & 0x80)) {
        *n = std::min(length, wLength);
        return k;
    }
    *n = take(data, wLength, length);
    return k == kOk && length > wLength ? kOverflow : k;
}

Kind InputWire::bulkIn(uint8_t, uint8_t *data, size_t length, size_t *n) {
    Kind k;
    size_t have;
    *n = 0;
    if (!next(&k, &have)) return kGone;
    *n = take(data, length, have);
    return k == kOk && have > length ? kOverflow : k;
}

namespace {

void session(const Program &p, const std::vector<uint8_t> &descriptors) {
    static bool quiet = [] {
        ixplat_set_debug_sink(nullptr, nullptr);
        return true;
    }();
    (void)quiet;
    if (p.listed && descriptors.size() >= 12) {
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04x:%04x", descriptors[8] | (descriptors[9] << 8),
                      descriptors[10] | (descriptors[11] << 8));
        setenv("IXCAM_USB_DEVICES", ids, 1);
    } else {
        unsetenv("IXCAM_USB_DEVICES");
    }
    ixplat_set_usb_discovery(1);
    const int64_t heapBefore = ixplat_live_allocations();

    ixplat_usb_device devices[2];
    ixplat_usb_list(devices, 2);

    if (check(IxOpen(), "IxOpen") == IX_OK) {
        char text[64];
        uint32_t length = 0;
        check(IxGetControlValue(IX_CTRL_PRODUCT_A, text, sizeof text, &length), "IxGetControlValue");
        check(IxGetControlValue(IX_CTRL_SERIAL_NUMBER_A, text, sizeof text, &length), "IxGetControlValue");
        uint32_t value = 0;
        check(IxGetControlValue(IX_CTRL_BRIGHTNESS, &value, sizeof value, &length), "IxGetControlValue");
        check(IxSetControlValue(IX_CTRL_BRIGHTNESS, 40, 2), "IxSetControlValue");
        const Size size = kSizes[p.resolution % (sizeof kSizes / sizeof kSizes[0])];
        const uint32_t format = kFormats[p.format % (sizeof kFormats / sizeof kFormats[0])];
        check(IxSetControlValue(IX_CTRL_RESOLUTION, size.id, 2), "IxSetControlValue");
        check(IxSetControlValue(IX_CTRL_FORMAT, format, 2), "IxSetControlValue");
        check(IxSetControlValue(IX_CTRL_COMPRESSED_TX, p.compressed, 2), "IxSetControlValue");
        check(IxSetControlValue(IX_CTRL_CAPTURE, p.still ? IX_CAPTURE_STILL : IX_CAPTURE_STREAM, 2),
              "IxSetControlValue");
        /* As large as the largest grab's buffer, so that each grab poisons
         * no more than what lies before its own. */
        static ixfuzz::ExactBuffer buffer(largestGrab());
        const size_t bytes = grabBytes(size);
        for (int i = 0; i < p.grabs; ++i) {
            uint32_t got = 0;
            check(IxGetImage(buffer.place(bytes, 0), uint32_t(bytes), &got), "IxGetImage");
            if (got > bytes) {
                std::fprintf(stderr, "usb_device: IxGetImage reports %u bytes in a buffer of %zu\n", got, bytes);
                std::abort();
            }
        }
        check(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), "IxSetControlValue");
    }
    check(IxClose(), "IxClose");

    const Outstanding left = outstanding();
    if (left.any()) {
        std::fprintf(stderr, "usb_device: left behind: %d lists, %d configurations, %d BOS, %d handles, %d claims\n",
                     left.lists, left.configs, left.bos, left.handles, left.claims);
        std::abort();
    }
    const int64_t heapAfter = ixplat_live_allocations();
    if (heapAfter != heapBefore) {
        std::fprintf(stderr, "usb_device: %lld heap blocks left behind\n",
                     static_cast<long long>(heapAfter - heapBefore));
        std::abort();
    }
}

}  // namespace

void runProgram(const Program &p, Wire *device, bool (*again)(Wire *)) {
    attach(device);
    session(p, device->descriptors());
    if (again && again(device)) {
        attach(device);  /* plugged in again */
        session(p, device->descriptors());
    }
    attach(nullptr);
}

}  // namespace fakeusb
