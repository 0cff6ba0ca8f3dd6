/*
 * AVX2 row kernels of the YUY2 converters, used where the processor has AVX2
 * (the rest of the library stays baseline x86-64: only these functions are
 * compiled for AVX2, and they run only after the processor said it has it).
 *
 * The arithmetic is that of the SSE2 kernels (yuy2_sse2.cpp), on blocks of
 * 16 groups (32 pixels). AVX2 packs, unpacks and shuffles bytes within each
 * 128-bit half, so where a block's groups are placed at the load is chosen
 * per output format, such that interleaving the channels needs few moves
 * across the halves (Order below). The rest of a row goes to the SSE2
 * kernels.
 */
#include "capture/yuy2_rows.h"

#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define IX_AVX2 __attribute__((target("avx2")))

namespace {

/* Rows go out bottom-up, so each row's output lies just before the one
 * being written. Touching it a row ahead keeps the stores of a large frame
 * from waiting on memory, which the processor's own prefetching, trained on
 * ascending addresses, does not foresee. A prefetch never faults, so the
 * row before the first one is no concern; the address is formed as an
 * integer for the same reason. */
IX_AVX2 inline void prefetchRowBefore(const uint8_t *p, size_t back)
{
    _mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(p) - back), _MM_HINT_T0);
}

constexpr uint32_t kGroups = 16;

/* B, G, R and Y of 32 pixels, one byte each, in the order the packing of
 * each format wants (see Order). */
struct Pixels32 {
    __m256i b, g, r, y;
};

/* Where the 32 pixels of a block land in the byte registers. AVX2 packs and
 * unpacks within each 128-bit half, so the groups are placed at the load
 * such that the packing needs few or no moves across halves:
 *   Halves    pixels 0..15 | 16..31 (24-bit: byte shuffles within halves)
 *   Quarters  0..3 8..11 16..19 24..27 | 4..7 12..15 20..23 28..31 (32-bit:
 *             the unpacks then give pixels in memory order)
 *   Natural   0..7 16..23 | 8..15 24..31 (5-6-5: the unpacks to words give
 *             pixels in memory order) */
enum Order { Halves, Quarters, Natural };

IX_AVX2 inline __m256i load2(const uint8_t *lo, const uint8_t *hi)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lo))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi)), 1);
}

IX_AVX2 inline void store(uint8_t *out, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), v); }

/* The colour words of 8 groups, as colour4 of the SSE2 kernels. */
IX_AVX2 inline void colour8(__m256i in, __m256i &y, __m256i &b, __m256i &g, __m256i &r)
{
    y = _mm256_and_si256(in, _mm256_set1_epi16(0x00FF));
    const __m256i uv = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_srli_epi16(in, 8), _mm256_set1_epi16(128)), 6);
    const __m256i br = _mm256_mulhi_epi16(uv, _mm256_set1_epi32(1398 << 16 | 1774));
    const __m256i gg = _mm256_madd_epi16(uv, _mm256_set1_epi32(static_cast<int32_t>(0xFD34FEAAu))); /* -716, -342 */
    /* Word 0 of each group (db) to both pixels, word 1 (dr; dg, the high
     * half of the madd) to both pixels. */
    const __m256i first = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13,
                                           0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
    const __m256i second = _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15,
                                            2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
    b = _mm256_add_epi16(y, _mm256_shuffle_epi8(br, first));
    g = _mm256_add_epi16(y, _mm256_shuffle_epi8(gg, second));
    r = _mm256_add_epi16(y, _mm256_shuffle_epi8(br, second));
}

template <Order O>
IX_AVX2 inline Pixels32 colour16Groups(const uint8_t *in)
{
    __m256i first, second;
    if (O == Halves) {
        first = load2(in, in + 32);
        second = load2(in + 16, in + 48);
    } else {
        first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        second = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32));
        if (O == Quarters) {
            first = _mm256_permute4x64_epi64(first, 0xD8);
            second = _mm256_permute4x64_epi64(second, 0xD8);
        }
    }
    __m256i y0, b0, g0, r0, y1, b1, g1, r1;
    colour8(first, y0, b0, g0, r0);
    colour8(second, y1, b1, g1, r1);
    return {_mm256_packus_epi16(b0, b1), _mm256_packus_epi16(g0, g1), _mm256_packus_epi16(r0, r1),
            _mm256_packus_epi16(y0, y1)};
}

/* Shuffle that puts channel `channel` of 16 planar pixels where output
 * register `part` of their 48 B G R bytes wants it (0x80: zero). */
