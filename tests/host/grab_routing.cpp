// Where IxGetImage reads a frame and what it does after: the byte count it
// asks the camera for in each format and transfer, which frames go through
// the preview work of source 0 (seen on the wire as the distance read of the
// auto-acquire step), the IR switched off after each still on source 0, and
// the full-resolution still cut around a found iris.
#include <ixplatform/ixplatform.h>

#include <string>
#include <vector>

#include "grab_support.h"
#include "sim_fixture.h"

using namespace grabtest;

namespace {

using Wire = std::vector<std::string>;

// Control writes "S<control>=<value>", reads "G<control>" and frame reads
// "F<bytes delivered>" (or "F!" when refused), in order.
Wire wire(const ixsim_camera *cam) {
    Wire out;
    for (const ixsim_event &e : ixtest::eventsOf(cam)) {
        if (e.kind == IXSIM_EV_CTRL_SET) out.push_back("S" + std::to_string(e.control) + "=" + std::to_string(e.value));
        else if (e.kind == IXSIM_EV_CTRL_GET) out.push_back("G" + std::to_string(e.control));
        else if (e.kind == IXSIM_EV_FRAME_READ) out.push_back(e.ok ? "F" + std::to_string(e.length) : "F!");
    }
    return out;
}

size_t count(const Wire &w, const std::string &entry) { return size_t(std::count(w.begin(), w.end(), entry)); }

struct ReadCase {
    uint32_t format, compressedTx;
    uint32_t bufferSize;
    uint32_t requested;  // what the camera is asked for
};

// The camera delivers a frame only when it fits the request, so a frame of
// exactly the request passes and one byte more is refused.
const ReadCase kReads[] = {
    {IX_FORMAT_MJPG, 0, 700001, 700001},
    {IX_FORMAT_MJPG, 1, 700001, 700001},
    {IX_FORMAT_YUY2, 0, 700001, 700001},
    {IX_FORMAT_JPEG, 0, 1000000, 640 * 480 * 3},
    {IX_FORMAT_JPEG, 1, 1000000, 640 * 480 * 3},
    {IX_FORMAT_YUY2, 1, 1000000, 640 * 480 * 3},
    {IX_FORMAT_RGB24, 1, 1000000, 640 * 480 * 3},
    {IX_FORMAT_RGB565, 1, 1000000, 640 * 480 * 3},
    {IX_FORMAT_GRAY8, 1, 1000000, 640 * 480 * 3},
    {IX_FORMAT_RGB24, 0, 1000000, 640 * 480 * 2},
    {IX_FORMAT_RGB565, 0, 1000000, 640 * 480 * 2},
    {IX_FORMAT_GRAY8, 0, 1000000, 640 * 480 * 2},
};

class GrabRouting : public ixtest::BothFaces {
protected:
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1000000);
    uint32_t grab(uint32_t size) {
        uint32_t length = 0;
        return IxGetImage(buffer.data(), size, &length);
    }
};

TEST_P(GrabRouting, AsksForTheBufferOrTheStartedReadLength) {
    openFace();
    for (const ReadCase &c : kReads) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " compressed " << c.compressedTx);
        startCapture(c.format, c.compressedTx);
        const auto exact = patternBytes(c.requested), over = patternBytes(c.requested + 1);
        ASSERT_EQ(ixsim_queue_frame(cam, exact.data(), exact.size()), 0);
        ASSERT_EQ(ixsim_queue_frame(cam, over.data(), over.size()), 0);
        ixsim_log_clear(cam);
        grab(c.bufferSize);  // a compressed pattern is refused by the decoder; the read counts here
        EXPECT_EQ(count(wire(cam), "F" + std::to_string(c.requested)), 1u);
        ixsim_log_clear(cam);
        EXPECT_EQ(grab(c.bufferSize), IX_ERROR);
        EXPECT_EQ(count(wire(cam), "F!"), 1u);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), IX_OK);
    }
}

