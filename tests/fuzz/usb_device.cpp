// libFuzzer target for the USB backend against a hostile device: every
// answer the device gives (descriptors, control data stages and their
// status, bulk lengths and bytes, errors, unplugging) comes from the input,
// through a libusb stand-in below the unchanged backend (usb/fake_libusb.h),
// and the library goes through discovery, IxOpen, control reads and writes,
// capture start, grabs and IxClose on it, and with input left plugs it in
// again for a second round (usb/hostile_device.h gives the layout). A run must end with the library's result codes, with nothing
// written past a buffer and nothing left open or allocated.
#include <cstddef>
#include <cstdint>

#include "usb/fake_libusb.h"
#include "usb/hostile_device.h"

// Every open allocates and frees the iris search context, a block of 800 KB
// that ASan maps afresh each time; a fresh page costs a page fault, the
// dearest thing in a run. ASan clears such a block's shadow by mapping zero
// pages over it once a range passes this threshold, so that the poisoning
// at the next free faults them all in again; written with memset instead,
// the shadow pages stay. Only how the shadow is written changes, not what
// it says.
extern "C" const char *__asan_default_options() { return "clear_shadow_mmap_threshold=1073741824"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fakeusb::InputWire wire(data, size);
    fakeusb::runProgram(wire.program, &wire,
                        [](fakeusb::Wire *w) { return !static_cast<fakeusb::InputWire *>(w)->exhausted(); });
    return 0;
}
