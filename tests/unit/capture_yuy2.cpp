// The YUY2 converters: colour arithmetic of one group, packing per format,
// bottom-up row order, and the edges (odd width, zero height).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "capture/capture.h"

namespace {

// The inputs stand in YUY2 memory order, and the expected colour in the blue, green, red order of
// the 24-bit and 32-bit outputs.
struct GroupCase {
    uint8_t y0, u, y1, v;
    uint8_t b, g, r;  // both pixels share it when y0 == y1
};

// Worked examples: neutral grey, clamping at both ends, truncation.
const GroupCase kGroups[] = {
    {128, 128, 128, 128, 128, 128, 128},
    {255, 255, 255, 128, 255, 212, 255},
    {0, 0, 0, 0, 0, 132, 0},
    {100, 130, 100, 126, 103, 100, 97},
};

// Keeps the top 5, 6 and 5 bits, with red highest. For example (255, 212, 255) gives 0xF800 |
// 0x06A0 | 0x001F = 0xFEBF.
uint16_t pack565(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

class Yuy2Group : public ::testing::TestWithParam<GroupCase> {};

// A 2 x 1 frame is a single group, so row order plays no part and only the arithmetic and the
// packing are tested.
TEST_P(Yuy2Group, EveryColourFormat) {
    const GroupCase c = GetParam();
    const uint8_t in[4] = {c.y0, c.u, c.y1, c.v};

    uint8_t rgb24[6];
    yuy2ToRgb24(rgb24, 2, 1, in);
    EXPECT_EQ(std::vector<uint8_t>(rgb24, rgb24 + 6), (std::vector<uint8_t>{c.b, c.g, c.r, c.b, c.g, c.r}));

    uint8_t rgb32[8];
    yuy2ToRgb32(rgb32, 2, 1, in);
    // The fourth byte of each 32-bit pixel must be written as 0, not left as it was.
    EXPECT_EQ(std::vector<uint8_t>(rgb32, rgb32 + 8),
              (std::vector<uint8_t>{c.b, c.g, c.r, 0, c.b, c.g, c.r, 0}));

    uint8_t rgb565[4];
    yuy2ToRgb565(rgb565, 2, 1, in);
    const uint16_t w = pack565(c.r, c.g, c.b);
    // The 16-bit word is stored low byte first, whatever the byte order of the host.
    EXPECT_EQ(std::vector<uint8_t>(rgb565, rgb565 + 4),
              (std::vector<uint8_t>{uint8_t(w), uint8_t(w >> 8), uint8_t(w), uint8_t(w >> 8)}));
}

INSTANTIATE_TEST_SUITE_P(Examples, Yuy2Group, ::testing::ValuesIn(kGroups));

// The colour arithmetic exactly as stated, one pixel at a time.
void referencePixel(const uint8_t *group, int which, uint8_t bgr[3]) {
    // Results are limited after the shift, so both negative and too large values end at the
    // nearest limit instead of wrapping.
    auto clamp = [](int32_t x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x); };
    // Luma is scaled by 1024 to match the fixed-point chroma factors. Both pixels share U and V,
    // and a non-zero index picks the second luma at byte 2.
    const int32_t u = group[1] - 128, v = group[3] - 128, y = int32_t(group[which ? 2 : 0]) * 1024;
    // For the group {100, 130, 100, 126}, u is 2 and v is -2. Blue is (102400 + 3548) >> 10 = 103,
    // green (102400 + 748) >> 10 = 100 and red (102400 - 2796) >> 10 = 97.
    bgr[0] = clamp((y + 1774 * u) >> 10);
    bgr[1] = clamp((y - (716 * v + 342 * u)) >> 10);
    bgr[2] = clamp((y + 1398 * v) >> 10);
}

// Every (U, V) pair with varied luma, in rows whose length is whole blocks
// of groups and in rows with a remainder: each output byte against the
// reference, nothing written past the bitmap.
TEST(Yuy2Converters, EveryChromaPairMatchesTheArithmetic) {
    for (uint32_t width : {512u, 42u, 6u}) {
        SCOPED_TRACE(width);
        // The extra row makes up for the truncated division, so the frame has at least 65536
        // groups. Width 42 has 21 groups a row and needs 3121 rows, which gives 65541 groups.
        const uint32_t groups = width / 2, height = 65536 / groups + 1;
        std::vector<uint8_t> in(size_t(width) * height * 2);
        for (size_t k = 0; k < in.size() / 4; ++k) {
            // The pair number carries U in its high byte and V in its low byte. The few groups
            // past 65536 start again from pair 0.
            const uint32_t pair = uint32_t(k % 65536);
            in[4 * k] = uint8_t(k * 37 + pair / 256);
            in[4 * k + 1] = uint8_t(pair / 256);
            in[4 * k + 2] = uint8_t(255 - k * 11);
            in[4 * k + 3] = uint8_t(pair);
        }
        // Spare bytes behind each bitmap keep the fill 0xEE unless a converter writes too far.
        const size_t pixels = size_t(width) * height, canary = 64;
        std::vector<uint8_t> rgb24(pixels * 3 + canary, 0xEE), rgb32(pixels * 4 + canary, 0xEE),
            rgb565(pixels * 2 + canary, 0xEE);
        yuy2ToRgb24(rgb24.data(), width, height, in.data());
        yuy2ToRgb32(rgb32.data(), width, height, in.data());
        yuy2ToRgb565(rgb565.data(), width, height, in.data());
        // Mismatches are counted and checked once per width, since an expectation per pixel would
        // flood the log on a systematic error. A pixel wrong in all three formats counts three
        // times.
        size_t wrong = 0;
        for (uint32_t row = 0; row < height; ++row)
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t bgr[3];
                // Clearing the low bit of x finds the group the pixel belongs to. For x = 5 the
                // group starts 8 bytes into the row, and the odd x selects its second luma.
                referencePixel(&in[(size_t(row) * width + (x & ~1u)) * 2], x & 1, bgr);
                // Output rows run bottom-up, so input row 0 is looked up in the last output row.
                const size_t at = size_t(height - 1 - row) * width + x;
                wrong += rgb24[at * 3] != bgr[0] || rgb24[at * 3 + 1] != bgr[1] || rgb24[at * 3 + 2] != bgr[2];
                wrong += rgb32[at * 4] != bgr[0] || rgb32[at * 4 + 1] != bgr[1] || rgb32[at * 4 + 2] != bgr[2] ||
                         rgb32[at * 4 + 3] != 0;
                wrong += (rgb565[at * 2] | rgb565[at * 2 + 1] << 8) != pack565(bgr[2], bgr[1], bgr[0]);
            }
        EXPECT_EQ(wrong, 0u);
        for (size_t k = 0; k < canary; ++k) {
            ASSERT_EQ(rgb24[pixels * 3 + k], 0xEE);
            ASSERT_EQ(rgb32[pixels * 4 + k], 0xEE);
            ASSERT_EQ(rgb565[pixels * 2 + k], 0xEE);
        }
    }
}

