/*
 * Pupil finding: straight edge scans outward from one ranked candidate.
 *
 * Every test asks for the longest unbroken run of pupil-coloured pixels
 * along one column or one row. Vertical lines span the group's height;
 * horizontal lines span the width found by the vertical scans. The two axes
 * are treated differently on purpose (the x centre adds 1 to half the edge
 * distance, the y centre halves k - 1), and the iris is not measured: its
 * centre is the pupil's and its radius a fixed fraction of the image width.
 *
 * The scans reach at most one block beyond the group on each side, which the
 * block grid always holds; findPupil still checks that reach against the
 * image once before it scans, so no geometry can make it read outside.
 */
#include <cstddef>

#include "ipf/ipf_context.h"

#include "core/trace.h"

#if IX_IPF_SSE2
#include <emmintrin.h>
#endif

namespace {

/* Longest run of pupil pixels in column x, from picture row y0 downward. */
int32_t columnRun(const IX_IPF *ipf, int32_t x, int32_t y0, int32_t length)
{
    const ptrdiff_t width = ipf->imageWidth;
    const uint8_t *p = ipf->pImage + static_cast<ptrdiff_t>(ipf->imageHeight - 1 - y0) * width + x;
    const uint8_t low = ipf->pupilLow, high = ipf->pupilHigh;
    int32_t best = 0, run = 0;
    for (int32_t i = 0; i < length; ++i, p -= width) {
        if (*p >= low && *p <= high) {
            if (++run > best) best = run;
        } else {
            run = 0;
        }
    }
    return best;
}

/* Longest run of pupil pixels in picture row y, columns x0 to x0 + length - 1. */
int32_t rowRun(const IX_IPF *ipf, int32_t y, int32_t x0, int32_t length)
{
    const uint8_t *p = ipf->pImage + static_cast<ptrdiff_t>(ipf->imageHeight - 1 - y) * ipf->imageWidth + x0;
    const uint8_t low = ipf->pupilLow, high = ipf->pupilHigh;
    int32_t best = 0, run = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (p[i] >= low && p[i] <= high) {
            if (++run > best) best = run;
        } else {
            run = 0;
        }
    }
    return best;
}

/*
 * The longest runs of the vertical lines, computed on first use and kept for
 * the rest of one findPupil call. Every column it asks for lies within one
 * block left of the group and one block right of it, 6 x blkSizeX columns
 * from `base`; with SSE2 and lines shorter than 256 rows, 16 neighbouring
 * columns are followed at once, a byte per column.
 */
struct ColumnRuns {
    static constexpr int32_t kMaxColumns = 6 * 63 + 15;
    const IX_IPF *ipf;
    int32_t base, columns, y0, length;
    bool vectors;
    int16_t runs[kMaxColumns];

    ColumnRuns(const IX_IPF *g, int32_t gx0, int32_t gy0, int32_t bx)
        : ipf(g), base(gx0 - bx), columns(6 * bx), y0(gy0), length(4 * bx), vectors(false)
    {
#if IX_IPF_SSE2
        vectors = ixIpf_SimdLevel() >= IX_IPF_SIMD_SSE2 && columns <= kMaxColumns - 15 && length < 256;
#endif
        if (vectors)
            for (int32_t i = 0; i < columns; ++i) runs[i] = -1;
    }

    int32_t at(int32_t x)
    {
        const int32_t i = x - base;
        if (!vectors || i < 0 || i >= columns) return columnRun(ipf, x, y0, length);
        if (runs[i] < 0) fill(i & ~15);
        return runs[i];
    }

    /* Columns base + first .. base + first + 15, as far as the window goes. */
    void fill(int32_t first)
    {
#if IX_IPF_SSE2
        if (first + 16 <= columns) {
            const ptrdiff_t width = ipf->imageWidth;
            const uint8_t *p = ipf->pImage + static_cast<ptrdiff_t>(ipf->imageHeight - 1 - y0) * width + base + first;
            const __m128i low = _mm_set1_epi8(static_cast<char>(ipf->pupilLow));
            const __m128i high = _mm_set1_epi8(static_cast<char>(ipf->pupilHigh));
            const __m128i one = _mm_set1_epi8(1);
            __m128i run = _mm_setzero_si128(), best = run;
            for (int32_t r = 0; r < length; ++r, p -= width) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i in = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, low), v),
                                                 _mm_cmpeq_epi8(_mm_min_epu8(v, high), v));
                run = _mm_and_si128(_mm_add_epi8(run, one), in);
                best = _mm_max_epu8(best, run);
            }
            uint8_t b[16];
            _mm_storeu_si128(reinterpret_cast<__m128i *>(b), best);
            for (int32_t i = 0; i < 16; ++i) runs[first + i] = b[i];
            return;
        }
