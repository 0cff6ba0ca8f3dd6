// Scan decoding into the YUY2 image: MCU layout and packing, the decoded area
// of frames whose sizes are not multiples of 16 by 8 (the partial MCU at the
// right edge keeps the reader in step but is not written; the partial MCU row
// at the bottom is written as far as the image reaches), persistence of the
// tables, and the output-size guard.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <ixsim/ixsim.h>

#include "mjpg/decoder.h"
#include "mjpg_support.h"

namespace {

using ixtest::mjpg::Coder;
using ixtest::mjpg::FrameBuilder;

// Sample levels of the DC-only blocks of MCU m in MCU row r.
struct Levels {
    uint8_t yl, yr, cb, cr;
};
Levels levelsOf(uint32_t m, uint32_t r) {
    return {uint8_t(20 + (m * 7 + r * 3) % 200), uint8_t(30 + (m * 5 + r * 11) % 190), uint8_t(40 + (m + r) % 150),
            uint8_t(60 + (m * 13 + r) % 150)};
}

// A frame of DC-only blocks with flat quantiser 8 (sample = 128 + DC),
// every MCU the scan carries included, partial ones too.
std::vector<uint8_t> dcFrame(uint16_t width, uint16_t height, bool withDqt = true) {
    FrameBuilder b;
    b.soi();
    if (withDqt) b.dqtFlat(0, 8).dqtFlat(1, 8);
    b.sof0(width, height).sos();
    Coder c;
    for (uint32_t r = 0; r < (height + 7u) / 8; ++r) {
        for (uint32_t m = 0; m < (width + 15u) / 16; ++m) {
            const Levels l = levelsOf(m, r);
            c.dcBlock(0, int16_t(l.yl - 128));
            c.dcBlock(0, int16_t(l.yr - 128));
            c.dcBlock(1, int16_t(l.cb - 128));
            c.dcBlock(2, int16_t(l.cr - 128));
        }
    }
    b.raw(c.finish()).eoi();
    return b.bytes;
}

class MjpgScan : public testing::Test {
protected:
    IX_MJPG *d = nullptr;
    void SetUp() override { ASSERT_EQ(ixmjpg_Init(&d), 0u); }
    void TearDown() override { ixmjpg_Free(d); }

    // Decode into a buffer of width x height x 2 filled with 0xA5.
    std::vector<uint8_t> decode(const std::vector<uint8_t> &frame, uint32_t *w = nullptr, uint32_t *h = nullptr) {
        uint32_t ww = 0, hh = 0;
        EXPECT_EQ(IxMjpg_Reset(d, frame.data(), int32_t(frame.size()), &ww, &hh), 0);
        std::vector<uint8_t> out(size_t(ww) * hh * 2, 0xA5);
        EXPECT_EQ(IxMjpg_Decode(d, out.data(), out.size()), 0u);
        if (w) *w = ww;
        if (h) *h = hh;
        return out;
    }
};

TEST_F(MjpgScan, InitSetsTheThreeRoutines) {
    EXPECT_EQ(d->pfnIdct, &ixmjpg_IdctBlock);
    EXPECT_EQ(d->pfnWriteMcuRow, &ixmjpg_WriteMcuRow);
    EXPECT_EQ(d->pfnWriteMcu, &ixmjpg_WriteMcu422);
    EXPECT_EQ(d->bitsPerPixel, 16u);
    EXPECT_EQ(IxMjpg_Decode(nullptr, nullptr, 0), 1u);
}

TEST_F(MjpgScan, DecodedAreaOfOddSizesAndUntouchedRest) {
    struct { uint16_t w, h; } sizes[] = {{640, 480}, {650, 480}, {640, 486}, {650, 486}, {24, 8},
                                         {8, 16},   {17, 9},   {240, 180}, {96, 70},   {40, 20}, {32, 1}};
    for (const auto &sz : sizes) {
        uint32_t w, h;
        const std::vector<uint8_t> out = decode(dcFrame(sz.w, sz.h), &w, &h);
        const uint32_t areaW = w / 16 * 16, areaH = h;
        size_t bad = 0, touched = 0;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t *px = &out[(size_t(y) * w + x) * 2];
                if (x >= areaW || y >= areaH) {
                    touched += px[0] != 0xA5 || px[1] != 0xA5;
                    continue;
                }
                const Levels l = levelsOf(x / 16, y / 8);
                const uint8_t yv = (x % 16) < 8 ? l.yl : l.yr;
                const uint8_t cv = x % 2 == 0 ? l.cb : l.cr;
                bad += px[0] != yv || px[1] != cv;
            }
        }
        EXPECT_EQ(bad, 0u) << sz.w << "x" << sz.h;
        EXPECT_EQ(touched, 0u) << sz.w << "x" << sz.h;
    }
}

