/*
 * Dequantisation and the accurate integer inverse DCT of one 8x8 block, and
 * the range-limit table that clamps its output.
 *
 * The transform is the slow-but-accurate integer method of the Independent
 * JPEG Group's libjpeg (jidctint.c), after Loeffler, Ligtenberg and Moschytz:
 * 13 fraction bits in the constants, 2 extra bits between the passes, 8-bit
 * samples. Results must match that codec bit for bit, so the arithmetic is
 * kept exactly: every constant multiply takes its variable operand truncated
 * to signed 16 bits, every other step is 32-bit. The sums are formed in
 * uint32_t so that a hostile frame wraps them as two's complement instead of
 * overflowing; every in-range result is unchanged. Columns and rows without
 * AC terms skip the arithmetic (their outputs are equal), and a block without
 * any AC term is one value.
 */
#include <atomic>
#include <cstring>

#include "mjpg/decoder.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define IXMJPG_IDCT_SSE2 1
/* GCC and clang build an AVX2 variant beside it, chosen at run time. */
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define IXMJPG_IDCT_AVX2 1
#endif
#endif

uint8_t ixmjpg_RangeLimit[1408];

void ixmjpg_BuildRangeLimit()
{
    /* 0 for negative levels, the identity, 255 for overflow, then the wrapped
     * halves, so that entry 384 + i clamps a level-shifted sample with a
     * 10-bit index i. */
    uint8_t *t = ixmjpg_RangeLimit;
    std::memset(t, 0, 256);
    for (int32_t i = 0; i < 256; ++i) t[256 + i] = uint8_t(i);
    std::memset(t + 512, 255, 384);
    std::memset(t + 896, 0, 384);
    for (int32_t i = 0; i < 128; ++i) t[1280 + i] = uint8_t(i);
}

namespace {

constexpr int32_t kFix_0_298631336 = 2446;
constexpr int32_t kFix_0_390180644 = 3196;
constexpr int32_t kFix_0_541196100 = 4433;
constexpr int32_t kFix_0_765366865 = 6270;
constexpr int32_t kFix_0_899976223 = 7373;
constexpr int32_t kFix_1_175875602 = 9633;
constexpr int32_t kFix_1_501321110 = 12299;
constexpr int32_t kFix_1_847759065 = 15137;
constexpr int32_t kFix_1_961570560 = 16069;
constexpr int32_t kFix_2_053119869 = 16819;
constexpr int32_t kFix_2_562915447 = 20995;
constexpr int32_t kFix_3_072711026 = 25172;

/* Constant multiply with the operand truncated to 16 bits. */
inline uint32_t mul(uint32_t v, int32_t c) { return uint32_t(int32_t(int16_t(v)) * c); }

/* The one-dimensional kernel: y[0..7] from x[0..7]. */
inline void kernel(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t x4, uint32_t x5, uint32_t x6,
                   uint32_t x7, uint32_t *y)
{
    /* Even part. */
    uint32_t z1 = mul(x2 + x6, kFix_0_541196100);
    const uint32_t t2 = z1 - mul(x6, kFix_1_847759065);
    const uint32_t t3 = z1 + mul(x2, kFix_0_765366865);
    const uint32_t t0 = (x0 + x4) << 13;
    const uint32_t t1 = (x0 - x4) << 13;
    const uint32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;

    /* Odd part. */
    z1 = x7 + x1;
    uint32_t z2 = x5 + x3;
    uint32_t z3 = x7 + x3;
    uint32_t z4 = x5 + x1;
    const uint32_t z5 = mul(z3 + z4, kFix_1_175875602);
    uint32_t p0 = mul(x7, kFix_0_298631336);
    uint32_t p1 = mul(x5, kFix_2_053119869);
    uint32_t p2 = mul(x3, kFix_3_072711026);
    uint32_t p3 = mul(x1, kFix_1_501321110);
    z1 = mul(z1, -kFix_0_899976223);
    z2 = mul(z2, -kFix_2_562915447);
    z3 = mul(z3, -kFix_1_961570560) + z5;
    z4 = mul(z4, -kFix_0_390180644) + z5;
    p0 += z1 + z3;
    p1 += z2 + z4;
    p2 += z2 + z3;
    p3 += z1 + z4;

    y[0] = t10 + p3;
    y[7] = t10 - p3;
    y[1] = t11 + p2;
    y[6] = t11 - p2;
    y[2] = t12 + p1;
    y[5] = t12 - p1;
    y[3] = t13 + p0;
    y[4] = t13 - p0;
}

inline uint32_t dequant(const int16_t *coef, const uint16_t *quant, int32_t i)
{
    return uint32_t(int32_t(coef[i]) * int32_t(int16_t(quant[i])));
}

inline uint8_t clampSample(uint32_t v, uint32_t shift)
{
    /* Only the 10 bits above the shift form the index, so a logical shift of
     * the wrapped sum picks the same entry as an arithmetic one. */
    return ixmjpg_RangeLimit[384 + ((v >> shift) & 1023)];
}

} // namespace

