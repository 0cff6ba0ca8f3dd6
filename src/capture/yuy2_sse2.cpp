/*
 * SSE2 row kernels of the YUY2 converters, for every x86-64 processor.
 *
 * The arithmetic is the portable kernels' in 16-bit lanes. A group's chroma
 * words u, v (U - 128, V - 128) are taken times 64: then the high half of
 * the product with a factor, (64u x 1774) >> 16, is exactly (1774u) >> 10,
 * both rounding down, so B and R come from one mulhi. G needs the sum
 * 716v + 342u before its shift; madd forms -(64 x (716v + 342u)) in 32 bits,
 * whose high half is exactly (-(716v + 342u)) >> 10. Each term is added to both
 * lumas of its group, and the saturating pack to bytes is the clamp to
 * 0..255. Blocks of 8 groups (16 pixels); the rest of a row goes to the
 * portable kernels.
 */
#include "capture/yuy2_rows.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

/* Rows go out bottom-up, so each row's output lies just before the one
 * being written. Touching it a row ahead keeps the stores of a large frame
 * from waiting on memory, which the processor's own prefetching, trained on
 * ascending addresses, does not foresee. A prefetch never faults, so the
 * row before the first one is no concern; the address is formed as an
 * integer for the same reason. */
inline void prefetchRowBefore(const uint8_t *p, size_t back)
{
    _mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(p) - back), _MM_HINT_T0);
}

constexpr uint32_t kGroups = 8;

/* B, G, R and Y of 16 pixels, one byte each, in pixel order. */
struct Pixels16 {
    __m128i b, g, r, y;
};

/* The colour words of 4 groups: y holds Y0 Y1 per group, b, g, r the
 * unclamped channels of the same 8 pixels. */
inline void colour4(__m128i in, __m128i &y, __m128i &b, __m128i &g, __m128i &r)
{
    y = _mm_and_si128(in, _mm_set1_epi16(0x00FF));
    const __m128i uv = _mm_slli_epi16(_mm_sub_epi16(_mm_srli_epi16(in, 8), _mm_set1_epi16(128)), 6);
    const __m128i br = _mm_mulhi_epi16(uv, _mm_setr_epi16(1774, 1398, 1774, 1398, 1774, 1398, 1774, 1398));
    const __m128i gg = _mm_madd_epi16(uv, _mm_setr_epi16(-342, -716, -342, -716, -342, -716, -342, -716));
    const __m128i db = _mm_shufflehi_epi16(_mm_shufflelo_epi16(br, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i dr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(br, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i dg = _mm_shufflehi_epi16(_mm_shufflelo_epi16(gg, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    b = _mm_add_epi16(y, db);
    g = _mm_add_epi16(y, dg);
    r = _mm_add_epi16(y, dr);
}

inline Pixels16 colour8Groups(const uint8_t *in)
{
    __m128i y0, b0, g0, r0, y1, b1, g1, r1;
    colour4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), y0, b0, g0, r0);
    colour4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16)), y1, b1, g1, r1);
    return {_mm_packus_epi16(b0, b1), _mm_packus_epi16(g0, g1), _mm_packus_epi16(r0, r1), _mm_packus_epi16(y0, y1)};
}

inline void store(uint8_t *out, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v); }

/* B, G, R, 0 of 16 pixels in four registers of 4 pixels each. */
inline void bgr0(const Pixels16 &p, __m128i q[4])
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi8(p.b, p.g), bgHi = _mm_unpackhi_epi8(p.b, p.g);
    const __m128i rLo = _mm_unpacklo_epi8(p.r, zero), rHi = _mm_unpackhi_epi8(p.r, zero);
    q[0] = _mm_unpacklo_epi16(bgLo, rLo);
    q[1] = _mm_unpackhi_epi16(bgLo, rLo);
    q[2] = _mm_unpacklo_epi16(bgHi, rHi);
    q[3] = _mm_unpackhi_epi16(bgHi, rHi);
}

/* 4 pixels B G R 0 to their 12 bytes B G R at the bottom, zeros above. */
inline __m128i drop4th(__m128i q)
{
    const __m128i keep = _mm_and_si128(q, _mm_set1_epi64x(0x0000000000FFFFFF));
    const __m128i moved = _mm_and_si128(_mm_srli_epi64(q, 8), _mm_set1_epi64x(0x0000FFFFFF000000));
    const __m128i six = _mm_or_si128(keep, moved); /* 6 bytes in each half */
    return _mm_or_si128(_mm_move_epi64(six), _mm_slli_si128(_mm_srli_si128(six, 8), 6));
}

