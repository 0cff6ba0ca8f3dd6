// The simulated camera's register file over both faces: wire forms in the
// log, per-source banks, the sensor command registers, data blocks,
// descriptors and device information, malformed and injected failures.
#include "sim_faces.h"

using simtest::eventsOf;
using simtest::SimFaces;
using simtest::wireOf;

namespace {

TEST_P(SimFaces, ControlWriteAndReadCarryTheirWireForm) {
    ASSERT_EQ(sim.set(10, 16), ERROR_SUCCESS);
    uint16_t v = 0;
    ASSERT_EQ(sim.get(10, &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(ixsim_get_register(sim.cam, 0, 10), 16);

    auto log = eventsOf(sim.cam);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, uint32_t{IXSIM_EV_CTRL_SET});
    EXPECT_EQ(log[0].face, uint32_t(GetParam()));
    EXPECT_EQ(log[0].control, 10);
    EXPECT_EQ(log[0].value, 16);
    EXPECT_EQ(log[0].ok, 1u);
    EXPECT_EQ(log[1].kind, uint32_t{IXSIM_EV_CTRL_GET});
    EXPECT_EQ(log[1].value, 16);
    EXPECT_EQ(log[1].length, 2u);
    if (GetParam() == IXSIM_WINUSB) {
        EXPECT_EQ(wireOf(log[0]), (std::vector<uint8_t>{0x40, 0x60, 0x10, 0x00, 0x0A, 0x00, 0x00, 0x00}));
        EXPECT_EQ(wireOf(log[1]), (std::vector<uint8_t>{0xC0, 0x61, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x00}));
    } else {
        EXPECT_EQ(wireOf(log[0]), (std::vector<uint8_t>{0x01, 0x00, 0x60, 0x00, 0x10, 0x00, 0x0A, 0x00}));
        EXPECT_EQ(wireOf(log[1]), (std::vector<uint8_t>{0x00, 0x00, 0x61, 0x00, 0x00, 0x00, 0x0A, 0x00}));
    }
}

TEST_P(SimFaces, Control38SwitchesTheSensorBanks) {
    struct Read { uint16_t control, source0, source1; };
    const Read reads[] = {{33, 1280, 640}, {34, 1024, 480}, {14, 15000, 15000}, {61, 128, 128}, {60, 128, 128}};
    for (const Read &r : reads) {
        uint16_t v = 0;
        ASSERT_EQ(sim.get(r.control, &v), ERROR_SUCCESS);
        EXPECT_EQ(v, r.source0) << r.control;
    }
    ASSERT_EQ(sim.set(29, 640), ERROR_SUCCESS);
    ASSERT_EQ(sim.set(49, 160), ERROR_SUCCESS);
    ASSERT_EQ(sim.set(38, 1), ERROR_SUCCESS);
    for (const Read &r : reads) {
        uint16_t v = 0;
        ASSERT_EQ(sim.get(r.control, &v), ERROR_SUCCESS);
        EXPECT_EQ(v, r.source1) << r.control;
    }
    uint16_t v = 0;
    ASSERT_EQ(sim.get(29, &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 0) << "output width belongs to source 0";
    ASSERT_EQ(sim.get(49, &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 160) << "the illuminator is one for the camera";
    ASSERT_EQ(sim.set(29, 320), ERROR_SUCCESS);
    EXPECT_EQ(ixsim_get_register(sim.cam, 0, 29), 640);
    EXPECT_EQ(ixsim_get_register(sim.cam, 1, 29), 320);
    EXPECT_EQ(ixsim_get_register(sim.cam, 0, 49), 160);
    EXPECT_EQ(ixsim_get_register(sim.cam, 1, 49), 160);
}

TEST_P(SimFaces, SensorCommandsSelectAndWriteTheGainOfTheCurrentSource) {
    EXPECT_EQ(ixsim_get_sensor_register(sim.cam, 53), 16);
    for (auto [control, value] : {std::pair<uint16_t, uint16_t>{64, 32}, {65, 53}, {64, 33}, {65, 24}})
        ASSERT_EQ(sim.set(control, value), ERROR_SUCCESS);
    EXPECT_EQ(ixsim_get_sensor_register(sim.cam, 53), 24);
    uint16_t v = 0;
    ASSERT_EQ(sim.get(65, &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 24);
    ASSERT_EQ(sim.set(38, 1), ERROR_SUCCESS);
    EXPECT_EQ(ixsim_get_sensor_register(sim.cam, 53), 16) << "source 1 keeps its own gain";
    EXPECT_EQ(ixsim_get_source_sensor_register(sim.cam, 0, 53), 24);
}

TEST_P(SimFaces, DataBlocksAreKeptPerControl) {
    uint8_t out[256];
    EXPECT_NE(ixsim_get_block(sim.cam, 25, out), 0);
    uint8_t first[256], second[256];
    for (int i = 0; i < 256; ++i) {
        first[i] = static_cast<uint8_t>(i);
        second[i] = static_cast<uint8_t>(255 - i);
    }
    ASSERT_EQ(sim.block(25, first), ERROR_SUCCESS);
    ASSERT_EQ(sim.block(13, second), ERROR_SUCCESS);
    ASSERT_EQ(ixsim_get_block(sim.cam, 25, out), 0);
    EXPECT_EQ(0, std::memcmp(out, first, 256));
    ASSERT_EQ(ixsim_get_block(sim.cam, 13, out), 0);
    EXPECT_EQ(0, std::memcmp(out, second, 256));

    auto log = eventsOf(sim.cam);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, uint32_t{IXSIM_EV_DATA_BLOCK});
    EXPECT_EQ(log[0].control, 25);
    EXPECT_EQ(log[0].length, 256u);
    const std::vector<uint8_t> wire = GetParam() == IXSIM_WINUSB
        ? std::vector<uint8_t>{0x40, 0x60, 0x00, 0x00, 0x19, 0x00, 0x00, 0x01}
        : std::vector<uint8_t>{0x01, 0x00, 0x60, 0x00, 0x00, 0x00, 0x19, 0x00};
    EXPECT_EQ(wireOf(log[0]), wire);
}

TEST_P(SimFaces, InjectedAndMalformedRequestsFail) {
    ixsim_fail(sim.cam, IXSIM_EV_CTRL_SET, 1);
    EXPECT_EQ(sim.set(37, 100), ERROR_GEN_FAILURE);
    EXPECT_EQ(ixsim_get_register(sim.cam, 0, 37), 0) << "a failed write changes nothing";
    EXPECT_EQ(sim.set(37, 100), ERROR_SUCCESS);
    EXPECT_EQ(ixsim_get_register(sim.cam, 0, 37), 100);

    DWORD expected;
    if (GetParam() == IXSIM_WINUSB) {
        WINUSB_SETUP_PACKET s{0xC0, 0x61, 0, 37, 4};  // a read must ask for 2 bytes
        uint8_t out[4];
        ULONG n = 0;
        EXPECT_EQ(WinUsb_ControlTransfer(sim.usb, s, out, 4, &n, nullptr), FALSE);
        expected = ERROR_GEN_FAILURE;
    } else {
        uint8_t header[6] = {0, 0, 0x61, 0, 0, 0};  // a header is 8 bytes
        uint8_t out[2];
        DWORD n = 0;
        EXPECT_EQ(DeviceIoControl(sim.device, simtest::kIoctlRequest, header, 6, out, 2, &n, nullptr), FALSE);
        expected = ERROR_INVALID_PARAMETER;
    }
    EXPECT_EQ(GetLastError(), expected);
    auto log = eventsOf(sim.cam);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].ok, 0u);
    EXPECT_EQ(log[1].ok, 1u);
    EXPECT_EQ(log[2].kind, uint32_t{IXSIM_EV_CTRL_GET});
    EXPECT_EQ(log[2].ok, 0u);
}

INSTANTIATE_TEST_SUITE_P(Faces, SimFaces, ::testing::Values(IXSIM_WINUSB, IXSIM_DRIVER), simtest::faceName);

class SimIdentity : public ::testing::Test {
protected:
    simtest::SimFace sim;
    void TearDown() override { sim.close(); }
};

TEST_F(SimIdentity, UsbDescriptorsAnswerWithTheFirstBytesAsked) {
    sim.open(1, IXSIM_WINUSB);
    uint8_t d[256];
    ULONG n = 0;
    ASSERT_EQ(WinUsb_GetDescriptor(sim.usb, 1, 0, 0, d, 18, &n), TRUE);
    ASSERT_EQ(n, 18u);
    const uint8_t device[18] = {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x09, 0x12, 0x01, 0x00, 0x00, 0x01, 1, 2, 3, 1};
    EXPECT_EQ(0, std::memcmp(d, device, 18));
    ASSERT_EQ(WinUsb_GetDescriptor(sim.usb, 1, 0, 0, d, 8, &n), TRUE);
    EXPECT_EQ(n, 8u);
    ASSERT_EQ(WinUsb_GetDescriptor(sim.usb, 3, 0, 0, d, 255, &n), TRUE);
    EXPECT_EQ(std::vector<uint8_t>(d, d + n), (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
    ASSERT_EQ(WinUsb_GetDescriptor(sim.usb, 3, 2, 0x0409, d, 255, &n), TRUE);
    ASSERT_EQ(n, 2u + 2 * 25);
    EXPECT_EQ(d[0], n);
    EXPECT_EQ(d[2], 'S');
    EXPECT_EQ(d[n - 2], 'a');
    EXPECT_EQ(WinUsb_GetDescriptor(sim.usb, 3, 9, 0x0409, d, 255, &n), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);

    USB_INTERFACE_DESCRIPTOR intf{};
    ASSERT_EQ(WinUsb_QueryInterfaceSettings(sim.usb, 0, &intf), TRUE);
    EXPECT_EQ(intf.bInterfaceNumber, 0);
    EXPECT_EQ(intf.bNumEndpoints, 1);
    EXPECT_EQ(WinUsb_SetCurrentAlternateSetting(sim.usb, 0), TRUE);
    EXPECT_EQ(WinUsb_SetCurrentAlternateSetting(sim.usb, 1), FALSE);

    auto log = eventsOf(sim.cam);
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log[0].kind, uint32_t{IXSIM_EV_DESCRIPTOR});
    EXPECT_EQ(log[0].control, 0x0100);
    EXPECT_EQ(log[0].length, 18u);
    EXPECT_EQ(wireOf(log[0]), (std::vector<uint8_t>{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00}));
}

TEST_F(SimIdentity, DriverDeviceInformationBlock) {
    sim.open(1, IXSIM_DRIVER);
    std::vector<uint8_t> info(1542, 0xEE);
    DWORD n = 0;
    ASSERT_TRUE(DeviceIoControl(sim.device, simtest::kIoctlDeviceInfo, nullptr, 0, info.data(), 1542, &n, nullptr));
    EXPECT_EQ(n, 1542u);
    auto u16 = [&](size_t at) { return info[at] | (info[at + 1] << 8); };
    auto str = [&](size_t at) {
        std::u16string s;
        for (size_t i = at; u16(i); i += 2) s += static_cast<char16_t>(u16(i));
        return s;
    };
    EXPECT_EQ(u16(0), 0x0102);
    EXPECT_EQ(u16(2), 0x1209);
    EXPECT_EQ(str(4), u"ixsim");
    EXPECT_EQ(u16(516), 0x0001);
    EXPECT_EQ(str(518), u"Simulated NIR iris camera");
    EXPECT_EQ(str(1030), u"0000001");
    EXPECT_FALSE(DeviceIoControl(sim.device, simtest::kIoctlDeviceInfo, nullptr, 0, info.data(), 1000, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SimIdentity, BusyFaceRefusesToOpen) {
    sim.open(1, IXSIM_DRIVER);
    ixsim_set_busy(sim.cam, IXSIM_WINUSB, 1);
    HANDLE h = CreateFileW(ixsim_device_path(sim.cam, IXSIM_WINUSB), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ixsim_unplug(sim.cam);
    uint16_t v = 0;
    EXPECT_EQ(sim.get(61, &v), ERROR_DEVICE_NOT_CONNECTED);
}

}  // namespace
