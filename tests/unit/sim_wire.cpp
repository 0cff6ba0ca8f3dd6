// The simulated camera's register file over both faces: wire forms in the
// log, per-source banks, the sensor command registers, data blocks,
// descriptors and device information, malformed and injected failures.
#include "sim_faces.h"

using simtest::eventsOf;
using simtest::SimFaces;
using simtest::wireOf;

namespace {

// One write and one read of control 10 go through the face under test. The direct
// ixsim_get_register call between them and the log check adds no event, so the log holds exactly
// two.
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
    // The read's request carries 0 in its value field, so the 16 logged here is the value the
    // camera answered with.
    EXPECT_EQ(log[1].value, 16);
    EXPECT_EQ(log[1].length, 2u);
    if (GetParam() == IXSIM_WINUSB) {
        // USB setup packet, words little-endian: request type, request, wValue, wIndex, wLength.
        // The write puts value 16 (0x10) in wValue and control 10 (0x0A) in wIndex with no data
        // stage. The read leaves wValue 0 and asks for 2 bytes.
        EXPECT_EQ(wireOf(log[0]), (std::vector<uint8_t>{0x40, 0x60, 0x10, 0x00, 0x0A, 0x00, 0x00, 0x00}));
        EXPECT_EQ(wireOf(log[1]), (std::vector<uint8_t>{0xC0, 0x61, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x00}));
    } else {
        // The driver header is four little-endian words: 1 for a write or 0 for a read, the
        // request code, the value, the control. It has no length word, so unlike the setup packet
        // it says nothing about the 2 bytes expected.
        EXPECT_EQ(wireOf(log[0]), (std::vector<uint8_t>{0x01, 0x00, 0x60, 0x00, 0x10, 0x00, 0x0A, 0x00}));
        EXPECT_EQ(wireOf(log[1]), (std::vector<uint8_t>{0x00, 0x00, 0x61, 0x00, 0x00, 0x00, 0x0A, 0x00}));
    }
}

TEST_P(SimFaces, Control38SwitchesTheSensorBanks) {
    struct Read { uint16_t control, source0, source1; };
    // Controls 33 and 34 differ between the sources, which shows that the switch took effect. The
    // other three read the same from both, so they must not change with it.
    const Read reads[] = {{33, 1280, 640}, {34, 1024, 480}, {14, 15000, 15000}, {61, 128, 128}, {60, 128, 128}};
    for (const Read &r : reads) {
        uint16_t v = 0;
        ASSERT_EQ(sim.get(r.control, &v), ERROR_SUCCESS);
        EXPECT_EQ(v, r.source0) << r.control;
    }
    // Both values are written while source 0 is selected. After the switch, 29 reads 0 because
    // source 1 has its own copy, while 49 still reads 160 because the camera has one.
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
    // This write lands in source 1's bank since 38 is now 1. Source 0 must keep its 640, which the
    // direct reads check by naming the source, whatever 38 selects.
    ASSERT_EQ(sim.set(29, 320), ERROR_SUCCESS);
    EXPECT_EQ(ixsim_get_register(sim.cam, 0, 29), 640);
    EXPECT_EQ(ixsim_get_register(sim.cam, 1, 29), 320);
    EXPECT_EQ(ixsim_get_register(sim.cam, 0, 49), 160);
    EXPECT_EQ(ixsim_get_register(sim.cam, 1, 49), 160);
}

