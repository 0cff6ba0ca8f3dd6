// Helpers of the frame-grab and file tests: capture set-up through the
// exports, test images, libjpeg's own decode of a camera frame, and a plain
// per-pixel reference of the bitmap conversions.
#ifndef IXCAM_TESTS_HOST_GRAB_SUPPORT_H
#define IXCAM_TESTS_HOST_GRAB_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include <ixsim/ixsim.h>

#include "ixcam/ixcam.h"

namespace grabtest {

// Unsigned, so products and loop bounds built from them stay free of sign conversions against
// size_t and the uint32_t arguments of IxGetImage.
constexpr uint32_t kWidth = 640, kHeight = 480;

// Resolution 640 x 480, the format and transfer, overlay off, then start.
inline void startCapture(uint32_t format, uint32_t compressedTx, uint32_t mode = IX_CAPTURE_STREAM) {
    // A failing ASSERT leaves only this helper; the calling test carries on with the failure
    // recorded. Capture is started last, so resolution, format and transfer are already in place
    // when the stream begins.
    ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, format, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, compressedTx, 2), IX_OK);
    // The result is not checked here, unlike the other settings.
    IxSetControlValue(IX_CTRL_OVERLAY, 0, 2);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, mode, 2), IX_OK);
}

// Resolution, transfer and overlay keep the values of the earlier startCapture, since only the
// format is set again between stop and start. It restarts as a stream even if the capture before
// was a still.
inline void restartWithFormat(uint32_t format) {
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, format, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
}

// The marker value is what comes back if the read fails without writing, so a failure is not
// mistaken for a real length such as 0. EXPECT is used because ASSERT cannot return from a
// function with a result.
inline uint32_t frameLengthControl() {
    uint32_t value = 0xDEADBEEF, length = 0;
    EXPECT_EQ(IxGetControlValue(IX_CTRL_FRAME_LENGTH, &value, 4, &length), IX_OK);
    return value;
}

// Bytes that are no image at all, for the pass-through formats.
inline std::vector<uint8_t> patternBytes(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> v(n);
    // A linear congruential generator modulo 2^32, so the same seed repeats the same bytes and a
    // shorter pattern is the start of a longer one. Bytes are taken from bit 16 up because the low
    // bits of such a generator repeat after short periods.
    uint32_t s = seed * 2654435761u + 1;
    for (auto &b : v) { s = s * 1103515245u + 12345u; b = uint8_t(s >> 16); }
    return v;
}

// A smooth YUY2 picture with colour, bright everywhere (no pupil in it).
inline std::vector<uint8_t> smoothYuy2(uint32_t width, uint32_t height) {
    std::vector<uint8_t> v(size_t(width) * height * 2);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; x += 2) {
            // Four bytes hold two pixels as Y0 U Y1 V, so the width must be even. At 640 x 480
            // luma runs from 140 to 239, U from 90 to 169 and V from 101 to 170, so no value wraps
            // in its byte.
            uint8_t *p = &v[(size_t(y) * width + x) * 2];
            p[0] = uint8_t(140 + (x * 60) / width + (y * 40) / height);
            p[1] = uint8_t(90 + (x * 80) / width);
            p[2] = uint8_t(141 + (x * 60) / width + (y * 40) / height);
            p[3] = uint8_t(170 - (y * 70) / height);
        }
    return v;
}

inline std::vector<uint8_t> encodeMjpeg(const std::vector<uint8_t> &yuy2, uint32_t width, uint32_t height) {
    // Three bytes per pixel is the room given to the encoder; the vector is then cut to the length
    // it returned, which callers queue as the frame size.
    std::vector<uint8_t> out(size_t(width) * height * 3);
    const size_t n = ixsim_encode_mjpeg(yuy2.data(), width, height, nullptr, out.data(), out.size());
    EXPECT_GT(n, 76u);
    out.resize(n);
    return out;
}