inline void pack24(const Pixels16 &p, uint8_t *out)
{
    __m128i q[4];
    bgr0(p, q);
    const __m128i c0 = drop4th(q[0]), c1 = drop4th(q[1]), c2 = drop4th(q[2]), c3 = drop4th(q[3]);
    store(out, _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
    store(out + 16, _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
    store(out + 32, _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
}

inline void pack32(const Pixels16 &p, uint8_t *out)
{
    __m128i q[4];
    bgr0(p, q);
    for (int i = 0; i < 4; ++i) store(out + 16 * i, q[i]);
}

/* (R AND 0xF8) << 8 | (G AND 0xFC) << 3 | B >> 3, little-endian. */
inline void pack565(const Pixels16 &p, uint8_t *out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i r = _mm_and_si128(p.r, _mm_set1_epi8(static_cast<char>(0xF8)));
    const __m128i g = _mm_and_si128(p.g, _mm_set1_epi8(static_cast<char>(0xFC)));
    const __m128i lo = _mm_or_si128(_mm_unpacklo_epi8(zero, r),
                                    _mm_or_si128(_mm_slli_epi16(_mm_unpacklo_epi8(g, zero), 3),
                                                 _mm_srli_epi16(_mm_unpacklo_epi8(p.b, zero), 3)));
    const __m128i hi = _mm_or_si128(_mm_unpackhi_epi8(zero, r),
                                    _mm_or_si128(_mm_slli_epi16(_mm_unpackhi_epi8(g, zero), 3),
                                                 _mm_srli_epi16(_mm_unpackhi_epi8(p.b, zero), 3)));
    store(out, lo);
    store(out + 16, hi);
}

void rowRgb24(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    const size_t back = 6 * size_t(groups);
    for (; g + kGroups <= groups; g += kGroups) {
        uint8_t *o = out + 6 * size_t(g);
        prefetchRowBefore(o, back);
        prefetchRowBefore(o + 64, back);
        pack24(colour8Groups(in + 4 * size_t(g)), o);
    }
    if (g < groups) yuy2RowsScalar()->rgb24(out + 6 * size_t(g), in + 4 * size_t(g), groups - g);
}

void rowRgb32(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    const size_t back = 8 * size_t(groups);
    for (; g + kGroups <= groups; g += kGroups) {
        uint8_t *o = out + 8 * size_t(g);
        prefetchRowBefore(o, back);
        prefetchRowBefore(o + 64, back);
        pack32(colour8Groups(in + 4 * size_t(g)), o);
    }
    if (g < groups) yuy2RowsScalar()->rgb32(out + 8 * size_t(g), in + 4 * size_t(g), groups - g);
}

void rowRgb565(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    const size_t back = 4 * size_t(groups);
    for (; g + kGroups <= groups; g += kGroups) {
        uint8_t *o = out + 4 * size_t(g);
        prefetchRowBefore(o, back);
        prefetchRowBefore(o + 64, back);
        pack565(colour8Groups(in + 4 * size_t(g)), o);
    }
    if (g < groups) yuy2RowsScalar()->rgb565(out + 4 * size_t(g), in + 4 * size_t(g), groups - g);
}

void rowGray8(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    auto luma = [&](const uint8_t *i) {
        return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(i)), lowBytes);
    };
    /* 64 pixels a step, one cache line of output. */
    uint32_t g = 0;
    for (; g + 4 * kGroups <= groups; g += 4 * kGroups) {
        const uint8_t *i = in + 4 * size_t(g);
        uint8_t *o = out + 2 * size_t(g);
        prefetchRowBefore(o, 2 * size_t(groups));
        store(o, _mm_packus_epi16(luma(i), luma(i + 16)));
        store(o + 16, _mm_packus_epi16(luma(i + 32), luma(i + 48)));
        store(o + 32, _mm_packus_epi16(luma(i + 64), luma(i + 80)));
        store(o + 48, _mm_packus_epi16(luma(i + 96), luma(i + 112)));
    }
    for (; g + kGroups <= groups; g += kGroups) {
        const uint8_t *i = in + 4 * size_t(g);
        store(out + 2 * size_t(g), _mm_packus_epi16(luma(i), luma(i + 16)));
    }
    if (g < groups) yuy2RowsScalar()->gray8(out + 2 * size_t(g), in + 4 * size_t(g), groups - g);
}

void rowRgb24Gray8(uint8_t *out, uint8_t *grey, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    for (; g + kGroups <= groups; g += kGroups) {
        prefetchRowBefore(out + 6 * size_t(g), 6 * size_t(groups));
        prefetchRowBefore(out + 6 * size_t(g) + 64, 6 * size_t(groups));
        prefetchRowBefore(grey + 2 * size_t(g), 2 * size_t(groups));
        const Pixels16 p = colour8Groups(in + 4 * size_t(g));
        pack24(p, out + 6 * size_t(g));
        store(grey + 2 * size_t(g), p.y);
    }
    if (g < groups) yuy2RowsScalar()->rgb24Gray8(out + 6 * size_t(g), grey + 2 * size_t(g), in + 4 * size_t(g), groups - g);
}

void rowRgb565Gray8(uint8_t *out, uint8_t *grey, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    for (; g + kGroups <= groups; g += kGroups) {
        prefetchRowBefore(out + 4 * size_t(g), 4 * size_t(groups));
        prefetchRowBefore(out + 4 * size_t(g) + 64, 4 * size_t(groups));
        prefetchRowBefore(grey + 2 * size_t(g), 2 * size_t(groups));
        const Pixels16 p = colour8Groups(in + 4 * size_t(g));
        pack565(p, out + 4 * size_t(g));
        store(grey + 2 * size_t(g), p.y);
    }
    if (g < groups)
        yuy2RowsScalar()->rgb565Gray8(out + 4 * size_t(g), grey + 2 * size_t(g), in + 4 * size_t(g), groups - g);
}

const IX_YUY2_ROWS kSse2Rows = {rowRgb24, rowRgb32, rowRgb565, rowGray8, rowRgb24Gray8, rowRgb565Gray8};

}  // namespace

const IX_YUY2_ROWS *yuy2RowsSse2() { return &kSse2Rows; }

#else

const IX_YUY2_ROWS *yuy2RowsSse2() { return nullptr; }

#endif
