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
#include <cstring>

#include "mjpg/decoder.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define IXMJPG_IDCT_SSE2 1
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
 * The same transform, four columns or rows per SSE2 register. The arithmetic
 * is the scalar one lane by lane: the dequantised inputs are exact 32-bit
 * products, sums wrap at 32 bits, and pmaddwd against (constant, 0) multiplies
 * the low 16 bits of each lane as a signed value by the constant, which is
 * exactly the truncated operand. Columns without AC terms keep their
 * shortcut value (it differs from the kernel's only for out-of-range input);
 * a row without AC terms needs none, since the kernel's result is the
 * shortcut's bit for bit. The final clamp is the range-limit table's:
 * the 10-bit index sign-extended plus 128, saturated to 0..255.
 */
namespace {

inline __m128i mulc(__m128i v, int32_t c) { return _mm_madd_epi16(v, _mm_set1_epi32(c & 0xFFFF)); }

inline void kernel4(const __m128i *x, __m128i *y)
{
    __m128i z1 = mulc(_mm_add_epi32(x[2], x[6]), kFix_0_541196100);
    const __m128i t2 = _mm_sub_epi32(z1, mulc(x[6], kFix_1_847759065));
    const __m128i t3 = _mm_add_epi32(z1, mulc(x[2], kFix_0_765366865));
    const __m128i t0 = _mm_slli_epi32(_mm_add_epi32(x[0], x[4]), 13);
    const __m128i t1 = _mm_slli_epi32(_mm_sub_epi32(x[0], x[4]), 13);
    const __m128i t10 = _mm_add_epi32(t0, t3), t13 = _mm_sub_epi32(t0, t3);
    const __m128i t11 = _mm_add_epi32(t1, t2), t12 = _mm_sub_epi32(t1, t2);

    z1 = _mm_add_epi32(x[7], x[1]);
    __m128i z2 = _mm_add_epi32(x[5], x[3]);
    __m128i z3 = _mm_add_epi32(x[7], x[3]);
    __m128i z4 = _mm_add_epi32(x[5], x[1]);
    const __m128i z5 = mulc(_mm_add_epi32(z3, z4), kFix_1_175875602);
    __m128i p0 = mulc(x[7], kFix_0_298631336);
    __m128i p1 = mulc(x[5], kFix_2_053119869);
    __m128i p2 = mulc(x[3], kFix_3_072711026);
    __m128i p3 = mulc(x[1], kFix_1_501321110);
    z1 = mulc(z1, -kFix_0_899976223);
    z2 = mulc(z2, -kFix_2_562915447);
    z3 = _mm_add_epi32(mulc(z3, -kFix_1_961570560), z5);
    z4 = _mm_add_epi32(mulc(z4, -kFix_0_390180644), z5);
    p0 = _mm_add_epi32(p0, _mm_add_epi32(z1, z3));
    p1 = _mm_add_epi32(p1, _mm_add_epi32(z2, z4));
    p2 = _mm_add_epi32(p2, _mm_add_epi32(z2, z3));
    p3 = _mm_add_epi32(p3, _mm_add_epi32(z1, z4));

    y[0] = _mm_add_epi32(t10, p3);
    y[7] = _mm_sub_epi32(t10, p3);
    y[1] = _mm_add_epi32(t11, p2);
    y[6] = _mm_sub_epi32(t11, p2);
    y[2] = _mm_add_epi32(t12, p1);
    y[5] = _mm_sub_epi32(t12, p1);
    y[3] = _mm_add_epi32(t13, p0);
    y[4] = _mm_sub_epi32(t13, p0);
}

inline void transpose4(__m128i &a, __m128i &b, __m128i &c, __m128i &d)
{
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}

/* m[r][h]: row r, columns 4h to 4h + 3. Transposed in place. */
inline void transpose8(__m128i m[8][2])
{
    transpose4(m[0][0], m[1][0], m[2][0], m[3][0]);
    transpose4(m[0][1], m[1][1], m[2][1], m[3][1]);
    transpose4(m[4][0], m[5][0], m[6][0], m[7][0]);
    transpose4(m[4][1], m[5][1], m[6][1], m[7][1]);
    for (int32_t r = 0; r < 4; ++r) {
        const __m128i t = m[r][1];
        m[r][1] = m[r + 4][0];
        m[r + 4][0] = t;
    }
}

/* Sign-extended 10-bit index above `shift`, plus 128 (saturated later). */
template <int Shift>
inline __m128i levelOf(__m128i v)
{
    return _mm_add_epi32(_mm_srai_epi32(_mm_slli_epi32(v, 22 - Shift), 22), _mm_set1_epi32(128));
}

inline void storeRows(uint8_t *out, __m128i s[8][2])
{
    for (int32_t r = 0; r < 8; r += 2) {
        const __m128i a = _mm_packs_epi32(s[r][0], s[r][1]);
        const __m128i b = _mm_packs_epi32(s[r + 1][0], s[r + 1][1]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8 * r), _mm_packus_epi16(a, b));
    }
}

} // namespace