TEST_F(MjpgScan, Width650And486LinesWriteTheFullMcusOfEveryLine) {
    uint32_t w, h;
    const std::vector<uint8_t> out = decode(dcFrame(650, 486), &w, &h);
    EXPECT_EQ(d->mcusPerRow, 40);
    // The last 10 pixels of every line stay as they were.
    for (uint32_t y = 0; y < 486; ++y)
        for (uint32_t x = 640; x < 650; ++x) ASSERT_EQ(out[(y * 650 + x) * 2], 0xA5) << x << "," << y;
    // Line 479, pixel 639 belongs to MCU 39 of MCU row 59; lines 480 to 485
    // are the first six of MCU row 60.
    EXPECT_EQ(out[(479 * 650 + 639) * 2], levelsOf(39, 59).yr);
    EXPECT_EQ(out[(479 * 650 + 639) * 2 + 1], levelsOf(39, 59).cr);
    for (uint32_t y = 480; y < 486; ++y) {
        ASSERT_EQ(out[(y * 650 + 0) * 2], levelsOf(0, 60).yl) << y;
        ASSERT_EQ(out[(y * 650 + 639) * 2 + 1], levelsOf(39, 60).cr) << y;
    }
}

TEST_F(MjpgScan, FrameWithoutDqtDecodesWithEarlierTablesOrZeroTablesAtFirst) {
    // The very first frame without DQT: all tables zero, a flat grey image.
    std::vector<uint8_t> out = decode(dcFrame(64, 16, false));
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 128) << i;
    const std::vector<uint8_t> withTables = decode(dcFrame(64, 16, true));
    EXPECT_EQ(decode(dcFrame(64, 16, false)), withTables);
}

TEST_F(MjpgScan, OutputTooSmallForTheDecodedAreaIsRefusedUnwritten) {
    const std::vector<uint8_t> frame = dcFrame(64, 20);
    uint32_t w, h;
    ASSERT_EQ(IxMjpg_Reset(d, frame.data(), int32_t(frame.size()), &w, &h), 0);
    // Decoded area: 128 bytes per line, all 20 lines.
    std::vector<uint8_t> out(128 * 20, 0xA5);
    EXPECT_EQ(IxMjpg_Decode(d, out.data(), out.size() - 1), 1u);
    for (uint8_t b : out) ASSERT_EQ(b, 0xA5);
    EXPECT_EQ(IxMjpg_Decode(d, out.data(), out.size()), 0u);
    EXPECT_EQ(out.back(), levelsOf(3, 2).cr);
}

TEST_F(MjpgScan, HugeAndZeroSizes) {
    // 65535 x 8 with no scan data: 4095 MCUs of zero bits, 15 pixels untouched.
    FrameBuilder b;
    b.soi().dqtFlat(0, 8).dqtFlat(1, 8).sof0(65535, 8).sos();
    uint32_t w, h;
    ASSERT_EQ(IxMjpg_Reset(d, b.bytes.data(), int32_t(b.bytes.size()), &w, &h), 0);
    std::vector<uint8_t> out(size_t(w) * h * 2, 0xA5);
    EXPECT_EQ(IxMjpg_Decode(d, out.data(), out.size() - 1), 1u);
    ASSERT_EQ(IxMjpg_Decode(d, out.data(), out.size()), 0u);
    size_t written = 0;
    for (uint32_t x = 0; x < 65520; ++x) written += out[x * 2] != 0xA5;
    EXPECT_GT(written, 0u);
    for (uint32_t x = 65520; x < 65535; ++x) ASSERT_EQ(out[(7 * 65535 + x) * 2], 0xA5);
    EXPECT_LE(d->readPos, d->dataLength);

    // 65535 x 65535 cannot fit a small buffer.
    FrameBuilder big;
    big.soi().sof0(65535, 65535).sos();
    ASSERT_EQ(IxMjpg_Reset(d, big.bytes.data(), int32_t(big.bytes.size()), &w, &h), 0);
    EXPECT_EQ(IxMjpg_Decode(d, out.data(), out.size()), 1u);

    // A single partial MCU row needs its lines, and only them.
    FrameBuilder low;
    low.soi().sof0(640, 7).sos();
    ASSERT_EQ(IxMjpg_Reset(d, low.bytes.data(), int32_t(low.bytes.size()), &w, &h), 0);
    std::vector<uint8_t> seven(640 * 2 * 7 + 1, 0xA5);
    EXPECT_EQ(IxMjpg_Decode(d, seven.data(), seven.size() - 2), 1u);
    EXPECT_EQ(seven[0], 0xA5);
    EXPECT_EQ(IxMjpg_Decode(d, seven.data(), seven.size() - 1), 0u);
    EXPECT_NE(seven[seven.size() - 2], 0xA5);
    EXPECT_EQ(seven.back(), 0xA5);

    // Zero width or height: nothing decoded, nothing written.
    for (auto sz : {std::pair<uint16_t, uint16_t>{0, 480}, {640, 0}, {0, 0}, {0, 7}}) {
        FrameBuilder z;
        z.soi().sof0(sz.first, sz.second).sos();
        ASSERT_EQ(IxMjpg_Reset(d, z.bytes.data(), int32_t(z.bytes.size()), &w, &h), 0);
        uint8_t guard[4] = {0xA5, 0xA5, 0xA5, 0xA5};
        EXPECT_EQ(IxMjpg_Decode(d, guard, 0), 0u);
        EXPECT_EQ(guard[0], 0xA5);
    }
}