void ixmjpg_IdctDcOnly(const int16_t *coef, uint8_t *out, const uint16_t *quant)
{
    std::memset(out, clampSample((dequant(coef, quant, 0) << 2) + 16, 5), 64);
}

void ixmjpg_IdctBlockScalar(const int16_t *coef, uint8_t *out, const uint16_t *quant)
{
    /* A block without AC terms: every column and row takes the shortcut, so
     * all 64 samples equal the one of DC. */
    uint64_t words[16];
    std::memcpy(words, coef, sizeof(words));
    uint64_t ac = words[0] & ~uint64_t(0xFFFF);
    for (int32_t i = 1; i < 16; ++i) ac |= words[i];
    if (ac == 0) {
        std::memset(out, clampSample((dequant(coef, quant, 0) << 2) + 16, 5), 64);
        return;
    }

    /* Pass 1: columns, into a workspace scaled up by 2 bits. */
    uint32_t ws[64];
    int16_t upper[8];
    for (int32_t c = 0; c < 8; ++c)
        upper[c] = int16_t(coef[8 + c] | coef[16 + c] | coef[24 + c] | coef[32 + c] | coef[40 + c] | coef[48 + c] |
                           coef[56 + c]);
    for (int32_t c = 0; c < 8; ++c) {
        if (upper[c] == 0) {
            const uint32_t dc = dequant(coef, quant, c) << 2;
            for (int32_t r = 0; r < 8; ++r) ws[8 * r + c] = dc;
            continue;
        }
        uint32_t y[8];
        kernel(dequant(coef, quant, c), dequant(coef, quant, 8 + c), dequant(coef, quant, 16 + c),
               dequant(coef, quant, 24 + c), dequant(coef, quant, 32 + c), dequant(coef, quant, 40 + c),
               dequant(coef, quant, 48 + c), dequant(coef, quant, 56 + c), y);
        for (int32_t r = 0; r < 8; ++r) ws[8 * r + c] = uint32_t(int32_t(y[r] + 1024) >> 11);
    }

    /* Pass 2: rows, descaled by 18 bits (13 + 2 + 3) into the range limit. */
    for (int32_t r = 0; r < 8; ++r) {
        const uint32_t *w = ws + 8 * r;
        uint8_t *o = out + 8 * r;
        if ((w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
            std::memset(o, clampSample(w[0] + 16, 5), 8);
            continue;
        }
        uint32_t y[8];
        kernel(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], y);
        for (int32_t i = 0; i < 8; ++i) o[i] = clampSample(y[i] + 131072, 18);
    }
}

#if IXMJPG_IDCT_SSE2

