// The preview iris search written out the plain way, pixel by pixel and block
// by block, as the oracle for the library's fast passes: the same context
// contents, candidate order and result block on any image.
#ifndef IXCAM_TESTS_UNIT_IPF_REFERENCE_H
#define IXCAM_TESTS_UNIT_IPF_REFERENCE_H

#include <cstdint>
#include <cstring>

#include "ipf/ipf_context.h"

namespace ixtest::ref {

// Takes picture coordinates from the top-left corner; the rows are stored bottom-up, so y is
// flipped.
inline uint8_t pixel(const IX_IPF *g, int32_t x, int32_t y) {
    return g->pImage[static_cast<size_t>(g->imageHeight - 1 - y) * g->imageWidth + x];
}

// Needs the geometry and borderX and borderY in place. The whole array is cleared, not just the
// blocks in use, so nothing of an earlier, larger search remains.
inline void blockHistograms(IX_IPF *g) {
    std::memset(static_cast<void *>(g->blocks), 0, sizeof g->blocks);
    for (int32_t by = 0; by < g->blkCountY; ++by)
        for (int32_t bx = 0; bx < g->blkCountX; ++bx) {
            IX_IPF_BLOCK &b = g->blocks[by * g->blkCountX + bx];
            // Positions are in the full image, border included: block 14 of 16 pixels starts at 16
            // * 14 + 64 = 288.
            b.pxlX = g->blkSizeX * bx + g->borderX;
            b.pxlY = g->blkSizeY * by + g->borderY;
            b.blkX = bx;
            b.blkY = by;
            for (int32_t y = b.pxlY; y < b.pxlY + g->blkSizeY; ++y)
                for (int32_t x = b.pxlX; x < b.pxlX + g->blkSizeX; ++x) {
                    const uint8_t p = pixel(g, x, y);
                    // Sixteen bins of 16 grey levels: 20 falls into bin 1, and 240 to 255 into bin
                    // 15, the white bin.
                    b.bins[p >> 4].count += 1;
                    b.bins[p >> 4].sum += p;
                }
        }
}

inline void groupHistograms(IX_IPF *g) {
    std::memset(static_cast<void *>(g->groups), 0, sizeof g->groups);
    for (int32_t gy = 0; gy < g->grpCountY; ++gy)
        for (int32_t gx = 0; gx < g->grpCountX; ++gx) {
            IX_IPF_GROUP &grp = g->groups[gy * g->grpCountX + gx];
            // Groups start one block in from the edge of the grid, so that each has a full ring of
            // blocks for groupBorders. Group (13, 4) therefore begins at block (14, 5).
            const IX_IPF_BLOCK &tl = g->blocks[(gy + 1) * g->blkCountX + gx + 1];
            grp.pxlX = tl.pxlX;
            grp.pxlY = tl.pxlY;
            grp.blkX = tl.blkX;
            grp.blkY = tl.blkY;
            grp.specBlkX = tl.blkX;  // no white pixel: the top-left block
            grp.specBlkY = tl.blkY;
            int32_t m = 0;
            for (int32_t dr = 0; dr < 4; ++dr)
                for (int32_t dc = 0; dc < 4; ++dc) {
                    const IX_IPF_BLOCK &b = g->blocks[(tl.blkY + dr) * g->blkCountX + tl.blkX + dc];
                    for (int32_t k = 0; k < 16; ++k) {
                        grp.bins[k].count += b.bins[k].count;
                        grp.bins[k].sum += b.bins[k].sum;
                    }
                    // The count runs on over the blocks, so each block that adds white pixels
                    // raises it and takes over. The last such block in row order wins, not the one
                    // with the most: with 2 white pixels in block (15, 7) and 2 in (16, 7), the
                    // result is (16, 7).
                    if (grp.bins[15].count > m) {
                        m = grp.bins[15].count;
                        grp.specBlkX = tl.blkX + dc;
                        grp.specBlkY = tl.blkY + dr;
                    }
                }
            for (int32_t k = 0; k < 16; ++k) {
                IX_IPF_BIN &bin = grp.bins[k];
                bin.mean = bin.count > 0 ? bin.sum / bin.count : 255;
                // Bins 0 to 5 are the dark pixels, below 96; bins 0 to 14 leave out the white
                // ones, from 240 up. An empty set gets the mean 255.
                if (k <= 5) {
                    grp.darkCount += bin.count;
                    grp.darkSum += bin.sum;
                }
                if (k <= 14) {
                    grp.nonWhiteCount += bin.count;
                    grp.nonWhiteSum += bin.sum;
                }
            }
            grp.nonWhiteMean = grp.nonWhiteCount ? uint32_t(grp.nonWhiteSum) / uint32_t(grp.nonWhiteCount) : 255;
            grp.darkMean = grp.darkCount ? uint32_t(grp.darkSum) / uint32_t(grp.darkCount) : 255;
        }
}

inline void groupBorders(IX_IPF *g) {
    // Sums six blocks from (x0, y0) in steps of (dx, dy), white pixels included. It adds to what
    // the strip holds, so groupHistograms must have cleared the groups first. Six blocks always
    // contain pixels, so the division needs no check for zero.
    auto strip = [g](IX_IPF_STRIP &s, int32_t x0, int32_t y0, int32_t dx, int32_t dy) {
        for (int32_t i = 0; i < 6; ++i) {
            const IX_IPF_BLOCK &b = g->blocks[(y0 + i * dy) * g->blkCountX + x0 + i * dx];
            for (int32_t k = 0; k < 16; ++k) {
                s.count += b.bins[k].count;
                s.sum += b.bins[k].sum;
            }
        }
        s.mean = uint32_t(s.sum) / uint32_t(s.count);
    };
    for (int32_t i = 0; i < g->grpCount; ++i) {
        IX_IPF_GROUP &grp = g->groups[i];
        // All four strips are six blocks long, so each corner block of the ring counts in two of
        // them.
        strip(grp.left, grp.blkX - 1, grp.blkY - 1, 0, 1);
        strip(grp.top, grp.blkX - 1, grp.blkY - 1, 1, 0);
        strip(grp.right, grp.blkX + 4, grp.blkY - 1, 0, 1);
        strip(grp.bottom, grp.blkX - 1, grp.blkY + 4, 1, 0);
    }
}

inline void findCandidates(IX_IPF *g) {
    std::memset(static_cast<void *>(g->candidates), 0, sizeof g->candidates);
    g->candidateCount = 0;
    for (int32_t i = 0; i < g->grpCount; ++i) {
        const IX_IPF_GROUP &grp = g->groups[i];
        const int32_t white = grp.bins[15].count;
        // Both white limits are inclusive.
        if (grp.darkCount < g->minDarkCount || white < g->minWhiteCount || white > g->maxWhiteCount) continue;
        // A border as dark as the group still passes; only a darker strip rejects it.
        if (grp.nonWhiteMean > grp.left.mean || grp.nonWhiteMean > grp.top.mean ||
            grp.nonWhiteMean > grp.right.mean || grp.nonWhiteMean > grp.bottom.mean)
            continue;
        const IX_IPF_BLOCK &specular = g->blocks[grp.specBlkY * g->blkCountX + grp.specBlkX];
        int32_t dark = 0;
        for (int32_t k = 0; k <= 5; ++k) dark += specular.bins[k].count;
        // The block with the reflection must be at least a quarter dark, rounded down: with 9
        // pixels, 2 are enough and 1 is not.
        if (dark < g->blkSize / 4) continue;
        IX_IPF_CANDIDATE &c = g->candidates[g->candidateCount++];
        // The mean of the darkest of bins 0 to 7 holding more than one block of pixels, or 128 if
        // none does. A bin with exactly blkSize pixels does not count.
        c.pixelVal = 128;
        for (int32_t k = 0; k < 8; ++k)
            if (grp.bins[k].count > g->blkSize) {
                c.pixelVal = uint8_t(grp.bins[k].mean);
                break;
            }
        c.grpIdx = i;
        c.darkMean = grp.darkMean;
    }
    // Sorts by ascending darkMean, but the order of equal keys depends on these exact exchanges.
    // Keys P5, Q5, R3 end as R, Q, P, because R swaps with P in the last round. Another sort could
    // change which four candidates are tried.
    for (int32_t i = 0; i < g->candidateCount; ++i)
        for (int32_t j = 0; j < g->candidateCount; ++j)
            if (g->candidates[j].darkMean > g->candidates[i].darkMean) {
                const IX_IPF_CANDIDATE t = g->candidates[i];
                g->candidates[i] = g->candidates[j];
                g->candidates[j] = t;
            }
}

// Longest run of pixels in pupilLow..pupilHigh along n pixels from (x, y).
inline int32_t longestRun(const IX_IPF *g, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t n) {
    int32_t best = 0, run = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t v = pixel(g, x + i * dx, y + i * dy);
        run = v >= g->pupilLow && v <= g->pupilHigh ? run + 1 : 0;
        if (run > best) best = run;
    }
    return best;
}

