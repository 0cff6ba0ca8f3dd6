// Huffman decoding of blocks: random blocks coded with the Annex K tables by
// the test's own coder come back coefficient for coefficient, and the reader
// treats stuffing, markers inside the scan, long runs and the end of the data
// as the decoder should.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "mjpg/decoder.h"
#include "mjpg_support.h"

namespace {

using ixtest::mjpg::Coder;
using ixtest::mjpg::kZigzag;

struct Block {
    int component;
    int16_t natural[64];
};

std::vector<Block> randomBlocks(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::vector<Block> blocks(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) {
        Block &b = blocks[size_t(n)];
        b.component = n % 4 == 0 || n % 4 == 1 ? 0 : n % 4 - 1;  // Y Y Cb Cr
        std::memset(b.natural, 0, sizeof b.natural);
        b.natural[0] = int16_t(int(rng() % 2047) - 1023);  // differences stay within category 11
        const int terms = int(rng() % 64);
        for (int t = 0; t < terms; ++t) {
            const int bits = 1 + int(rng() % 10);
            int v = int(rng() % (1u << bits));
            if (v == 0) v = 1;
            b.natural[kZigzag[1 + rng() % 63]] = int16_t(rng() % 2 ? v : -v);
        }
    }
    return blocks;
}

class MjpgEntropy : public testing::Test {
protected:
    IX_MJPG *d = nullptr;
    std::vector<uint8_t> data;
    void SetUp() override {
        ASSERT_EQ(ixmjpg_Init(&d), 0u);
        d->component[1].dcTable = d->component[2].dcTable = 1;
    }
    void TearDown() override { ixmjpg_Free(d); }
    void start(const std::vector<uint8_t> &bytes) {
        data = bytes;  // exactly sized: reading past it is a heap overflow
        d->pData = data.data();
        d->dataLength = int32_t(data.size());
        d->readPos = 0;
        d->bitBuffer = 0;
        d->bitCount = 0;
        std::memset(d->dcPred, 0, sizeof d->dcPred);
    }
    void decode(int component, int16_t *coef) {
        std::memset(coef, 0, 128);
        ixmjpg_DecodeBlock(d, coef, component);
    }
    void expectBlocks(const std::vector<Block> &blocks) {
        for (size_t n = 0; n < blocks.size(); ++n) {
            int16_t coef[64];
            decode(blocks[n].component, coef);
            ASSERT_EQ(std::memcmp(coef, blocks[n].natural, sizeof coef), 0) << "block " << n;
        }
    }
};

TEST_F(MjpgEntropy, RandomBlocksDecodeExactlyWithStuffing) {
    const std::vector<Block> blocks = randomBlocks(5, 400);
    Coder coder;
    for (const Block &b : blocks) coder.block(b.component, b.natural);
    const std::vector<uint8_t> bytes = coder.finish();
    size_t stuffed = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) stuffed += bytes[i] == 0xFF && bytes[i + 1] == 0x00;
    ASSERT_GT(stuffed, 10u);
    start(bytes);
    expectBlocks(blocks);
    EXPECT_LE(d->readPos, d->dataLength);
}

TEST_F(MjpgEntropy, RestartMarkersInsideTheScanAreDroppedWithoutResettingPredictors) {
    const std::vector<Block> blocks = randomBlocks(6, 80);
    Coder coder;
    for (const Block &b : blocks) coder.block(b.component, b.natural);
    std::vector<uint8_t> bytes = coder.finish();
    // FF D0..D7 and EOI at arbitrary byte positions, mid-code as well.
    size_t inserted = 0;
    for (size_t at = 37; at < bytes.size() && inserted < 9; at += 97) {
        if (bytes[at - 1] == 0xFF) continue;
        bytes.insert(bytes.begin() + long(at), {0xFF, uint8_t(inserted == 8 ? 0xD9 : 0xD0 + inserted)});
        ++inserted;
    }
    ASSERT_GE(inserted, 5u);
    start(bytes);
    expectBlocks(blocks);
}

TEST_F(MjpgEntropy, RunPastCoefficient63LandsOn63AndEndsTheBlock) {
    Coder c;
    c.w.symbol(c.dc[0], 0);           // DC diff 0
    c.w.symbol(c.ac[0], 0x01);        // k = 1: value 1
    c.w.value(1, 1);
    c.w.symbol(c.ac[0], 0xF0);        // ZRL: k 2 to 17
    c.w.symbol(c.ac[0], 0xF0);        // k 18 to 33
    c.w.symbol(c.ac[0], 0xF0);        // k 34 to 49
    c.w.symbol(c.ac[0], 0xB2);        // run 11: k = 61, value -3
    c.w.value(-3, 2);
    c.w.symbol(c.ac[0], 0xF2);        // run 15 from 62: k = 77 -> coefficient 63
    c.w.value(2, 2);
    c.dcBlock(0, 5);                  // the next block, no end-of-block before it
    start(c.finish());
    int16_t coef[64];
    decode(0, coef);
    int16_t expected[64] = {};
    expected[kZigzag[1]] = 1;
    expected[kZigzag[61]] = -3;
    expected[63] = 2;
    EXPECT_EQ(std::memcmp(coef, expected, sizeof coef), 0);
    decode(0, coef);
    EXPECT_EQ(coef[0], 5);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(coef[i], 0);
}

