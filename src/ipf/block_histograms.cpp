/*
 * Pass 1 of the candidate search: the 16-bin histogram (count and sum per
 * bin) of every block. It is the only pass that reads pixels, each pixel of
 * the search area once, and it dominates the search.
 *
 * On x86-64 a block's histogram comes from byte sums instead of per-pixel
 * counter updates. For an integer t let A(t) = sum over the pixels of |p - t|
 * (one SSE2 `psadbw` per 16 pixels), N the pixel count and S their sum. Then
 *
 *     A(t) - A(t - 1) = N - 2 C(t)            C(t): pixels with p >= t
 *     A(t) = 2 S(t) - 2 t C(t) + t N - S      S(t): their sum
 *
 * so two byte sums per bin boundary (t = 16k and 16k - 1) give the count and
 * the sum of all pixels at or above the boundary, exactly, and a bin is the
 * difference of two neighbouring boundaries. Only the boundaries between
 * the block's lowest and highest value are needed: a flat block costs one
 * sum, an ordinary one two or three boundaries. Pixels that do not fill a
 * vector (block widths that are not a multiple of 8, the odd last row of an
 * 8-wide column strip) are counted one by one into the same bins.
 *
 * Elsewhere the pixels are counted one by one, into four interleaved
 * histograms so that neighbouring pixels of one grey level do not wait on
 * each other.
 */
#include <cstddef>
#include <cstring>

#include "ipf/ipf_context.h"

#if IX_IPF_SSE2
#include <emmintrin.h>
#endif

namespace {

/* Histogram of the pixels of one block row segment, one by one. */
void countPixels(const uint8_t *p, int32_t n, int32_t *count, int32_t *sum)
{
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = p[i];
        count[v >> 4] += 1;
        sum[v >> 4] += v;
    }
}

#if IX_IPF_SSE2

/*
 * The vectors of one block: 16-pixel pieces of every row, then the 8-pixel
 * piece right of them of two rows at a time. `visit` is called once per
 * vector; the return value is the number of vectors.
 */
template <typename Visit>
inline int32_t forEachVector(const uint8_t *line, ptrdiff_t step, int32_t w16, bool eights, int32_t rows8,
                             int32_t rows, Visit visit)
{
    int32_t n = 0;
    const uint8_t *row = line;
    for (int32_t r = 0; r < rows; ++r, row += step)
        for (int32_t x = 0; x < w16; x += 16, ++n)
            visit(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x)));
    if (eights) {
        row = line + w16;
        for (int32_t r = 0; r < rows8; r += 2, row += 2 * step, ++n) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + step));
            visit(_mm_unpacklo_epi64(a, b));
        }
    }
    return n;
}

inline int64_t laneSum(__m128i v)
{
    return _mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
}

inline uint32_t lowByte(__m128i v)
{
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v)) & 0xFFu;
}