void ixmjpg_IdctBlock(const int16_t *coef, uint8_t *out, const uint16_t *quant)
{
    __m128i row[8], q[8];
    for (int32_t r = 0; r < 8; ++r) {
        row[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coef + 8 * r));
        q[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(quant + 8 * r));
    }
    const __m128i zero = _mm_setzero_si128();
    __m128i upper = row[1];
    for (int32_t r = 2; r < 8; ++r) upper = _mm_or_si128(upper, row[r]);
    /* 16-bit lanes: all ones where a column has no AC term. */
    const __m128i dcOnly16 = _mm_cmpeq_epi16(upper, zero);
    const int32_t dcOnlyBits = _mm_movemask_epi8(dcOnly16);

    /* Row 0 dequantised: the shortcut value of every column is 4 times it. */
    __m128i lo = _mm_mullo_epi16(row[0], q[0]), hi = _mm_mulhi_epi16(row[0], q[0]);
    const __m128i dc[2] = {_mm_slli_epi32(_mm_unpacklo_epi16(lo, hi), 2),
                           _mm_slli_epi32(_mm_unpackhi_epi16(lo, hi), 2)};

    __m128i ws[8][2];
    if (dcOnlyBits == 0xFFFF) {
        /* Only row 0 carries terms: every column takes the shortcut. */
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srli_si128(row[0], 2), zero)) == 0xFFFF) {
            /* Not even AC in row 0: one value for the block. */
            const uint32_t w0 = uint32_t(_mm_cvtsi128_si32(dc[0]));
            std::memset(out, clampSample(w0 + 16, 5), 64);
            return;
        }
        for (int32_t r = 0; r < 8; ++r) {
            ws[r][0] = dc[0];
            ws[r][1] = dc[1];
        }
    } else {
        /* Pass 1: columns; lane c of ws[r][h] is column 4h + c, row r. */
        const __m128i dcOnly[2] = {_mm_unpacklo_epi16(dcOnly16, dcOnly16), _mm_unpackhi_epi16(dcOnly16, dcOnly16)};
        __m128i x[2][8];
        for (int32_t r = 0; r < 8; ++r) {
            lo = _mm_mullo_epi16(row[r], q[r]);
            hi = _mm_mulhi_epi16(row[r], q[r]);
            x[0][r] = _mm_unpacklo_epi16(lo, hi);
            x[1][r] = _mm_unpackhi_epi16(lo, hi);
        }
        const __m128i round = _mm_set1_epi32(1024);
        for (int32_t h = 0; h < 2; ++h) {
            if (((dcOnlyBits >> (8 * h)) & 0xFF) == 0xFF) {
                /* Four columns without AC terms: shortcut only. */
                for (int32_t r = 0; r < 8; ++r) ws[r][h] = dc[h];
                continue;
            }
            __m128i y[8];
            kernel4(x[h], y);
            for (int32_t r = 0; r < 8; ++r) {
                const __m128i full = _mm_srai_epi32(_mm_add_epi32(y[r], round), 11);
                ws[r][h] = _mm_or_si128(_mm_and_si128(dcOnly[h], dc[h]), _mm_andnot_si128(dcOnly[h], full));
            }
        }
    }

    /* Pass 2: rows, four per register after a transpose. */
    transpose8(ws); /* ws[c][h]: column c, rows 4h to 4h + 3 */
    __m128i s[8][2];
    __m128i acRows = ws[1][0];
    for (int32_t c = 1; c < 8; ++c) acRows = _mm_or_si128(acRows, _mm_or_si128(ws[c][0], ws[c][1]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(acRows, zero)) == 0xFFFF) {
        /* No row has AC terms: each row is one value. */
        const __m128i sixteen = _mm_set1_epi32(16);
        for (int32_t h = 0; h < 2; ++h) {
            const __m128i v = levelOf<5>(_mm_add_epi32(ws[0][h], sixteen));
            for (int32_t c = 0; c < 8; ++c) s[c][h] = v;
        }
    } else {
        const __m128i round = _mm_set1_epi32(131072);
        for (int32_t h = 0; h < 2; ++h) {
            __m128i x[8], y[8];
            for (int32_t c = 0; c < 8; ++c) x[c] = ws[c][h];
            kernel4(x, y);
            for (int32_t i = 0; i < 8; ++i) s[i][h] = levelOf<18>(_mm_add_epi32(y[i], round));
        }
    }
    transpose8(s); /* s[r][h]: row r, columns 4h to 4h + 3 */
    storeRows(out, s);
}

#else

void ixmjpg_IdctBlock(const int16_t *coef, uint8_t *out, const uint16_t *quant)
{
    ixmjpg_IdctBlockScalar(coef, out, quant);
}

#endif
