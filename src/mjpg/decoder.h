/*
 * The decoder's state record and the routines of its stages.
 *
 * The decoder is narrow on purpose: baseline JPEG (T.81), 8-bit samples,
 * three components in 4:2:2 (2x1, 1x1, 1x1), the example Huffman tables of
 * T.81 Annex K, no restart intervals, always YUY2 out. Its state is one plain
 * record; the stages (markers, entropy decoding, inverse DCT, output) are free
 * functions that take it. Quantisation tables, component records, selectors
 * and geometry persist from frame to frame until a later frame replaces them.
 */
#ifndef IXCAM_MJPG_DECODER_H
#define IXCAM_MJPG_DECODER_H

#include <array>
#include <cstdint>

#include "mjpg/mjpg.h"
#include "mjpg/t81_tables.h"

/* One frame component, in SOF0 order; dcTable and acTable come from SOS. */
struct IX_MJPG_COMPONENT {
    uint32_t id;
    uint32_t h;
    uint32_t v;
    uint32_t tq;
    uint32_t dcTable;    /* 0 luminance, 1 chrominance: chooses the tree pair */
    uint32_t acTable;    /* stored, not consulted */
};

typedef void (*IX_MJPG_IDCT)(const int16_t *coef, uint8_t *out, const uint16_t *quant);
typedef void (*IX_MJPG_WRITE_MCU)(uint8_t *dest, const int16_t *slots, int32_t stride);
typedef void (*IX_MJPG_WRITE_MCU_ROW)(IX_MJPG *decoder, uint8_t *out, int32_t row);

struct IX_MJPG {
    IX_MJPG_IDCT pfnIdct;
    IX_MJPG_WRITE_MCU pfnWriteMcu;
    IX_MJPG_WRITE_MCU_ROW pfnWriteMcuRow;
    uint32_t bitsPerPixel;        /* 16: YUY2 */
    uint32_t rowStride;           /* output bytes per line */
    const uint8_t *pData;         /* the frame, valid from Reset to Decode */
    int32_t dataLength;
    uint32_t sosOffset;           /* offset of the SOS length field, 0 before SOS */
    uint32_t scanOffset;          /* first byte of entropy-coded data */
    uint32_t height;
    uint32_t width;
    int32_t mcusPerRow;           /* full 16-pixel MCUs in one MCU row */
    int16_t *pMcuRow;             /* one MCU row of blocks, 64 values each */
    int32_t mcuRowBufferSize;     /* bytes; only grows */
    uint32_t precision;
    uint32_t lines;
    uint32_t samplesPerLine;
    int32_t componentCount;
    IX_MJPG_COMPONENT component[3];
    uint16_t quantTable[4][64];   /* natural order; read as signed 16-bit */
    int32_t readPos;
    uint64_t bitBuffer;           /* most significant bit first */
    int32_t bitCount;             /* valid bits at the top of bitBuffer; past the
                                     end of the data the zeros that follow count */
    int32_t dcPred[4];
};

/* One entry of a Huffman decoding tree: a leaf (link 0) or a link to the
 * 16-entry sub-table the next four bits select. */
struct IX_MJPG_HUFF_ENTRY {
    uint32_t link;
    uint8_t length;   /* leaf: total code length in bits */
    uint8_t value1;   /* DC: size category; AC: run of zeros */
    uint8_t value2;   /* AC: size of the value; DC: 0 */
    uint8_t spare;
};

/* Lookahead tables, indexed by the reader's top bits, derived from the trees
 * at compile time (huffman.cpp). An entry of length 0 leaves the code to the
 * tree. Both count the bits a symbol takes with its value's: DC entry: code
 * length plus size category in bits 0-7, the size category in bits 8-15. AC
 * entry: code length plus size in bits 0-4, run in bits 8-11, size in bits
 * 12-15; IXMJPG_AC_NONE marks the symbols without a value (end of block,
 * ZRL); with IXMJPG_AC_VALUE set, the value's bits lay inside the index too
 * and bits 16-31 hold it, extended. */
constexpr uint32_t IXMJPG_DC_LOOK_BITS = 9;
constexpr uint32_t IXMJPG_AC_LOOK_BITS = 11;
constexpr uint32_t IXMJPG_AC_VALUE = 0x20;
constexpr uint32_t IXMJPG_AC_NONE = 0x40;
extern const std::array<uint16_t, 1u << IXMJPG_DC_LOOK_BITS> ixmjpg_DcLumaLook;
extern const std::array<uint16_t, 1u << IXMJPG_DC_LOOK_BITS> ixmjpg_DcChromaLook;
extern const std::array<uint32_t, 1u << IXMJPG_AC_LOOK_BITS> ixmjpg_AcLumaLook;
extern const std::array<uint32_t, 1u << IXMJPG_AC_LOOK_BITS> ixmjpg_AcChromaLook;

