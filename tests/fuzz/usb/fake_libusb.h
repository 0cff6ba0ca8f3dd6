// A stand-in for libusb-1.0 below the USB backend, for the fuzz targets: the
// libusb functions the backend calls, defined in the fuzz program so that
// they take the place of the real library's (the backend is built and linked
// exactly as for production). One device is on the bus; whatever a device
// would answer comes from a Wire, and the stand-in keeps libusb's side of
// each call: its descriptor parsing (libusb_parse.h), its two reads behind
// the BOS and string descriptors, its error codes, and a count of every
// list, descriptor, handle and claim handed out and not given back.
#ifndef IXCAM_TESTS_FUZZ_USB_FAKE_LIBUSB_H
#define IXCAM_TESTS_FUZZ_USB_FAKE_LIBUSB_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fakeusb {

// How a device answers one request.
enum Kind : uint8_t { kOk, kStall, kTimeout, kGone, kOverflow, kIoError, kRefused };

class Wire {
public:
    virtual ~Wire() = default;
    // The kernel's descriptors file: device descriptor, then configurations.
    virtual const std::vector<uint8_t> &descriptors() = 0;
    // A request without data: 0 open, 1 claim interface 0, 2 set setting.
    virtual Kind step(int what) = 0;
    // A control transfer; data holds wLength bytes (the OUT data stage, or
    // room for the IN one). *n: bytes moved, at most wLength.
    virtual Kind control(const uint8_t setup[8], uint8_t *data, size_t wLength, size_t *n) = 0;
    // One bulk IN transfer of at most length bytes; *n bytes arrived.
    virtual Kind bulkIn(uint8_t endpoint, uint8_t *data, size_t length, size_t *n) = 0;
};

// The device on the bus from now on (null: none); attach the same one again
// to plug it back in after it dropped off.
void attach(Wire *wire);

// What libusb handed out and was not given back.
struct Outstanding {
    int lists = 0, configs = 0, bos = 0, handles = 0, claims = 0;
    bool any() const { return lists || configs || bos || handles || claims; }
};
Outstanding outstanding();

}  // namespace fakeusb

#endif
