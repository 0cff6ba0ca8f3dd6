// The block transform: known outputs (flat blocks, DC-only blocks), and the
// SSE2 transform against the one-lane-at-a-time one on realistic and on
// hostile blocks, where both must wrap identically.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "mjpg/decoder.h"

namespace {

class MjpgIdct : public testing::Test {
protected:
    IX_MJPG *decoder = nullptr;
    void SetUp() override { ASSERT_EQ(ixmjpg_Init(&decoder), 0u); }  // builds the range limit
    void TearDown() override { ixmjpg_Free(decoder); }
};

TEST_F(MjpgIdct, AllZeroBlockGives128WithAnyTable) {
    std::mt19937 rng(1);
    for (int t = 0; t < 4; ++t) {
        uint16_t quant[64];
        for (auto &q : quant) q = uint16_t(rng());
        int16_t coef[64] = {};
        uint8_t out[64];
        ixmjpg_IdctBlock(coef, out, quant);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], 128) << "table " << t << " sample " << i;
        ixmjpg_IdctBlockScalar(coef, out, quant);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], 128);
    }
}

TEST_F(MjpgIdct, DcOnlyBlockIs128PlusDqOver8RoundedHalfUp) {
    struct { int16_t d; uint16_t q; uint8_t expected; } cases[] = {
        {0, 99, 128}, {1, 4, 128 + 1},  {1, 3, 128 + 0}, {3, 1, 128 + 0},  {4, 1, 128 + 1}, {-4, 1, 128 - 0},
        {-5, 1, 127}, {-60, 16, 8},     {-64, 16, 0},    {-200, 16, 0},    {63, 16, 254},   {64, 16, 255},
        {100, 16, 255}, {8, 1, 129},    {-1, 8, 127},
    };
    for (const auto &c : cases) {
        int16_t coef[64] = {};
        coef[0] = c.d;
        uint16_t quant[64];
        for (auto &q : quant) q = 77;
        quant[0] = c.q;
        const int v = ((c.d * c.q * 4 + 16) >> 5) + 128;
        ASSERT_EQ(c.expected, uint8_t(v < 0 ? 0 : v > 255 ? 255 : v)) << c.d << " " << c.q;
        uint8_t out[64];
        ixmjpg_IdctBlock(coef, out, quant);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], c.expected) << "d " << c.d << " q " << c.q;
    }
}

// Fills a block the way a camera frame does: few, mostly low-frequency terms.
void realisticBlock(std::mt19937 &rng, int16_t *coef, uint16_t *quant) {
    std::memset(coef, 0, 128);
    const int terms = int(rng() % 20);
    coef[0] = int16_t(int(rng() % 256) - 128);
    for (int i = 0; i < terms; ++i) {
        const int row = int(rng() % 8), col = int(rng() % 8);
        if (row + col > 2 + int(rng() % 10)) continue;
        coef[row * 8 + col] = int16_t(int(rng() % 81) - 40);
    }
    for (int i = 0; i < 64; ++i) quant[i] = uint16_t(1 + rng() % 40);
}

void hostileBlock(std::mt19937 &rng, int16_t *coef, uint16_t *quant) {
    const int kind = int(rng() % 4);
    for (int i = 0; i < 64; ++i) {
        coef[i] = int16_t(rng());
        quant[i] = uint16_t(rng());
    }
    // Some columns, rows or all AC terms zero, to reach every shortcut.
    if (kind == 1)
        for (int i = 8; i < 64; ++i) coef[i] = (i % 8 == 3 || i % 8 == 6) ? coef[i] : 0;
    if (kind == 2)
        for (int i = 8; i < 64; ++i) coef[i] = 0;
    if (kind == 3)
        for (int i = 0; i < 64; ++i) if (i % 8 != 0) coef[i] = 0;
}

TEST_F(MjpgIdct, VectorTransformEqualsScalarOnEveryKindOfBlock) {
    std::mt19937 rng(42);
    for (int n = 0; n < 200000; ++n) {
        int16_t coef[64], inPlace[64];
        uint16_t quant[64];
        if (n % 2) realisticBlock(rng, coef, quant);
        else hostileBlock(rng, coef, quant);
        uint8_t expected[64], actual[64];
        ixmjpg_IdctBlockScalar(coef, expected, quant);
        ixmjpg_IdctBlock(coef, actual, quant);
        ASSERT_EQ(std::memcmp(expected, actual, 64), 0) << "block " << n;
        std::memcpy(inPlace, coef, sizeof inPlace);
        ixmjpg_IdctBlock(inPlace, reinterpret_cast<uint8_t *>(inPlace), quant);
        ASSERT_EQ(std::memcmp(expected, inPlace, 64), 0) << "in place, block " << n;
    }
}

TEST_F(MjpgIdct, RangeLimitClampsALevelShiftedSampleWithTenBitWrap) {
    for (int i = 0; i < 1024; ++i) {
        const int s = i < 512 ? i : i - 1024;
        const int expected = s + 128 < 0 ? 0 : s + 128 > 255 ? 255 : s + 128;
        ASSERT_EQ(ixmjpg_RangeLimit[384 + i], expected) << i;
    }
    for (int i = 0; i < 256; ++i) ASSERT_EQ(ixmjpg_RangeLimit[i], 0);
}

}  // namespace
