/*
 * The YUY2 converters' row kernels and the choice between them.
 *
 * Every converter is one skeleton (yuy2.cpp: walk the input rows top to
 * bottom, write each into the mirrored output row) around a row kernel that
 * turns `groups` 4-byte groups Y0 U Y1 V into 2 x `groups` output pixels.
 * The portable kernels are the reference; the vector kernels (SSE2 and AVX2
 * on x86-64, NEON on aarch64) give the same bytes, work in whole blocks of
 * groups and hand the rest of a row to the portable kernels, so that nothing
 * is read or written past a row.
 *
 * The level is chosen once, at the first conversion, from what the processor
 * runs; unit tests force each level in turn.
 */
#ifndef IXCAM_CAPTURE_YUY2_ROWS_H
#define IXCAM_CAPTURE_YUY2_ROWS_H

#include <cstdint>

/* One row: `groups` input groups at in, their pixels from out (and their
 * luma from grey, for the two-output kernels). */
typedef void (*IX_YUY2_ROW)(uint8_t *out, const uint8_t *in, uint32_t groups);
typedef void (*IX_YUY2_ROW_GREY)(uint8_t *out, uint8_t *grey, const uint8_t *in, uint32_t groups);

typedef struct {
    IX_YUY2_ROW rgb24;
    IX_YUY2_ROW rgb32;
    IX_YUY2_ROW rgb565;
    IX_YUY2_ROW gray8;
    IX_YUY2_ROW_GREY rgb24Gray8;  /* 24-bit colour and the luma, one pass */
    IX_YUY2_ROW_GREY rgb565Gray8; /* 5-6-5 colour and the luma, one pass */
} IX_YUY2_ROWS;

enum : uint32_t {
    IX_YUY2_SCALAR = 0,
    IX_YUY2_SSE2 = 1,
    IX_YUY2_AVX2 = 2,
    IX_YUY2_NEON = 3,
};

/* Each level's kernels, or nullptr where the build or the processor lacks
 * them; the portable ones are always there. */
const IX_YUY2_ROWS *yuy2RowsScalar();
const IX_YUY2_ROWS *yuy2RowsSse2();
const IX_YUY2_ROWS *yuy2RowsAvx2();
const IX_YUY2_ROWS *yuy2RowsNeon();

/* The kernels the converters use now (the best level the processor runs,
 * unless a level was forced). */
const IX_YUY2_ROWS *yuy2Rows();

/* The level in use, and whether this build and processor run a level. */
uint32_t yuy2Level();
bool yuy2LevelAvailable(uint32_t level);

/* For tests: use this level from now on. False (and no change) when it is
 * not available. */
bool yuy2ForceLevel(uint32_t level);

#endif
