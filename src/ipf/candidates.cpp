/*
 * The candidate search after the block histograms (block_histograms.cpp):
 * group histograms, the ring of border strips around each group, the four
 * candidate tests and the ranking.
 *
 * A pupil is modelled as a dark disc holding a small specular reflection and
 * darker than what surrounds it. These passes work on block totals only: a
 * group row's histograms slide along the row, one block column (four
 * blocks) in and one out per group, and the strips are sums of six block
 * totals, so their cost does not grow with the block size.
 *
 * The means are quotients a / b of non-negative sums by positive counts,
 * taken in floating point and truncated, which gives the integer quotient q
 * exactly: a and b are represented exactly, q itself is a float, and when
 * a / b is not an integer it lies at least 1 / b below q + 1, while the
 * rounding moves it by at most (q + 1) / 2^24 in single precision, less
 * than 1 / b as long as b (q + 1) <= a + b <= 2^24. The group and strip
 * sums of blocks up to 63 pixels wide keep that bound; wider blocks divide
 * in double precision, where 2^53 bounds every sum.
 */
#include <cstddef>
#include <cstring>

#include "ipf/ipf_context.h"

#include "core/trace.h"

#if IX_IPF_SSE2
#include <emmintrin.h>
#endif

namespace {

/* A block's or group's bins as 48 words: count, sum and mean of each bin. */
constexpr int32_t IX_IPF_BIN_WORDS = 3 * IX_IPF_BINS;
static_assert(sizeof(IX_IPF_BIN) == 3 * sizeof(int32_t), "IX_IPF_BIN is three words");

inline const int32_t *binWords(const IX_IPF_BIN *bins)
{
    return &bins[0].count;
}

/* Integer quotient of a non-negative sum by a positive count; `narrow`
 * when sum + count <= 2^24. */
inline int32_t quotient(int32_t sum, int32_t count, bool narrow)
{
    if (narrow) return static_cast<int32_t>(static_cast<float>(sum) / static_cast<float>(count));
    return static_cast<int32_t>(static_cast<double>(sum) / static_cast<double>(count));
}

inline uint32_t meanOf(int32_t sum, int32_t count, bool narrow)
{
    return count > 0 ? static_cast<uint32_t>(quotient(sum, count, narrow)) : 255u;
}

/* Widest block whose group (16 blocks) and strip (6 blocks) totals keep
 * sum + count <= 16 x 63 x 63 x 256 < 2^24. */
constexpr int32_t IX_IPF_MAX_NARROW_BLK_SIZE_X = 63;

/* run += the bins of the four blocks of column `in` - those of column
 * `out` (either may be null), the blocks of a column a stride apart. */
void slideColumns(int32_t *run, const IX_IPF_BLOCK *in, const IX_IPF_BLOCK *out, int32_t stride, bool sse2)
{
    const int32_t *a = in ? binWords(in[0].bins) : nullptr, *b = in ? binWords(in[stride].bins) : nullptr;
    const int32_t *c = in ? binWords(in[2 * stride].bins) : nullptr, *d = in ? binWords(in[3 * stride].bins) : nullptr;
    const int32_t *e = out ? binWords(out[0].bins) : nullptr, *f = out ? binWords(out[stride].bins) : nullptr;
    const int32_t *g = out ? binWords(out[2 * stride].bins) : nullptr, *h = out ? binWords(out[3 * stride].bins) : nullptr;
#if IX_IPF_SSE2
    if (sse2) {
        auto at = [](const int32_t *p, int32_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)); };
        for (int32_t i = 0; i < IX_IPF_BIN_WORDS; i += 4) {
            __m128i r = at(run, i);
            if (in) r = _mm_add_epi32(r, _mm_add_epi32(_mm_add_epi32(at(a, i), at(b, i)), _mm_add_epi32(at(c, i), at(d, i))));
            if (out) r = _mm_sub_epi32(r, _mm_add_epi32(_mm_add_epi32(at(e, i), at(f, i)), _mm_add_epi32(at(g, i), at(h, i))));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(run + i), r);
        }
        return;
    }
#else
    (void)sse2;
#endif
    for (int32_t i = 0; i < IX_IPF_BIN_WORDS; ++i) {
        if (in) run[i] += a[i] + b[i] + c[i] + d[i];
        if (out) run[i] -= e[i] + f[i] + g[i] + h[i];
    }
}

/* A group's bins from its 48 summed words: counts and sums as they are,
 * each mean sum / count, or 255 for an empty bin. totals gets the count and
 * sum of the dark bins, then of the non-white bins. */
