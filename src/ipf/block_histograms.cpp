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
 * the block's lowest and highest value are needed, and those come from a
 * first pass that also sums the block: a flat block needs no more, an
 * ordinary one two or three boundaries. Pixels that fill no vector (right of
 * a row's last whole 16- or 8-pixel piece, and the 8-pixel piece of an odd
 * last row) are counted one by one into the same bins.
 *
 * With AVX2 (chosen at run time) one 32-byte row holds two neighbouring
 * blocks of 16 pixels, or one of 32, so the same sums cost half the
 * instructions; two blocks share the boundaries of their joint range (the
 * formulas hold for any t: below a block's range they give everything,
 * above it nothing).
 *
 * Without vectors the pixels are counted one by one, into four interleaved
 * histograms so that neighbouring pixels of one grey level do not wait on
 * each other.
 */
#include <atomic>
#include <cstddef>

#include "ipf/ipf_context.h"

#if IX_IPF_SSE2
#include <emmintrin.h>
#endif
#if IX_IPF_AVX2
#include <immintrin.h>
#endif

namespace {

/* Histogram of the pixels of one block row segment, one by one. */
void countPixels(const uint8_t *p, int32_t n, IX_IPF_BIN *bins)
{
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = p[i];
        bins[v >> 4].count += 1;
        bins[v >> 4].sum += v;
    }
}

void scalarHistogram(const uint8_t *line, ptrdiff_t step, int32_t width, int32_t height, IX_IPF_BIN *bins)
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
        bins[k] = {static_cast<int32_t>(a >> 32), static_cast<int32_t>(a & 0xFFFFFFFFu), 0};
    }
}

/* All 16 bins zero, in whole vectors where there are any. */
inline void clearBins(IX_IPF_BIN *bins)
{
#if IX_IPF_SSE2
    static_assert(sizeof(IX_IPF_BIN) * IX_IPF_BINS == 12 * 16, "16 bins are 12 vectors");
    uint8_t *p = reinterpret_cast<uint8_t *>(bins);
    for (int32_t i = 0; i < 12; ++i) _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * i), _mm_setzero_si128());
#else
    for (int32_t k = 0; k < IX_IPF_BINS; ++k) bins[k] = {0, 0, 0};
#endif
}

/*
 * All 16 bins from the byte sums: n pixels summing to s, all within bins
 * kLow .. kHigh, and aT[k] = A(16k), aBelow[k] = A(16k - 1) for
 * k = kLow + 1 .. kHigh. The lowest bin starts with everything, nothing lies
 * above the highest.
 */
void binsFromSums(int64_t n, int64_t s, int32_t kLow, int32_t kHigh, const int64_t *aT, const int64_t *aBelow,
                  IX_IPF_BIN *bins)
{
    /* Every term is below 2^31 (n <= 65536 pixels of at most 255), and
     * both halvings are exact and of non-negative numbers. */
    uint32_t cPrev = static_cast<uint32_t>(n), sPrev = static_cast<uint32_t>(s);
    clearBins(bins);
    for (int32_t k = kLow; k <= kHigh; ++k) {
        uint32_t c = 0, sAbove = 0;
        if (k < kHigh) {
            const uint32_t t = 16u * static_cast<uint32_t>(k + 1);
            const uint32_t a = static_cast<uint32_t>(aT[k + 1]), b = static_cast<uint32_t>(aBelow[k + 1]);
            c = (static_cast<uint32_t>(n) - a + b) >> 1;
            sAbove = ((a + static_cast<uint32_t>(s) - t * static_cast<uint32_t>(n)) >> 1) + t * c;
        }
        bins[k].count = static_cast<int32_t>(cPrev - c);
        bins[k].sum = static_cast<int32_t>(sPrev - sAbove);
        cPrev = c;
        sPrev = sAbove;
    }
}

#if IX_IPF_SSE2

/*
 * The vectors of one block, in a shape that knows where they lie: `visit`
 * is called once per vector, `vectors` is their number. A square block of
 * 16 x P pixels is P whole vectors per row, unrolled by the compiler; any
 * other block is the 16-pixel pieces of every row and then the 8-pixel piece
 * right of them, two rows to a vector.
 */