/* Sample clamp seen from byte 384 with a 10-bit index; built by ixmjpg_Init. */
extern uint8_t ixmjpg_RangeLimit[1408];

/* Decoding trees of T.81 Annex K Tables K.3 to K.6. */
extern const std::array<IX_MJPG_HUFF_ENTRY, 32> ixmjpg_DcLumaTree;
extern const std::array<IX_MJPG_HUFF_ENTRY, 48> ixmjpg_DcChromaTree;
extern const std::array<IX_MJPG_HUFF_ENTRY, 272> ixmjpg_AcLumaTree;
extern const std::array<IX_MJPG_HUFF_ENTRY, 304> ixmjpg_AcChromaTree;

/* Header readers, at the offset of the segment's length field; 1 refuses the
 * frame. ReadDqt gives 1 when a table would run past the end of the frame
 * (nothing of that table is stored). ReadSof0 ignores (0) a header that is
 * not 17 bytes, 8-bit and three-component, and refuses (1) one with sampling
 * other than 2x1, 1x1, 1x1 or a table above 3; either way it changes no field
 * unless it takes the header whole. */
uint32_t ixmjpg_ReadDqt(IX_MJPG *decoder, uint32_t pos);
uint32_t ixmjpg_ReadSof0(IX_MJPG *decoder, uint32_t pos);

/* Build ixmjpg_RangeLimit. */
void ixmjpg_BuildRangeLimit();

/* Decode the next block of component index into coef (all zero on entry). */
void ixmjpg_DecodeBlock(IX_MJPG *decoder, int16_t *coef, int32_t component);

/* Dequantise and inverse-transform one block; coef and out may coincide. */
void ixmjpg_IdctBlock(const int16_t *coef, uint8_t *out, const uint16_t *quant);
/* ixmjpg_IdctBlock's implementations, all with identical results: SSE2
 * wherever x86-64 is, AVX2 beside it where the processor has it (GCC and
 * clang builds). ixmjpg_IdctBlock runs the fastest one the processor offers,
 * which ixmjpg_IdctFastest gives for the scan loop to call directly;
 * ixmjpg_IdctVariants lists those this build and processor can run, the
 * scalar one first, for tests to check each. */
struct IX_MJPG_IDCT_VARIANT {
    const char *name;
    IX_MJPG_IDCT idct;
};
void ixmjpg_IdctBlockSse2(const int16_t *coef, uint8_t *out, const uint16_t *quant);
void ixmjpg_IdctBlockAvx2(const int16_t *coef, uint8_t *out, const uint16_t *quant);
IX_MJPG_IDCT ixmjpg_IdctFastest();
uint32_t ixmjpg_IdctVariants(IX_MJPG_IDCT_VARIANT *out, uint32_t max);

/* The transform of a block whose only term is DC: 64 equal samples. */
void ixmjpg_IdctDcOnly(const int16_t *coef, uint8_t *out, const uint16_t *quant);
/* The same transform one column and row at a time; ixmjpg_IdctBlock runs it
 * four lanes at a time where SSE2 exists, with identical results. */
void ixmjpg_IdctBlockScalar(const int16_t *coef, uint8_t *out, const uint16_t *quant);

/* MCU row `row` into out: lines 8 x row on, as many of its 8 as the image's
 * height reaches. */
void ixmjpg_WriteMcuRow(IX_MJPG *decoder, uint8_t *out, int32_t row);
void ixmjpg_WriteMcu422(uint8_t *dest, const int16_t *slots, int32_t stride);

/* MCUs the scan carries per MCU row: the full ones plus a partial one when the
 * width is not a multiple of 16. */
inline uint32_t ixmjpg_McusCoded(const IX_MJPG *decoder) { return (decoder->width + 15) / 16; }

/* The working buffer for mcus MCUs per row: kept when it is large enough, else
 * replaced; 1 when the allocation fails (pMcuRow NULL, size as it was). */
uint32_t ixmjpg_SizeMcuRow(IX_MJPG *decoder, uint32_t mcus);

#endif