// Finds the left, right, top and bottom edges in that order and writes res only when all four
// exist, so a failed candidate leaves the result block untouched.
inline void findPupil(IX_IPF *g, int32_t candidate, int32_t *res) {
    const IX_IPF_CANDIDATE &c = g->candidates[candidate];
    const IX_IPF_GROUP &grp = g->groups[c.grpIdx];
    const int32_t b = g->blkSizeX, gx0 = grp.pxlX, gy0 = grp.pxlY, L = 4 * b;
    g->pupilLow = 0;
    g->pupilHigh = uint8_t(c.pixelVal + 6);
    // A line whose longest run is shorter than this lies outside the pupil; with blocks of 16 the
    // limit is 3.
    const int32_t countMax = uint8_t(b / 5);
    auto col = [&](int32_t x) { return longestRun(g, x, gy0, 0, 1, L); };
    int32_t s = 0;
    // Looks for a column that crosses the pupil. The group's first column is accepted with a run
    // of exactly one block, the later ones need more than that.
    if (col(gx0) < b) {
        for (s = 1; s < 4 * b && col(gx0 + s) <= b; ++s) {}
        if (s == 4 * b) return;
    }
    int32_t leftX = -1;
    // Walks left from the starting column, at most to b - 1 pixels left of the group, and takes
    // the first column outside the pupil.
    for (int32_t j = 1; j < s + b && leftX < 0; ++j)
        if (col(gx0 + s - j) < countMax) leftX = gx0 + s - j;
    if (leftX < 0) return;
    int32_t w = 0;
    // w is the distance from the left to the right edge column, both outside the pupil: 344 - 295
    // = 49 for the disc of 48.
    for (int32_t k = 1; k < gx0 + 5 * b - leftX && w == 0; ++k)
        if (col(leftX + k) < countMax) w = k;
    if (w == 0) return;
    // Rows are measured between the two edges just found, so the columns have to come first.
    auto row = [&](int32_t y) { return longestRun(g, leftX, y, 1, 0, w); };
    int32_t t = 0;
    if (row(gy0) < b) {
        for (t = 1; t < 4 * b && row(gy0 + t) <= b; ++t) {}
        if (t == 4 * b) return;
    }
    int32_t topY = -1;
    for (int32_t i = 1; i < t + b && topY < 0; ++i)
        if (row(gy0 + t - i) < countMax) topY = gy0 + t - i;
    if (topY < 0) return;
    int32_t k = 0;
    for (int32_t i = 1; i < gy0 + 5 * b - topY && k == 0; ++i)
        if (row(topY + i) < countMax) k = i;
    if (k == 0) return;
    res[IX_RES_STATUS] = 0;
    res[IX_RES_X_OFFSET] = g->borderX;
    res[IX_RES_Y_OFFSET] = g->borderY;
    res[IX_RES_PUPIL_RADIUS] = w / 2 + 1;
    // With edges at columns 295 and 344 and rows 155 and 204, x is 295 + 24 + 1 - 64 = 256 and y
    // is 155 + 24 - 64 = 115. The two formulas round differently, so they are not interchangeable.
    res[IX_RES_PUPIL_CENTER_X] = leftX + w / 2 + 1 - g->borderX;
    res[IX_RES_PUPIL_CENTER_Y] = topY + (k - 1) / 2 - g->borderY;
    res[IX_RES_IRIS_CENTER_X] = res[IX_RES_PUPIL_CENTER_X];
    res[IX_RES_IRIS_CENTER_Y] = res[IX_RES_PUPIL_CENTER_Y];
    res[IX_RES_IRIS_RADIUS] = g->imageWidth / 20;
}

// ixIpf_Single without its traces: geometry, the four passes, the best four
// candidates, the doubled radius.
inline uint32_t ipfSingle(IX_IPF *g, IX_IRIS_IMAGE *record) {
    int32_t *res = &record->status;
    res[IX_RES_STATUS] = 1;
    int32_t bx = 0, by = 0;
    // The geometry comes from the library itself, so this oracle checks the passes but not the
    // set-up.
    const uint32_t ok = ixIpf_Setup(g, record, &bx, &by);
    g->borderX = bx;
    g->borderY = by;
    if (ok) {
        blockHistograms(g);
        groupHistograms(g);
        groupBorders(g);
        findCandidates(g);
        // Stops at the first candidate that sets the status to 0. The prefix selects the plain
        // version above, not the library function of the same name.
        for (int32_t i = 0; i < g->candidateCount && i < 4 && res[IX_RES_STATUS] != 0; ++i) ref::findPupil(g, i, res);
    }
    if (res[IX_RES_STATUS] != 0) return 1;
    res[IX_RES_IRIS_RADIUS] *= 2;
    return 0;
}

}  // namespace ixtest::ref

#endif
