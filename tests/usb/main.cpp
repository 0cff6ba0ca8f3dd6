// The usb tests run under umockdev: the program executes itself again with
// the preload library, makes the testbed before anything starts libusb or a
// thread, and only then runs the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "emulated_camera.h"

// libusb 1.0.26 loses an interface's setting array when a configuration
// descriptor ends inside that interface (it trims bNumInterfaces before the
// array is counted); the hostile devices' descriptors do that. The leak check
// of a sanitized run leaves libusb's own blocks alone: whether the backend
// gives back every list, descriptor and handle is checked by the usb_device
// fuzz target's libusb stand-in, and here by the device nodes left open.
extern "C" const char *__lsan_default_suppressions() { return "leak:libusb-1.0.so\n"; }

int main(int argc, char **argv) {
    if (!usbemu::runUnderUmockdev(argc, argv)) {
        std::fprintf(stderr, "usb tests: umockdev cannot run here (libumockdev-preload.so.0 missing?)\n");
        return 1;
    }
    /* The simulated camera's identifiers: how the platform knows it here. */
    setenv("IXCAM_USB_DEVICES", "1209:0001", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