// libjpeg's decode of a camera frame (it supplies the Annex K tables the
// frame leaves out), as raw 4:2:2 planes recomposed into YUY2.
inline std::vector<uint8_t> libjpegYuy2(const std::vector<uint8_t> &frame, uint32_t *pWidth = nullptr,
                                        uint32_t *pHeight = nullptr) {
    jpeg_decompress_struct cinfo;
    // The standard error manager ends the process on a fatal decode error, so a broken frame stops
    // the whole test program instead of failing one test.
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, frame.data(), frame.size());
    jpeg_read_header(&cinfo, TRUE);
    // Must be set after the header is read and before decompression starts. Raw output skips
    // libjpeg's chroma upsampling and colour conversion, which would otherwise blur the comparison
    // with the camera's own samples.
    cinfo.raw_data_out = TRUE;
    cinfo.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&cinfo);
    const uint32_t width = cinfo.image_width, height = cinfo.image_height;
    std::vector<std::vector<uint8_t>> planes(3);
    std::vector<uint32_t> stride(3);
    for (int c = 0; c < 3; ++c) {
        // Raw rows are whole blocks wide, so the stride is the width rounded up to 8: for 640
        // pixels of 4:2:2, 640 for luma and 320 for each chroma plane. The spare block row below
        // gives room for padding lines.
        stride[c] = cinfo.comp_info[c].width_in_blocks * DCTSIZE;
        planes[c].resize(size_t(stride[c]) * (cinfo.comp_info[c].height_in_blocks * DCTSIZE + DCTSIZE));
    }
    // With 4:2:2 each component has vertical factor 1, so one call yields 8 lines in each plane
    // and moves output_scanline on by 8; 480 lines take 60 calls.
    while (cinfo.output_scanline < cinfo.output_height) {
        const uint32_t top = cinfo.output_scanline;
        JSAMPROW rows[3][DCTSIZE];
        JSAMPARRAY arrays[3] = {rows[0], rows[1], rows[2]};
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < DCTSIZE; ++r) rows[c][r] = &planes[c][size_t(top + r) * stride[c]];
        jpeg_read_raw_data(&cinfo, arrays, DCTSIZE);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::vector<uint8_t> out(size_t(width) * height * 2);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x + 1 < width; x += 2) {
            // Chroma has half the columns but all the rows: the pair at x = 10 takes U and V from
            // column 5 of the same line.
            uint8_t *p = &out[(size_t(y) * width + x) * 2];
            p[0] = planes[0][size_t(y) * stride[0] + x];
            p[1] = planes[1][size_t(y) * stride[1] + x / 2];
            p[2] = planes[0][size_t(y) * stride[0] + x + 1];
            p[3] = planes[2][size_t(y) * stride[2] + x / 2];
        }
    if (pWidth) *pWidth = width;
    if (pHeight) *pHeight = height;
    return out;
}

// On unequal sizes the EXPECT records the failure and the common part is still compared, so there
// is no read past the shorter vector.
inline int maxDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// Formats not named here fall to 2, which suits YUY2; for the compressed formats the figure has no
// meaning.
inline uint32_t bytesPerPixel(uint32_t format) {
    return format == IX_FORMAT_RGB24 ? 3 : format == IX_FORMAT_RGB565 ? 2 : format == IX_FORMAT_GRAY8 ? 1 : 2;
}

// Reference conversion, one pixel at a time: full-range Y, factors over 1024,
// floor shifts, clamped; rows bottom-up.
inline std::vector<uint8_t> referenceBitmap(const std::vector<uint8_t> &yuy2, uint32_t width, uint32_t height,
                                            uint32_t format) {
    const uint32_t bpp = bytesPerPixel(format);
    std::vector<uint8_t> out(size_t(width) * height * bpp);
    auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *g = &yuy2[(size_t(y) * width + (x & ~1u)) * 2];
            // Both pixels of a pair share U and V. Example: Y 200, U 128, V 200 gives v = 72, so
            // red is 305456 >> 10 = 298, clamped to 255, green is 149 and blue stays 200.
            const int Y = g[(x & 1) ? 2 : 0] * 1024, u = g[1] - 128, v = g[3] - 128;
            const uint8_t b = clamp((Y + 1774 * u) >> 10), gr = clamp((Y - (716 * v + 342 * u)) >> 10),
                          r = clamp((Y + 1398 * v) >> 10);
            uint8_t *o = &out[(size_t(height - 1 - y) * width + x) * bpp];
            if (format == IX_FORMAT_RGB24) { o[0] = b; o[1] = gr; o[2] = r; }
            else if (format == IX_FORMAT_RGB565) {
                // Red 255, green 149, blue 200 pack to 0xF800 | 0x04A0 | 0x19 = 0xFCB9, stored low
                // byte first as B9 FC.
                const uint16_t w = uint16_t(((r & 0xF8) << 8) | ((gr & 0xFC) << 3) | (b >> 3));
                o[0] = uint8_t(w); o[1] = uint8_t(w >> 8);
            } else {
                // Grey is the luma byte unchanged, with no scaling or clamping.
                o[0] = g[(x & 1) ? 2 : 0];
            }
        }
    return out;
}

}  // namespace grabtest

#endif