template <int32_t P>
struct SquareShape {
    const uint8_t *line;
    ptrdiff_t step;
    static constexpr int32_t vectors = 16 * P * P;
    template <typename Visit>
    void each(Visit visit) const
    {
        const uint8_t *row = line;
        for (int32_t r = 0; r < 16 * P; ++r, row += step)
            for (int32_t x = 0; x < P; ++x) visit(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 16 * x)));
    }
};

struct AnyShape {
    const uint8_t *line;
    ptrdiff_t step;
    int32_t w16, rows, rows8, vectors;
    AnyShape(const uint8_t *l, ptrdiff_t s, int32_t width, int32_t height)
        : line(l), step(s), w16(width & ~15), rows(height), rows8(width - (width & ~15) >= 8 ? height & ~1 : 0),
          vectors(height * (width >> 4) + rows8 / 2)
    {
    }
    template <typename Visit>
    void each(Visit visit) const
    {
        const uint8_t *row = line;
        for (int32_t r = 0; r < rows; ++r, row += step)
            for (int32_t x = 0; x < w16; x += 16) visit(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x)));
        row = line + w16;
        for (int32_t r = 0; r < rows8; r += 2, row += 2 * step) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + step));
            visit(_mm_unpacklo_epi64(a, b));
        }
    }
};

inline int64_t laneSum(__m128i v)
{
    return _mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
}

inline uint32_t lowByte(__m128i v)
{
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v)) & 0xFFu;
}

/* The histogram of the vectors of `shape`, into all 16 bins. */
template <typename Shape>
void vectorHistogram(const Shape &shape, IX_IPF_BIN *bins)
{
    const int32_t vectors = shape.vectors;
    if (vectors == 0) {
        clearBins(bins);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_set1_epi8(-1), hi = zero, total = zero;
    shape.each([&](__m128i v) {
        lo = _mm_min_epu8(lo, v);
        hi = _mm_max_epu8(hi, v);
        total = _mm_add_epi64(total, _mm_sad_epu8(v, zero));
    });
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

    int64_t aT[IX_IPF_BINS], aBelow[IX_IPF_BINS];
    for (int32_t k = kLow + 1; k <= kHigh; ++k) {
        const __m128i at = _mm_set1_epi8(static_cast<char>(16 * k)), below = _mm_set1_epi8(static_cast<char>(16 * k - 1));
        __m128i a = zero, b = zero;
        shape.each([&](__m128i v) {
            a = _mm_add_epi64(a, _mm_sad_epu8(v, at));
            b = _mm_add_epi64(b, _mm_sad_epu8(v, below));
        });
        aT[k] = laneSum(a);
        aBelow[k] = laneSum(b);
    }
    binsFromSums(n, s, kLow, kHigh, aT, aBelow, bins);
}

void sse2Histogram(const uint8_t *line, ptrdiff_t step, int32_t width, int32_t height, IX_IPF_BIN *bins)
{
    if (width == height && width == 16) return vectorHistogram(SquareShape<1>{line, step}, bins);
    if (width == height && width == 32) return vectorHistogram(SquareShape<2>{line, step}, bins);

    const AnyShape shape(line, step, width, height);
    vectorHistogram(shape, bins);
    /* What no vector holds: the right end of every row, and the 8-pixel
     * piece of an odd last row. */
    const bool eights = width - shape.w16 >= 8;
    const int32_t vecWidth = shape.w16 + (eights ? 8 : 0);
    if (width > vecWidth) {
        const uint8_t *row = line;
        for (int32_t r = 0; r < height; ++r, row += step) countPixels(row + vecWidth, width - vecWidth, bins);
    }
    if (eights && shape.rows8 < height) countPixels(line + (height - 1) * step + shape.w16, 8, bins);
}

#endif

#if IX_IPF_AVX2

/* Byte 0 of each 128-bit lane: the lane's minimum (maximum) byte. */
__attribute__((target("avx2"))) inline __m256i laneMin(__m256i v)
{
    v = _mm256_min_epu8(v, _mm256_srli_si256(v, 8));
    v = _mm256_min_epu8(v, _mm256_srli_si256(v, 4));
    v = _mm256_min_epu8(v, _mm256_srli_si256(v, 2));
    return _mm256_min_epu8(v, _mm256_srli_si256(v, 1));
}

__attribute__((target("avx2"))) inline __m256i laneMax(__m256i v)
{
    v = _mm256_max_epu8(v, _mm256_srli_si256(v, 8));
    v = _mm256_max_epu8(v, _mm256_srli_si256(v, 4));
    v = _mm256_max_epu8(v, _mm256_srli_si256(v, 2));
    return _mm256_max_epu8(v, _mm256_srli_si256(v, 1));
}

/* Per block: sums of the four 64-bit lanes two at a time, or all four. */
template <int32_t Blocks>
__attribute__((target("avx2"))) inline void laneSums(__m256i v, int64_t *out)
{
    int64_t q[4];   /* no 32-byte stack alignment: not every ABI gives it */
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(q), v);
    if (Blocks == 2) {
        out[0] = q[0] + q[1];
        out[1] = q[2] + q[3];
    } else {
        out[0] = q[0] + q[1] + q[2] + q[3];
    }
}