/*
 * The same transform on SSE2, eight columns (then eight rows) per register,
 * with results identical to the scalar code for every input. Two facts make
 * 16-bit lanes enough. Every constant multiply takes only the low 16 bits of
 * its operand, and an operand is a sum of inputs, so the operands can be
 * formed with wrapping 16-bit adds; pmaddwd then forms the exact 32-bit
 * products, two at a time, and the 32-bit sums wrap as the scalar ones do.
 * And of the first pass's output only the low 16 bits ever reach the second
 * pass (through the truncated operands, and through (w0 + w4) << 13, of which
 * only bits 18 to 27 matter), while the second pass's output uses only bits
 * 18 to 27 of its sums. Columns without AC terms keep their shortcut value,
 * which differs from the kernel's for out-of-range input; rows need no such
 * care, as the kernel's result for a row without AC terms is the shortcut's.
 * The final clamp is the range-limit table's: the 10-bit index sign-extended,
 * plus 128, saturated to 0..255.
 */
namespace {

/* Constants for pmaddwd on (a, b) pairs: a * ca + b * cb. */
inline __m128i pairConst(int32_t ca, int32_t cb) { return _mm_set1_epi32(int32_t(uint32_t(ca & 0xFFFF) | (uint32_t(cb) << 16))); }

struct Wide {
    __m128i lo[8], hi[8]; /* lanes 0-3 and 4-7 as 32-bit sums */
};

inline __m128i madd(__m128i a, __m128i b, __m128i c, bool high)
{
    return _mm_madd_epi16(high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b), c);
}

/* The kernel on eight lanes of 16-bit inputs, `round` added to every output. */
#if defined(_MSC_VER)
__forceinline
#else
inline __attribute__((always_inline))
#endif
void kernel8(const __m128i *x, __m128i round, Wide &y)
{
    const __m128i s26 = _mm_add_epi16(x[2], x[6]);
    const __m128i s04 = _mm_add_epi16(x[0], x[4]);
    const __m128i d04 = _mm_sub_epi16(x[0], x[4]);
    const __m128i z1 = _mm_add_epi16(x[7], x[1]);
    const __m128i z2 = _mm_add_epi16(x[5], x[3]);
    const __m128i z3 = _mm_add_epi16(x[7], x[3]);
    const __m128i z4 = _mm_add_epi16(x[5], x[1]);
    const __m128i z34 = _mm_add_epi16(z3, z4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i cT2 = pairConst(kFix_0_541196100, -kFix_1_847759065);
    const __m128i cT3 = pairConst(kFix_0_541196100, kFix_0_765366865);
    const __m128i cZ3 = pairConst(-kFix_1_961570560, kFix_1_175875602);
    const __m128i cZ4 = pairConst(-kFix_0_390180644, kFix_1_175875602);
    const __m128i cP0 = pairConst(kFix_0_298631336, -kFix_0_899976223);
    const __m128i cP1 = pairConst(kFix_2_053119869, -kFix_2_562915447);
    const __m128i cP2 = pairConst(kFix_3_072711026, -kFix_2_562915447);
    const __m128i cP3 = pairConst(kFix_1_501321110, -kFix_0_899976223);
    for (int32_t half = 0; half < 2; ++half) {
        const bool high = half != 0;
        __m128i *out = high ? y.hi : y.lo;
        const __m128i t2 = madd(s26, x[6], cT2, high);
        const __m128i t3 = madd(s26, x[2], cT3, high);
        /* (x0 +- x4) << 13, from the 16-bit sums placed in the upper half. */
        const __m128i t0 = _mm_add_epi32(_mm_srai_epi32(high ? _mm_unpackhi_epi16(zero, s04) : _mm_unpacklo_epi16(zero, s04), 3), round);
        const __m128i t1 = _mm_add_epi32(_mm_srai_epi32(high ? _mm_unpackhi_epi16(zero, d04) : _mm_unpacklo_epi16(zero, d04), 3), round);
        const __m128i t10 = _mm_add_epi32(t0, t3), t13 = _mm_sub_epi32(t0, t3);
        const __m128i t11 = _mm_add_epi32(t1, t2), t12 = _mm_sub_epi32(t1, t2);
        const __m128i zz3 = madd(z3, z34, cZ3, high); /* z3 * -16069 + z5 */
        const __m128i zz4 = madd(z4, z34, cZ4, high); /* z4 * -3196 + z5 */
        const __m128i p0 = _mm_add_epi32(madd(x[7], z1, cP0, high), zz3);
        const __m128i p1 = _mm_add_epi32(madd(x[5], z2, cP1, high), zz4);
        const __m128i p2 = _mm_add_epi32(madd(x[3], z2, cP2, high), zz3);
        const __m128i p3 = _mm_add_epi32(madd(x[1], z1, cP3, high), zz4);
        out[0] = _mm_add_epi32(t10, p3);
        out[7] = _mm_sub_epi32(t10, p3);
        out[1] = _mm_add_epi32(t11, p2);
        out[6] = _mm_sub_epi32(t11, p2);
        out[2] = _mm_add_epi32(t12, p1);
        out[5] = _mm_sub_epi32(t12, p1);
        out[3] = _mm_add_epi32(t13, p0);
        out[4] = _mm_sub_epi32(t13, p0);
    }
}

inline void transpose8x16(__m128i *m)
{
    const __m128i a0 = _mm_unpacklo_epi16(m[0], m[1]), a1 = _mm_unpackhi_epi16(m[0], m[1]);
    const __m128i a2 = _mm_unpacklo_epi16(m[2], m[3]), a3 = _mm_unpackhi_epi16(m[2], m[3]);
    const __m128i a4 = _mm_unpacklo_epi16(m[4], m[5]), a5 = _mm_unpackhi_epi16(m[4], m[5]);
    const __m128i a6 = _mm_unpacklo_epi16(m[6], m[7]), a7 = _mm_unpackhi_epi16(m[6], m[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    m[0] = _mm_unpacklo_epi64(b0, b4);
    m[1] = _mm_unpackhi_epi64(b0, b4);
    m[2] = _mm_unpacklo_epi64(b1, b5);
    m[3] = _mm_unpackhi_epi64(b1, b5);
    m[4] = _mm_unpacklo_epi64(b2, b6);
    m[5] = _mm_unpackhi_epi64(b2, b6);
    m[6] = _mm_unpacklo_epi64(b3, b7);
    m[7] = _mm_unpackhi_epi64(b3, b7);
}

/* The front and the flat ends both transforms share. */

/* Dequantises the block into x (16 bits a value, as the kernels take it)
 * and gives the mask of the columns without AC terms (all ones in their
 * lanes) and its byte mask. */
inline __m128i dequantiseBlock(const int16_t *coef, const uint16_t *quant, __m128i x[8], int32_t *dcOnlyBits)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i upper = zero;
    for (int32_t r = 0; r < 8; ++r) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coef + 8 * r));
        if (r != 0) upper = _mm_or_si128(upper, c);
        x[r] = _mm_mullo_epi16(c, _mm_loadu_si128(reinterpret_cast<const __m128i *>(quant + 8 * r)));
    }
    const __m128i dcOnly = _mm_cmpeq_epi16(upper, zero);
    *dcOnlyBits = _mm_movemask_epi8(dcOnly);
    return dcOnly;
}