constexpr char pick24(int part, int channel, int j)
{
    return (16 * part + j) % 3 == channel ? static_cast<char>((16 * part + j) / 3) : static_cast<char>(0x80);
}

template <int Part, int Channel>
IX_AVX2 inline __m256i mask24()
{
    return _mm256_setr_epi8(
        pick24(Part, Channel, 0), pick24(Part, Channel, 1), pick24(Part, Channel, 2), pick24(Part, Channel, 3),
        pick24(Part, Channel, 4), pick24(Part, Channel, 5), pick24(Part, Channel, 6), pick24(Part, Channel, 7),
        pick24(Part, Channel, 8), pick24(Part, Channel, 9), pick24(Part, Channel, 10), pick24(Part, Channel, 11),
        pick24(Part, Channel, 12), pick24(Part, Channel, 13), pick24(Part, Channel, 14), pick24(Part, Channel, 15),
        pick24(Part, Channel, 0), pick24(Part, Channel, 1), pick24(Part, Channel, 2), pick24(Part, Channel, 3),
        pick24(Part, Channel, 4), pick24(Part, Channel, 5), pick24(Part, Channel, 6), pick24(Part, Channel, 7),
        pick24(Part, Channel, 8), pick24(Part, Channel, 9), pick24(Part, Channel, 10), pick24(Part, Channel, 11),
        pick24(Part, Channel, 12), pick24(Part, Channel, 13), pick24(Part, Channel, 14), pick24(Part, Channel, 15));
}

template <int Part>
IX_AVX2 inline __m256i part24(const Pixels32 &p)
{
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(p.b, mask24<Part, 0>()),
                                           _mm256_shuffle_epi8(p.g, mask24<Part, 1>())),
                           _mm256_shuffle_epi8(p.r, mask24<Part, 2>()));
}

IX_AVX2 inline void pack24(const Pixels32 &p, uint8_t *out)
{
    /* Each half makes 48 bytes in three parts; the low half's come first. */
    const __m256i o0 = part24<0>(p), o1 = part24<1>(p), o2 = part24<2>(p);
    store(out, _mm256_permute2x128_si256(o0, o1, 0x20));
    store(out + 32, _mm256_permute2x128_si256(o2, o0, 0x30));
    store(out + 64, _mm256_permute2x128_si256(o1, o2, 0x31));
}

/* Pixels in Quarters order. */
IX_AVX2 inline void pack32(const Pixels32 &p, uint8_t *out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bgLo = _mm256_unpacklo_epi8(p.b, p.g), bgHi = _mm256_unpackhi_epi8(p.b, p.g);
    const __m256i rLo = _mm256_unpacklo_epi8(p.r, zero), rHi = _mm256_unpackhi_epi8(p.r, zero);
    store(out, _mm256_unpacklo_epi16(bgLo, rLo));
    store(out + 32, _mm256_unpackhi_epi16(bgLo, rLo));
    store(out + 64, _mm256_unpacklo_epi16(bgHi, rHi));
    store(out + 96, _mm256_unpackhi_epi16(bgHi, rHi));
}

/* (R AND 0xF8) << 8 | (G AND 0xFC) << 3 | B >> 3, little-endian; pixels in
 * Natural order. */
IX_AVX2 inline void pack565(const Pixels32 &p, uint8_t *out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i r = _mm256_and_si256(p.r, _mm256_set1_epi8(static_cast<char>(0xF8)));
    const __m256i g = _mm256_and_si256(p.g, _mm256_set1_epi8(static_cast<char>(0xFC)));
    store(out, _mm256_or_si256(_mm256_unpacklo_epi8(zero, r),
                               _mm256_or_si256(_mm256_slli_epi16(_mm256_unpacklo_epi8(g, zero), 3),
                                               _mm256_srli_epi16(_mm256_unpacklo_epi8(p.b, zero), 3))));
    store(out + 32, _mm256_or_si256(_mm256_unpackhi_epi8(zero, r),
                                    _mm256_or_si256(_mm256_slli_epi16(_mm256_unpackhi_epi8(g, zero), 3),
                                                    _mm256_srli_epi16(_mm256_unpackhi_epi8(p.b, zero), 3))));
}