/*
 * Histograms of square blocks read as 32-byte rows: Blocks = 2 for two
 * neighbouring 16-pixel blocks (16 rows, each block one 128-bit lane),
 * Blocks = 1 for one 32-pixel block (32 rows).
 */
template <int32_t Blocks>
__attribute__((target("avx2"))) void avx2Histogram(const uint8_t *line, ptrdiff_t step, IX_IPF_BIN *const *bins)
{
    constexpr int32_t rows = Blocks == 2 ? 16 : 32;
    const __m256i zero = _mm256_setzero_si256();
    __m256i lo = _mm256_set1_epi8(-1), hi = zero, total = zero;
    const uint8_t *row = line;
    for (int32_t r = 0; r < rows; ++r, row += step) {
        _mm_prefetch(reinterpret_cast<const char *>(row + 128), _MM_HINT_T0);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row));
        lo = _mm256_min_epu8(lo, v);
        hi = _mm256_max_epu8(hi, v);
        total = _mm256_add_epi64(total, _mm256_sad_epu8(v, zero));
    }
    lo = laneMin(lo);
    hi = laneMax(hi);
    int32_t kLow[2], kHigh[2];
    for (int32_t i = 0; i < 2; ++i) {
        const __m128i l = i ? _mm256_extracti128_si256(lo, 1) : _mm256_castsi256_si128(lo);
        const __m128i h = i ? _mm256_extracti128_si256(hi, 1) : _mm256_castsi256_si128(hi);
        kLow[i] = (_mm_cvtsi128_si32(l) & 0xFF) >> 4;
        kHigh[i] = (_mm_cvtsi128_si32(h) & 0xFF) >> 4;
    }
    const int32_t kFrom = kLow[0] < kLow[1] ? kLow[0] : kLow[1];
    const int32_t kTo = kHigh[0] > kHigh[1] ? kHigh[0] : kHigh[1];

    int64_t s[2], aT[2][IX_IPF_BINS], aBelow[2][IX_IPF_BINS];
    laneSums<Blocks>(total, s);
    for (int32_t k = kFrom + 1; k <= kTo; ++k) {
        const __m256i at = _mm256_set1_epi8(static_cast<char>(16 * k));
        const __m256i below = _mm256_set1_epi8(static_cast<char>(16 * k - 1));
        __m256i a = zero, b = zero;
        row = line;
        for (int32_t r = 0; r < rows; ++r, row += step) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row));
            a = _mm256_add_epi64(a, _mm256_sad_epu8(v, at));
            b = _mm256_add_epi64(b, _mm256_sad_epu8(v, below));
        }
        int64_t x[2], y[2];
        laneSums<Blocks>(a, x);
        laneSums<Blocks>(b, y);
        for (int32_t i = 0; i < Blocks; ++i) {
            aT[i][k] = x[i];
            aBelow[i][k] = y[i];
        }
    }
    /* The SSE2 code after this must not pay for the upper halves. */
    _mm256_zeroupper();
    const int64_t n = Blocks == 2 ? 256 : 1024;
    for (int32_t i = 0; i < Blocks; ++i) binsFromSums(n, s[i], kFrom, kTo, aT[i], aBelow[i], bins[i]);
}