void fillBins(IX_IPF_BIN *bins, const int32_t *words, bool narrow, bool sse2, int32_t *totals)
{
    int32_t *out = &bins[0].count;
#if IX_IPF_SSE2
    if (narrow && sse2) {
        /* Four bins at a time: their 12 words hold c0 s0 m0 c1 | s1 m1 c2 s2
         * | m2 c3 s3 m3; the counts and sums are picked out, divided in
         * single precision and the means put back in place. */
        static_assert(IX_IPF_DARK_BINS == 6 && IX_IPF_WHITE_BIN == 15, "bin ranges of the vector sums");
        const __m128i all = _mm_set1_epi32(-1), lanes01 = _mm_set_epi32(0, 0, -1, -1), lanes012 = _mm_set_epi32(0, -1, -1, -1);
        __m128i darkCount = _mm_setzero_si128(), darkSum = darkCount, nonWhiteCount = darkCount, nonWhiteSum = darkCount;
        for (int32_t k = 0; k < IX_IPF_BINS; k += 4) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + 3 * k));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + 3 * k + 4));
            const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + 3 * k + 8));
            const __m128i a = _mm_shuffle_epi32(v0, _MM_SHUFFLE(2, 1, 3, 0));   /* c0 c1 s0 m0 */
            const __m128i b = _mm_shuffle_epi32(v1, _MM_SHUFFLE(1, 3, 0, 2));   /* c2 s1 s2 m1 */
            const __m128i c = _mm_shuffle_epi32(v2, _MM_SHUFFLE(3, 0, 2, 1));   /* c3 s3 m2 m3 */
            const __m128i bc = _mm_unpacklo_epi32(b, c);                        /* c2 c3 s1 s3 */
            const __m128i count = _mm_unpacklo_epi64(a, bc);
            const __m128i sum = _mm_unpacklo_epi32(_mm_unpackhi_epi32(a, b), _mm_srli_si128(bc, 8));
            const __m128i empty = _mm_cmpeq_epi32(count, _mm_setzero_si128());
            const __m128i divisor = _mm_sub_epi32(count, empty);                /* 0 becomes 1 */
            const __m128i q = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum), _mm_cvtepi32_ps(divisor)));
            const __m128i mean = _mm_or_si128(_mm_andnot_si128(empty, q), _mm_and_si128(empty, _mm_set1_epi32(255)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * k), v0);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * k + 4), v1);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * k + 8), v2);
            int32_t m[4];
            _mm_storeu_si128(reinterpret_cast<__m128i *>(m), mean);
            for (int32_t i = 0; i < 4; ++i) out[3 * (k + i) + 2] = m[i];
            /* dark: bins 0 to 5; non-white: bins 0 to 14 */
            const __m128i dark = k == 0 ? all : k == 4 ? lanes01 : _mm_setzero_si128();
            const __m128i nonWhite = k == 12 ? lanes012 : all;
            darkCount = _mm_add_epi32(darkCount, _mm_and_si128(count, dark));
            darkSum = _mm_add_epi32(darkSum, _mm_and_si128(sum, dark));
            nonWhiteCount = _mm_add_epi32(nonWhiteCount, _mm_and_si128(count, nonWhite));
            nonWhiteSum = _mm_add_epi32(nonWhiteSum, _mm_and_si128(sum, nonWhite));
        }
        int32_t t[4][4];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(t[0]), darkCount);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(t[1]), darkSum);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(t[2]), nonWhiteCount);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(t[3]), nonWhiteSum);
        for (int32_t i = 0; i < 4; ++i) totals[i] = t[i][0] + t[i][1] + t[i][2] + t[i][3];
        return;
    }
#else
    (void)sse2;
#endif
    totals[0] = totals[1] = totals[2] = totals[3] = 0;
    for (int32_t k = 0; k < IX_IPF_BINS; ++k) {
        const int32_t count = words[3 * k], sum = words[3 * k + 1];
        out[3 * k] = count;
        out[3 * k + 1] = sum;
        out[3 * k + 2] = static_cast<int32_t>(meanOf(sum, count, narrow));
        if (k < IX_IPF_DARK_BINS) {
            totals[0] += count;
            totals[1] += sum;
        }
        if (k < IX_IPF_WHITE_BIN) {
            totals[2] += count;
            totals[3] += sum;
        }
    }
}

}  // namespace

