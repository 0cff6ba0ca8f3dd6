// The simulated camera's raw USB entry points, as a device emulation behind a
// real USB stack calls them: the same answers and the same log as the WinUSB
// face, a bulk pipe that NAKs while nothing streams, the descriptors the
// kernel would hold, and the lock that holds the camera across calls.
#include "sim_faces.h"

#include <atomic>
#include <chrono>
#include <thread>

using simtest::eventsOf;
using simtest::SimFace;
using simtest::wireOf;

namespace {

struct WireCase {
    const char *what;
    uint8_t setup[8];
    std::vector<uint8_t> out;   // data stage sent (host to device)
    size_t capacity;            // room for the data stage
    int result;
    std::vector<uint8_t> in;    // data stage received
    uint32_t kind;              // the logged event
};

TEST(SimUsbWire, ControlTransfersAnswerAndLogAsTheWinUsbFace) {
    const std::vector<uint8_t> block(256, 0x5A);
    const WireCase cases[] = {
        {"control write", {0x40, 0x60, 0x10, 0x00, 0x0A, 0x00, 0x00, 0x00}, {}, 0, IXSIM_USB_OK, {}, IXSIM_EV_CTRL_SET},
        {"control read", {0xC0, 0x61, 0x00, 0x00, 0x3D, 0x00, 0x02, 0x00}, {}, 2, IXSIM_USB_OK, {128, 0}, IXSIM_EV_CTRL_GET},
        {"data block", {0x40, 0x60, 0x00, 0x00, 0x19, 0x00, 0x00, 0x01}, block, 256, IXSIM_USB_OK, {}, IXSIM_EV_DATA_BLOCK},
        {"device descriptor, first 8 bytes", {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x08, 0x00}, {}, 8, IXSIM_USB_OK,
         {18, 1, 0x00, 0x02, 0xFF, 0x00, 0x00, 64}, IXSIM_EV_DESCRIPTOR},
        {"unknown vendor request stalls", {0xC0, 0x62, 0x00, 0x00, 0x3D, 0x00, 0x02, 0x00}, {}, 2, IXSIM_USB_STALL, {},
         IXSIM_EV_CTRL_GET},
        {"data stage larger than the room given", {0xC0, 0x61, 0x00, 0x00, 0x3D, 0x00, 0x02, 0x00}, {}, 1,
         IXSIM_USB_STALL, {}, 0},
    };
    for (const WireCase &c : cases) {
        SCOPED_TRACE(c.what);
        ixsim_camera *cam = ixsim_create(1);
        ASSERT_NE(cam, nullptr);
        std::vector<uint8_t> data(c.capacity, 0);
        std::copy(c.out.begin(), c.out.end(), data.begin());
        size_t n = 99;
        EXPECT_EQ(ixsim_usb_control(cam, c.setup, data.data(), data.size(), &n), c.result);
        EXPECT_EQ(n, c.result == IXSIM_USB_OK ? c.in.size() + c.out.size() : 0u);
        if (!c.in.empty()) {
            EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + c.in.size()), c.in);
        }
        auto log = eventsOf(cam);
        if (c.kind == 0) {
            EXPECT_TRUE(log.empty());
        } else {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].kind, c.kind);
            EXPECT_EQ(log[0].face, uint32_t{IXSIM_WINUSB});
            EXPECT_EQ(wireOf(log[0]), std::vector<uint8_t>(c.setup, c.setup + 8));
            EXPECT_EQ(log[0].ok, c.result == IXSIM_USB_OK ? 1u : 0u);
        }
        if (c.kind == IXSIM_EV_CTRL_SET) {
            EXPECT_EQ(ixsim_get_register(cam, 0, 10), 16);
        }
        uint8_t stored[256];
        if (c.kind == IXSIM_EV_DATA_BLOCK) {
            ASSERT_EQ(ixsim_get_block(cam, 25, stored), 0);
            EXPECT_EQ(std::vector<uint8_t>(stored, stored + 256), block);
        }
        ixsim_destroy(cam);
    }
}

