/*
 * The candidate search: block histograms, group histograms, the ring of
 * border strips around each group, the four candidate tests and the ranking.
 *
 * A pupil is modelled as a dark disc holding a small specular reflection and
 * darker than what surrounds it. Only pass 1 reads pixels (each pixel of the
 * search area once); the later passes add block totals (a group's histogram
 * from four column sums of four blocks each), so their cost does not grow
 * with the block size. Each pass clears its array before filling
 * it, but only as far as entries can hold data from this or an earlier
 * search: everything behind the context's high-water marks is zero already.
 */
#include <cstddef>
#include <cstring>

#include "ipf/ipf_context.h"

#include "core/trace.h"

namespace {

/* Every pass starts from a cleared array, all 1600 entries, so nothing of an
 * earlier search survives behind the entries this one fills. */
template <typename T, size_t N>
void clearAll(T (&entries)[N])
{
    std::memset(static_cast<void *>(entries), 0, sizeof(entries));
}

/* One block column's histogram over four block rows. */
struct IX_IPF_COLUMN_SUM {
    int32_t count[IX_IPF_BINS];
    int32_t sum[IX_IPF_BINS];
};
constexpr int32_t IX_IPF_MAX_COLUMNS = IX_IPF_MAX_BLOCKS / 6;

uint32_t meanOf(int32_t sum, int32_t count)
{
    return count > 0 ? static_cast<uint32_t>(sum / count) : 255u;
}

void addStrip(IX_IPF_STRIP *strip, const int32_t (*totals)[2], int32_t blkCountX,
              int32_t x0, int32_t y0, int32_t dx, int32_t dy)
{
    for (int32_t i = 0; i < 6; ++i) {
        const int32_t *t = totals[(y0 + i * dy) * blkCountX + x0 + i * dx];
        strip->count += t[0];
        strip->sum += t[1];
    }
    strip->mean = strip->count > 0 ? static_cast<uint32_t>(strip->sum) / static_cast<uint32_t>(strip->count) : 0u;
}

}  // namespace

void calcBlockHistograms(IX_IPF *ipf)
{
    clearAll(ipf->blocks);

    const int32_t size = ipf->blkSizeX;
    const int32_t quads = size & ~3;
    const ptrdiff_t width = ipf->imageWidth;
    const int32_t height = ipf->imageHeight;
    for (int32_t b = 0; b < ipf->blkCount; ++b) {
        IX_IPF_BLOCK *block = &ipf->blocks[b];
        const int32_t blkX = b % ipf->blkCountX, blkY = b / ipf->blkCountX;
        block->pxlX = size * blkX + ipf->borderX;
        block->pxlY = ipf->blkSizeY * blkY + ipf->borderY;
        block->blkX = blkX;
        block->blkY = blkY;

        /* Four interleaved histograms, so that neighbouring pixels of one
         * grey level update different counters instead of waiting on each
         * other; each counter keeps the count in its high and the sum in its
         * low 32 bits (a block sums to at most 256 x 256 x 255). */
        uint64_t acc[4][IX_IPF_BINS] = {};
        constexpr uint64_t one = uint64_t(1) << 32;
        /* One line pointer per picture row; rows are stored bottom-up. */
        const uint8_t *line = ipf->pImage + static_cast<ptrdiff_t>(height - 1 - block->pxlY) * width + block->pxlX;
        for (int32_t r = 0; r < ipf->blkSizeY; ++r, line -= width) {
            int32_t i = 0;
            for (; i < quads; i += 4) {
                const uint32_t v0 = line[i], v1 = line[i + 1], v2 = line[i + 2], v3 = line[i + 3];
                acc[0][v0 >> 4] += one + v0;
                acc[1][v1 >> 4] += one + v1;
                acc[2][v2 >> 4] += one + v2;
                acc[3][v3 >> 4] += one + v3;
            }
            for (; i < size; ++i) {
                const uint32_t v = line[i];
                acc[0][v >> 4] += one + v;
            }
        }
        for (int32_t k = 0; k < IX_IPF_BINS; ++k) {
            const uint64_t a = acc[0][k] + acc[1][k] + acc[2][k] + acc[3][k];
            block->bins[k].count = static_cast<int32_t>(a >> 32);
            block->bins[k].sum = static_cast<int32_t>(a & 0xFFFFFFFFu);
        }
    }
}

