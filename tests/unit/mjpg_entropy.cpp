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

// Blocks whose coded bits are mostly ones, so that the scan holds many
// stuffed 0xFF bytes: values 2^s - 1 (all one-bits) after runs of any length.
std::vector<Block> onesHeavyBlocks(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::vector<Block> blocks(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) {
        Block &b = blocks[size_t(n)];
        b.component = n % 4 == 0 || n % 4 == 1 ? 0 : n % 4 - 1;
        std::memset(b.natural, 0, sizeof b.natural);
        b.natural[0] = int16_t((1 << (1 + rng() % 10)) - 1);
        for (int k = 1 + int(rng() % 16); k < 64; k += 1 + int(rng() % 20))
            b.natural[kZigzag[k]] = int16_t((1 << (1 + rng() % 10)) - 1);
    }
    return blocks;
}

std::vector<uint8_t> codeBlocks(const std::vector<Block> &blocks, Coder c = Coder()) {
    for (const Block &b : blocks) c.block(b.component, b.natural);
    return c.finish();
}

size_t stuffedBytes(const std::vector<uint8_t> &scan) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < scan.size(); ++i) n += scan[i] == 0xFF && scan[i + 1] == 0x00;
    return n;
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
    // The first n blocks of a scan, component Y Y Cb Cr in turn, with the
    // predictors after them.
    std::vector<std::vector<int16_t>> decodeBlocks(const std::vector<uint8_t> &scan, size_t n) {
        start(scan);
        std::vector<std::vector<int16_t>> out;
        for (size_t i = 0; i < n; ++i) {
            int16_t coef[64];
            const int component = i % 4 < 2 ? 0 : int(i % 4) - 1;
            decode(component, coef);
            out.emplace_back(coef, coef + 64);
            EXPECT_LE(d->readPos, d->dataLength);
        }
        out.push_back({int16_t(d->dcPred[0]), int16_t(d->dcPred[1]), int16_t(d->dcPred[2])});
        return out;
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

// The reader takes eight bytes at a time where none is 0xFF and goes byte by
// byte otherwise; a leading block of every length shifts the stuffed bytes
// across every position of those loads and of the refill points.
TEST_F(MjpgEntropy, StuffedBytesAtEveryPositionOfTheRefills) {
    const std::vector<Block> tail = onesHeavyBlocks(11, 120);
    for (int lead = 0; lead < 24; ++lead) {
        std::vector<Block> blocks;
        for (int n = 0; n < 1 + lead / 12; ++n) {
            Block b{blocks.size() % 4 < 2 ? 0 : int(blocks.size() % 4) - 1, {}};
            b.natural[0] = int16_t((1 << (lead % 12)) - 1);  // DC of category lead % 12
            blocks.push_back(b);
        }
        while (blocks.size() % 4 != 0) blocks.push_back(Block{blocks.size() % 4 < 2 ? 0 : int(blocks.size() % 4) - 1, {}});
        blocks.insert(blocks.end(), tail.begin(), tail.end());
        const std::vector<uint8_t> scan = codeBlocks(blocks);
        ASSERT_GT(stuffedBytes(scan), 60u);
        start(scan);
        expectBlocks(blocks);
        EXPECT_EQ(d->readPos, d->dataLength) << "lead " << lead;
    }
}

// A marker (a restart marker, EOI, or a fill byte pair) dropped at each byte
// position near the end of the scan, where the reader leaves its eight-byte
// loads, changes no block, not even the zero-bit blocks after the end.
TEST_F(MjpgEntropy, MarkerAtEachBytePositionNearTheEndIsDropped) {
    const std::vector<Block> blocks = onesHeavyBlocks(12, 24);
    const std::vector<uint8_t> scan = codeBlocks(blocks);
    const std::vector<std::vector<int16_t>> expected = decodeBlocks(scan, blocks.size() + 2);
    const uint8_t markers[][2] = {{0xFF, 0xD3}, {0xFF, 0xD9}, {0xFF, 0xFF}};
    size_t tried = 0;
    for (size_t at = scan.size() - 20; at <= scan.size(); ++at) {
        if (at > 0 && scan[at - 1] == 0xFF) continue;  // inside a stuffed pair
        for (const auto &m : markers) {
            std::vector<uint8_t> marked = scan;
            marked.insert(marked.begin() + long(at), {m[0], m[1]});
            ASSERT_EQ(decodeBlocks(marked, blocks.size() + 2), expected) << "marker at " << at;
            ++tried;
        }
    }
    EXPECT_GT(tried, 40u);
}

// A scan cut after any byte decodes as its data bytes followed by zero bits:
// the same blocks as the plain equivalent, read without going past the cut.
TEST_F(MjpgEntropy, ScanCutAfterAnyByteReadsZeroBitsFromTheCut) {
    const std::vector<Block> blocks = onesHeavyBlocks(13, 16);
    const std::vector<uint8_t> scan = codeBlocks(blocks);
    ASSERT_GT(stuffedBytes(scan), 8u);
    for (size_t cut = 0; cut <= scan.size(); ++cut) {
        const std::vector<uint8_t> truncated(scan.begin(), scan.begin() + long(cut));
        ASSERT_EQ(decodeBlocks(truncated, blocks.size() + 2), decodeBlocks(ixtest::mjpg::plainScan(truncated), blocks.size() + 2))
            << "cut after " << cut << " of " << scan.size();
    }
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
    EXPECT_EQ(d->bitBuffer, 0u);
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
    // 40 one-bits read, 9 + 11 consumed: 20 left, then the zeros past the end.
    EXPECT_EQ(d->bitBuffer, 0xFFFFF00000000000u);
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

// The lookahead tables against the trees on every 16-bit pattern: an entry
// that answers gives the tree's leaf (with the AC value it folds in), and the
// short codes are all answered, so the trees are left the long ones.
TEST(MjpgTrees, LookaheadEntriesAgreeWithTheTrees) {
    auto walk = [](const IX_MJPG_HUFF_ENTRY *tree, uint32_t p, int levels) {
        const IX_MJPG_HUFF_ENTRY *e = &tree[p >> 12];
        for (int level = 1; e->link != 0 && level < levels; ++level) e = &tree[e->link + ((p >> (12 - 4 * level)) & 15)];
        return *e;
    };
    struct { const uint16_t *look; const IX_MJPG_HUFF_ENTRY *tree; int levels; } dc[] = {
        {ixmjpg_DcLumaLook.data(), ixmjpg_DcLumaTree.data(), 2}, {ixmjpg_DcChromaLook.data(), ixmjpg_DcChromaTree.data(), 3}};
    struct { const uint32_t *look; const IX_MJPG_HUFF_ENTRY *tree; } ac[] = {
        {ixmjpg_AcLumaLook.data(), ixmjpg_AcLumaTree.data()}, {ixmjpg_AcChromaLook.data(), ixmjpg_AcChromaTree.data()}};
    for (uint32_t p = 0; p < 65536; ++p) {
        for (const auto &t : dc) {
            const IX_MJPG_HUFF_ENTRY leaf = walk(t.tree, p, t.levels);
            const uint32_t e = t.look[p >> (16 - IXMJPG_DC_LOOK_BITS)];
            if (leaf.length <= IXMJPG_DC_LOOK_BITS) {
                ASSERT_NE(e, 0u) << p;
            }
            if (e != 0) {
                ASSERT_EQ(e, uint32_t((leaf.length + leaf.value1) | leaf.value1 << 8)) << p;
            }
        }
        for (const auto &t : ac) {
            const IX_MJPG_HUFF_ENTRY leaf = walk(t.tree, p, 4);
            const uint32_t e = t.look[p >> (16 - IXMJPG_AC_LOOK_BITS)];
            if (leaf.length != 0 && leaf.length <= IXMJPG_AC_LOOK_BITS) {
                ASSERT_NE(e, 0u) << p;
            }
            if (e == 0) continue;
            ASSERT_EQ((e >> 8) & 15, leaf.value1) << p;
            if (!(e & IXMJPG_AC_VALUE)) {
                ASSERT_EQ(e & 0xFFFF, uint32_t((leaf.length + leaf.value2) | leaf.value1 << 8 | leaf.value2 << 12 |
                                               (leaf.value2 == 0 ? IXMJPG_AC_NONE : 0))) << p;
                ASSERT_EQ(e >> 16, 0u) << p;
                continue;
            }
            const uint32_t size = leaf.value2, bits = (p >> (16 - leaf.length - size)) & ((1u << size) - 1);
            const int32_t value = bits >> (size - 1) ? int32_t(bits) : int32_t(bits) - int32_t((1u << size) - 1);
            ASSERT_GT(size, 0u) << p;
            ASSERT_EQ(e & 31, leaf.length + size) << p;
            ASSERT_EQ(int32_t(e) >> 16, value) << p;
        }
    }
}

TEST_F(MjpgEntropy, ChromaAcAllOnesEndsTheBlockWithoutConsuming) {
    // Chrominance DC code 00 (difference 0), then sixteen and more one-bits.
    start({0x3F, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
    int16_t coef[64];
    decode(2, coef);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(coef[i], 0) << i;
    // All four data bytes (seven with stuffing) read; two bits consumed.
    EXPECT_EQ(d->readPos, 7);
    EXPECT_EQ(d->bitBuffer, 0xFFFFFFFC00000000u);
}

}  // namespace