// Fixes the byte order with literal values, independently of pack565: 0x8000 | 0x0400 | 0x0010 is
// 0x8410.
TEST(Yuy2ToRgb565, NeutralGreyIs8410LittleEndian) {
    const uint8_t in[4] = {128, 128, 128, 128};
    uint8_t out[4];
    yuy2ToRgb565(out, 2, 1, in);
    EXPECT_EQ(out[0], 0x10);
    EXPECT_EQ(out[1], 0x84);
}

// With chroma at 128 both chroma terms vanish and each pixel becomes its own luma in all three
// channels. A converter that reused one luma for the pair would fail here.
TEST(Yuy2Converters, TwoPixelsOfAGroupKeepTheirOwnLuma) {
    const uint8_t in[4] = {10, 128, 200, 128};
    uint8_t out[6];
    yuy2ToRgb24(out, 2, 1, in);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{10, 10, 10, 200, 200, 200}));
}

// A 2 x 2 frame: the second input row comes out first, in every format.
TEST(Yuy2Converters, RowsComeOutBottomUp) {
    const uint8_t in[8] = {10, 128, 20, 128,    // top row
                           30, 128, 40, 128};   // bottom row
    uint8_t grey[4];
    yuy2ToGray8(grey, 2, 2, in);
    EXPECT_EQ(std::vector<uint8_t>(grey, grey + 4), (std::vector<uint8_t>{30, 40, 10, 20}));

    uint8_t rgb24[12];
    yuy2ToRgb24(rgb24, 2, 2, in);
    EXPECT_EQ(std::vector<uint8_t>(rgb24, rgb24 + 12),
              (std::vector<uint8_t>{30, 30, 30, 40, 40, 40, 10, 10, 10, 20, 20, 20}));

    uint8_t rgb32[16];
    yuy2ToRgb32(rgb32, 2, 2, in);
    EXPECT_EQ(rgb32[0], 30);
    // Byte 8 is where the second output row starts, at 2 pixels of 4 bytes each.
    EXPECT_EQ(rgb32[8], 10);

    uint8_t rgb565[8];
    yuy2ToRgb565(rgb565, 2, 2, in);
    const uint16_t first = uint16_t(rgb565[0] | (rgb565[1] << 8));
    // Bytes 4 and 5 hold the third pixel written, which is the first of the upper input row.
    const uint16_t third = uint16_t(rgb565[4] | (rgb565[5] << 8));
    EXPECT_EQ(first, pack565(30, 30, 30));
    EXPECT_EQ(third, pack565(10, 10, 10));
}