void calcGroupHistograms(IX_IPF *ipf)
{
    const bool any = ipf->grpCount >= 1;
    ixIpf_ClearBehind(ipf->groups, any ? ipf->grpCount : 0);
    if (!any) return;

    const int32_t countX = ipf->blkCountX;
    const bool narrow = ipf->blkSizeX <= IX_IPF_MAX_NARROW_BLK_SIZE_X;
    const bool sse2 = ixIpf_SimdLevel() >= IX_IPF_SIMD_SSE2;
    for (int32_t gy = 0; gy < ipf->grpCountY; ++gy) {
        /* The group covers block columns gx + 1 .. gx + 4 of block rows
         * gy + 1 .. gy + 4; `run` holds their histogram, one column in and
         * one out per step, and white[c] marks the rows (bit dr) of column
         * c whose block holds a white pixel. */
        const IX_IPF_BLOCK *rowTop = &ipf->blocks[(gy + 1) * countX];
        uint8_t white[IX_IPF_MAX_BLOCKS / 6 + 1];
        for (int32_t c = 1; c < ipf->grpCountX + 4; ++c) {
            uint32_t rows = 0;
            for (int32_t dr = 0; dr < 4; ++dr)
                if (rowTop[dr * countX + c].bins[IX_IPF_WHITE_BIN].count > 0) rows |= 1u << dr;
            white[c] = static_cast<uint8_t>(rows);
        }
        int32_t run[IX_IPF_BIN_WORDS] = {};
        for (int32_t c = 1; c <= 4; ++c) slideColumns(run, rowTop + c, nullptr, countX, sse2);
        for (int32_t gx = 0; gx < ipf->grpCountX; ++gx) {
            if (gx > 0) slideColumns(run, rowTop + gx + 4, rowTop + gx, countX, sse2);

            IX_IPF_GROUP *group = &ipf->groups[gy * ipf->grpCountX + gx];
            const IX_IPF_BLOCK *topLeft = rowTop + gx + 1;
            group->pxlX = topLeft->pxlX;
            group->pxlY = topLeft->pxlY;
            group->blkX = topLeft->blkX;
            group->blkY = topLeft->blkY;
            /* The specular block is the last block, row by row, that holds a
             * white pixel (the running white count grows exactly there): the
             * lowest block row with white, and in it the rightmost column. A
             * group without any white pixel has no reflection of its own;
             * its top-left block then stands in for it. */
            group->specBlkX = group->blkX;
            group->specBlkY = group->blkY;
            const uint32_t rows = white[gx + 1] | white[gx + 2] | white[gx + 3] | white[gx + 4];
            if (rows != 0) {
                const int32_t dr = rows & 8u ? 3 : rows & 4u ? 2 : rows & 2u ? 1 : 0;
                int32_t dc = 3;
                while (!(white[gx + 1 + dc] & (1u << dr))) --dc;
                group->specBlkX = group->blkX + dc;
                group->specBlkY = group->blkY + dr;
            }

            int32_t totals[4];
            fillBins(group->bins, run, narrow, sse2, totals);
            group->darkCount = totals[0];
            group->darkSum = totals[1];
            group->nonWhiteCount = totals[2];
            group->nonWhiteSum = totals[3];
            group->nonWhiteMean = meanOf(totals[3], totals[2], narrow);
            group->darkMean = meanOf(totals[1], totals[0], narrow);
            group->left = group->top = group->right = group->bottom = IX_IPF_STRIP{};  /* the border pass */
        }
    }
}

void calcGroupBorders(IX_IPF *ipf)
{
    /* Pixel count and sum of every block, all bins together, as one word:
     * the count in the high and the sum in the low half (six blocks sum to
     * at most 6 x 256 x 256 x 255, well within 32 bits). */
    uint64_t totals[IX_IPF_MAX_BLOCKS];
    [[maybe_unused]] const bool sse2 = ixIpf_SimdLevel() >= IX_IPF_SIMD_SSE2;
    for (int32_t b = 0; b < ipf->blkCount; ++b) {
        const int32_t *w = binWords(ipf->blocks[b].bins);
        uint32_t count = 0, sum = 0;
#if IX_IPF_SSE2
        if (sse2) {
            /* Word 4j + i holds a count where (j + i) % 3 is 0 and a sum where
             * it is 1; three sums of every third vector keep them apart. */
            auto v = [w](int32_t j) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + 4 * j)); };
            int32_t a[3][4];
            _mm_storeu_si128(reinterpret_cast<__m128i *>(a[0]),
                             _mm_add_epi32(_mm_add_epi32(v(0), v(3)), _mm_add_epi32(v(6), v(9))));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(a[1]),
                             _mm_add_epi32(_mm_add_epi32(v(1), v(4)), _mm_add_epi32(v(7), v(10))));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(a[2]),
                             _mm_add_epi32(_mm_add_epi32(v(2), v(5)), _mm_add_epi32(v(8), v(11))));
            count = static_cast<uint32_t>(a[0][0] + a[0][3] + a[1][2] + a[2][1]);
            sum = static_cast<uint32_t>(a[0][1] + a[1][0] + a[1][3] + a[2][2]);
        } else