/* No AC term at all: one value for the block. */
inline bool fillDcBlock(int32_t dcOnlyBits, const int16_t *coef, const uint16_t *quant, uint8_t *out)
{
    if (dcOnlyBits != 0xFFFF || (coef[1] | coef[2] | coef[3] | coef[4] | coef[5] | coef[6] | coef[7]) != 0)
        return false;
    std::memset(out, clampSample((dequant(coef, quant, 0) << 2) + 16, 5), 64);
    return true;
}

/* After the first pass and the transpose (ws[c]: column c of every row):
 * when no row has AC terms, row r is the one value of lane r, from bits 5
 * to 14 of w0 + 16. */
inline bool fillFlatRows(const __m128i ws[8], uint8_t *out)
{
    __m128i acRows = ws[1];
    for (int32_t c = 2; c < 8; ++c) acRows = _mm_or_si128(acRows, ws[c]);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(acRows, _mm_setzero_si128())) != 0xFFFF) return false;
    const __m128i v = _mm_add_epi16(ws[0], _mm_set1_epi16(16));
    const __m128i level = _mm_add_epi16(_mm_srai_epi16(_mm_slli_epi16(v, 1), 6), _mm_set1_epi16(128));
    alignas(16) uint8_t rowValue[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(rowValue), _mm_packus_epi16(level, level));
    for (int32_t r = 0; r < 8; ++r) std::memset(out + 8 * r, rowValue[r], 8);
    return true;
}

} // namespace

