// IX_JFIF_HEADER: its layout, its Huffman tables against libjpeg's copy of
// T.81 Annex K, and a camera frame behind it decoding with libjpeg.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <jpeglib.h>

#include <ixsim/ixsim.h>

#include "capture/capture.h"
#include "mjpg_support.h"

namespace {

TEST(JfifHeader, IsSoiThenJfif101App0) {
    ASSERT_EQ(sizeof IX_JFIF_HEADER, 452u);
    const uint8_t lead[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                              0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(IX_JFIF_HEADER, IX_JFIF_HEADER + 20), std::vector<uint8_t>(lead, lead + 20));
}

struct DhtCase {
    uint32_t offset;
    uint8_t classAndId;
    bool dc;
    int table;  // 0 luminance, 1 chrominance
};

// K.3, K.5, K.4, K.6, in that order, one segment each, back to back.
const DhtCase kDht[] = {
    {20, 0x00, true, 0},
    {53, 0x10, false, 0},
    {236, 0x01, true, 1},
    {269, 0x11, false, 1},
};

TEST(JfifHeader, HuffmanTablesAreAnnexK) {
    uint32_t end = 0;
    for (const DhtCase &c : kDht) {
        SCOPED_TRACE(c.offset);
        const uint8_t *seg = IX_JFIF_HEADER + c.offset;
        const ixtest::mjpg::HuffTableDef ref = ixtest::mjpg::libjpegTable(c.dc, c.table);
        EXPECT_EQ(seg[0], 0xFF);
        EXPECT_EQ(seg[1], 0xC4);
        EXPECT_EQ(seg[4], c.classAndId);
        uint32_t count = 0;
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(seg[5 + k], ref.bits[k]) << "bits " << k + 1;
            count += seg[5 + k];
        }
        ASSERT_EQ(count, ref.values.size());
        for (uint32_t k = 0; k < count; ++k) EXPECT_EQ(seg[21 + k], ref.values[k]) << "value " << k;
        const uint32_t length = (uint32_t(seg[2]) << 8) | seg[3];
        EXPECT_EQ(length, 2 + 1 + 16 + count);
        end = c.offset + 2 + length;
    }
    EXPECT_EQ(end, 452u);
}

// The template in front of a camera frame from byte 76 on is a JPEG file
// that libjpeg decodes with the template's tables back to the source image.
TEST(JfifHeader, CameraFrameBehindItDecodesWithLibjpeg) {
    const uint32_t width = 64, height = 32;
    std::vector<uint8_t> yuy2(width * height * 2);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t *p = &yuy2[(y * width + x) * 2];
            p[0] = uint8_t(40 + 2 * x + y);            // luma ramp
            p[1] = uint8_t((x & 1) ? 100 + y : 150);   // V on odd pixels, U on even
        }
    std::vector<uint8_t> frame(64 * 1024);
    const size_t frameLength = ixsim_encode_mjpeg(yuy2.data(), width, height, nullptr, frame.data(), frame.size());
    ASSERT_GT(frameLength, 76u);

    std::vector<uint8_t> file(IX_JFIF_HEADER, IX_JFIF_HEADER + 452);
    file.insert(file.end(), frame.begin() + 76, frame.begin() + frameLength);

    ixtest::mjpg::ReferenceDecoder libjpeg;
    ixtest::mjpg::Planes planes;
    ASSERT_TRUE(libjpeg.decode(file.data(), file.size(), planes));
    ASSERT_EQ(planes.width, width);
    ASSERT_EQ(planes.height, height);
    EXPECT_EQ(libjpeg.err.pub.num_warnings, 0);
    EXPECT_LT(ixtest::mjpg::meanLumaError(planes, yuy2), 3) << "luma does not come back: wrong Huffman tables";
}

}  // namespace
