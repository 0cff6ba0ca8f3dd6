// A simulated camera behind the emulated USB device, reached by the library
// through the real libusb: plugged and found before each test, everything
// closed and released after it.
#ifndef IXCAM_TESTS_USB_USB_FIXTURE_H
#define IXCAM_TESTS_USB_USB_FIXTURE_H

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixplatform/win32.h>

#include "emulated_camera.h"
#include "sim_fixture.h"

namespace usbtest {

const GUID kWinUsbClass = {0xA2C84FFB, 0x0660, 0x4298, {0x80, 0xCD, 0xA8, 0x06, 0xBC, 0x1F, 0xCC, 0x3F}};

// The device paths SetupAPI offers for the WinUSB class.
inline std::vector<std::string> offeredPaths() {
    std::vector<std::string> out;
    HDEVINFO set = SetupDiGetClassDevsW(&kWinUsbClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return out;
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kWinUsbClass, i, &data)) break;
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
        std::vector<uint8_t> detail(size);
        auto *d = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(detail.data());
        d->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, d, size, nullptr, nullptr))
            out.push_back(ixtest::narrow(reinterpret_cast<const char16_t *>(detail.data() + offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath))));
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

// libusb learns of plugging from uevents on its own thread: wait until the
// platform offers `count` USB cameras (at most 5 s).
inline bool waitOffered(size_t count) {
    for (int i = 0; i < 500; ++i) {
        if (offeredPaths().size() == count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// File descriptors of this process open on a USB device node: every libusb
// device handle holds one.
inline size_t openDescriptors() {
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d)) {
            char target[512];
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
            if (len > 0 && std::string(target, static_cast<size_t>(len)).find("/dev/bus/usb/") != std::string::npos) ++n;
        }
        closedir(d);
    }
    return n;
}

class UsbCamera : public ::testing::Test {
protected:
    ixsim_camera *cam = nullptr;
    std::unique_ptr<usbemu::EmulatedCamera> usb;
    ixtest::TraceLog trace;

    void SetUp() override { start(usbemu::Options()); }
    void start(const usbemu::Options &options, bool present = true) {
        ixplat_reset();
        ixplat_set_debug_sink(&ixtest::TraceLog::sink, &trace);
        cam = ixsim_create(1);
        ASSERT_NE(cam, nullptr);
        // Creating a simulated camera switches real devices off: on again.
        ixplat_set_usb_discovery(1);
        // A waiting bulk URB makes libusb poll without pause under umockdev:
        // time-outs short enough for that, long enough for a sanitized build.
        ixplat_set_usb_timeouts(2000, 2000);
        usb = std::make_unique<usbemu::EmulatedCamera>(cam, options);
        usb->plug();
        ASSERT_TRUE(waitOffered(present ? 1 : 0));
    }
    void TearDown() override {
        IxClose();
        usb.reset();
        waitOffered(0);
        ixsim_destroy(cam);
        ixplat_reset();
    }
    std::vector<ixsim_event> log() const { return ixtest::eventsOf(cam); }
};

}  // namespace usbtest

#endif
