// IxGetImage in every capture format, over both faces of the camera: what
// lands in the caller's buffer, the length reported, and control 48.
#include <cstring>
#include <vector>

#include "grab_support.h"
#include "sim_fixture.h"

using namespace grabtest;

namespace {

// Feeds the simulated camera a known frame, grabs it in one format and compares the result with
// bytes worked out independently. A test starts the capture, then either queues a frame or asks
// the simulator for the one it will render, and grabs into a buffer mostly filled with 0xEE so
// that missing or extra writes show. Two sizes are kept apart throughout: the length returned is
// what the caller received, while control 48 is the size of the frame as it was read. GrabBitmap
// repeats the converted formats over both faces of the camera.
class GrabFormats : public ixtest::BothFaces {};

// Room for RGB24, the widest format: 640 * 480 * 3 = 921600 bytes.
constexpr uint32_t kBig = kWidth * kHeight * 3;

TEST_P(GrabFormats, MjpgIsDeliveredByteForByte) {
    openFace();
    startCapture(IX_FORMAT_MJPG, 0);
    const auto frame = patternBytes(5000);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);

    std::vector<uint8_t> buffer(kBig, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(buffer.data(), kBig, &length), IX_OK);
    EXPECT_EQ(length, 5000u);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin()));
    // The first byte after the frame keeps its fill, although the grab was told the buffer is far
    // larger.
    EXPECT_EQ(buffer[5000], 0xEE);
    EXPECT_EQ(frameLengthControl(), 5000u);
}

// 452 template bytes, then the frame from its byte 76 on.
TEST_P(GrabFormats, JpegImageIsTemplatePlusFrameTail) {
    openFace();
    startCapture(IX_FORMAT_JPEG, 0);
    const auto frame = patternBytes(10000);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);

    // The 16 spare bytes are not part of the size passed in, so a write past the image can be
    // seen.
    std::vector<uint8_t> buffer(10376 + 16, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(buffer.data(), 10376, &length), IX_OK);
    EXPECT_EQ(length, 10376u);
    // The JPEG start-of-image marker, then the APP0 marker of a JFIF header.
    const uint8_t lead[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    EXPECT_EQ(std::memcmp(buffer.data(), lead, 4), 0);
    // 2 bytes of start marker and 18 of APP0 segment put the next marker at 20. FF C4 opens a
    // Huffman table, which the template has to supply.
    EXPECT_EQ(buffer[20], 0xFF);
    EXPECT_EQ(buffer[21], 0xC4);
    EXPECT_TRUE(std::equal(frame.begin() + 76, frame.end(), buffer.begin() + 452));
    EXPECT_EQ(buffer[10376], 0xEE);
    // The frame as read has 10000 bytes, while the image above has 10376.
    EXPECT_EQ(frameLengthControl(), 10000u);
}

TEST_P(GrabFormats, Yuy2UncompressedIsReadIntoTheCallersBuffer) {
    openFace();
    startCapture(IX_FORMAT_YUY2, 0);
    const auto frame = smoothYuy2(kWidth, kHeight);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);

    std::vector<uint8_t> buffer(kBig, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(buffer.data(), kBig, &length), IX_OK);
    EXPECT_EQ(length, frame.size());
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin()));
    EXPECT_EQ(frameLengthControl(), frame.size());
}

// Takes the face and the format as separate parameters so that they can be combined, which is why
// it does not build on BothFaces.
class GrabBitmap : public ixtest::SimCamera,
                   public ::testing::WithParamInterface<std::tuple<int, uint32_t>> {
protected:
    int face() const { return std::get<0>(GetParam()); }
    uint32_t format() const { return std::get<1>(GetParam()); }
};