TEST_F(MjpgEntropy, ExhaustedDataReadsAsZeroBitsWithoutReadingPastTheEnd) {
    // One block that ends on a byte boundary, then nothing.
    int16_t dc = 1;
    Coder c;
    for (;; ++dc) {
        c = Coder();
        c.dcBlock(0, dc);
        if (c.w.count == 0) break;
    }
    start(c.finish());
    int16_t coef[64];
    decode(0, coef);
    EXPECT_EQ(coef[0], dc);
    // From here on only zero bits: DC code 00 (difference 0), AC code 00
    // (run 0, size 1) with value bit 0, i.e. -1, up to coefficient 63.
    for (int n = 0; n < 3; ++n) {
        decode(0, coef);
        EXPECT_EQ(coef[0], dc);
        for (int i = 1; i < 64; ++i) ASSERT_EQ(coef[i], -1) << i;
    }
    EXPECT_EQ(d->readPos, d->dataLength);
    EXPECT_LT(d->bitCount, 0);
}

TEST_F(MjpgEntropy, FinalLoneFfAndAllOnesCodes) {
    // A frame ending in 0xFF: the byte is a cut marker, not data.
    start({0xFF});
    int16_t coef[64];
    decode(0, coef);
    EXPECT_EQ(d->readPos, 1);
    EXPECT_EQ(coef[0], 0);
    // 0xFF 0x00 pairs: all one-bits. Luminance DC: nine ones are category 11
    // with length 9; the AC all-ones pattern ends the block without consuming.
    start({0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
    decode(0, coef);
    EXPECT_EQ(coef[0], 2047);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(coef[i], 0);
    EXPECT_EQ(d->readPos, 10);
    EXPECT_EQ(d->bitCount, 40 - 9 - 11);
    // Chrominance DC: eleven ones are category 11 with length 11.
    start({0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
    decode(1, coef);
    EXPECT_EQ(coef[0], 2047);
}

// Every 16-bit pattern through each tree, looked up four bits at a time with
// the level limits of the decoder (three for DC, four for AC), against a
// canonical decoder of the Annex K table: each code gives its symbol and
// length, and patterns that are no code give their fixed leaves.
TEST(MjpgTrees, EveryBitPatternDecodesAsItsAnnexKCode) {
    using namespace ixtest::mjpg;
    struct TreeCase {
        const char *name;
        const IX_MJPG_HUFF_ENTRY *tree;
        size_t entries;
        const HuffTableDef &table;
        bool ac;
        int levels;
        uint8_t badLength, badValue1;  // what a pattern that is no code gives
    } trees[] = {
        {"K.3", ixmjpg_DcLumaTree.data(), ixmjpg_DcLumaTree.size(), dcLumaTable(), false, 3, 9, 11},
        {"K.4", ixmjpg_DcChromaTree.data(), ixmjpg_DcChromaTree.size(), dcChromaTable(), false, 3, 11, 11},
        {"K.5", ixmjpg_AcLumaTree.data(), ixmjpg_AcLumaTree.size(), acLumaTable(), true, 4, 0, 0},
        {"K.6", ixmjpg_AcChromaTree.data(), ixmjpg_AcChromaTree.size(), acChromaTable(), true, 4, 0, 0},
    };
    for (const auto &t : trees) {
        const HuffCodes codes(t.table);
        for (uint32_t p = 0; p < 65536; ++p) {
            const IX_MJPG_HUFF_ENTRY *e = &t.tree[p >> 12];
            for (int level = 1; e->link != 0 && level < t.levels; ++level) {
                ASSERT_LT(e->link + 15, t.entries) << t.name;
                e = &t.tree[e->link + ((p >> (12 - 4 * level)) & 15)];
            }
            ASSERT_EQ(e->link, 0u) << t.name << " pattern " << p;
            int length = 0, symbol = -1;
            for (int s = 0; s < 256 && symbol < 0; ++s)
                if (codes.length[s] != 0 && (p >> (16 - codes.length[s])) == codes.code[s]) {
                    symbol = s;
                    length = codes.length[s];
                }
            const uint8_t v1 = symbol < 0 ? t.badValue1 : uint8_t(t.ac ? symbol >> 4 : symbol);
            const uint8_t v2 = symbol < 0 ? 0 : uint8_t(t.ac ? symbol & 15 : 0);
            if (symbol < 0) length = t.badLength;
            ASSERT_EQ(e->length, length) << t.name << " pattern " << p;
            ASSERT_EQ(e->value1, v1) << t.name << " pattern " << p;
            ASSERT_EQ(e->value2, v2) << t.name << " pattern " << p;
            ASSERT_EQ(e->spare, 0) << t.name;
        }
    }
}

TEST_F(MjpgEntropy, ChromaAcAllOnesEndsTheBlockWithoutConsuming) {
    // Chrominance DC code 00 (difference 0), then sixteen and more one-bits.
    start({0x3F, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
    int16_t coef[64];
    decode(2, coef);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(coef[i], 0) << i;
    // Three data bytes (five with stuffing) read: 12 bits before DC, then 16
    // before AC; two bits consumed.
    EXPECT_EQ(d->readPos, 5);
    EXPECT_EQ(d->bitCount, 24 - 2);
    EXPECT_EQ(d->bitBuffer, 0xFFFFFC00u);
}

}  // namespace