struct PreviewCase {
    uint16_t source;
    uint32_t format, compressedTx, mode;
    bool preview;
};

// Only a streamed bitmap of source 0 goes through the iris search and the
// auto-acquire step.
const PreviewCase kPreview[] = {
    {0, IX_FORMAT_RGB24, 0, IX_CAPTURE_STREAM, true},
    {0, IX_FORMAT_RGB565, 1, IX_CAPTURE_STREAM, true},
    {0, IX_FORMAT_GRAY8, 0, IX_CAPTURE_STREAM, true},
    {0, IX_FORMAT_YUY2, 0, IX_CAPTURE_STREAM, false},
    {0, IX_FORMAT_YUY2, 1, IX_CAPTURE_STREAM, false},
    {0, IX_FORMAT_MJPG, 1, IX_CAPTURE_STREAM, false},
    {0, IX_FORMAT_JPEG, 1, IX_CAPTURE_STREAM, false},
    {0, IX_FORMAT_RGB24, 0, IX_CAPTURE_STILL, false},
    {1, IX_FORMAT_RGB24, 0, IX_CAPTURE_STREAM, false},
    {1, IX_FORMAT_GRAY8, 1, IX_CAPTURE_STREAM, false},
};

TEST_P(GrabRouting, PreviewWorkOnlyOnStreamedBitmapsOfSource0) {
    openFace();
    for (const PreviewCase &c : kPreview) {
        SCOPED_TRACE(testing::Message() << "source " << c.source << " format " << c.format << " compressed "
                                        << c.compressedTx << " mode " << c.mode);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_VIDEO_SOURCE, c.source, 2), IX_OK);
        startCapture(c.format, c.compressedTx, c.mode);
        const auto yuy2 = smoothYuy2(kWidth, kHeight);
        const auto frame = c.compressedTx || c.format == IX_FORMAT_MJPG || c.format == IX_FORMAT_JPEG
                               ? encodeMjpeg(yuy2, kWidth, kHeight)
                               : yuy2;
        ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
        ixsim_log_clear(cam);
        EXPECT_EQ(grab(uint32_t(buffer.size())), IX_OK);
        EXPECT_EQ(count(wire(cam), "G60"), c.preview ? 1u : 0u);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), IX_OK);
    }
}

// After a still frame of source 0 the IR goes dark, sent once because the
// level only changes once; source 1 never touches it.
TEST_P(GrabRouting, StillOfSource0SwitchesTheIrOffAfterTheFrame) {
    openFace();
    startCapture(IX_FORMAT_MJPG, 0, IX_CAPTURE_STILL);
    const auto frame = patternBytes(4000);
    ixsim_log_clear(cam);
    trace.clear();
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
        ASSERT_EQ(grab(uint32_t(buffer.size())), IX_OK);
    }
    EXPECT_EQ(wire(cam), (Wire{"F4000", "S49=0", "F4000"}));
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"ixSetIrIllumination: 0000, Illum: 0, IrMode: 0\n"}));

    // Streaming on source 0 leaves it to the exposure control.
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), IX_OK);
    startCapture(IX_FORMAT_MJPG, 0, IX_CAPTURE_STREAM);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    ixsim_log_clear(cam);
    ASSERT_EQ(grab(uint32_t(buffer.size())), IX_OK);
    EXPECT_EQ(wire(cam), (Wire{"F4000"}));

    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_VIDEO_SOURCE, 1, 2), IX_OK);
    startCapture(IX_FORMAT_MJPG, 0, IX_CAPTURE_STILL);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    ixsim_log_clear(cam);
    ASSERT_EQ(grab(uint32_t(buffer.size())), IX_OK);
    EXPECT_EQ(wire(cam), (Wire{"F4000"}));
}

