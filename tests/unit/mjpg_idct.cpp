// The block transform: known outputs (flat blocks, DC-only blocks), and each
// vector implementation this machine runs (SSE2, AVX2) against the
// one-lane-at-a-time one on realistic and on hostile blocks, where all must
// wrap identically.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "mjpg/decoder.h"

namespace {

// The vector implementations this build and processor run, each by name.
std::vector<IX_MJPG_IDCT_VARIANT> vectorVariants() {
    IX_MJPG_IDCT_VARIANT v[8];
    const uint32_t n = ixmjpg_IdctVariants(v, 8);
    EXPECT_GE(n, 1u);
    EXPECT_EQ(v[0].idct, &ixmjpg_IdctBlockScalar);
    std::vector<IX_MJPG_IDCT_VARIANT> out(v + 1, v + n);
    // ixmjpg_IdctBlock, which dispatches, is checked as one of them too.
    out.push_back(IX_MJPG_IDCT_VARIANT{"dispatched", ixmjpg_IdctBlock});
    return out;
}

// A list shorter than the variants gets the first ones and nothing past its end.
TEST(MjpgIdctVariants, AShortListTakesTheFirstAndStaysInside) {
    IX_MJPG_IDCT_VARIANT all[8];
    const uint32_t n = ixmjpg_IdctVariants(all, 8);
    for (uint32_t max = 0; max < n; ++max) {
        IX_MJPG_IDCT_VARIANT v[9];
        for (auto &e : v) e = IX_MJPG_IDCT_VARIANT{"guard", nullptr};
        EXPECT_EQ(ixmjpg_IdctVariants(v, max), max);
        for (uint32_t i = 0; i < max; ++i) EXPECT_EQ(v[i].idct, all[i].idct) << i;
        EXPECT_EQ(v[max].idct, nullptr) << "written past a list of " << max;
    }
}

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
    const std::vector<IX_MJPG_IDCT_VARIANT> variants = vectorVariants();
    std::mt19937 rng(42);
    for (int n = 0; n < 200000; ++n) {
        int16_t coef[64], inPlace[64];
        uint16_t quant[64];
        if (n % 2) realisticBlock(rng, coef, quant);
        else hostileBlock(rng, coef, quant);
        uint8_t expected[64], actual[64];
        ixmjpg_IdctBlockScalar(coef, expected, quant);
        for (const IX_MJPG_IDCT_VARIANT &v : variants) {
            v.idct(coef, actual, quant);
            ASSERT_EQ(std::memcmp(expected, actual, 64), 0) << v.name << " block " << n;
            std::memcpy(inPlace, coef, sizeof inPlace);
            v.idct(inPlace, reinterpret_cast<uint8_t *>(inPlace), quant);
            ASSERT_EQ(std::memcmp(expected, inPlace, 64), 0) << v.name << " in place, block " << n;
        }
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


// ------------------------------------------------------------------------
// A reference written one column and one row at a time, as plainly as the
// transform is defined: 32-bit two's-complement sums, every constant multiply
// on its operand cut to signed 16 bits, the column shortcut tested on the
// coefficients and the row shortcut on the full 32-bit workspace values, and
// its own range-limit table. Both library transforms must match it bit for
// bit on any input, hostile ones included.
namespace reference {

int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
int32_t add(int32_t a, int32_t b) { return wrap(int64_t(a) + b); }
int32_t sub(int32_t a, int32_t b) { return wrap(int64_t(a) - b); }
int32_t mulc(int32_t v, int32_t c) { return wrap(int64_t(int16_t(uint16_t(uint32_t(v)))) * c); }
int32_t shl(int32_t v, int s) { return wrap(int64_t(v) * (int64_t(1) << s)); }

struct Limit {
    uint8_t t[1408];
    Limit() {
        for (int i = 0; i < 1408; ++i)
            t[i] = i < 256 ? 0 : i < 512 ? uint8_t(i - 256) : i < 896 ? 255 : i < 1280 ? 0 : uint8_t(i - 1280);
    }
};
const Limit limit;

void kernel(const int32_t *x, int32_t *y) {
    int32_t z1 = mulc(add(x[2], x[6]), 4433);
    const int32_t t2 = sub(z1, mulc(x[6], 15137));
    const int32_t t3 = add(z1, mulc(x[2], 6270));
    const int32_t t0 = shl(add(x[0], x[4]), 13);
    const int32_t t1 = shl(sub(x[0], x[4]), 13);
    const int32_t t10 = add(t0, t3), t13 = sub(t0, t3), t11 = add(t1, t2), t12 = sub(t1, t2);
    z1 = add(x[7], x[1]);
    int32_t z2 = add(x[5], x[3]);
    int32_t z3 = add(x[7], x[3]);
    int32_t z4 = add(x[5], x[1]);
    const int32_t z5 = mulc(add(z3, z4), 9633);
    int32_t p0 = mulc(x[7], 2446), p1 = mulc(x[5], 16819), p2 = mulc(x[3], 25172), p3 = mulc(x[1], 12299);
    z1 = mulc(z1, -7373);
    z2 = mulc(z2, -20995);
    z3 = add(mulc(z3, -16069), z5);
    z4 = add(mulc(z4, -3196), z5);
    p0 = add(p0, add(z1, z3));
    p1 = add(p1, add(z2, z4));
    p2 = add(p2, add(z2, z3));
    p3 = add(p3, add(z1, z4));
    y[0] = add(t10, p3);
    y[7] = sub(t10, p3);
    y[1] = add(t11, p2);
    y[6] = sub(t11, p2);
    y[2] = add(t12, p1);
    y[5] = sub(t12, p1);
    y[3] = add(t13, p0);
    y[4] = sub(t13, p0);
}

void idct(const int16_t *coef, uint8_t *out, const uint16_t *quant) {
    int32_t ws[64];
    for (int c = 0; c < 8; ++c) {
        bool acZero = true;
        for (int r = 1; r < 8; ++r) acZero = acZero && coef[8 * r + c] == 0;
        if (acZero) {
            const int32_t v = wrap(int64_t(coef[c]) * int16_t(quant[c]) * 4);
            for (int r = 0; r < 8; ++r) ws[8 * r + c] = v;
            continue;
        }
        int32_t x[8], y[8];
        for (int r = 0; r < 8; ++r) x[r] = int32_t(coef[8 * r + c]) * int16_t(quant[8 * r + c]);
        kernel(x, y);
        for (int r = 0; r < 8; ++r) ws[8 * r + c] = add(y[r], 1024) >> 11;
    }
    uint8_t result[64];
    for (int r = 0; r < 8; ++r) {
        const int32_t *w = ws + 8 * r;
        bool acZero = true;
        for (int i = 1; i < 8; ++i) acZero = acZero && w[i] == 0;
        if (acZero) {
            for (int i = 0; i < 8; ++i) result[8 * r + i] = limit.t[384 + ((add(w[0], 16) >> 5) & 1023)];
            continue;
        }
        int32_t y[8];
        kernel(w, y);
        for (int i = 0; i < 8; ++i) result[8 * r + i] = limit.t[384 + ((add(y[i], 131072) >> 18) & 1023)];
    }
    std::memcpy(out, result, 64);
}

}  // namespace reference

// Values where the truncations matter: extremes, powers of two whose
// dequantised products have zero low halves, and plain random ones.
int16_t edgyValue(std::mt19937 &rng) {
    static const int16_t pool[] = {0, 0, 0, 1, -1, 2, -2, 127, -128, 255, 4096, -4096, 8192, -8192, 16384, -16384,
                                   32767, -32768, 0x4001, -0x4001, 0x2000, 0x1000};
    return rng() % 3 ? pool[rng() % (sizeof pool / sizeof pool[0])] : int16_t(rng());
}

void edgyBlock(std::mt19937 &rng, int16_t *coef, uint16_t *quant) {
    static const uint16_t qpool[] = {1, 2, 4, 8, 16, 255, 256, 0x4000, 0x7FFF, 0x8000, 0xFFFF, 0xC000, 0};
    for (int i = 0; i < 64; ++i) {
        coef[i] = edgyValue(rng);
        quant[i] = rng() % 2 ? qpool[rng() % (sizeof qpool / sizeof qpool[0])] : uint16_t(rng());
    }
    // Zero the AC rows of a random set of columns, and often all but a few
    // terms, so that every mix of shortcut and full columns and rows occurs.
    const uint32_t dcColumns = rng() & 0xFF;
    for (int c = 0; c < 8; ++c)
        if (dcColumns >> c & 1)
            for (int r = 1; r < 8; ++r) coef[8 * r + c] = 0;
    if (rng() % 2) {
        const uint64_t keep = (uint64_t(rng()) << 32 | rng()) & (uint64_t(rng()) << 32 | rng());
        for (int i = 0; i < 64; ++i)
            if (!(keep >> i & 1)) coef[i] = 0;
    }
    if (rng() % 4 == 0)
        for (int i = 1; i < 8; ++i) coef[i] = 0;  // row 0 without AC terms too
}

TEST_F(MjpgIdct, BothTransformsMatchAColumnAndRowReferenceOnAnyInput) {
    const std::vector<IX_MJPG_IDCT_VARIANT> variants = vectorVariants();
    std::mt19937 rng(2024);
    for (int n = 0; n < 400000; ++n) {
        int16_t coef[64], inPlace[64];
        uint16_t quant[64];
        switch (n % 3) {
        case 0: edgyBlock(rng, coef, quant); break;
        case 1: hostileBlock(rng, coef, quant); break;
        default: realisticBlock(rng, coef, quant); break;
        }
        uint8_t expected[64], vector[64], scalar[64];
        reference::idct(coef, expected, quant);
        ixmjpg_IdctBlockScalar(coef, scalar, quant);
        ASSERT_EQ(std::memcmp(expected, scalar, 64), 0) << "block " << n;
        for (const IX_MJPG_IDCT_VARIANT &v : variants) {
            v.idct(coef, vector, quant);
            ASSERT_EQ(std::memcmp(expected, vector, 64), 0) << v.name << " block " << n;
            std::memcpy(inPlace, coef, sizeof inPlace);
            v.idct(inPlace, reinterpret_cast<uint8_t *>(inPlace), quant);
            ASSERT_EQ(std::memcmp(expected, inPlace, 64), 0) << v.name << " in place, block " << n;
        }
    }
}

// Hand-made blocks for the cases random input rarely reaches.
TEST_F(MjpgIdct, ShortcutsAgreeWithTheReferenceWhereTruncationBites) {
    const std::vector<IX_MJPG_IDCT_VARIANT> variants = vectorVariants();
    struct Case {
        const char *name;
        std::vector<std::pair<int, int16_t>> terms;  // natural index, coefficient
        uint16_t q;
    } cases[] = {
        // A DC-only column whose workspace value has a zero low half: the row
        // test sees it as non-zero, the kernel's operands as zero.
        {"column 1 dc 65536", {{0, 3}, {1, 16384}, {9, 0}}, 1},
        {"column 1 dc 65536 with AC elsewhere", {{0, 3}, {1, 16384}, {10, 5}}, 1},
        {"dc product wraps", {{0, -32768}}, 0x8000},
        {"dc product 2^30", {{0, 16384}}, 0x4000},
        {"row 0 AC only", {{0, 100}, {7, -32768}}, 0xFFFF},
        {"column AC at row 7", {{56, 32767}}, 0x7FFF},
        {"everything extreme", {{0, -32768}, {1, -32768}, {8, -32768}, {9, -32768}, {63, -32768}}, 0x8000},
    };
    for (const auto &c : cases) {
        int16_t coef[64] = {};
        uint16_t quant[64];
        for (auto &q : quant) q = c.q;
        for (const auto &t : c.terms) coef[t.first] = t.second;
        uint8_t expected[64], vector[64], scalar[64];
        reference::idct(coef, expected, quant);
        ixmjpg_IdctBlockScalar(coef, scalar, quant);
        EXPECT_EQ(std::memcmp(expected, scalar, 64), 0) << c.name;
        for (const IX_MJPG_IDCT_VARIANT &v : variants) {
            v.idct(coef, vector, quant);
            EXPECT_EQ(std::memcmp(expected, vector, 64), 0) << v.name << " " << c.name;
        }
    }
}

TEST_F(MjpgIdct, RangeLimitBytesAreTheFiveRuns) {
    EXPECT_EQ(std::memcmp(ixmjpg_RangeLimit, reference::limit.t, sizeof reference::limit.t), 0);
}

}  // namespace
