// IxGetImage when it cannot deliver: not started, wrong source, failed read,
// decoder lock, refused header, buffers too small, short frames. Nothing of
// the caller's memory is touched and control 48 keeps the last good length.
#include <ixplatform/ixplatform.h>

#include <string>
#include <vector>

#include "grab_support.h"
#include "sim_fixture.h"

using namespace grabtest;

namespace {

// Provokes each way a grab can fail and checks that the caller's memory still holds the fill
// values set before it. The fixture's buffer and length carry markers, grab() passes them to
// IxGetImage, and untouched() looks for any change; goodMjpgGrab() first gives control 48 a known
// value and then restores the markers. Tests that claim no read took place clear the simulator's
// log just before the grab, because frameReads() counts over the whole log. GrabStill covers the
// full-resolution still with buffers of its own.
class GrabFailures : public ixtest::BothFaces {
protected:
    // Three bytes a pixel, enough for the largest bitmap format. A test that passes a smaller size
    // still owns the rest, so a write past the stated size shows up as a changed marker.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kWidth * kHeight * 3, 0xEE);
    uint32_t length = 0xCAFE;

    uint32_t grab(uint32_t size) { return IxGetImage(buffer.data(), size, &length); }
    uint32_t grab() { return grab(uint32_t(buffer.size())); }
    bool untouched() const {
        for (uint8_t b : buffer) if (b != 0xEE) return false;
        return length == 0xCAFE;
    }
    size_t frameReads() const {
        size_t n = 0;
        // The comparison adds 1 for a frame read and 0 for other events.
        for (const auto &e : log()) n += e.kind == IXSIM_EV_FRAME_READ;
        return n;
    }
    // One good pass-through grab, so that control 48 holds a known length.
    void goodMjpgGrab(size_t n) {
        // The ASSERT macros return from the function they stand in, so a failure here ends this
        // helper and not the test that called it.
        const auto frame = patternBytes(n, 7);
        ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
        ASSERT_EQ(grab(), IX_OK);
        ASSERT_EQ(frameLengthControl(), n);
        // Puts the markers back, so that later checks see only what the next grab does.
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        length = 0xCAFE;
    }
};

TEST_P(GrabFailures, BeforeAStartAnswers1WithoutReading) {
    openFace();
    // Drops what opening logged, leaving only the grab's own events to count.
    ixsim_log_clear(cam);
    EXPECT_EQ(grab(), IX_ERROR);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(frameReads(), 0u);
}

TEST_P(GrabFailures, CurrentSourceNotCapturingAnswers7) {
    openFace();
    startCapture(IX_FORMAT_RGB24, 1);
    // Moves the current source to 1, which has not been started, while the capture was started
    // before the switch.
    ASSERT_EQ(IxSetControlValue(IX_CTRL_VIDEO_SOURCE, 1, 2), IX_OK);
    ixsim_log_clear(cam);
    EXPECT_EQ(grab(), IX_ERROR_WRONG_STATE);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(frameReads(), 0u);
}

// Source 0 reads "capturing" again, but the buffers were last sized for
// source 1's start.
TEST_P(GrabFailures, SourceOtherThanTheStartedOneAnswers7) {
    openFace();
    startCapture(IX_FORMAT_RGB24, 1);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_VIDEO_SOURCE, 1, 2), IX_OK);
    startCapture(IX_FORMAT_GRAY8, 0);
    // Back to the first source. Its own start succeeded, but the later start on source 1 is the
    // one that counts.
    ASSERT_EQ(IxSetControlValue(IX_CTRL_VIDEO_SOURCE, 0, 2), IX_OK);
    ixsim_log_clear(cam);
    EXPECT_EQ(grab(), IX_ERROR_WRONG_STATE);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(frameReads(), 0u);
}

TEST_P(GrabFailures, FailedFrameReadAnswers1AndKeepsFrameLength) {
    openFace();
    startCapture(IX_FORMAT_MJPG, 0);
    goodMjpgGrab(3000);
    trace.clear();
    ixsim_fail(cam, IXSIM_EV_FRAME_READ, 1);
    EXPECT_EQ(grab(), IX_ERROR);
    EXPECT_TRUE(trace.has("ixGetImage: ixio_GetImage Error\n"));
    // Only the driver face reads through ReadFile, so only there is a line from the lower layer
    // expected just before this one.
    if (face() == IXSIM_DRIVER) {
        const long at = trace.find("ixGetImage: ixio_GetImage Error\n");
        // Above 0 and not merely found, because the next line reads the entry at index at - 1.
        ASSERT_GT(at, 0);
        // rfind with position 0 is a starts-with test; the error code after the dash is left open.
        EXPECT_EQ(trace.lines[at - 1].rfind("ixio_GetImage: ReadFile Error - ", 0), 0u) << trace.lines[at - 1];
    }
    // Only the length is checked here, not the buffer's content.
    EXPECT_EQ(length, 0xCAFEu);
    EXPECT_EQ(frameLengthControl(), 3000u);
}

