// The library's MJPEG decoder against libjpeg on the same frames: frames made
// by libjpeg's raw-data encoder (the simulated camera's), decoded by ours and
// by libjpeg's raw-data decode with the accurate integer IDCT; every Y, Cb and
// Cr sample inside the decoded area (every line; every full 16-pixel MCU of
// a line) must agree, and nothing outside it may be written.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <ixsim/ixsim.h>

#include "mjpg/decoder.h"
#include "mjpg_support.h"

namespace {

using namespace ixtest::mjpg;

// Compares two decoders sample by sample on identical JPEG frames. Each parameterised case builds
// a picture, encodes it, decodes it with libjpeg into planes and with the library into a YUY2
// buffer prefilled with a marker byte, then checks samples inside the full MCUs and the marker
// outside them. Reset has to precede Decode, since it takes the frame and reports the size that
// fixes the output buffer. A separate sequence test sends several frames through one decoder to
// show that quantisation tables persist between frames.
struct Case {
    const char *image;   // "eye" or "random"
    uint32_t width, height;
    int quality;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// without it a failing case would be printed as raw bytes.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.image << " " << c.width << "x" << c.height << " q" << c.quality;
}

// Gives names such as eye_650x486_q75. GoogleTest accepts only letters, digits and underscores
// here and needs unique names, so no two cases may share picture, size and quality.
std::string caseName(const testing::TestParamInfo<Case> &info) {
    const Case &c = info.param;
    return std::string(c.image) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) + "_q" +
           std::to_string(c.quality);
}

// The buffer is sized generously and then cut to the length the encoder returns. A return of 0
// leaves an empty vector, which the tests assert against.
std::vector<uint8_t> encode(const std::vector<uint8_t> &yuy2, uint32_t width, uint32_t height, int quality) {
    const std::vector<uint16_t> quant = quantForQuality(quality);
    std::vector<uint8_t> frame(size_t(width) * height * 4 + 65536);
    const size_t n = ixsim_encode_mjpeg(yuy2.data(), width, height, quant.data(), frame.data(), frame.size());
    frame.resize(n);
    return frame;
}

// Each case gets a fresh decoder, so tables left by one frame cannot influence another case.
class MjpgVsLibjpeg : public testing::TestWithParam<Case> {
protected:
    IX_MJPG *decoder = nullptr;
    void SetUp() override { ASSERT_EQ(ixmjpg_Init(&decoder), 0u); }
    void TearDown() override { ixmjpg_Free(decoder); }
};

TEST_P(MjpgVsLibjpeg, SamplesMatchInsideTheDecodedArea) {
    const Case &c = GetParam();
    const std::vector<uint8_t> image = std::string(c.image) == "eye" ? eyeImage(c.width, c.height, c.width + c.height)
                                                                     : randomImage(c.width, c.height, c.quality);
    const std::vector<uint8_t> frame = encode(image, c.width, c.height, c.quality);
    ASSERT_FALSE(frame.empty());

    Planes ref;
    ReferenceDecoder libjpeg;
    ASSERT_TRUE(libjpeg.decode(frame.data(), frame.size(), ref));

    uint32_t width = 0, height = 0;
    ASSERT_EQ(IxMjpg_Reset(decoder, frame.data(), int32_t(frame.size()), &width, &height), 0);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, c.height);
    std::vector<uint8_t> out(size_t(width) * height * 2, 0xA5);
    ASSERT_EQ(IxMjpg_Decode(decoder, out.data(), out.size()), 0u);

    // Rounds down to whole MCUs: width 650 gives 640, leaving 10 columns that must keep the
    // marker. The height is not rounded, so a partial last MCU row is compared too.
    const uint32_t areaWidth = width / 16 * 16, areaHeight = height;
    const size_t stride = size_t(width) * 2;
    size_t mismatches = 0, untouchedOutside = 0, outside = 0;
    std::string first;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *px = &out[y * stride + 2 * x];
            if (x >= areaWidth || y >= areaHeight) {
                ++outside;
                untouchedOutside += px[0] == 0xA5 && px[1] == 0xA5;
                continue;
            }
            // Even pixels carry Cb and odd ones Cr, and a pair shares one sample: x = 5 reads
            // plane 2 at column 2. The line is not halved because 4:2:2 keeps full vertical
            // chroma.
            const uint8_t chroma = ref.at(x & 1 ? 2 : 1, x / 2, y);
            if (px[0] != ref.at(0, x, y) || px[1] != chroma) {
                if (mismatches++ == 0)
                    first = "at (" + std::to_string(x) + ", " + std::to_string(y) + "): ours " + std::to_string(px[0]) +
                            "/" + std::to_string(px[1]) + ", libjpeg " + std::to_string(ref.at(0, x, y)) + "/" +
                            std::to_string(chroma);
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "first mismatch " << first;
    EXPECT_EQ(untouchedOutside, outside);
}