// Each failed read reports, at level 1, what the Part of the transport saw
// and then the grab's own line, and nothing else.
TEST_P(GrabRouting, FailedReadReportsExactlyItsMessages) {
    openFace();
    startCapture(IX_FORMAT_RGB24, 1);
    trace.clear();
    ixsim_fail(cam, IXSIM_EV_FRAME_READ, 1);
    EXPECT_EQ(grab(uint32_t(buffer.size())), IX_ERROR);
    if (face() == IXSIM_DRIVER)
        EXPECT_EQ(trace.lines, (std::vector<std::string>{"ixio_GetImage: ReadFile Error - 0000001F\n",
                                                         "ixGetImage: ixio_GetImage Error\n"}));
    else
        EXPECT_EQ(trace.lines, (std::vector<std::string>{"ixGetImage: ixio_GetImage Error\n"}));
}

// A preview set to no lines, answered by an empty frame: delivered empty with
// nothing written, and the preview step measures an empty picture as too
// dark to act on: only the shutter it always sends, the distance read and
// the range indicator cross the wire.
TEST_P(GrabRouting, PreviewOfNoLinesIsDeliveredEmptyAndChangesNoExposure) {
    openFace();
    startCapture(IX_FORMAT_RGB24, 0);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_DEST_HEIGHT, 0, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
    const uint8_t none = 0;
    ASSERT_EQ(ixsim_queue_frame(cam, &none, 0), 0);
    ixsim_log_clear(cam);
    std::fill(buffer.begin(), buffer.end(), 0xAB);
    uint32_t length = 77;
    EXPECT_EQ(IxGetImage(buffer.data(), 1000, &length), IX_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 1000, 0xAB), 1000);
    EXPECT_EQ(wire(cam), (Wire{"F0", "S37=250", "G60", "S18=512"}));
}

IXTEST_BOTH_FACES(GrabRouting);

// The grey still with the simulated eye in view: a 640 x 480 window of the
// 1280 x 960 grey frame, bottom-up, placed around the pupil instead of the
// centre cut.
class GrabStillIris : public ixtest::SimCamera {};

TEST_F(GrabStillIris, FoundIrisIsCutAroundThePupil) {
    open(IXSIM_WINUSB);
    ixsim_eye eye;
    ixsim_get_eye(cam, &eye);
    ASSERT_TRUE(eye.present);
    eye.centerX = 420;
    eye.centerY = 380;
    ixsim_set_eye(cam, &eye);
    startCapture(IX_FORMAT_GRAY8, 0, IX_CAPTURE_STILL);
    const uint32_t w = 1280, h = 960;
    std::vector<uint8_t> frame(size_t(w) * h * 2);
    ASSERT_EQ(ixsim_render_frame(cam, frame.data(), frame.size()), frame.size());

    std::vector<uint8_t> still(kWidth * kHeight + 16, 0xEE);
    uint32_t length = 0;
    trace.clear();
    ASSERT_EQ(IxGetImage(still.data(), kWidth * kHeight, &length), IX_OK);
    EXPECT_EQ(length, kWidth * kHeight);
    EXPECT_FALSE(trace.has("ixGetSingleIrisImage: iris not found\n"));
    EXPECT_EQ(still[kWidth * kHeight], 0xEE);

    // Picture row y of the frame is its input row y; the still's first row
    // is the window's bottom row.
    auto matches = [&](uint32_t x0, uint32_t y0) {
        for (uint32_t k = 0; k < kHeight; ++k)
            for (uint32_t c = 0; c < kWidth; ++c)
                if (still[k * kWidth + c] != frame[(size_t(y0 + kHeight - 1 - k) * w + x0 + c) * 2]) return false;
        return true;
    };
    long foundX = -1, foundY = -1;
    for (uint32_t y0 = 0; y0 <= h - kHeight && foundX < 0; ++y0)
        for (uint32_t x0 = 0; x0 <= w - kWidth; ++x0)
            if (matches(x0, y0)) { foundX = x0; foundY = y0; break; }
    ASSERT_GE(foundX, 0) << "the still is no window of the frame";
    EXPECT_NEAR(foundX, 420 - 320, 12);
    EXPECT_NEAR(foundY, 380 - 240, 12);
}

}  // namespace