void ixmjpg_IdctBlockSse2(const int16_t *coef, uint8_t *out, const uint16_t *quant)
{
    __m128i x[8];
    int32_t dcOnlyBits;
    const __m128i dcOnly = dequantiseBlock(coef, quant, x, &dcOnlyBits);
    if (fillDcBlock(dcOnlyBits, coef, quant, out)) return;
    const __m128i dc = _mm_slli_epi16(x[0], 2);

    /* Pass 1: columns. ws[r] holds row r, low 16 bits of each value. */
    __m128i ws[8];
    if (dcOnlyBits == 0xFFFF) {
        for (int32_t r = 0; r < 8; ++r) ws[r] = dc;
    } else {
        Wide y;
        kernel8(x, _mm_set1_epi32(1024), y);
        for (int32_t r = 0; r < 8; ++r) {
            /* Bits 11 to 26 of the sum: (y + 1024) >> 11, cut to 16 bits. */
            const __m128i lo = _mm_srai_epi32(_mm_slli_epi32(y.lo[r], 5), 16);
            const __m128i hi = _mm_srai_epi32(_mm_slli_epi32(y.hi[r], 5), 16);
            const __m128i full = _mm_packs_epi32(lo, hi);
            ws[r] = _mm_or_si128(_mm_and_si128(dcOnly, dc), _mm_andnot_si128(dcOnly, full));
        }
    }

    /* Pass 2: rows, after a transpose: ws[c] holds column c of every row. */
    transpose8x16(ws);
    if (fillFlatRows(ws, out)) return;
    const __m128i bias = _mm_set1_epi16(128);
    Wide y;
    kernel8(ws, _mm_set1_epi32(131072), y);
    __m128i s[8];
    for (int32_t i = 0; i < 8; ++i) {
        /* Bits 18 to 27, sign-extended, then + 128. */
        const __m128i lo = _mm_srai_epi32(_mm_slli_epi32(y.lo[i], 4), 22);
        const __m128i hi = _mm_srai_epi32(_mm_slli_epi32(y.hi[i], 4), 22);
        s[i] = _mm_add_epi16(_mm_packs_epi32(lo, hi), bias);
    }
    transpose8x16(s); /* s[r]: the eight samples of row r */
    for (int32_t r = 0; r < 8; r += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8 * r), _mm_packus_epi16(s[r], s[r + 1]));
}

#if IXMJPG_IDCT_AVX2

/*
 * The SSE2 transform with its arithmetic on 256-bit registers: each 16-bit
 * input vector is spread so that the low 128-bit lane holds its lanes 0-3 and
 * the high one its lanes 4-7, both in the low half of the lane, so one
 * unpack and one vpmaddwd form all eight 32-bit products that SSE2 forms in
 * two. The values are the same at every step, so are the results; the
 * shortcuts and transposes are the SSE2 code's.
 */
namespace {

#define IXMJPG_AVX2 __attribute__((target("avx2"), always_inline)) inline

IXMJPG_AVX2 __m256i spread(__m128i v) { return _mm256_permute4x64_epi64(_mm256_castsi128_si256(v), 0x50); }

IXMJPG_AVX2 __m256i pairConst256(int32_t ca, int32_t cb)
{
    return _mm256_set1_epi32(int32_t(uint32_t(ca & 0xFFFF) | (uint32_t(cb) << 16)));
}

IXMJPG_AVX2 __m256i madd256(__m256i a, __m256i b, __m256i c) { return _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), c); }