TEST_P(GrabFailures, DecoderLockTimeOutAnswers1) {
    openFace();
    startCapture(IX_FORMAT_RGB24, 1);
    const auto frame = encodeMjpeg(smoothYuy2(kWidth, kHeight), kWidth, kHeight);
    // Queued twice, so that there is a frame for each of the two grabs below.
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    // Makes one wait time out, which stands for a decoder lock held elsewhere.
    ixplat_fail_call("WaitForSingleObject", 0, 1, 0);
    EXPECT_EQ(grab(), IX_ERROR);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(frameLengthControl(), 0u);
    ixplat_fail_call("WaitForSingleObject", 0, 0, 0);
    EXPECT_EQ(grab(), IX_OK);  // the lock was not left held
    EXPECT_EQ(frameLengthControl(), frame.size());
}

TEST_P(GrabFailures, RefusedHeaderAnswers1AndReleasesTheLock) {
    openFace();
    startCapture(IX_FORMAT_RGB565, 1);
    const auto junk = patternBytes(2000);
    ASSERT_EQ(ixsim_queue_frame(cam, junk.data(), junk.size()), 0);
    EXPECT_EQ(grab(), IX_ERROR);
    EXPECT_TRUE(trace.has("ixGetImage: IxMjpg_Reset Error\n"));
    EXPECT_TRUE(untouched());

    // A valid frame straight after the refused one shows that the decoder can still be used.
    const auto frame = encodeMjpeg(smoothYuy2(kWidth, kHeight), kWidth, kHeight);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    EXPECT_EQ(grab(), IX_OK);
}

// A frame larger than the started size does not fit its decode target.
TEST_P(GrabFailures, DecodedImageLargerThanItsTargetAnswers8) {
    openFace();
    const auto large = encodeMjpeg(smoothYuy2(1280, 960), 1280, 960);
    // YUY2 is decoded straight into the caller's buffer and RGB24 by way of a work buffer, so both
    // decode targets are covered.
    for (uint32_t format : {IX_FORMAT_YUY2, IX_FORMAT_RGB24}) {
        SCOPED_TRACE(format);
        startCapture(format, 1);
        ASSERT_EQ(ixsim_queue_frame(cam, large.data(), large.size()), 0);
        // The exact size for the started format, so the caller's buffer is not too small for that.
        // For YUY2 it is 640 * 480 * 2 = 614400 bytes, while the queued picture decodes to
        // 2457600.
        const uint32_t outputSize = kWidth * kHeight * bytesPerPixel(format);
        EXPECT_EQ(grab(outputSize), IX_ERROR_BUFFER_TOO_SMALL);
        EXPECT_TRUE(untouched());
        EXPECT_EQ(frameLengthControl(), 0u);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), IX_OK);
    }
}

struct SmallCase {
    uint32_t format;
    uint32_t compressedTx;
};

// One byte below the output size: 8, before anything is written.
TEST_P(GrabFailures, BitmapBufferBelowOutputSizeAnswers8) {
    const SmallCase cases[] = {{IX_FORMAT_RGB24, 0}, {IX_FORMAT_RGB565, 0}, {IX_FORMAT_GRAY8, 0},
                               {IX_FORMAT_RGB24, 1}, {IX_FORMAT_GRAY8, 1}, {IX_FORMAT_YUY2, 1}};
    openFace();
    for (const SmallCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " compressed " << c.compressedTx);
        startCapture(c.format, c.compressedTx);
        // Clears the lines written by the start, so that the emptiness check below speaks for the
        // grab alone.
        trace.clear();
        // For RGB24 this is 921600 - 1 = 921599 bytes.
        EXPECT_EQ(grab(kWidth * kHeight * bytesPerPixel(c.format) - 1), IX_ERROR_BUFFER_TOO_SMALL);
        EXPECT_TRUE(untouched());
        EXPECT_TRUE(trace.lines.empty());  // only the result tells
        EXPECT_EQ(frameLengthControl(), 0u);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), IX_OK);
    }
}