TEST(Yuy2ToGray8, IsTheLumaWithRowsReversed) {
    const uint32_t width = 6, height = 3;
    std::vector<uint8_t> in(width * height * 2);
    // The 36 input bytes run from 3 to 248 in steps of 7, so no two are equal and a luma taken
    // from a wrong place cannot match by chance.
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> out(width * height);
    yuy2ToGray8(out.data(), width, height, in.data());
    for (uint32_t row = 0; row < height; ++row)
        for (uint32_t x = 0; x < width; ++x)
            EXPECT_EQ(out[(height - 1 - row) * width + x], in[row * width * 2 + x * 2]) << row << "," << x;
}

// Odd width: rows stay aligned (input rows are 2 x width bytes), and the
// last pixel of each row is left as it was.
TEST(Yuy2Converters, OddWidthLeavesLastPixelAndKeepsRows) {
    const uint32_t width = 3, height = 2;
    // The 99s fill the incomplete group at the end of each row. They must not reach the output.
    const uint8_t in[12] = {10, 128, 11, 128, 99, 99,
                            20, 128, 21, 128, 99, 99};
    std::vector<uint8_t> grey(width * height, 0xEE);
    yuy2ToGray8(grey.data(), width, height, in);
    EXPECT_EQ(grey, (std::vector<uint8_t>{20, 21, 0xEE, 10, 11, 0xEE}));

    std::vector<uint8_t> rgb(width * height * 3, 0xEE);
    yuy2ToRgb24(rgb.data(), width, height, in);
    EXPECT_EQ(rgb[0], 20);
    // Byte 6 begins the untouched third pixel of the first output row, byte 9 begins the second
    // row, and byte 17 ends the bitmap.
    EXPECT_EQ(rgb[6], 0xEE);
    EXPECT_EQ(rgb[9], 10);
    EXPECT_EQ(rgb[17], 0xEE);
}

TEST(Yuy2Converters, ZeroHeightWritesNothing) {
    const uint8_t in[4] = {1, 2, 3, 4};
    // Eight bytes hold a whole 2 x 1 row in the widest format, so a row written by mistake shows
    // as a changed byte and not as an overrun.
    uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    yuy2ToRgb24(out, 2, 0, in);
    yuy2ToRgb32(out, 2, 0, in);
    yuy2ToRgb565(out, 2, 0, in);
    yuy2ToGray8(out, 2, 0, in);
    for (uint8_t b : out) EXPECT_EQ(b, 0xEE);
}

}  // namespace