#endif
        for (int32_t i = first; i < columns && i < first + 16; ++i) runs[i] = static_cast<int16_t>(columnRun(ipf, base + i, y0, length));
    }
};

}  // namespace

void findPupil(IX_IPF *ipf, int32_t candidate, int32_t *result)
{
    if (candidate < 0 || candidate >= ipf->candidateCount) return;
    const IX_IPF_CANDIDATE *c = &ipf->candidates[candidate];
    const IX_IPF_GROUP *group = &ipf->groups[c->grpIdx];
    const int32_t bx = ipf->blkSizeX, by = ipf->blkSizeY;
    const int32_t gx0 = group->pxlX, gy0 = group->pxlY;

    ipf->pupilLow = 0;
    ipf->pupilHigh = static_cast<uint8_t>(c->pixelVal + 6);
    const uint8_t pupilCountMax = static_cast<uint8_t>(bx / 5);
    IxDbg(0, IX_W("pupilCountMax: %d\n"), pupilCountMax);

    /* Everything below stays within one block around the group. */
    if (bx < 1 || gx0 - bx < 0 || gx0 + 5 * bx > ipf->imageWidth || gy0 - by < 0 || gy0 + 5 * by > ipf->imageHeight)
        return;

    ColumnRuns column(ipf, gx0, gy0, bx);

    /* Start column: a column crossing more than a block of pupil. */
    int32_t s = 0;
    if (column.at(gx0) < bx) {
        for (s = 1; s < 4 * bx; ++s)
            if (column.at(gx0 + s) > bx) break;
        if (s >= 4 * bx) {
            IxDbg(0, IX_W("findPupil: no starting pixel line\n"));
            return;
        }
    }

    /* Left and right edges: the first columns outside the pupil. */
    int32_t leftX = -1;
    for (int32_t j = 1; j < s + bx; ++j) {
        if (column.at(gx0 + s - j) < pupilCountMax) {
            leftX = gx0 + s - j;
            break;
        }
    }
    if (leftX < 0) {
        IxDbg(0, IX_W("findPupil: no left 1\n"));
        return;
    }
    int32_t w = 0;
    const int32_t kmaxX = gx0 + 5 * bx - leftX;
    for (int32_t k = 1; k < kmaxX; ++k) {
        if (column.at(leftX + k) < pupilCountMax) {
            w = k;
            break;
        }
    }
    if (w == 0) {
        IxDbg(0, IX_W("findPupil: no right\n"));
        return;
    }

    /* Start row, across the width just found. */
    int32_t t = 0;
    if (rowRun(ipf, gy0, leftX, w) < bx) {
        for (t = 1; t < 4 * by; ++t)
            if (rowRun(ipf, gy0 + t, leftX, w) > bx) break;
        if (t >= 4 * by) {
            IxDbg(0, IX_W("findPupil: no starting horizontal pixel line\n"));
            return;
        }
    }

    /* Top and bottom edges. */
    int32_t topY = -1;
    for (int32_t i = 1; i < t + by; ++i) {
        IxDbg(0, IX_W("find top edge: tmpStartY - %d, i - %d\n"), t, i);
        if (rowRun(ipf, gy0 + t - i, leftX, w) < pupilCountMax) {
            topY = gy0 + t - i;
            break;
        }
    }
    if (topY < 0) {
        IxDbg(0, IX_W("findPupil: no top 1\n"));
        return;
    }
    int32_t k = 0;
    const int32_t kmaxY = gy0 + 5 * by - topY;
    for (int32_t i = 1; i < kmaxY; ++i) {
        if (rowRun(ipf, topY + i, leftX, w) < pupilCountMax) {
            k = i;
            break;
        }
    }
    if (k == 0) {
        IxDbg(0, IX_W("findPupil: no bottom\n"));
        return;
    }

    result[IX_RES_STATUS] = 0;
    result[IX_RES_X_OFFSET] = ipf->borderX;
    result[IX_RES_Y_OFFSET] = ipf->borderY;
    result[IX_RES_PUPIL_RADIUS] = w / 2 + 1;
    result[IX_RES_PUPIL_CENTER_X] = leftX + w / 2 + 1 - ipf->borderX;
    result[IX_RES_PUPIL_CENTER_Y] = topY + (k - 1) / 2 - ipf->borderY;
    result[IX_RES_IRIS_CENTER_X] = result[IX_RES_PUPIL_CENTER_X];
    result[IX_RES_IRIS_CENTER_Y] = result[IX_RES_PUPIL_CENTER_Y];
    result[IX_RES_IRIS_RADIUS] = ipf->imageWidth / 20;
}

void ixIpf_TryCandidates(IX_IPF *ipf, int32_t *result)
{
    for (int32_t i = 0; i < ipf->candidateCount && i < IX_IPF_MAX_TRIED; ++i) {
        findPupil(ipf, i, result);
        if (result[IX_RES_STATUS] == 0) break;
    }
}