void blockHistogram(const uint8_t *line, ptrdiff_t step, int32_t width, int32_t height, int32_t *count, int32_t *sum)
{
    const int32_t w16 = width & ~15;
    const bool eights = width - w16 >= 8;
    const int32_t rows8 = eights ? height & ~1 : 0;   /* rows whose 8-piece goes in pairs */
    const int32_t vecWidth = w16 + (eights ? 8 : 0);

    /* What no vector holds: the right end of every row, and the 8-piece of
     * an odd last row. */
    if (width > vecWidth) {
        const uint8_t *row = line;
        for (int32_t r = 0; r < height; ++r, row += step) countPixels(row + vecWidth, width - vecWidth, count, sum);
    }
    if (eights && rows8 < height) countPixels(line + (height - 1) * step + w16, 8, count, sum);

    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_set1_epi8(-1), hi = zero, total = zero;
    const int32_t vectors = forEachVector(line, step, w16, eights, rows8, height, [&](__m128i v) {
        lo = _mm_min_epu8(lo, v);
        hi = _mm_max_epu8(hi, v);
        total = _mm_add_epi64(total, _mm_sad_epu8(v, zero));
    });
    if (vectors == 0) return;
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 8));
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 4));
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 2));
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 1));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 8));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 4));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 2));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 1));
    const int32_t kLow = static_cast<int32_t>(lowByte(lo) >> 4), kHigh = static_cast<int32_t>(lowByte(hi) >> 4);
    const int64_t n = int64_t(vectors) * 16, s = laneSum(total);

    /* Count and sum at or above the bin boundaries kLow + 1 .. kHigh; the
     * lowest occupied bin starts with everything. */
    int64_t atOrAbove[IX_IPF_BINS + 1][2];
    atOrAbove[kLow][0] = n;
    atOrAbove[kLow][1] = s;
    atOrAbove[kHigh + 1][0] = atOrAbove[kHigh + 1][1] = 0;
    for (int32_t k = kLow + 1; k <= kHigh; ++k) {
        const int32_t t = 16 * k;
        const __m128i at = _mm_set1_epi8(static_cast<char>(t)), below = _mm_set1_epi8(static_cast<char>(t - 1));
        __m128i a = zero, b = zero;
        forEachVector(line, step, w16, eights, rows8, height, [&](__m128i v) {
            a = _mm_add_epi64(a, _mm_sad_epu8(v, at));
            b = _mm_add_epi64(b, _mm_sad_epu8(v, below));
        });
        const int64_t aT = laneSum(a), aBelow = laneSum(b);
        const int64_t c = (n - aT + aBelow) / 2;
        atOrAbove[k][0] = c;
        atOrAbove[k][1] = (aT + s - t * n) / 2 + t * c;
    }
    for (int32_t k = kLow; k <= kHigh; ++k) {
        count[k] += static_cast<int32_t>(atOrAbove[k][0] - atOrAbove[k + 1][0]);
        sum[k] += static_cast<int32_t>(atOrAbove[k][1] - atOrAbove[k + 1][1]);
    }
}

#else

void blockHistogram(const uint8_t *line, ptrdiff_t step, int32_t width, int32_t height, int32_t *count, int32_t *sum)
{
    /* Each counter keeps the count in its high and the sum in its low 32
     * bits (a block sums to at most 256 x 256 x 255). */
    uint64_t acc[4][IX_IPF_BINS] = {};
    constexpr uint64_t one = uint64_t(1) << 32;
    const int32_t quads = width & ~3;
    for (int32_t r = 0; r < height; ++r, line += step) {
        int32_t i = 0;
        for (; i < quads; i += 4) {
            const uint32_t v0 = line[i], v1 = line[i + 1], v2 = line[i + 2], v3 = line[i + 3];
            acc[0][v0 >> 4] += one + v0;
            acc[1][v1 >> 4] += one + v1;
            acc[2][v2 >> 4] += one + v2;
            acc[3][v3 >> 4] += one + v3;
        }
        for (; i < width; ++i) {
            const uint32_t v = line[i];
            acc[0][v >> 4] += one + v;
        }
    }
    for (int32_t k = 0; k < IX_IPF_BINS; ++k) {
        const uint64_t a = acc[0][k] + acc[1][k] + acc[2][k] + acc[3][k];
        count[k] += static_cast<int32_t>(a >> 32);
        sum[k] += static_cast<int32_t>(a & 0xFFFFFFFFu);
    }
}

#endif

}  // namespace

void calcBlockHistograms(IX_IPF *ipf)
{
    /* Every entry this search fills is written whole (the blocks' bin means
     * stay 0); what an earlier, larger grid left behind it is cleared. */
    ixIpf_ClearBehind(ipf->blocks, ipf->blkCount);

    const int32_t size = ipf->blkSizeX;
    const ptrdiff_t width = ipf->imageWidth;
    for (int32_t b = 0; b < ipf->blkCount; ++b) {
        IX_IPF_BLOCK *block = &ipf->blocks[b];
        const int32_t blkX = b % ipf->blkCountX, blkY = b / ipf->blkCountX;
        block->pxlX = size * blkX + ipf->borderX;
        block->pxlY = ipf->blkSizeY * blkY + ipf->borderY;
        block->blkX = blkX;
        block->blkY = blkY;

        int32_t count[IX_IPF_BINS] = {}, sum[IX_IPF_BINS] = {};
        /* The block's top row; one row down the picture is one row back in
         * memory, since rows are stored bottom-up. */
        const uint8_t *line = ipf->pImage + static_cast<ptrdiff_t>(ipf->imageHeight - 1 - block->pxlY) * width + block->pxlX;
        blockHistogram(line, -width, size, ipf->blkSizeY, count, sum);
        for (int32_t k = 0; k < IX_IPF_BINS; ++k) block->bins[k] = {count[k], sum[k], 0};
    }
}
