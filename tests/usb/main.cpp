// The usb tests run under umockdev: the program executes itself again with
// the preload library, makes the testbed before anything starts libusb or a
// thread, and only then runs the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "emulated_camera.h"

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