// Uncompressed transfer: the YUY2 frame converted, bottom-up.
TEST_P(GrabBitmap, UncompressedFrameIsConverted) {
    open(face());
    startCapture(format(), 0);
    const auto frame = smoothYuy2(kWidth, kHeight);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);

    const auto expected = referenceBitmap(frame, kWidth, kHeight, format());
    // Eight guard bytes beyond the size passed in; the first of them is checked below.
    std::vector<uint8_t> buffer(expected.size() + 8, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(buffer.data(), uint32_t(expected.size()), &length), IX_OK);
    EXPECT_EQ(length, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    EXPECT_EQ(buffer[expected.size()], 0xEE);
    // The size of the YUY2 frame, 614400 bytes, whichever format it was converted to. For RGB24
    // the caller receives 921600.
    EXPECT_EQ(frameLengthControl(), frame.size());
}

// Compressed transfer: decoded (format 7 straight into the caller's buffer,
// against libjpeg's decode of the same frame), then converted exactly as the
// decoded YUY2 image would be.
TEST_P(GrabBitmap, CompressedFrameIsDecodedAndConverted) {
    open(face());
    const auto frame = encodeMjpeg(smoothYuy2(kWidth, kHeight), kWidth, kHeight);

    // The first pass fetches the decoder's own YUY2 output, which becomes the input of the
    // expected bitmap below.
    startCapture(IX_FORMAT_YUY2, 1);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    std::vector<uint8_t> decoded(kWidth * kHeight * 2, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(decoded.data(), uint32_t(decoded.size()), &length), IX_OK);
    EXPECT_EQ(length, decoded.size());
    // Decoders may round differently, so each byte may be off by 1 from libjpeg's.
    EXPECT_LE(maxDifference(decoded, libjpegYuy2(frame)), 1);
    EXPECT_EQ(frameLengthControl(), frame.size());

    restartWithFormat(format());
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    // Built from the grabbed YUY2 and not from libjpeg's, so a rounding difference in decoding
    // cannot enter and the bitmap can be compared exactly.
    const auto expected = referenceBitmap(decoded, kWidth, kHeight, format());
    std::vector<uint8_t> buffer(expected.size(), 0xEE);
    length = 0;
    ASSERT_EQ(IxGetImage(buffer.data(), uint32_t(buffer.size()), &length), IX_OK);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(frameLengthControl(), frame.size());
}

// 240 x 180: the last MCU row of a compressed frame is half a row. After a
// frame without compression has filled the YUY2 work buffer, a compressed
// one must still come out as libjpeg decodes it down to its last line, in the
// bitmap format and straight into the caller's buffer in format 7.
TEST_P(GrabBitmap, CompressedFrameIsDecodedToTheLastLineOfAPartialMcuRow) {
    open(face());
    // 180 lines are 22 MCU rows of 8 and then 4 lines more.
    constexpr uint32_t w = 240, h = 180;
    ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 3, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, format(), 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, 0, 2), IX_OK);
    // The images below are compared byte for byte, and a drawn overlay would change them.
    IxSetControlValue(IX_CTRL_OVERLAY, 0, 2);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
    // A flat fill that differs from the later picture. Lines the decoder leaves out would still
    // hold 0xEB in the work buffer and come out in the second bitmap.
    const std::vector<uint8_t> flat(w * h * 2, 0xEB);
    ASSERT_EQ(ixsim_queue_frame(cam, flat.data(), flat.size()), 0);
    std::vector<uint8_t> buffer(w * h * bytesPerPixel(format()));
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(buffer.data(), uint32_t(buffer.size()), &length), IX_OK);
    ASSERT_EQ(buffer, referenceBitmap(flat, w, h, format()));

    // Compression is changed between a stop and a new start, so the second frame runs under a
    // fresh capture.
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, 1, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
    const auto frame = encodeMjpeg(smoothYuy2(w, h), w, h);
    uint32_t fw = 0, fh = 0;
    const std::vector<uint8_t> reference = libjpegYuy2(frame, &fw, &fh);
    ASSERT_EQ(fh, h);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    ASSERT_EQ(IxGetImage(buffer.data(), uint32_t(buffer.size()), &length), IX_OK);
    EXPECT_EQ(length, buffer.size());
    // An exact match, with no allowance of 1 as in the test above.
    EXPECT_EQ(buffer, referenceBitmap(reference, w, h, format()));

    restartWithFormat(IX_FORMAT_YUY2);
    // Filled with 0xEE, so lines missing at the bottom would differ from the reference here too.
    std::vector<uint8_t> yuy2(w * h * 2, 0xEE);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    ASSERT_EQ(IxGetImage(yuy2.data(), uint32_t(yuy2.size()), &length), IX_OK);
    EXPECT_EQ(yuy2, reference);
}