void calcGroupHistograms(IX_IPF *ipf)
{
    clearAll(ipf->groups);

    const int32_t countX = ipf->blkCountX;
    /* With groups there are at least 6 block rows, so at most 266 columns. */
    if (ipf->grpCount < 1 || countX > IX_IPF_MAX_COLUMNS) return;
    IX_IPF_COLUMN_SUM columns[IX_IPF_MAX_COLUMNS];
    for (int32_t gy = 0; gy < ipf->grpCountY; ++gy) {
        /* Every block column summed over the group row's four block rows. */
        for (int32_t bx = 0; bx < countX; ++bx) {
            IX_IPF_COLUMN_SUM &c = columns[bx];
            for (int32_t k = 0; k < IX_IPF_BINS; ++k) c.count[k] = c.sum[k] = 0;
            for (int32_t dr = 0; dr < 4; ++dr) {
                const IX_IPF_BIN *bins = ipf->blocks[(gy + 1 + dr) * countX + bx].bins;
                for (int32_t k = 0; k < IX_IPF_BINS; ++k) {
                    c.count[k] += bins[k].count;
                    c.sum[k] += bins[k].sum;
                }
            }
        }
        for (int32_t gx = 0; gx < ipf->grpCountX; ++gx) {
            IX_IPF_GROUP *group = &ipf->groups[gy * ipf->grpCountX + gx];
            const IX_IPF_BLOCK *topLeft = &ipf->blocks[(gy + 1) * countX + gx + 1];
            group->pxlX = topLeft->pxlX;
            group->pxlY = topLeft->pxlY;
            group->blkX = topLeft->blkX;
            group->blkY = topLeft->blkY;
            /* A group without any white pixel has no reflection of its own;
             * its top-left block then stands in for it. */
            group->specBlkX = group->blkX;
            group->specBlkY = group->blkY;

            /* The group's histogram from four column sums; the specular
             * block from the blocks' own white counts, since the running
             * white count grows exactly at the blocks that hold white. */
            int32_t count[IX_IPF_BINS] = {};
            int32_t sum[IX_IPF_BINS] = {};
            for (int32_t dc = 0; dc < 4; ++dc) {
                const IX_IPF_COLUMN_SUM &c = columns[gx + 1 + dc];
                for (int32_t k = 0; k < IX_IPF_BINS; ++k) {
                    count[k] += c.count[k];
                    sum[k] += c.sum[k];
                }
            }
            for (int32_t dr = 0; dr < 4; ++dr) {
                for (int32_t dc = 0; dc < 4; ++dc) {
                    if (topLeft[dr * countX + dc].bins[IX_IPF_WHITE_BIN].count > 0) {
                        group->specBlkX = group->blkX + dc;
                        group->specBlkY = group->blkY + dr;
                    }
                }
            }

            for (int32_t k = 0; k < IX_IPF_BINS; ++k) {
                IX_IPF_BIN *bin = &group->bins[k];
                bin->count = count[k];
                bin->sum = sum[k];
                bin->mean = count[k] > 0 ? sum[k] / count[k] : 255;
                if (k < IX_IPF_DARK_BINS) {
                    group->darkCount += count[k];
                    group->darkSum += sum[k];
                }
                if (k < IX_IPF_WHITE_BIN) {
                    group->nonWhiteCount += count[k];
                    group->nonWhiteSum += sum[k];
                }
            }
            group->nonWhiteMean = meanOf(group->nonWhiteSum, group->nonWhiteCount);
            group->darkMean = meanOf(group->darkSum, group->darkCount);
        }
    }
}

void calcGroupBorders(IX_IPF *ipf)
{
    /* Pixel count and sum of every block, all bins together. */
    int32_t totals[IX_IPF_MAX_BLOCKS][2];
    for (int32_t b = 0; b < ipf->blkCount; ++b) {
        int32_t count = 0, sum = 0;
        for (int32_t k = 0; k < IX_IPF_BINS; ++k) {
            count += ipf->blocks[b].bins[k].count;
            sum += ipf->blocks[b].bins[k].sum;
        }
        totals[b][0] = count;
        totals[b][1] = sum;
    }

    const int32_t countX = ipf->blkCountX;
    for (int32_t g = 0; g < ipf->grpCount; ++g) {
        IX_IPF_GROUP *group = &ipf->groups[g];
        const int32_t bx = group->blkX, by = group->blkY;
        addStrip(&group->left, totals, countX, bx - 1, by - 1, 0, 1);
        addStrip(&group->top, totals, countX, bx - 1, by - 1, 1, 0);
        addStrip(&group->right, totals, countX, bx + 4, by - 1, 0, 1);
        addStrip(&group->bottom, totals, countX, bx - 1, by + 4, 1, 0);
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
    clearAll(ipf->candidates);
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
