// The header walk of IxMjpg_Reset: which frames it accepts, what the segment
// readers store, and that a refused or odd header changes nothing it should
// not. Frames are built by hand from segments.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <ixplatform/ixplatform.h>

#include "mjpg/decoder.h"
#include "mjpg_support.h"

namespace {

using ixtest::mjpg::FrameBuilder;

class MjpgHeaders : public testing::Test {
protected:
    IX_MJPG *d = nullptr;
    void SetUp() override { ASSERT_EQ(ixmjpg_Init(&d), 0u); }
    void TearDown() override {
        ixmjpg_Free(d);
        ixplat_reset();
    }

    int32_t reset(const std::vector<uint8_t> &f, uint32_t *w = nullptr, uint32_t *h = nullptr) {
        uint32_t ww = 0xDEAD, hh = 0xBEEF;
        // Exactly sized copy, so that a read past the end is a heap overflow.
        frame.assign(f.begin(), f.end());
        const int32_t rc = IxMjpg_Reset(d, frame.data(), int32_t(frame.size()), &ww, &hh);
        if (w) *w = ww;
        if (h) *h = hh;
        return rc;
    }
    // The camera's header: DQT 0 and 1, SOF0, SOS.
    static FrameBuilder camera(uint16_t w = 640, uint16_t h = 480) {
        FrameBuilder b;
        b.soi().segment(0xE0, std::vector<uint8_t>(70, 0)).dqtFlat(0, 3).dqtFlat(1, 5).sof0(w, h).sos();
        return b;
    }
    std::vector<uint8_t> frame;
};

// The fields a header can set, for "nothing changed" comparisons.
struct Fields {
    uint32_t precision, lines, samplesPerLine, width, height, rowStride;
    int32_t componentCount, mcusPerRow;
    IX_MJPG_COMPONENT component[3];
    uint16_t quant[4][64];
    uint32_t scanOffset;
    explicit Fields(const IX_MJPG *d)
        : precision(d->precision), lines(d->lines), samplesPerLine(d->samplesPerLine), width(d->width),
          height(d->height), rowStride(d->rowStride), componentCount(d->componentCount), mcusPerRow(d->mcusPerRow),
          scanOffset(d->scanOffset) {
        std::memcpy(component, d->component, sizeof component);
        std::memcpy(quant, d->quantTable, sizeof quant);
    }
    bool operator==(const Fields &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

TEST_F(MjpgHeaders, CameraFrameSetsGeometryAndWorkingBuffer) {
    uint32_t w, h;
    ASSERT_EQ(reset(camera().eoi().bytes, &w, &h), 0);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    EXPECT_EQ(d->mcusPerRow, 40);
    EXPECT_EQ(d->rowStride, 1280u);
    EXPECT_EQ(d->mcuRowBufferSize, 20480);
    EXPECT_NE(d->pMcuRow, nullptr);
    EXPECT_EQ(d->precision, 8u);
    EXPECT_EQ(d->componentCount, 3);
    const uint32_t sos = uint32_t(camera().bytes.size()) - 12;
    EXPECT_EQ(d->sosOffset, sos);
    EXPECT_EQ(d->scanOffset, sos + 12);
    EXPECT_EQ(d->component[0].dcTable, 0u);
    EXPECT_EQ(d->component[1].dcTable, 1u);
    EXPECT_EQ(d->component[2].acTable, 1u);
    EXPECT_EQ(d->component[1].tq, 1u);
    EXPECT_EQ(d->quantTable[0][9], 3);
    EXPECT_EQ(d->quantTable[1][63], 5);
}

TEST_F(MjpgHeaders, RefusedFramesLeaveTheOutValuesAlone) {
    const std::vector<uint8_t> good = camera().eoi().bytes;
    std::vector<uint8_t> cut = good;
    cut.resize(100);  // inside the first DQT (SOI and APP0 take 76 bytes)
    struct { const char *name; std::vector<uint8_t> bytes; } cases[] = {
        {"missing SOI", FrameBuilder().raw({0xFF, 0xD9}).dqtFlat(0, 1).sof0(16, 8).sos().bytes},
        {"DHT", FrameBuilder().soi().segment(0xC4, {0, 1, 2}).sof0(16, 8).sos().bytes},
        {"DRI", FrameBuilder().soi().segment(0xDD, {0, 4}).sof0(16, 8).sos().bytes},
        {"APP2", FrameBuilder().soi().segment(0xE2, {1, 2, 3}).sof0(16, 8).sos().bytes},
        {"EOI before SOS", FrameBuilder().soi().sof0(16, 8).eoi().sos().bytes},
        {"SOF2", FrameBuilder().soi().segment(0xC2, std::vector<uint8_t>(15, 1)).sos().bytes},
        {"marker below FFC0", FrameBuilder().soi().segment(0xBF, {1}).sof0(16, 8).sos().bytes},
        {"FFFF marker", FrameBuilder().soi().segment(0xFF, {1}).sof0(16, 8).sos().bytes},
        {"no marker after a segment", FrameBuilder().soi().sof0(16, 8).raw({0x12, 0x34, 0, 4, 0, 0}).sos().bytes},
        {"no SOS", FrameBuilder().soi().sof0(16, 8).dqtFlat(0, 1).bytes},
        {"cut inside DQT", cut},
        {"cut inside SOF0", FrameBuilder().soi().raw({0xFF, 0xC0, 0, 17, 8, 0, 8, 0, 16, 3}).bytes},
        {"cut inside SOS", FrameBuilder().soi().sof0(16, 8).raw({0xFF, 0xDA, 0, 12, 3, 1, 0}).bytes},
        {"cut in a length field", FrameBuilder().soi().sof0(16, 8).raw({0xFF, 0xDA, 0}).bytes},
        {"cut in a marker", FrameBuilder().soi().sof0(16, 8).raw({0xFF}).bytes},
        {"DQT table past the end", FrameBuilder().soi().sof0(16, 8).raw({0xFF, 0xDB, 0, 3, 0x00, 1, 2}).bytes},
        {"16-bit DQT past the end", FrameBuilder().soi().raw({0xFF, 0xDB, 0, 67, 0x10}).raw(std::vector<uint8_t>(64, 1)).bytes},
        {"all 0xFF", std::vector<uint8_t>(64, 0xFF)},
        {"SOI only", FrameBuilder().soi().bytes},
        {"empty", {}},
    };
    for (const auto &c : cases) {
        uint32_t w = 0, h = 0;
        EXPECT_EQ(reset(c.bytes, &w, &h), 1) << c.name;
        EXPECT_EQ(w, 0xDEADu) << c.name;
        EXPECT_EQ(h, 0xBEEFu) << c.name;
    }
    EXPECT_EQ(IxMjpg_Reset(d, nullptr, 100, nullptr, nullptr), 1);
    EXPECT_EQ(IxMjpg_Reset(d, good.data(), -5, nullptr, nullptr), 1);
    EXPECT_EQ(IxMjpg_Reset(nullptr, good.data(), int32_t(good.size()), nullptr, nullptr), 1);
}

TEST_F(MjpgHeaders, App0App1AndComAreSkippedInAnyOrder) {
    const std::vector<uint8_t> app0(14, 'a'), app1(20, 'b'), com(5, 'c');
    const std::vector<std::vector<uint8_t>> orders[] = {
        {{0xE0}, {0xE1}, {0xFE}}, {{0xFE}, {0xE1}, {0xE0}}, {{0xE1}, {0xE0}, {0xFE}, {0xE1}}, {{0xFE}}, {}};
    for (const auto &order : orders) {
        FrameBuilder b;
        b.soi();
        for (const auto &m : order) b.segment(m[0], m[0] == 0xE0 ? app0 : m[0] == 0xE1 ? app1 : com);
        b.dqtFlat(0, 1).segment(0xFE, com).sof0(32, 16).segment(0xE1, app1).sos();
        uint32_t w, h;
        EXPECT_EQ(reset(b.bytes, &w, &h), 0);
        EXPECT_EQ(w, 32u);
        EXPECT_EQ(h, 16u);
    }
}

TEST_F(MjpgHeaders, UnacceptedFrameHeaderChangesNothing) {
    ASSERT_EQ(reset(camera(640, 480).bytes), 0);
    const Fields before(d);
    // Not a 17-byte, 8-bit, three-component header: ignored, and the scan
    // decodes with what earlier frames left. The right shape with other
    // sampling or tables: the frame is refused.
    struct { const char *name; std::vector<uint8_t> sof; int32_t rc; } cases[] = {
        {"grey, length 11", {0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 32, 1, 1, 0x11, 0}, 0},
        {"precision 12", {0xFF, 0xC0, 0, 17, 12, 0, 16, 0, 32, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1}, 0},
        {"four components", {0xFF, 0xC0, 0, 17, 8, 0, 16, 0, 32, 4, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1}, 0},
        {"precision 12, sampling 4:4:4", {0xFF, 0xC0, 0, 17, 12, 0, 16, 0, 32, 3, 1, 0x11, 9, 2, 0x11, 1, 3, 0x11, 1}, 0},
        {"sampling 4:2:0", FrameBuilder().sof0(32, 16, 0x22).bytes, 1},
        {"sampling 4:4:4", FrameBuilder().sof0(32, 16, 0x11).bytes, 1},
        {"chroma sampling 2x1", FrameBuilder().sof0(32, 16, 0x21, 0x21, 0x11).bytes, 1},
        {"vertical factor 0", FrameBuilder().sof0(32, 16, 0x21, 0x11, 0x10).bytes, 1},
        {"horizontal factors 0", FrameBuilder().sof0(32, 16, 0x01, 0x01, 0x01).bytes, 1},
        {"tq 4", FrameBuilder().sof0(32, 16, 0x21, 0x11, 0x11, 0, 4, 1).bytes, 1},
        {"tq 255", FrameBuilder().sof0(32, 16, 0x21, 0x11, 0x11, 255, 1, 1).bytes, 1},
    };
    for (const auto &c : cases) {
        // A DQT after the frame header shows whether the walk went on.
        FrameBuilder b;
        b.soi().raw(c.sof).dqtFlat(3, 77).sos();
        uint32_t w, h;
        EXPECT_EQ(reset(b.bytes, &w, &h), c.rc) << c.name;
        EXPECT_EQ(w, c.rc == 0 ? 640u : 0xDEADu) << c.name;
        EXPECT_EQ(h, c.rc == 0 ? 480u : 0xBEEFu) << c.name;
        EXPECT_EQ(d->quantTable[3][0], c.rc == 0 ? 77 : 0) << c.name;
        std::memset(d->quantTable[3], 0, sizeof d->quantTable[3]);
        Fields after(d);
        after.scanOffset = before.scanOffset;  // a new SOS moves the scan start, as it should
        EXPECT_TRUE(after == before) << c.name;
    }
}

TEST_F(MjpgHeaders, OddScanHeaderKeepsTheSelectorsItDoesNotMatch) {
    ASSERT_EQ(reset(camera().bytes), 0);
    const uint32_t scan = d->scanOffset;
    // Length 10: the walk ends at SOS, scan start and selectors stay.
    FrameBuilder b;
    b.soi().segment(0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0});
    EXPECT_EQ(reset(b.bytes), 0);
    EXPECT_EQ(d->scanOffset, scan);
    EXPECT_EQ(d->component[1].dcTable, 1u);
    // Right length, second component on table 0: only the first selector is set.
    d->component[0].dcTable = 1;
    FrameBuilder c;
    c.soi().segment(0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x11, 0, 63, 0});
    EXPECT_EQ(reset(c.bytes), 0);
    EXPECT_EQ(d->scanOffset, uint32_t(c.bytes.size()));
    EXPECT_EQ(d->component[0].dcTable, 0u);
    EXPECT_EQ(d->component[1].dcTable, 1u);
    EXPECT_EQ(d->component[2].dcTable, 1u);
}

TEST_F(MjpgHeaders, QuantisationTables) {
    // Two tables in one segment, 8-bit then 16-bit; table 5 folds onto 1.
    std::vector<uint8_t> p{0x00};
    for (int k = 0; k < 64; ++k) p.push_back(uint8_t(k + 1));
    p.push_back(0x15);
    for (int k = 0; k < 64; ++k) {
        p.push_back(uint8_t((1000 + k) >> 8));
        p.push_back(uint8_t(1000 + k));
    }
    FrameBuilder b;
    b.soi().segment(0xDB, p).sof0(16, 8).sos();
    ASSERT_EQ(reset(b.bytes), 0);
    for (int k = 0; k < 64; ++k) {
        const int natural = ixtest::mjpg::kZigzag[k];
        ASSERT_EQ(d->quantTable[0][natural], k + 1) << k;
        ASSERT_EQ(d->quantTable[1][natural], 1000 + k) << k;
    }
    // A frame without DQT keeps them.
    FrameBuilder again;
    again.soi().sof0(16, 8).sos();
    ASSERT_EQ(reset(again.bytes), 0);
    EXPECT_EQ(d->quantTable[1][63], 1063);
    // A table cut short by its segment still takes its 64 entries from what
    // follows, as long as the frame holds them.
    FrameBuilder shortSeg;
    shortSeg.soi().raw({0xFF, 0xDB, 0, 3, 0x02}).raw(std::vector<uint8_t>(64, 9)).sof0(16, 8).sos();
    EXPECT_EQ(reset(shortSeg.bytes), 1);  // the walk then lands on a table byte, not a marker
    EXPECT_EQ(d->quantTable[2][0], 9);
}

TEST_F(MjpgHeaders, WorkingBufferOnlyGrows) {
    ASSERT_EQ(reset(camera(640, 480).bytes), 0);
    const int16_t *first = d->pMcuRow;
    ASSERT_EQ(reset(camera(320, 240).bytes), 0);
    EXPECT_EQ(d->pMcuRow, first);
    EXPECT_EQ(d->mcuRowBufferSize, 20480);
    ASSERT_EQ(reset(camera(1280, 960).bytes), 0);
    EXPECT_EQ(d->mcuRowBufferSize, 40960);
    // A partial MCU at the right edge is decoded too, so it needs room.
    ASSERT_EQ(reset(camera(1290, 8).bytes), 0);
    EXPECT_EQ(d->mcuRowBufferSize, 81 * 512);
    EXPECT_EQ(d->mcusPerRow, 80);
}

TEST_F(MjpgHeaders, HugeAndZeroSizesAreAccepted) {
    uint32_t w, h;
    ASSERT_EQ(reset(camera(65535, 65535).bytes, &w, &h), 0);
    EXPECT_EQ(w, 65535u);
    EXPECT_EQ(h, 65535u);
    EXPECT_EQ(d->rowStride, 131070u);
    EXPECT_EQ(d->mcusPerRow, 4095);
    EXPECT_EQ(d->mcuRowBufferSize, 4096 * 512);
    ASSERT_EQ(reset(camera(0, 0).bytes, &w, &h), 0);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(d->rowStride, 0u);
}

TEST_F(MjpgHeaders, WorkingBufferAllocationFailureRefuses) {
    ixplat_fail_allocations(0, 1);
    uint32_t w = 7;
    EXPECT_EQ(reset(camera().bytes, &w), 1);
    ixplat_fail_allocations(0, 0);
    EXPECT_EQ(w, 0xDEADu);
    EXPECT_EQ(d->pMcuRow, nullptr);
    EXPECT_EQ(reset(camera().bytes, &w), 0);
    EXPECT_NE(d->pMcuRow, nullptr);
}

}  // namespace
