// The simulated camera driven through the platform calls, the way a host
// reaches it: one face opened with CreateFileW, WinUSB set up on it, control
// requests, data blocks and frame reads in that face's wire form.
#ifndef IXCAM_TESTS_UNIT_SIM_FACES_H
#define IXCAM_TESTS_UNIT_SIM_FACES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixplatform/win32.h>
#include <ixsim/ixsim.h>

namespace simtest {

constexpr DWORD kIoctlRequest = 0x22E000;
constexpr DWORD kIoctlDeviceInfo = 0x22E004;

inline std::vector<ixsim_event> eventsOf(const ixsim_camera *cam) {
    std::vector<ixsim_event> out(ixsim_log_size(cam));
    for (size_t i = 0; i < out.size(); ++i) ixsim_log_get(cam, i, &out[i]);
    return out;
}

inline std::vector<uint8_t> wireOf(const ixsim_event &e) { return {e.wire, e.wire + 8}; }

// One opened face of a fresh camera.
class SimFace {
public:
    ixsim_camera *cam = nullptr;
    int face = 0;
    HANDLE device = INVALID_HANDLE_VALUE;
    WINUSB_INTERFACE_HANDLE usb = nullptr;

    void open(uint32_t seed, int whichFace) {
        cam = ixsim_create(seed);
        ASSERT_NE(cam, nullptr);
        ASSERT_EQ(ixsim_plug(cam, IXSIM_WINUSB | IXSIM_DRIVER), 0);
        face = whichFace;
        device = CreateFileW(ixsim_device_path(cam, face), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             face == IXSIM_WINUSB ? FILE_FLAG_OVERLAPPED : 0, nullptr);
        ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
        if (face == IXSIM_WINUSB) {
            ASSERT_EQ(WinUsb_Initialize(device, &usb), TRUE) << GetLastError();
        }
    }
    void close() {
        if (usb) WinUsb_Free(usb);
        if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
        usb = nullptr;
        device = INVALID_HANDLE_VALUE;
        ixsim_destroy(cam);
        cam = nullptr;
    }

    // Each returns ERROR_SUCCESS or GetLastError() of the failed call.
    DWORD set(uint16_t control, uint16_t value) {
        if (face == IXSIM_WINUSB) {
            WINUSB_SETUP_PACKET s{0x40, 0x60, value, control, 0};
            ULONG n = 0;
            return WinUsb_ControlTransfer(usb, s, nullptr, 0, &n, nullptr) == TRUE ? ERROR_SUCCESS : GetLastError();
        }
        uint8_t header[8] = {1, 0, 0x60, 0, uint8_t(value), uint8_t(value >> 8), uint8_t(control), uint8_t(control >> 8)};
        DWORD n = 0;
        return DeviceIoControl(device, kIoctlRequest, header, 8, nullptr, 0, &n, nullptr) ? ERROR_SUCCESS : GetLastError();
    }
    DWORD get(uint16_t control, uint16_t *value) {
        uint8_t out[2] = {0, 0};
        DWORD rc;
        if (face == IXSIM_WINUSB) {
            WINUSB_SETUP_PACKET s{0xC0, 0x61, 0, control, 2};
            ULONG n = 0;
            rc = WinUsb_ControlTransfer(usb, s, out, 2, &n, nullptr) == TRUE ? ERROR_SUCCESS : GetLastError();
        } else {
            uint8_t header[8] = {0, 0, 0x61, 0, 0, 0, uint8_t(control), uint8_t(control >> 8)};
            DWORD n = 0;
            rc = DeviceIoControl(device, kIoctlRequest, header, 8, out, 2, &n, nullptr) ? ERROR_SUCCESS : GetLastError();
        }
        *value = static_cast<uint16_t>(out[0] | (out[1] << 8));
        return rc;
    }
    DWORD block(uint16_t control, const uint8_t data[256]) {
        if (face == IXSIM_WINUSB) {
            WINUSB_SETUP_PACKET s{0x40, 0x60, 0, control, 256};
            uint8_t copy[256];
            std::memcpy(copy, data, 256);
            ULONG n = 0;
            return WinUsb_ControlTransfer(usb, s, copy, 256, &n, nullptr) == TRUE ? ERROR_SUCCESS : GetLastError();
        }
        uint8_t packet[264] = {1, 0, 0x60, 0, 0, 0, uint8_t(control), uint8_t(control >> 8)};
        std::memcpy(packet + 8, data, 256);
        DWORD n = 0;
        return DeviceIoControl(device, kIoctlRequest, packet, 264, nullptr, 0, &n, nullptr) ? ERROR_SUCCESS : GetLastError();
    }
    DWORD readFrame(std::vector<uint8_t> &frame, size_t capacity) {
        frame.assign(capacity, 0);
        DWORD rc;
        if (face == IXSIM_WINUSB) {
            ULONG n = 0;
            rc = WinUsb_ReadPipe(usb, 0x81, frame.data(), static_cast<ULONG>(capacity), &n, nullptr) == TRUE
                     ? ERROR_SUCCESS : GetLastError();
            frame.resize(rc == ERROR_SUCCESS ? n : 0);
        } else {
            DWORD n = 0;
            rc = ReadFile(device, frame.data(), static_cast<DWORD>(capacity), &n, nullptr) ? ERROR_SUCCESS : GetLastError();
            frame.resize(rc == ERROR_SUCCESS ? n : 0);
        }
        return rc;
    }
};

// A test over both faces.
class SimFaces : public ::testing::TestWithParam<int> {
protected:
    SimFace sim;
    void SetUp() override {
        ixplat_reset();
        sim.open(1, GetParam());
    }
    void TearDown() override {
        sim.close();
        ixplat_reset();
    }
};

inline std::string faceName(const ::testing::TestParamInfo<int> &info) {
    return info.param == IXSIM_WINUSB ? "WinUsb" : "Driver";
}

}  // namespace simtest

#endif
