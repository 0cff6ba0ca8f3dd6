// Controls and frames over the real libusb: the same wire log and the same
// frames as over the in-process bus, a cable pulled during a read and the
// camera plugged in again, and reads cut into 16 KiB URBs.
#include "usb_fixture.h"

#include <atomic>
#include <cstring>
#include <ostream>

namespace {

using usbtest::UsbCamera;

// The library's clock, one millisecond per look: the auto-acquire cycle sees
// the same time in both runs.
int64_t steppingClock(void *context) { return (*static_cast<int64_t *>(context))++; }

struct Stream {
    const char *name;
    uint32_t resolution, format, compressedTx, bufferSize;
};

void PrintTo(const Stream &s, std::ostream *os) { *os << s.name; }

const Stream kStreams[] = {
    {"Preview640x480CompressedRgb24", 6, IX_FORMAT_RGB24, 1, 640 * 480 * 3},
    {"Still1280x960Yuy2", 9, IX_FORMAT_YUY2, 0, 1280 * 960 * 2},
};

struct StreamRun {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<ixsim_event> log;
};

// Open, stream four frames, close; the frames and what crossed the wire.
void streamFrames(const Stream &s, ixsim_camera *cam, StreamRun *run) {
    int64_t ticks = 0;
    ixplat_set_clock(&steppingClock, 1000, &ticks);
    ASSERT_EQ(IxOpen(), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, s.resolution, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, s.format, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, s.compressedTx, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> frame(s.bufferSize);
        uint32_t length = 0;
        ASSERT_EQ(IxGetImage(frame.data(), s.bufferSize, &length), IX_OK) << "frame " << i;
        frame.resize(length);
        run->frames.push_back(std::move(frame));
    }
    IxClose();
    ixplat_set_clock(nullptr, 0, nullptr);
    run->log = ixtest::eventsOf(cam);
}

class UsbStreams : public UsbCamera, public ::testing::WithParamInterface<Stream> {};

TEST_P(UsbStreams, FramesAndWireMatchTheInProcessBus) {
    const Stream &s = GetParam();
    StreamRun local, remote;
    ixsim_camera *inProcess = ixsim_create(1);
    ASSERT_EQ(ixsim_plug(inProcess, IXSIM_WINUSB), 0);
    streamFrames(s, inProcess, &local);
    ixsim_destroy(inProcess);
    streamFrames(s, cam, &remote);

    ASSERT_EQ(remote.frames.size(), local.frames.size());
    for (size_t i = 0; i < local.frames.size(); ++i) {
        EXPECT_EQ(remote.frames[i].size(), s.bufferSize) << i;
        EXPECT_TRUE(remote.frames[i] == local.frames[i]) << "frame " << i;
    }
    ASSERT_EQ(remote.log.size(), local.log.size());
    for (size_t i = 0; i < local.log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(remote.log[i].kind, local.log[i].kind);
        EXPECT_EQ(remote.log[i].control, local.log[i].control);
        EXPECT_EQ(remote.log[i].value, local.log[i].value);
        EXPECT_EQ(remote.log[i].length, local.log[i].length);
        EXPECT_EQ(0, std::memcmp(remote.log[i].wire, local.log[i].wire, 8));
        EXPECT_EQ(remote.log[i].ok, local.log[i].ok);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, UsbStreams, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<Stream> &info) { return std::string(info.param.name); });

// Register writes land in the camera, reads return what it holds, and a
// stalled request fails with the code WinUSB gives a stall.
TEST_F(UsbCamera, ControlsReadAndWriteTheCameraRegisters) {
    ASSERT_EQ(IxOpen(), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAMERA_23, 5, 2), IX_OK);
    EXPECT_EQ(ixsim_get_register(cam, 0, 23), 5);
    ixsim_set_register(cam, 0, 16, 0x4321);
    uint16_t value = 0;
    uint32_t length = 0;
    ASSERT_EQ(IxGetControlValue(IX_CTRL_CAMERA_16, &value, 2, &length), IX_OK);
    EXPECT_EQ(value, 0x4321);

    ixsim_fail(cam, IXSIM_EV_CTRL_SET, 1);
    IxSetControlValue(IX_CTRL_CAMERA_23, 6, 2);  // its result is the cached write's
    EXPECT_TRUE(trace.has("ixdCtrlSet Error: 0000001F\n"));
    EXPECT_EQ(ixsim_get_register(cam, 0, 23), 5);
}