// Two faces times three formats give six runs. YUY2 is left out because it needs no conversion;
// the tests grab it themselves where they need it.
INSTANTIATE_TEST_SUITE_P(Formats, GrabBitmap,
                         ::testing::Combine(::testing::Values(IXSIM_WINUSB, IXSIM_DRIVER),
                                            ::testing::Values(IX_FORMAT_RGB24, IX_FORMAT_RGB565, IX_FORMAT_GRAY8)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) == IXSIM_WINUSB ? "WinUsb" : "Driver") +
                                    "_Format" + std::to_string(std::get<1>(info.param));
                         });

// Frames the camera renders itself: pass-through formats deliver exactly
// what it rendered; the grey preview is its decoded luma, bottom-up.
TEST_P(GrabFormats, RenderedFramesPassThroughUnchanged) {
    openFace();
    startCapture(IX_FORMAT_MJPG, 1);
    std::vector<uint8_t> rendered(kBig);
    // Nothing is queued, so the grab below has to deliver the same picture the camera renders
    // here.
    const size_t n = ixsim_render_frame(cam, rendered.data(), rendered.size());
    // More than the 76-byte lead-in, so there is picture data behind it.
    ASSERT_GT(n, 76u);
    rendered.resize(n);

    std::vector<uint8_t> buffer(kBig, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(buffer.data(), kBig, &length), IX_OK);
    ASSERT_EQ(length, n);
    EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), buffer.begin()));
}

TEST_P(GrabFormats, RenderedYuy2FrameIsDeliveredAsRendered) {
    openFace();
    startCapture(IX_FORMAT_YUY2, 0);
    std::vector<uint8_t> rendered(kWidth * kHeight * 2);
    // The return value is the number of bytes rendered, and it has to fill the whole YUY2 frame.
    ASSERT_EQ(ixsim_render_frame(cam, rendered.data(), rendered.size()), rendered.size());

    std::vector<uint8_t> buffer(rendered.size(), 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(buffer.data(), uint32_t(buffer.size()), &length), IX_OK);
    EXPECT_EQ(length, rendered.size());
    EXPECT_EQ(buffer, rendered);
}

TEST_P(GrabFormats, RenderedCompressedGreyIsTheDecodedLuma) {
    openFace();
    startCapture(IX_FORMAT_GRAY8, 1);
    std::vector<uint8_t> rendered(kBig);
    const size_t n = ixsim_render_frame(cam, rendered.data(), rendered.size());
    ASSERT_GT(n, 76u);
    rendered.resize(n);
    const auto yuy2 = libjpegYuy2(rendered);
    std::vector<uint8_t> expected(kWidth * kHeight);
    // Picture row 0 goes to the last output row, 479, and row 479 to the first. Every second YUY2
    // byte is luma, hence the index times 2.
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            expected[(kHeight - 1 - y) * kWidth + x] = yuy2[(y * kWidth + x) * 2];

    std::vector<uint8_t> buffer(expected.size(), 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(buffer.data(), uint32_t(buffer.size()), &length), IX_OK);
    EXPECT_EQ(length, expected.size());
    // The expected luma comes from libjpeg, so a rounding difference of 1 is allowed.
    EXPECT_LE(maxDifference(buffer, expected), 1);
    // The compressed size as rendered, not the 307200 grey bytes delivered.
    EXPECT_EQ(frameLengthControl(), n);
}

IXTEST_BOTH_FACES(GrabFormats);

}  // namespace