// Widths such as 650, 24 and 66 leave a partial MCU at the right; heights such as 486, 13 and 3
// leave a partial last row.
INSTANTIATE_TEST_SUITE_P(Frames, MjpgVsLibjpeg,
                         testing::Values(Case{"eye", 640, 480, 75}, Case{"eye", 640, 480, 30},
                                         Case{"eye", 1280, 960, 75}, Case{"eye", 1280, 1024, 90},
                                         Case{"eye", 650, 486, 75}, Case{"eye", 328, 244, 50},
                                         Case{"eye", 24, 13, 100}, Case{"random", 320, 240, 100},
                                         Case{"random", 640, 480, 95}, Case{"random", 200, 120, 75},
                                         Case{"random", 66, 31, 10}, Case{"random", 48, 8, 1},
                                         Case{"eye", 240, 180, 75}, Case{"random", 240, 180, 75},
                                         Case{"eye", 96, 70, 90}, Case{"random", 40, 20, 50},
                                         Case{"random", 32, 3, 75}),
                         caseName);

// Frames through one decoder, the last without DQT: it decodes with the
// tables the frame before it left, whatever they are.
TEST(MjpgVsLibjpegSequence, FrameWithoutDqtDecodesWithTheEarlierTables) {
    IX_MJPG *decoder = nullptr;
    ASSERT_EQ(ixmjpg_Init(&decoder), 0u);
    const uint32_t w = 320, h = 240;
    const std::vector<uint8_t> b = encode(eyeImage(w, h, 2), w, h, 60);
    const std::vector<uint8_t> sameTables = encode(eyeImage(w, h, 1), w, h, 60);
    const std::vector<uint8_t> otherTables = encode(eyeImage(w, h, 1), w, h, 90);
    ASSERT_FALSE(b.empty());

    // b without its DQT segment: same scan.
    std::vector<uint8_t> stripped(b.begin(), b.begin() + 2);
    size_t pos = 2;
    while (pos + 4 <= b.size() && b[pos] == 0xFF && b[pos + 1] != 0xDA) {
        // The big-endian length counts its own two bytes but not the marker, so a segment spans 2
        // + len bytes. The walk stops at SOS (0xDA), because the entropy-coded data after it has
        // no length to step by.
        const size_t len = size_t(b[pos + 2]) << 8 | b[pos + 3];
        if (b[pos + 1] != 0xDB) stripped.insert(stripped.end(), b.begin() + pos, b.begin() + pos + 2 + len);
        pos += 2 + len;
    }
    ASSERT_LT(stripped.size() + 100, b.size());
    stripped.insert(stripped.end(), b.begin() + pos, b.end());

    // Uses EXPECT because the fatal ASSERT macros return void and cannot appear in a lambda that
    // returns a vector.
    auto decode = [&](const std::vector<uint8_t> &frame) {
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> out(w * h * 2);
        EXPECT_EQ(IxMjpg_Reset(decoder, frame.data(), int32_t(frame.size()), &width, &height), 0);
        EXPECT_EQ(IxMjpg_Decode(decoder, out.data(), out.size()), 0u);
        return out;
    };
    const std::vector<uint8_t> expected = decode(b);
    // Quality 90 replaces the tables b left, so the stripped frame must now decode differently.
    // Another picture at quality 60 then brings back equal tables, and the same stripped bytes
    // must match again.
    decode(otherTables);
    EXPECT_NE(decode(stripped), expected);
    decode(sameTables);
    EXPECT_EQ(decode(stripped), expected);
    ixmjpg_Free(decoder);
}

}  // namespace