IX_AVX2 void rowRgb24(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    const size_t back = 6 * size_t(groups);
    for (; g + kGroups <= groups; g += kGroups) {
        uint8_t *o = out + 6 * size_t(g);
        prefetchRowBefore(o, back);
        prefetchRowBefore(o + 64, back);
        pack24(colour16Groups<Halves>(in + 4 * size_t(g)), o);
    }
    if (g < groups) yuy2RowsSse2()->rgb24(out + 6 * size_t(g), in + 4 * size_t(g), groups - g);
}

IX_AVX2 void rowRgb32(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    const size_t back = 8 * size_t(groups);
    for (; g + kGroups <= groups; g += kGroups) {
        uint8_t *o = out + 8 * size_t(g);
        prefetchRowBefore(o, back);
        prefetchRowBefore(o + 64, back);
        pack32(colour16Groups<Quarters>(in + 4 * size_t(g)), o);
    }
    if (g < groups) yuy2RowsSse2()->rgb32(out + 8 * size_t(g), in + 4 * size_t(g), groups - g);
}

IX_AVX2 void rowRgb565(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    const size_t back = 4 * size_t(groups);
    for (; g + kGroups <= groups; g += kGroups) {
        uint8_t *o = out + 4 * size_t(g);
        prefetchRowBefore(o, back);
        prefetchRowBefore(o + 64, back);
        pack565(colour16Groups<Natural>(in + 4 * size_t(g)), o);
    }
    if (g < groups) yuy2RowsSse2()->rgb565(out + 4 * size_t(g), in + 4 * size_t(g), groups - g);
}

IX_AVX2 void rowGray8(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    auto luma = [&](const uint8_t *i) IX_AVX2 {
        return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(i)), lowBytes);
    };
    /* 64 pixels a step, one cache line of output. The pack leaves quarters
     * 0, 2, 1, 3 in place of 0, 1, 2, 3. */
    uint32_t g = 0;
    for (; g + 2 * kGroups <= groups; g += 2 * kGroups) {
        const uint8_t *i = in + 4 * size_t(g);
        uint8_t *o = out + 2 * size_t(g);
        prefetchRowBefore(o, 2 * size_t(groups));
        store(o, _mm256_permute4x64_epi64(_mm256_packus_epi16(luma(i), luma(i + 32)), 0xD8));
        store(o + 32, _mm256_permute4x64_epi64(_mm256_packus_epi16(luma(i + 64), luma(i + 96)), 0xD8));
    }
    if (g < groups) yuy2RowsSse2()->gray8(out + 2 * size_t(g), in + 4 * size_t(g), groups - g);
}

IX_AVX2 void rowRgb24Gray8(uint8_t *out, uint8_t *grey, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    for (; g + kGroups <= groups; g += kGroups) {
        prefetchRowBefore(out + 6 * size_t(g), 6 * size_t(groups));
        prefetchRowBefore(out + 6 * size_t(g) + 64, 6 * size_t(groups));
        prefetchRowBefore(grey + 2 * size_t(g), 2 * size_t(groups));
        const Pixels32 p = colour16Groups<Halves>(in + 4 * size_t(g));
        pack24(p, out + 6 * size_t(g));
        store(grey + 2 * size_t(g), p.y);
    }
    if (g < groups) yuy2RowsSse2()->rgb24Gray8(out + 6 * size_t(g), grey + 2 * size_t(g), in + 4 * size_t(g), groups - g);
}

IX_AVX2 void rowRgb565Gray8(uint8_t *out, uint8_t *grey, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    for (; g + kGroups <= groups; g += kGroups) {
        prefetchRowBefore(out + 4 * size_t(g), 4 * size_t(groups));
        prefetchRowBefore(out + 4 * size_t(g) + 64, 4 * size_t(groups));
        prefetchRowBefore(grey + 2 * size_t(g), 2 * size_t(groups));
        const Pixels32 p = colour16Groups<Natural>(in + 4 * size_t(g));
        pack565(p, out + 4 * size_t(g));
        store(grey + 2 * size_t(g), _mm256_permute4x64_epi64(p.y, 0xD8));
    }
    if (g < groups)
        yuy2RowsSse2()->rgb565Gray8(out + 4 * size_t(g), grey + 2 * size_t(g), in + 4 * size_t(g), groups - g);
}

const IX_YUY2_ROWS kAvx2Rows = {rowRgb24, rowRgb32, rowRgb565, rowGray8, rowRgb24Gray8, rowRgb565Gray8};

}  // namespace

const IX_YUY2_ROWS *yuy2RowsAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &kAvx2Rows : nullptr;
}

#else

const IX_YUY2_ROWS *yuy2RowsAvx2() { return nullptr; }

#endif
