/*
 * The iris-search context IX_IPF and its records, and the routines that work
 * on it: the geometry set-up, the four candidate passes, the pupil edge scans,
 * the cut-out of the iris image and the result trace.
 *
 * The context is one large record (three arrays of 1600 entries) owned by the
 * device record; the geometry fields are rewritten by every search and every
 * pass clears and refills its own array.
 */
#ifndef IXCAM_IPF_IPF_CONTEXT_H
#define IXCAM_IPF_IPF_CONTEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ipf/ipf.h"

/* SSE2 is part of every x86-64; the passes use it there without asking.
 * AVX2 code is built with GCC and Clang and chosen at run time. */
#if defined(__SSE2__) || defined(_M_X64)
#define IX_IPF_SSE2 1
#if defined(__GNUC__) && defined(__x86_64__)
#define IX_IPF_AVX2 1
#endif
#endif

#define IX_IPF_MAX_BLOCKS 1600
#define IX_IPF_BINS 16
#define IX_IPF_DARK_BINS 6      /* bins 0..5: values below 96 */
#define IX_IPF_WHITE_BIN 15     /* values 240 and above */
#define IX_IPF_MAX_TRIED 4      /* candidates findPupil is run on */
/* Widest block we search: keeps every group and strip sum within 32 bits. */
#define IX_IPF_MAX_BLK_SIZE_X 256

struct IX_IPF_BIN {
    int32_t count;
    int32_t sum;
    int32_t mean;                 /* groups only: sum / count, 255 when empty */
};

struct IX_IPF_BLOCK {
    int32_t pxlX, pxlY;           /* top-left pixel */
    int32_t blkX, blkY;
    IX_IPF_BIN bins[IX_IPF_BINS];
};

/* The six blocks along one side of a group, just outside it. */
struct IX_IPF_STRIP {
    int32_t count;
    int32_t sum;
    uint32_t mean;
};

/* A square of 4 x 4 blocks. */
struct IX_IPF_GROUP {
    int32_t pxlX, pxlY, blkX, blkY;   /* of the group's top-left block */
    int32_t nonWhiteCount, nonWhiteSum;
    uint32_t nonWhiteMean;
    int32_t darkCount, darkSum;
    uint32_t darkMean;
    int32_t specBlkX, specBlkY;       /* block holding the specular reflection */
    IX_IPF_STRIP left, top, right, bottom;
    IX_IPF_BIN bins[IX_IPF_BINS];
};

struct IX_IPF_CANDIDATE {
    int32_t grpIdx;
    uint32_t darkMean;            /* ranking key */
    uint8_t pixelVal;             /* pupil grey level; sets pupilHigh */
};

struct IX_IPF {
    const uint8_t *pImage;        /* not owned; rows bottom-up */
    int32_t imageWidth, imageHeight;
    int32_t searchWidth, searchHeight;
    int32_t irisImageWidth, irisImageHeight;
    int32_t borderX, borderY;
    int32_t blkSize;
    int32_t blkSizeX, blkSizeY;
    int32_t blkCount, blkCountX, blkCountY;
    int32_t grpCount, grpCountX, grpCountY;
    int32_t minDarkCount, minWhiteCount, maxWhiteCount;
    uint8_t pupilLow, pupilHigh;
    IX_IPF_BLOCK blocks[IX_IPF_MAX_BLOCKS];
    IX_IPF_GROUP groups[IX_IPF_MAX_BLOCKS];
    IX_IPF_CANDIDATE candidates[IX_IPF_MAX_BLOCKS];
    int32_t candidateCount;
};

/* The context holds exactly the records above, so the size that IxOpen
 * reports is the same on every 64-bit build. */
static_assert(sizeof(void *) != 8 || sizeof(IX_IPF) == 812896, "IX_IPF layout");

/*
 * Clears blocks or groups from entry `filled` on, as far as an earlier search
 * left anything: the passes that fill these arrays write entries
 * 0 .. filled - 1 whole and keep everything behind them zero, and every
 * entry they write has pxlX > 0 (it lies right of the border). So the
 * stale entries end at the first pxlX of 0, and a pass that refills the
 * same grid clears nothing, instead of sweeping all 1600 entries.
 */
template <typename T, size_t N>
inline void ixIpf_ClearBehind(T (&entries)[N], int32_t filled)
{
    size_t from = filled > 0 ? static_cast<size_t>(filled) : 0;
    if (from > N) from = N;
    size_t end = from;
    while (end < N && entries[end].pxlX != 0) ++end;
    if (end > from) std::memset(static_cast<void *>(&entries[from]), 0, (end - from) * sizeof(T));
}

/*
 * Geometry from the record's image and iris-image sizes. borderX and borderY
 * are handed back, not stored: the entry point decides when they enter the
 * context. Returns 1 when the image can be searched, 0 when it cannot (no
 * image, narrower than 40, blocks wider than IX_IPF_MAX_BLK_SIZE_X, no block
 * row or column, or more than 1600 blocks); candidateCount is then 0.
 */
uint32_t ixIpf_Setup(IX_IPF *ipf, const IX_IRIS_IMAGE *record, int32_t *pBorderX, int32_t *pBorderY);

/*
 * Vector code of the passes: AVX2 where the processor has it, SSE2 on any
 * other x86-64, none elsewhere (the same results either way). Setting a level
 * lowers it, never above what the processor runs, so that each path can be
 * checked; the level now in effect is returned.
 */
enum { IX_IPF_SIMD_NONE = 0, IX_IPF_SIMD_SSE2 = 1, IX_IPF_SIMD_AVX2 = 2 };
int32_t ixIpf_SimdLevel(void);
int32_t ixIpf_SetSimdLevel(int32_t level);

/* The four passes, always in this order. */
void calcBlockHistograms(IX_IPF *ipf);
void calcGroupHistograms(IX_IPF *ipf);
void calcGroupBorders(IX_IPF *ipf);
void findIrisCandidates(IX_IPF *ipf);
/* Darkest bin with more than a block's worth of pixels, else 128. */
uint8_t pixelVal(const IX_IPF *ipf, const IX_IPF_GROUP *group);
/* The exchange ranking of candidates[0 .. candidateCount - 1] by darkMean. */
void rankIrisCandidates(IX_IPF *ipf);

/* Edge scans from candidate `candidate`; on success status becomes 0. */
void findPupil(IX_IPF *ipf, int32_t candidate, int32_t *result);
/* findPupil on the best four candidates until one succeeds. */
void ixIpf_TryCandidates(IX_IPF *ipf, int32_t *result);

void cropIrisImage(const IX_IPF *ipf, uint8_t *pIrisImage, int32_t *result);
void printIrisResults(const int32_t *result);

#endif