bool hasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#endif

/* The best vector code this processor runs. */
int32_t bestLevel()
{
#if IX_IPF_AVX2
    if (hasAvx2()) return IX_IPF_SIMD_AVX2;
#endif
#if IX_IPF_SSE2
    return IX_IPF_SIMD_SSE2;
#else
    return IX_IPF_SIMD_NONE;
#endif
}

/* The level in use, -1 until the first search asks. A constant-initialised
 * atomic rather than a function-local static: no guard, so no threading
 * runtime is pulled into the library. Two threads that find it unset at once
 * both store the same answer. */
std::atomic<int32_t> levelInUse{-1};

}  // namespace

int32_t ixIpf_SimdLevel(void)
{
    int32_t level = levelInUse.load(std::memory_order_relaxed);
    if (level < 0) {
        level = bestLevel();
        levelInUse.store(level, std::memory_order_relaxed);
    }
    return level;
}

int32_t ixIpf_SetSimdLevel(int32_t level)
{
    const int32_t best = bestLevel();
    levelInUse.store(level < IX_IPF_SIMD_NONE ? IX_IPF_SIMD_NONE : level > best ? best : level,
                     std::memory_order_relaxed);
    return ixIpf_SimdLevel();
}

void calcBlockHistograms(IX_IPF *ipf)
{
    /* Every entry this search fills is written whole (the blocks' bin means
     * stay 0); what an earlier, larger grid left behind it is cleared. */
    ixIpf_ClearBehind(ipf->blocks, ipf->blkCount);

    const int32_t size = ipf->blkSizeX, level = ixIpf_SimdLevel();
    const bool square = ipf->blkSizeY == size;
    const ptrdiff_t width = ipf->imageWidth;
    for (int32_t b = 0; b < ipf->blkCount;) {
        const int32_t blkX = b % ipf->blkCountX;
        /* Two blocks of one block row at a time where AVX2 takes them. */
        const int32_t together = level >= IX_IPF_SIMD_AVX2 && square && size == 16 && blkX + 1 < ipf->blkCountX ? 2 : 1;
        for (int32_t i = 0; i < together; ++i) {
            IX_IPF_BLOCK *block = &ipf->blocks[b + i];
            block->blkX = blkX + i;
            block->blkY = b / ipf->blkCountX;
            block->pxlX = size * block->blkX + ipf->borderX;
            block->pxlY = ipf->blkSizeY * block->blkY + ipf->borderY;
        }
        /* The block's top row; one row down the picture is one row back in
         * memory, since rows are stored bottom-up. */
        const IX_IPF_BLOCK *first = &ipf->blocks[b];
        const uint8_t *line = ipf->pImage + static_cast<ptrdiff_t>(ipf->imageHeight - 1 - first->pxlY) * width + first->pxlX;
        /* Every kernel writes all 16 bins (the blocks' means stay 0). */
        IX_IPF_BIN *const bins[2] = {ipf->blocks[b].bins, ipf->blocks[b + together - 1].bins};
#if IX_IPF_AVX2
        if (together == 2) avx2Histogram<2>(line, -width, bins);
        else if (level >= IX_IPF_SIMD_AVX2 && square && size == 32) avx2Histogram<1>(line, -width, bins);
        else
#endif
#if IX_IPF_SSE2
        if (level >= IX_IPF_SIMD_SSE2) sse2Histogram(line, -width, size, ipf->blkSizeY, bins[0]);
        else
#endif
            scalarHistogram(line, -width, size, ipf->blkSizeY, bins[0]);
        b += together;
    }
}