// A camera frame with its scan damaged near the end (cut after a byte,
// markers or fill bytes dropped in) decodes exactly as the same headers with
// the scan's plain meaning: its data bytes, then zero bits. Every MCU is
// written either way.
TEST_F(MjpgScan, DamagedScanDecodesAsItsPlainMeaning) {
    const uint32_t w = 96, h = 44;
    const std::vector<uint8_t> image = ixtest::mjpg::eyeImage(w, h, 3);
    const std::vector<uint16_t> quant = ixtest::mjpg::quantForQuality(90);
    std::vector<uint8_t> frame(image.size() * 2 + 4096);
    frame.resize(ixsim_encode_mjpeg(image.data(), w, h, quant.data(), frame.data(), frame.size()));
    size_t pos = 2;
    while (frame[pos + 1] != 0xDA) pos += 2 + (size_t(frame[pos + 2]) << 8 | frame[pos + 3]);
    const size_t scanStart = pos + 2 + (size_t(frame[pos + 2]) << 8 | frame[pos + 3]);
    const std::vector<uint8_t> headers(frame.begin(), frame.begin() + long(scanStart));
    const std::vector<uint8_t> scan(frame.begin() + long(scanStart), frame.end());
    ASSERT_GT(scan.size(), 400u);

    std::vector<std::vector<uint8_t>> damaged;
    for (size_t cut : {size_t(0), size_t(7), scan.size() / 2, scan.size() - 9, scan.size() - 3, scan.size() - 2})
        damaged.emplace_back(scan.begin(), scan.begin() + long(cut));
    for (size_t at = scan.size() - 40; at < scan.size(); at += 3) {
        if (scan[at - 1] == 0xFF) continue;
        std::vector<uint8_t> marked = scan;
        marked.insert(marked.begin() + long(at), {0xFF, uint8_t(at % 2 ? 0xD5 : 0xFF)});
        damaged.push_back(marked);
    }
    for (const std::vector<uint8_t> &d : damaged) {
        std::vector<uint8_t> bad = headers, plain = headers;
        bad.insert(bad.end(), d.begin(), d.end());
        const std::vector<uint8_t> meaning = ixtest::mjpg::plainScan(d, 16384);
        plain.insert(plain.end(), meaning.begin(), meaning.end());
        ASSERT_EQ(decode(bad), decode(plain)) << "scan of " << d.size() << " bytes";
    }
}

TEST_F(MjpgScan, StaleGeometryDecodesWithinTheImageItDescribes) {
    ASSERT_EQ(decode(dcFrame(64, 16)).size(), 64u * 16 * 2);
    // A grey frame header is ignored: the frame decodes as 64 x 16 again.
    FrameBuilder b;
    b.soi().raw({0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0}).sos().raw({0x12, 0x34});
    uint32_t w, h;
    ASSERT_EQ(IxMjpg_Reset(d, b.bytes.data(), int32_t(b.bytes.size()), &w, &h), 0);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 16u);
    std::vector<uint8_t> out(size_t(w) * h * 2);
    EXPECT_EQ(IxMjpg_Decode(d, out.data(), 100), 1u);
    EXPECT_EQ(IxMjpg_Decode(d, out.data(), out.size()), 0u);
    EXPECT_LE(d->readPos, d->dataLength);
}

}  // namespace