TEST_P(SimFaces, SensorCommandsSelectAndWriteTheGainOfTheCurrentSource) {
    EXPECT_EQ(ixsim_get_sensor_register(sim.cam, 53), 16);
    // Order matters: 64 chooses what the next write to 65 means. 64=32 then 65=53 selects sensor
    // register 53; 64=33 then 65=24 writes 24 into it. Swapping the pairs would write before
    // register 53 had been selected.
    for (auto [control, value] : {std::pair<uint16_t, uint16_t>{64, 32}, {65, 53}, {64, 33}, {65, 24}})
        ASSERT_EQ(sim.set(control, value), ERROR_SUCCESS);
    EXPECT_EQ(ixsim_get_sensor_register(sim.cam, 53), 24);
    uint16_t v = 0;
    ASSERT_EQ(sim.get(65, &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 24);
    EXPECT_EQ(ixsim_get_register(sim.cam, 0, 65), 24);
    EXPECT_EQ(ixsim_get_register(sim.cam, 1, 65), 24) << "65 is one register for the camera";
    EXPECT_EQ(ixsim_get_register(sim.cam, 1, 64), 33);
    ASSERT_EQ(sim.set(38, 1), ERROR_SUCCESS);
    EXPECT_EQ(ixsim_get_sensor_register(sim.cam, 53), 16) << "source 1 keeps its own gain";
    EXPECT_EQ(ixsim_get_source_sensor_register(sim.cam, 0, 53), 24);
    // The source argument is 0, yet the answer is 16, source 1's gain. Control 65 is a window on
    // the sensor that 38 selects, so the argument has no effect here.
    EXPECT_EQ(ixsim_get_register(sim.cam, 0, 65), 16) << "reads the selected sensor";
    // A direct write to 65 takes the same path as one over the wire. With 64 still at 33 and
    // source 1 selected, 40 goes to source 1's register 53, and source 0 keeps 24 although the
    // call names source 0.
    ixsim_set_register(sim.cam, 0, 65, 40);
    EXPECT_EQ(ixsim_get_sensor_register(sim.cam, 53), 40);
    EXPECT_EQ(ixsim_get_source_sensor_register(sim.cam, 0, 53), 24);
    ASSERT_EQ(sim.get(65, &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 40);
}

// The distance reading follows the eye; a value set stands until the next eye.
TEST_P(SimFaces, DistanceFollowsTheEyeUntilSet) {
    uint16_t v = 0;
    ASSERT_EQ(sim.get(60, &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 128);
    // The last field is the distance, and control 60 reports it unchanged as 141. With no eye set,
    // the reading was 128.
    ixsim_eye eye = {1, 600, 500, 40, 110, 141};
    ixsim_set_eye(sim.cam, &eye);
    ASSERT_EQ(sim.get(60, &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 141);
    // Written through source 1 while source 0 is selected, then read back through both, to show
    // that the reading is not banked like control 29.
    ixsim_set_register(sim.cam, 1, 60, 99);
    for (int source : {0, 1}) EXPECT_EQ(ixsim_get_register(sim.cam, source, 60), 99);
    ASSERT_EQ(sim.set(38, 1), ERROR_SUCCESS);
    ASSERT_EQ(sim.get(60, &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 99) << "one reading for the camera, standing";
    // A new eye replaces the standing 99, even with source 1 now selected.
    eye.distance = 120;
    ixsim_set_eye(sim.cam, &eye);
    ASSERT_EQ(sim.get(60, &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 120);
}

TEST_P(SimFaces, DataBlocksAreKeptPerControl) {
    uint8_t out[256];
    // Asking for a block that was never sent returns nonzero; it does not succeed with an empty
    // block.
    EXPECT_NE(ixsim_get_block(sim.cam, 25, out), 0);
    uint8_t first[256], second[256];
    // The two patterns differ at every index, since i never equals 255 - i for a whole number. Any
    // mix-up between the blocks therefore shows in the compare.
    for (int i = 0; i < 256; ++i) {
        first[i] = static_cast<uint8_t>(i);
        second[i] = static_cast<uint8_t>(255 - i);
    }
    ASSERT_EQ(sim.block(25, first), ERROR_SUCCESS);
    ASSERT_EQ(sim.block(13, second), ERROR_SUCCESS);
    // Block 25 is read after block 13 has been sent, so a single shared buffer would fail here.
    ASSERT_EQ(ixsim_get_block(sim.cam, 25, out), 0);
    EXPECT_EQ(0, std::memcmp(out, first, 256));
    ASSERT_EQ(ixsim_get_block(sim.cam, 13, out), 0);
    EXPECT_EQ(0, std::memcmp(out, second, 256));

    auto log = eventsOf(sim.cam);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, uint32_t{IXSIM_EV_DATA_BLOCK});
    EXPECT_EQ(log[0].control, 25);
    EXPECT_EQ(log[0].length, 256u);
    // Control 25 is 0x19 on both faces. The setup packet ends in wLength 0x0100, which is 256. The
    // driver header has no length, and its 256 bytes follow the header in the same input buffer.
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

    // Requests that differ from their wire form in one field are refused and
    // logged as failed; the register file does not change.
    struct Bad { uint32_t kind; std::vector<uint8_t> bytes; DWORD out; };
    // Each row names the event kind the log must still give the refused request, its header bytes,
    // and the size of the data stage or output buffer. All the full headers name control 37, and
    // the refused register writes carry 9, so a request wrongly accepted would show in the
    // register or block checks after the loop.
    const std::vector<Bad> bad = GetParam() == IXSIM_WINUSB
        ? std::vector<Bad>{{IXSIM_EV_CTRL_GET, {0xC0, 0x61, 0, 0, 37, 0, 4, 0}, 4},       // reads ask for 2 bytes
                           {IXSIM_EV_CTRL_GET, {0xC0, 0x61, 1, 0, 37, 0, 2, 0}, 2},       // wValue 0
                           {IXSIM_EV_CTRL_GET, {0xC0, 0x62, 0, 0, 37, 0, 2, 0}, 2},
                           {IXSIM_EV_CTRL_SET, {0x41, 0x60, 9, 0, 37, 0, 0, 0}, 0},
                           {IXSIM_EV_DATA_BLOCK, {0x40, 0x60, 1, 0, 37, 0, 0, 1}, 256}}
        : std::vector<Bad>{{IXSIM_EV_CTRL_GET, {0, 0, 0x61, 0, 0, 0}, 2},                 // a header is 8 bytes
                           {IXSIM_EV_CTRL_GET, {0, 0, 0x61, 0, 1, 0, 37, 0}, 2},          // value 0
                           {IXSIM_EV_CTRL_GET, {0, 0, 0x61, 0, 0, 0, 37, 0}, 0},          // no output
                           {IXSIM_EV_CTRL_SET, {1, 0, 0x61, 0, 9, 0, 37, 0}, 0},
                           {IXSIM_EV_DATA_BLOCK, {1, 0, 0x60, 0, 1, 0, 37, 0}, 0}};       // value 0
    // A refused request looks like a stalled transfer on WinUSB, while the driver rejects it as a
    // bad parameter.
    const DWORD expected = GetParam() == IXSIM_WINUSB ? ERROR_GEN_FAILURE : ERROR_INVALID_PARAMETER;
    for (size_t i = 0; i < bad.size(); ++i) {
        const Bad &b = bad[i];
        // 264 bytes hold the driver's largest input, an 8-byte header plus a 256-byte block.
        uint8_t data[264] = {};
        BOOL done;
        if (GetParam() == IXSIM_WINUSB) {
            // The words are rebuilt low byte first: the block row's last bytes 0, 1 give 0 | 1 <<
            // 8 = 256.
            WINUSB_SETUP_PACKET s{b.bytes[0], b.bytes[1], uint16_t(b.bytes[2] | b.bytes[3] << 8),
                                  uint16_t(b.bytes[4] | b.bytes[5] << 8), uint16_t(b.bytes[6] | b.bytes[7] << 8)};
            ULONG n = 0;
            done = WinUsb_ControlTransfer(sim.usb, s, b.out ? data : nullptr, b.out, &n, nullptr);
        } else {
            std::memcpy(data, b.bytes.data(), b.bytes.size());
            // A block request is sent at its full 264 bytes, so its nonzero value word is the
            // field at fault rather than its size. The first row sends just its 6 bytes, to be
            // refused as a short header.
            const DWORD inLength = b.kind == IXSIM_EV_DATA_BLOCK ? 264 : DWORD(b.bytes.size());
            uint8_t out[2];
            DWORD n = 0;
            done = DeviceIoControl(sim.device, simtest::kIoctlRequest, data, inLength, b.out ? out : nullptr, b.out,
                                   &n, nullptr);
        }
        EXPECT_FALSE(done) << i;
        EXPECT_EQ(GetLastError(), expected) << i;
    }
    EXPECT_EQ(ixsim_get_register(sim.cam, 0, 37), 100);
    uint8_t block[256];
    EXPECT_NE(ixsim_get_block(sim.cam, 37, block), 0);
    auto log = eventsOf(sim.cam);
    // The injected failure and the good write come first, then one event per bad row: refused
    // requests are logged too.
    ASSERT_EQ(log.size(), 2 + bad.size());
    EXPECT_EQ(log[0].ok, 0u);
    EXPECT_EQ(log[1].ok, 1u);
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_EQ(log[2 + i].kind, bad[i].kind) << i;
        EXPECT_EQ(log[2 + i].ok, 0u) << i;
    }
}

// ixsim_fail counts per kind: the next n requests of that kind fail, as a
// stalled transfer or a failed read, and no other kind is touched.
TEST_P(SimFaces, InjectedFailuresCountPerKind) {
    // Frame reads need the stream on (control 6) and a size. 16 by 8 pixels at 2 bytes each makes
    // the 256-byte frame that request() asks for.
    ixsim_set_register(sim.cam, 0, 6, 1);
    ixsim_set_register(sim.cam, 0, 29, 16);
    ixsim_set_register(sim.cam, 0, 30, 8);
    const uint8_t data[256] = {7};
    uint16_t v = 0;
    std::vector<uint8_t> frame;
    // Issues one well-formed request of the given kind, so that any failure can come only from the
    // injection.
    auto request = [&](uint32_t kind) -> DWORD {
        switch (kind) {
        case IXSIM_EV_CTRL_GET: return sim.get(61, &v);
        case IXSIM_EV_CTRL_SET: return sim.set(21, 5);
        case IXSIM_EV_DATA_BLOCK: return sim.block(13, data);
        default: return sim.readFrame(frame, 16 * 8 * 2);
        }
    };
    const uint32_t kinds[] = {IXSIM_EV_CTRL_GET, IXSIM_EV_CTRL_SET, IXSIM_EV_DATA_BLOCK, IXSIM_EV_FRAME_READ};
    // Each round logs six events: the three other kinds succeed at indices 0 to 2, the failing
    // kind fails at 3 and 4, then succeeds at 5. That last success shows the count is used up, so
    // nothing carries over into the next round.
    for (uint32_t failing : kinds) {
        ixsim_log_clear(sim.cam);
        ixsim_fail(sim.cam, failing, 2);
        for (uint32_t other : kinds)
            if (other != failing) {
                EXPECT_EQ(request(other), ERROR_SUCCESS) << failing << " " << other;
            }
        EXPECT_NE(request(failing), ERROR_SUCCESS) << failing;
        EXPECT_NE(request(failing), ERROR_SUCCESS) << failing;
        EXPECT_EQ(request(failing), ERROR_SUCCESS) << failing;
        const auto log = eventsOf(sim.cam);
        ASSERT_EQ(log.size(), 6u);
        for (size_t i = 3; i < 6; ++i) {
            EXPECT_EQ(log[i].kind, failing);
            EXPECT_EQ(log[i].ok, i == 5 ? 1u : 0u) << failing << " " << i;
        }
    }
    // Three rounds read one frame as an untouched kind, and the frame round delivers one after its
    // two failures: 3 + 1 = 4. Failed reads are not counted.
    EXPECT_EQ(ixsim_frames_delivered(sim.cam), 4u);
}

// Pulling the cable fails every handle open on either face; a camera plugged
// again opens afresh while the old handles stay dead.
TEST_P(SimFaces, UnplugFailsEveryOpenHandle) {
    // The second handle uses the face not under test, so one unplug is checked against handles on
    // both.
    const int other = GetParam() == IXSIM_WINUSB ? IXSIM_DRIVER : IXSIM_WINUSB;
    HANDLE second = CreateFileW(ixsim_device_path(sim.cam, other), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    WINUSB_INTERFACE_HANDLE usb = nullptr;
    if (other == IXSIM_WINUSB) {
        ASSERT_EQ(WinUsb_Initialize(second, &usb), TRUE);
    }
    // A control read of 61 on the other face: TRUE or FALSE.
    auto readOther = [&](uint8_t out[2]) -> BOOL {
        if (usb) {
            WINUSB_SETUP_PACKET s{0xC0, 0x61, 0, 61, 2};
            ULONG n = 0;
            return WinUsb_ControlTransfer(usb, s, out, 2, &n, nullptr);
        }
        uint8_t header[8] = {0, 0, 0x61, 0, 0, 0, 61, 0};
        DWORD n = 0;
        return DeviceIoControl(second, simtest::kIoctlRequest, header, 8, out, 2, &n, nullptr);
    };
    uint8_t out[2] = {0, 0};
    ASSERT_TRUE(readOther(out));
    EXPECT_EQ(out[0], 128);
    // The successful read above was logged. Clearing here lets the zero count below prove that
    // requests after the unplug leave no event.
    ixsim_log_clear(sim.cam);

    ixsim_unplug(sim.cam);
    uint16_t v = 0;
    EXPECT_EQ(sim.get(61, &v), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(sim.set(21, 1), ERROR_DEVICE_NOT_CONNECTED);
    std::vector<uint8_t> frame;
    EXPECT_EQ(sim.readFrame(frame, 100), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(readOther(out));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(ixsim_log_size(sim.cam), 0u) << "nothing reaches a pulled camera";
    EXPECT_EQ(CreateFileW(ixsim_device_path(sim.cam, GetParam()), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);

    // The last argument is a mask of the faces to offer again. Plugging does not revive handles
    // opened before the unplug, so the caller must open a new one.
    ASSERT_EQ(ixsim_plug(sim.cam, IXSIM_WINUSB | IXSIM_DRIVER), 0);
    EXPECT_EQ(sim.get(61, &v), ERROR_DEVICE_NOT_CONNECTED) << "an old handle stays dead";
    HANDLE fresh = CreateFileW(ixsim_device_path(sim.cam, IXSIM_DRIVER), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
    uint8_t header[8] = {0, 0, 0x61, 0, 0, 0, 61, 0};
    DWORD n = 0;
    EXPECT_TRUE(DeviceIoControl(fresh, simtest::kIoctlRequest, header, 8, out, 2, &n, nullptr));
    EXPECT_EQ(out[0], 128);
    CloseHandle(fresh);
    // The WinUSB interface handle was made from the file handle, so it is freed first.
    if (usb) WinUsb_Free(usb);
    CloseHandle(second);
}

// Runs each TEST_P above once per face; GetParam() gives the face.
INSTANTIATE_TEST_SUITE_P(Faces, SimFaces, ::testing::Values(IXSIM_WINUSB, IXSIM_DRIVER), simtest::faceName);

// Fixture for tests tied to one face. Each test opens the camera itself with the face it needs,
// and TearDown closes it even when an ASSERT ends the test early.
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
    // String index 0 is the language list: a 4-byte descriptor holding 0x0409. Asking for 255
    // returns the true length in n.
    ASSERT_EQ(WinUsb_GetDescriptor(sim.usb, 3, 0, 0, d, 255, &n), TRUE);
    EXPECT_EQ(std::vector<uint8_t>(d, d + n), (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
    ASSERT_EQ(WinUsb_GetDescriptor(sim.usb, 3, 2, 0x0409, d, 255, &n), TRUE);
    // Two header bytes and 25 UTF-16 units make 52. The first letter is at byte 2 and the low byte
    // of the last one at 50.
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
    // The interface has alternate setting 0 alone, so selecting 1 fails.
    EXPECT_EQ(WinUsb_SetCurrentAlternateSetting(sim.usb, 1), FALSE);

    auto log = eventsOf(sim.cam);
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log[0].kind, uint32_t{IXSIM_EV_DESCRIPTOR});
    EXPECT_EQ(log[0].face, uint32_t{IXSIM_WINUSB});
    EXPECT_EQ(log[0].control, 0) << "a descriptor names no camera control";
    EXPECT_EQ(log[0].value, 0);
    EXPECT_EQ(log[0].length, 18u);
    EXPECT_EQ(log[0].ok, 1u);
    EXPECT_EQ(wireOf(log[0]), (std::vector<uint8_t>{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00}));
    EXPECT_EQ(log[3].control, 0);
    // wValue holds the descriptor type in its high byte and the index in its low byte, so 0x0302
    // is string 2. wIndex is the language 0x0409, and wLength is the 255 asked for, not the 52
    // returned.
    EXPECT_EQ(wireOf(log[3]), (std::vector<uint8_t>{0x80, 0x06, 0x02, 0x03, 0x09, 0x04, 0xFF, 0x00}));
    // Descriptors, five reads and one failure, and nothing for the interface calls.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[4].ok, 0u);
    for (const auto &e : log) EXPECT_EQ(e.kind, uint32_t{IXSIM_EV_DESCRIPTOR});
}

TEST_F(SimIdentity, DriverDeviceInformationBlock) {
    sim.open(1, IXSIM_DRIVER);
    // The 0xEE fill keeps bytes the call leaves unwritten from passing as a string's zero
    // terminator.
    std::vector<uint8_t> info(1542, 0xEE);
    DWORD n = 0;
    ASSERT_TRUE(DeviceIoControl(sim.device, simtest::kIoctlDeviceInfo, nullptr, 0, info.data(), 1542, &n, nullptr));
    EXPECT_EQ(n, 1542u);
    auto u16 = [&](size_t at) { return info[at] | (info[at + 1] << 8); };
    // Collects UTF-16 units until a zero one, so each string in the block must be terminated.
    auto str = [&](size_t at) {
        std::u16string s;
        for (size_t i = at; u16(i); i += 2) s += static_cast<char16_t>(u16(i));
        return s;
    };
    // Layout: two words, a 512-byte string at 4, a word at 516, then 512-byte strings at 518 and
    // 1030, ending at 1030 + 512 = 1542.
    EXPECT_EQ(u16(0), 0x0102);
    EXPECT_EQ(u16(2), 0x1209);
    EXPECT_EQ(str(4), u"ixsim");
    EXPECT_EQ(u16(516), 0x0001);
    EXPECT_EQ(str(518), u"Simulated NIR iris camera");
    EXPECT_EQ(str(1030), u"0000001");
    auto log = eventsOf(sim.cam);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, uint32_t{IXSIM_EV_DEVICE_INFO});
    EXPECT_EQ(log[0].face, uint32_t{IXSIM_DRIVER});
    EXPECT_EQ(log[0].control, 0);
    EXPECT_EQ(log[0].length, 1542u);
    EXPECT_EQ(wireOf(log[0]), std::vector<uint8_t>(8, 0)) << "the request has no header";
    EXPECT_EQ(log[0].ok, 1u);
    // A buffer smaller than the block is refused outright rather than filled in part.
    EXPECT_FALSE(DeviceIoControl(sim.device, simtest::kIoctlDeviceInfo, nullptr, 0, info.data(), 1000, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SimIdentity, BusyFaceRefusesToOpen) {
    sim.open(1, IXSIM_DRIVER);
    // Busy is set per face: new opens on WinUSB are denied. The driver handle opened earlier is a
    // separate matter, and the unplug below then ends it with the not-connected error.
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