TEST(SimUsbWire, BulkInNaksWhileStoppedAndDeliversWhatTheWinUsbFaceDelivers) {
    SimFace face;
    face.open(7, IXSIM_WINUSB);
    ixsim_camera *raw = ixsim_create(7);
    ASSERT_NE(raw, nullptr);
    std::vector<uint8_t> frame(640 * 480 * 2), expected;
    size_t n = 1;

    // Stopped: NAK, nothing logged, nothing consumed.
    EXPECT_EQ(ixsim_usb_bulk_in(raw, 0x81, frame.data(), frame.size(), &n), IXSIM_USB_NAK);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(eventsOf(raw).empty());

    for (ixsim_camera *c : {face.cam, raw}) {
        ixsim_set_register(c, 0, 29, 640);
        ixsim_set_register(c, 0, 30, 480);
        ixsim_set_register(c, 0, 6, 1);
    }
    ASSERT_EQ(face.readFrame(expected, frame.size()), ERROR_SUCCESS);
    ASSERT_EQ(ixsim_usb_bulk_in(raw, 0x81, frame.data(), frame.size(), &n), IXSIM_USB_OK);
    ASSERT_EQ(n, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.begin()));
    auto log = eventsOf(raw);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, uint32_t{IXSIM_EV_FRAME_READ});
    EXPECT_EQ(log[0].length, n);

    // A frame larger than the transfer is lost; an injected failure and a
    // wrong endpoint stall. Each is a failed read in the log.
    EXPECT_EQ(ixsim_usb_bulk_in(raw, 0x81, frame.data(), frame.size() - 1, &n), IXSIM_USB_OVERFLOW);
    ixsim_fail(raw, IXSIM_EV_FRAME_READ, 1);
    EXPECT_EQ(ixsim_usb_bulk_in(raw, 0x81, frame.data(), frame.size(), &n), IXSIM_USB_STALL);
    EXPECT_EQ(ixsim_usb_bulk_in(raw, 0x82, frame.data(), frame.size(), &n), IXSIM_USB_STALL);
    log = eventsOf(raw);
    ASSERT_EQ(log.size(), 4u);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(log[i].ok, 0u) << i;

    ixsim_destroy(raw);
    face.close();
}

TEST(SimUsbWire, DescriptorsAreTheDeviceThenTheWholeConfiguration) {
    ixsim_camera *cam = ixsim_create(1);
    uint8_t small[8];
    const size_t total = ixsim_usb_descriptors(cam, small, sizeof small);
    ASSERT_EQ(total, 18u + 25u);
    std::vector<uint8_t> d(total);
    ASSERT_EQ(ixsim_usb_descriptors(cam, d.data(), d.size()), total);
    EXPECT_EQ(d[0], 18);
    EXPECT_EQ(d[1], 1);
    EXPECT_EQ(d[8] | (d[9] << 8), 0x1209);
    EXPECT_EQ(d[10] | (d[11] << 8), 0x0001);
    EXPECT_EQ(d[18 + 1], 2);                          // configuration
    EXPECT_EQ(d[18 + 2] | (d[18 + 3] << 8), 25);      // wTotalLength covers the rest
    EXPECT_EQ(d[18 + 9 + 5], 0xFF);                   // vendor-specific interface 0
    EXPECT_EQ(d[18 + 18 + 2], 0x81);                  // bulk IN 0x81
    ixsim_destroy(cam);
}

TEST(SimUsbWire, LockHoldsTheCameraAgainstAnotherThreadsRequests) {
    ixsim_camera *cam = ixsim_create(1);
    ixsim_lock(cam);
    ixsim_lock(cam);  // nested
    std::atomic<bool> done{false};
    std::thread wire([&] {
        const uint8_t setup[8] = {0x40, 0x60, 0x05, 0x00, 0x31, 0x00, 0x00, 0x00};
        size_t n = 0;
        ixsim_usb_control(cam, setup, nullptr, 0, &n);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    ixsim_set_register(cam, 0, 49, 7);  // the holder itself still gets through
    ixsim_unlock(cam);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    ixsim_unlock(cam);
    wire.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(ixsim_get_register(cam, 0, 49), 5);
    ixsim_destroy(cam);
}

}  // namespace