// The cable goes while a read waits for a frame: that grab fails, every later
// request fails as on a pulled in-process cable, IxClose releases all; the
// camera plugged in again opens and streams.
TEST_F(UsbCamera, CablePulledDuringAReadAndPluggedInAgain) {
    ASSERT_EQ(IxOpen(), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, IX_FORMAT_YUY2, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, 0, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
    std::vector<uint8_t> frame(640 * 480 * 2);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(frame.data(), static_cast<uint32_t>(frame.size()), &length), IX_OK);

    ixsim_set_register(cam, 0, 6, 0);  // the camera stops sending: the next read waits
    std::atomic<uint32_t> result{0xFFFF};
    std::thread grab([&] {
        uint32_t n = 0;
        result = IxGetImage(frame.data(), static_cast<uint32_t>(frame.size()), &n);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    usb->unplug();
    grab.join();
    EXPECT_EQ(result.load(), IX_ERROR);
    EXPECT_TRUE(trace.has("ixGetImage: ixio_GetImage Error\n"));

    trace.clear();
    IxSetControlValue(IX_CTRL_CAMERA_23, 1, 2);
    EXPECT_TRUE(trace.has("ixdCtrlSet Error: 0000048F\n"));  // ERROR_DEVICE_NOT_CONNECTED
    EXPECT_EQ(IxGetImage(frame.data(), static_cast<uint32_t>(frame.size()), &length), IX_ERROR);
    EXPECT_EQ(IxClose(), IX_OK);
    EXPECT_FALSE(usb->claimed());

    ASSERT_TRUE(usbtest::waitOffered(0));
    usb->plug();
    ASSERT_TRUE(usbtest::waitOffered(1));
    trace.clear();
    ASSERT_EQ(IxOpen(), IX_OK) << ::testing::PrintToString(trace.lines);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, IX_FORMAT_YUY2, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, 0, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
    EXPECT_EQ(IxGetImage(frame.data(), static_cast<uint32_t>(frame.size()), &length), IX_OK);
    EXPECT_EQ(length, frame.size());
}

// Without scatter-gather libusb cuts a read into 16 KiB URBs. A frame that
// fills the read, one that ends inside the first URB, one that ends on a URB
// boundary and one that ends inside a later URB each arrive whole; once the
// camera stops, the next read times out instead of reporting an empty frame.
class UsbSplitReads : public UsbCamera {
protected:
    void SetUp() override {
        usbemu::Options options;
        options.scatterGather = false;
        start(options);
    }
};

TEST_F(UsbSplitReads, FramesOfEveryLengthArriveWholeAndAStopTimesOut) {
    constexpr uint32_t kRead = 640 * 480 * 2;  // 37.5 URBs of 16 KiB
    const size_t lengths[] = {kRead, 1000, 2 * 16384, 3 * 16384 + 5, 16384 - 1};
    ASSERT_EQ(IxOpen(), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, IX_FORMAT_MJPG, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
    std::vector<std::vector<uint8_t>> sent;
    for (size_t n : lengths) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + n);
        ASSERT_EQ(ixsim_queue_frame(cam, bytes.data(), bytes.size()), 0);
        sent.push_back(std::move(bytes));
    }
    std::vector<uint8_t> frame(kRead);
    for (const auto &expected : sent) {
        SCOPED_TRACE(expected.size());
        uint32_t length = 0;
        ASSERT_EQ(IxGetImage(frame.data(), kRead, &length), IX_OK);
        ASSERT_EQ(length, expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.begin()));
    }
    EXPECT_EQ(usb->largestBulkUrb(), 16384u);
    EXPECT_GE(usb->bulkUrbs(), 5u * 38u);

    ixplat_set_usb_timeouts(2000, 200);
    ixsim_set_register(cam, 0, 6, 0);
    uint32_t length = 0xFFFF;
    EXPECT_EQ(IxGetImage(frame.data(), kRead, &length), IX_ERROR);
    EXPECT_EQ(length, 0xFFFFu);
    EXPECT_EQ(usb->urbsInFlight(), 0u);
}

}  // namespace