#endif
        {
            for (int32_t k = 0; k < IX_IPF_BINS; ++k) {
                count += static_cast<uint32_t>(w[3 * k]);
                sum += static_cast<uint32_t>(w[3 * k + 1]);
            }
        }
        totals[b] = uint64_t(count) << 32 | sum;
    }

    const int32_t countX = ipf->blkCountX;
    const bool narrow = ipf->blkSizeX <= IX_IPF_MAX_NARROW_BLK_SIZE_X;
    auto strip = [&](IX_IPF_STRIP *s, int32_t x0, int32_t y0, int32_t dx, int32_t dy) {
        uint64_t t = 0;
        for (int32_t i = 0; i < 6; ++i) t += totals[(y0 + i * dy) * countX + x0 + i * dx];
        s->count = static_cast<int32_t>(t >> 32);
        s->sum = static_cast<int32_t>(t & 0xFFFFFFFFu);
        s->mean = s->count > 0 ? static_cast<uint32_t>(quotient(s->sum, s->count, narrow)) : 0u;
    };
    for (int32_t g = 0; g < ipf->grpCount; ++g) {
        IX_IPF_GROUP *group = &ipf->groups[g];
        const int32_t bx = group->blkX, by = group->blkY;
        strip(&group->left, bx - 1, by - 1, 0, 1);
        strip(&group->top, bx - 1, by - 1, 1, 0);
        strip(&group->right, bx + 4, by - 1, 0, 1);
        strip(&group->bottom, bx - 1, by + 4, 1, 0);
    }
}

uint8_t pixelVal(const IX_IPF *ipf, const IX_IPF_GROUP *group)
{
    for (int32_t k = 0; k < 8; ++k)
        if (group->bins[k].count > ipf->blkSize) return static_cast<uint8_t>(group->bins[k].mean);
    return 128;
}

void rankIrisCandidates(IX_IPF *ipf)
{
    /* An exchange sort that compares every pair both ways; ties are never
     * swapped directly, but the order of equal keys can still change. */
    IX_IPF_CANDIDATE *c = ipf->candidates;
    for (int32_t i = 0; i < ipf->candidateCount; ++i) {
        for (int32_t j = 0; j < ipf->candidateCount; ++j) {
            if (c[j].darkMean > c[i].darkMean) {
                const IX_IPF_CANDIDATE t = c[i];
                c[i] = c[j];
                c[j] = t;
            }
        }
    }
}

void findIrisCandidates(IX_IPF *ipf)
{
    IxDbg(0, IX_W("findIrisCandidates\n"));
    /* Candidates may be all zero, so nothing marks how far an earlier list
     * reached: the whole (small) array is cleared. */
    std::memset(static_cast<void *>(ipf->candidates), 0, sizeof(ipf->candidates));
    ipf->candidateCount = 0;

    const int32_t countX = ipf->blkCountX;
    for (int32_t gy = 0; gy < ipf->grpCountY; ++gy) {
        for (int32_t gx = 0; gx < ipf->grpCountX; ++gx) {
            const int32_t g = gy * ipf->grpCountX + gx;
            const IX_IPF_GROUP *group = &ipf->groups[g];
            IxDbg(0, IX_W("findIrisCandidate: grpIdx - %d, pxlX - %d, pxlY - %d\n"), g, group->pxlX, group->pxlY);

            if (group->darkCount < ipf->minDarkCount) {
                IxDbg(0, IX_W("  not enough dark pixels, count - %d, min - %d\n"), group->darkCount, ipf->minDarkCount);
                continue;
            }
            const int32_t whiteCount = group->bins[IX_IPF_WHITE_BIN].count;
            if (whiteCount < ipf->minWhiteCount || whiteCount > ipf->maxWhiteCount) {
                IxDbg(0, IX_W("  whiteCount - %d, min - %d, max - %d\n"), whiteCount, ipf->minWhiteCount,
                      ipf->maxWhiteCount);
                continue;
            }
            if (group->nonWhiteMean > group->left.mean || group->nonWhiteMean > group->top.mean ||
                group->nonWhiteMean > group->right.mean || group->nonWhiteMean > group->bottom.mean) {
                IxDbg(0, IX_W("  border is darker than the group\n"));
                continue;
            }
            const IX_IPF_BIN *specular = ipf->blocks[group->specBlkY * countX + group->specBlkX].bins;
            int32_t tmpDarkCount = 0;
            for (int32_t k = 0; k < IX_IPF_DARK_BINS; ++k) tmpDarkCount += specular[k].count;
            if (tmpDarkCount < ipf->blkSize / 4) {
                IxDbg(0, IX_W("  invalid specular reflection border, tmpDarkCount - %d\n"), tmpDarkCount);
                continue;
            }

            IX_IPF_CANDIDATE *candidate = &ipf->candidates[ipf->candidateCount];
            candidate->pixelVal = pixelVal(ipf, group);
            IxDbg(0, IX_W("  pixelVal: %d\n"), candidate->pixelVal);
            candidate->grpIdx = g;
            candidate->darkMean = group->darkMean;
            ipf->candidateCount += 1;
        }
    }

    rankIrisCandidates(ipf);
}
