// The hostile device of the usb_device fuzz target, and the program that
// drives the library against it. The input layout:
//   byte 0: bit 0 the device is listed in IXCAM_USB_DEVICES (otherwise it
//           is found by its Microsoft OS descriptors), bit 1 compressed
//           transfer, bit 2 still capture
//   byte 1: capture format, byte 2: resolution, byte 3: grabs (1 + b % 4)
//   u16 LE length, then the kernel's descriptors file (device descriptor and
//   configuration) of that length
//   then one answer per request the device gets, in order:
//     byte kind (low 3 bits: 0 and 7 done, 1 stall, 2 time-out, 3 unplugged,
//           4 overflow, 5 I/O error, 6 refused), u24 LE length,
//     then, for what travels to the host (control IN, bulk IN), that many
//     bytes; for a control OUT the length is what the device accepted; open,
//     claim and set-setting take the kind only.
//   A control IN answer longer than asked overflows, as does a bulk one.
//   When the input runs out the device is unplugged, so that every run ends.
//   Input left after IxClose plugs the device in again and the program runs
//   once more on what the library kept from the first session.
#ifndef IXCAM_TESTS_FUZZ_USB_HOSTILE_DEVICE_H
#define IXCAM_TESTS_FUZZ_USB_HOSTILE_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fake_libusb.h"

namespace fakeusb {

constexpr size_t kHeaderBytes = 4;

// The program's choices, from the header bytes.
struct Program {
    bool listed = true, compressed = false, still = false;
    uint8_t format = 0, resolution = 0, grabs = 1;
    static Program from(const uint8_t header[kHeaderBytes]);
};

// Answers read from a fuzz input.
class InputWire final : public Wire {
public:
    InputWire(const uint8_t *data, size_t size);
    const std::vector<uint8_t> &descriptors() override { return descriptors_; }
    Kind step(int what) override;
    Kind control(const uint8_t setup[8], uint8_t *data, size_t wLength, size_t *n) override;
    Kind bulkIn(uint8_t endpoint, uint8_t *data, size_t length, size_t *n) override;
    bool exhausted() const { return at_ >= end_; }
    Program program;

private:
    /* The next answer's kind and length; false at the end of the input. */
    bool next(Kind *kind, size_t *length);
    size_t take(uint8_t *to, size_t capacity, size_t length);
    const uint8_t *at_, *end_;
    std::vector<uint8_t> descriptors_;
};

// Runs the program against the device: the USB list with strings, IxOpen,
// control reads and writes, capture start, grabs, IxClose; then, while
// `again` says so (at most once more), plugs the device in again and runs it
// again. Aborts when a result is not one of the library's codes or when
// libusb resources, library handles or heap blocks are left behind.
void runProgram(const Program &program, Wire *device, bool (*again)(Wire *));

}  // namespace fakeusb

#endif