/* kernel8 on eight lanes at once; y[i]: 32-bit outputs, lanes 0-7 in order. */
IXMJPG_AVX2 void kernel8x(const __m128i *in, __m256i round, __m256i *y)
{
    __m256i x[8];
    for (int32_t i = 0; i < 8; ++i) x[i] = spread(in[i]);
    const __m256i s26 = _mm256_add_epi16(x[2], x[6]);
    const __m256i s04 = _mm256_add_epi16(x[0], x[4]);
    const __m256i d04 = _mm256_sub_epi16(x[0], x[4]);
    const __m256i z1 = _mm256_add_epi16(x[7], x[1]);
    const __m256i z2 = _mm256_add_epi16(x[5], x[3]);
    const __m256i z3 = _mm256_add_epi16(x[7], x[3]);
    const __m256i z4 = _mm256_add_epi16(x[5], x[1]);
    const __m256i z34 = _mm256_add_epi16(z3, z4);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i t2 = madd256(s26, x[6], pairConst256(kFix_0_541196100, -kFix_1_847759065));
    const __m256i t3 = madd256(s26, x[2], pairConst256(kFix_0_541196100, kFix_0_765366865));
    const __m256i t0 = _mm256_add_epi32(_mm256_srai_epi32(_mm256_unpacklo_epi16(zero, s04), 3), round);
    const __m256i t1 = _mm256_add_epi32(_mm256_srai_epi32(_mm256_unpacklo_epi16(zero, d04), 3), round);
    const __m256i t10 = _mm256_add_epi32(t0, t3), t13 = _mm256_sub_epi32(t0, t3);
    const __m256i t11 = _mm256_add_epi32(t1, t2), t12 = _mm256_sub_epi32(t1, t2);
    const __m256i zz3 = madd256(z3, z34, pairConst256(-kFix_1_961570560, kFix_1_175875602));
    const __m256i zz4 = madd256(z4, z34, pairConst256(-kFix_0_390180644, kFix_1_175875602));
    const __m256i p0 = _mm256_add_epi32(madd256(x[7], z1, pairConst256(kFix_0_298631336, -kFix_0_899976223)), zz3);
    const __m256i p1 = _mm256_add_epi32(madd256(x[5], z2, pairConst256(kFix_2_053119869, -kFix_2_562915447)), zz4);
    const __m256i p2 = _mm256_add_epi32(madd256(x[3], z2, pairConst256(kFix_3_072711026, -kFix_2_562915447)), zz3);
    const __m256i p3 = _mm256_add_epi32(madd256(x[1], z1, pairConst256(kFix_1_501321110, -kFix_0_899976223)), zz4);
    y[0] = _mm256_add_epi32(t10, p3);
    y[7] = _mm256_sub_epi32(t10, p3);
    y[1] = _mm256_add_epi32(t11, p2);
    y[6] = _mm256_sub_epi32(t11, p2);
    y[2] = _mm256_add_epi32(t12, p1);
    y[5] = _mm256_sub_epi32(t12, p1);
    y[3] = _mm256_add_epi32(t13, p0);
    y[4] = _mm256_sub_epi32(t13, p0);
}

/* Two rows of 32-bit values, already cut to 16 bits, packed as [a | b]. */
IXMJPG_AVX2 __m256i packRows(__m256i a, __m256i b) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8); }

} // namespace