TEST_P(GrabFailures, JpegImageOneByteShortAnswers8) {
    openFace();
    startCapture(IX_FORMAT_JPEG, 0);
    const auto frame = patternBytes(10000);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    // The image needs 452 + 10000 - 76 = 10376 bytes. Unlike the bitmap formats, this refusal also
    // leaves a trace line.
    EXPECT_EQ(grab(10375), IX_ERROR_BUFFER_TOO_SMALL);
    EXPECT_TRUE(trace.has("ixGetImage: Error - Buffer too small\n"));
    EXPECT_TRUE(untouched());
    EXPECT_EQ(frameLengthControl(), 0u);
}

TEST_P(GrabFailures, JpegImageOfAFrameWithoutItsLeadInAnswers1) {
    openFace();
    startCapture(IX_FORMAT_JPEG, 0);
    // One byte short of the 76 that the JPEG image leaves out, so there is no tail to append.
    const auto frame = patternBytes(75);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    EXPECT_EQ(grab(), IX_ERROR);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(frameLengthControl(), 0u);
}

TEST_P(GrabFailures, ShortUncompressedFrameAnswers1) {
    openFace();
    startCapture(IX_FORMAT_MJPG, 0);
    goodMjpgGrab(1234);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), IX_OK);
    startCapture(IX_FORMAT_RGB24, 0);
    // One row short: 640 * 479 * 2 = 613120 bytes where 614400 are needed.
    const auto frame = smoothYuy2(kWidth, kHeight - 1);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    EXPECT_EQ(grab(), IX_ERROR);
    EXPECT_TRUE(untouched());
    // The earlier length outlives the stop, the new start and the failed grab.
    EXPECT_EQ(frameLengthControl(), 1234u);
}

IXTEST_BOTH_FACES(GrabFailures);

// The full-resolution grey still without an eye in view: the centre
// 640 x 480 of the 1280 x 960 grey frame, rows kept bottom-up.
class GrabStill : public ixtest::BothFaces {};

TEST_P(GrabStill, WithoutAnIrisTheCentreIsCut) {
    openFace();
    startCapture(IX_FORMAT_GRAY8, 0, IX_CAPTURE_STILL);
    const uint32_t w = 1280, h = 960;
    const auto frame = smoothYuy2(w, h);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);

    // Eight bytes beyond the size passed to the grab, to catch a write past the end.
    std::vector<uint8_t> buffer(kWidth * kHeight + 8, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(buffer.data(), kWidth * kHeight, &length), IX_OK);
    EXPECT_EQ(length, kWidth * kHeight);
    size_t wrong = 0;
    for (uint32_t k = 0; k < kHeight; ++k)
        for (uint32_t c = 0; c < kWidth; ++c) {
            // The cut skips (960 - 480) / 2 = 240 rows. Output row 0 is grey row 240, which is
            // input row 719 because the grey frame is upside down; output row 479 is input row
            // 240.
            const uint32_t greyRow = 240 + k;        // of the bottom-up grey frame
            const uint32_t inputRow = h - 1 - greyRow;
            // 320 is (1280 - 640) / 2, the columns skipped on the left. The factor 2 lands on the
            // luma byte of each YUY2 pixel. Mismatches are counted, so a bad image gives one
            // failure and not one for each pixel.
            wrong += buffer[k * kWidth + c] != frame[(size_t(inputRow) * w + 320 + c) * 2];
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(buffer[kWidth * kHeight], 0xEE);
    // Control 48 gives the size of the frame read, 1280 * 960 * 2 = 2457600, not the 307200 bytes
    // delivered.
    EXPECT_EQ(frameLengthControl(), frame.size());
}

TEST_P(GrabStill, BufferBelowTheStillAnswers8) {
    openFace();
    startCapture(IX_FORMAT_GRAY8, 0, IX_CAPTURE_STILL);
    const auto frame = smoothYuy2(1280, 960);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    std::vector<uint8_t> buffer(kWidth * kHeight, 0xEE);
    uint32_t length = 0xCAFE;
    EXPECT_EQ(IxGetImage(buffer.data(), kWidth * kHeight - 1, &length), IX_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 0xCAFEu);
    // Fatal, so the first changed byte ends the test instead of reporting each one.
    for (uint8_t b : buffer) ASSERT_EQ(b, 0xEE);
}

IXTEST_BOTH_FACES(GrabStill);

}  // namespace