__attribute__((target("avx2"))) void ixmjpg_IdctBlockAvx2(const int16_t *coef, uint8_t *out, const uint16_t *quant)
{
    __m128i x[8];
    int32_t dcOnlyBits;
    const __m128i dcOnly = dequantiseBlock(coef, quant, x, &dcOnlyBits);
    if (fillDcBlock(dcOnlyBits, coef, quant, out)) return;
    const __m128i dc = _mm_slli_epi16(x[0], 2);

    __m128i ws[8];
    if (dcOnlyBits == 0xFFFF) {
        for (int32_t r = 0; r < 8; ++r) ws[r] = dc;
    } else {
        __m256i y[8];
        kernel8x(x, _mm256_set1_epi32(1024), y);
        const __m256i keep = _mm256_broadcastsi128_si256(dcOnly);
        const __m256i dc2 = _mm256_and_si256(keep, _mm256_broadcastsi128_si256(dc));
        for (int32_t r = 0; r < 8; r += 2) {
            /* Bits 11 to 26 of the sum: (y + 1024) >> 11, cut to 16 bits. */
            const __m256i full = packRows(_mm256_srai_epi32(_mm256_slli_epi32(y[r], 5), 16),
                                          _mm256_srai_epi32(_mm256_slli_epi32(y[r + 1], 5), 16));
            const __m256i both = _mm256_or_si256(dc2, _mm256_andnot_si256(keep, full));
            ws[r] = _mm256_castsi256_si128(both);
            ws[r + 1] = _mm256_extracti128_si256(both, 1);
        }
    }

    transpose8x16(ws);
    if (fillFlatRows(ws, out)) return;
    __m256i y[8];
    kernel8x(ws, _mm256_set1_epi32(131072), y);
    const __m256i bias2 = _mm256_set1_epi16(128);
    __m128i s[8];
    for (int32_t i = 0; i < 8; i += 2) {
        /* Bits 18 to 27, sign-extended, then + 128. */
        const __m256i both = _mm256_add_epi16(packRows(_mm256_srai_epi32(_mm256_slli_epi32(y[i], 4), 22),
                                                       _mm256_srai_epi32(_mm256_slli_epi32(y[i + 1], 4), 22)),
                                              bias2);
        s[i] = _mm256_castsi256_si128(both);
        s[i + 1] = _mm256_extracti128_si256(both, 1);
    }
    transpose8x16(s);
    for (int32_t r = 0; r < 8; r += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8 * r), _mm_packus_epi16(s[r], s[r + 1]));
}

#endif

#if IXMJPG_IDCT_AVX2
namespace {

bool haveAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace
#endif

#if IXMJPG_IDCT_AVX2
namespace {
/* Chosen at the first use. A constant-initialised atomic rather than a
 * function-local static: no guard, so no threading runtime is pulled into
 * the library; two threads that find it unset at once store the same. */
std::atomic<IX_MJPG_IDCT> fastestIdct{nullptr};
} // namespace
#endif

IX_MJPG_IDCT ixmjpg_IdctFastest()
{
#if IXMJPG_IDCT_AVX2
    IX_MJPG_IDCT fastest = fastestIdct.load(std::memory_order_relaxed);
    if (fastest == nullptr) {
        fastest = haveAvx2() ? ixmjpg_IdctBlockAvx2 : ixmjpg_IdctBlockSse2;
        fastestIdct.store(fastest, std::memory_order_relaxed);
    }
    return fastest;
#else
    return ixmjpg_IdctBlockSse2;
#endif
}

void ixmjpg_IdctBlock(const int16_t *coef, uint8_t *out, const uint16_t *quant) { ixmjpg_IdctFastest()(coef, out, quant); }

uint32_t ixmjpg_IdctVariants(IX_MJPG_IDCT_VARIANT *out, uint32_t max)
{
    const IX_MJPG_IDCT_VARIANT all[] = {
        {"scalar", ixmjpg_IdctBlockScalar},
        {"SSE2", ixmjpg_IdctBlockSse2},
#if IXMJPG_IDCT_AVX2
        {"AVX2", haveAvx2() ? ixmjpg_IdctBlockAvx2 : nullptr},
#endif
    };
    uint32_t n = 0;
    for (const IX_MJPG_IDCT_VARIANT &v : all)
        if (v.idct != nullptr && n < max) out[n++] = v;
    return n;
}

#else

IX_MJPG_IDCT ixmjpg_IdctFastest() { return ixmjpg_IdctBlockScalar; }

void ixmjpg_IdctBlock(const int16_t *coef, uint8_t *out, const uint16_t *quant)
{
    ixmjpg_IdctBlockScalar(coef, out, quant);
}

uint32_t ixmjpg_IdctVariants(IX_MJPG_IDCT_VARIANT *out, uint32_t max)
{
    if (max == 0) return 0;
    out[0] = IX_MJPG_IDCT_VARIANT{"scalar", ixmjpg_IdctBlockScalar};
    return 1;
}

#endif
