/*
 * YUY2 pixel converters: one packed 4:2:2 frame (rows top first) into a
 * bottom-up bitmap with packed rows, in 24-bit, 32-bit, 16-bit 5-6-5 or 8-bit
 * grey, and for the preview the colour bitmap and the grey image together.
 *
 * All of them share one skeleton (walk the input strictly in order, write each
 * input row into the mirrored output row, 2 x width input bytes per row) and
 * differ only in how one 4-byte group Y0 U Y1 V becomes two output pixels.
 * The colour arithmetic is the camera's own fixed-point transform (factors
 * 1774, 342, 716 and 1398 over 1024, full-range Y), kept bit for bit: the
 * shifts round towards minus infinity and the 5-6-5 packing truncates.
 *
 * This file holds the skeleton and the portable row kernels, which are the
 * reference every vector kernel (yuy2_sse2.cpp, yuy2_avx2.cpp,
 * yuy2_neon.cpp) must equal byte for byte. Because Y x 1024 is a multiple of
 * 1024, (Y x 1024 + t) >> 10 equals Y + (t >> 10) exactly, so each group's
 * three chroma terms are shifted once and shared by both pixels. A row is
 * worked in blocks of 16 groups whose channels are first computed into small
 * planar arrays and then interleaved into the output; the rest of a row that
 * is no whole block goes through the same code.
 */
#include "capture/capture.h"
#include "capture/yuy2_rows.h"

#include <cstddef>

namespace {

/* Groups (pixel pairs) per block. */
constexpr uint32_t kBlock = 16;

/* 0..255; two selects, which compile to conditional moves or vector
 * min/max rather than branches. */
inline int16_t clampByte(int32_t x)
{
    x = x < 0 ? 0 : x;
    x = x > 255 ? 255 : x;
    return static_cast<int16_t>(x);
}

/* The B, G, R of both pixels of up to kBlock groups, one array per channel. */
struct Channels {
    int16_t b0[kBlock], g0[kBlock], r0[kBlock];
    int16_t b1[kBlock], g1[kBlock], r1[kBlock];
};

/* Colour arithmetic of n groups starting at in (n at most kBlock). */
inline void colourGroups(const uint8_t *in, uint32_t n, Channels &c)
{
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t y0 = in[4 * i];
        const int32_t u = static_cast<int32_t>(in[4 * i + 1]) - 128;
        const int32_t y1 = in[4 * i + 2];
        const int32_t v = static_cast<int32_t>(in[4 * i + 3]) - 128;
        /* B = (y + 1774u) >> 10, G = (y - (716v + 342u)) >> 10,
         * R = (y + 1398v) >> 10, with y = Y x 1024. */
        const int32_t db = (1774 * u) >> 10;
        const int32_t dg = (-(716 * v + 342 * u)) >> 10;
        const int32_t dr = (1398 * v) >> 10;
        c.b0[i] = clampByte(y0 + db);
        c.g0[i] = clampByte(y0 + dg);
        c.r0[i] = clampByte(y0 + dr);
        c.b1[i] = clampByte(y1 + db);
        c.g1[i] = clampByte(y1 + dg);
        c.r1[i] = clampByte(y1 + dr);
    }
}

/* One row of a colour output in blocks of kBlock groups and the rest;
 * Pack writes n groups' pixels. */
template <uint32_t BytesPerPixel, typename Pack>
inline void colourRow(uint8_t *out, const uint8_t *in, uint32_t groups, Pack pack)
{
    Channels c;
    uint32_t g = 0;
    for (; g + kBlock <= groups; g += kBlock) {
        colourGroups(in + 4 * static_cast<size_t>(g), kBlock, c);
        pack(c, kBlock, out + 2 * BytesPerPixel * static_cast<size_t>(g));
    }
    if (g < groups) {
        colourGroups(in + 4 * static_cast<size_t>(g), groups - g, c);
        pack(c, groups - g, out + 2 * BytesPerPixel * static_cast<size_t>(g));
    }
}

void rowRgb24(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    colourRow<3>(out, in, groups, [](const Channels &c, uint32_t n, uint8_t *o) {
        for (uint32_t i = 0; i < n; ++i, o += 6) {
            o[0] = static_cast<uint8_t>(c.b0[i]);
            o[1] = static_cast<uint8_t>(c.g0[i]);
            o[2] = static_cast<uint8_t>(c.r0[i]);
            o[3] = static_cast<uint8_t>(c.b1[i]);
            o[4] = static_cast<uint8_t>(c.g1[i]);
            o[5] = static_cast<uint8_t>(c.r1[i]);
        }
    });
}

void rowRgb32(uint8_t *o, const uint8_t *in, uint32_t groups)
{
    /* Group by group: with its fourth zero byte this layout packs no faster
     * through the planar block. */
    Channels c;
    for (uint32_t g = 0; g < groups; ++g, in += 4, o += 8) {
        colourGroups(in, 1, c);
        o[0] = static_cast<uint8_t>(c.b0[0]);
        o[1] = static_cast<uint8_t>(c.g0[0]);
        o[2] = static_cast<uint8_t>(c.r0[0]);
        o[3] = 0;
        o[4] = static_cast<uint8_t>(c.b1[0]);
        o[5] = static_cast<uint8_t>(c.g1[0]);
        o[6] = static_cast<uint8_t>(c.r1[0]);
        o[7] = 0;
    }
}

void rowRgb565(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    colourRow<2>(out, in, groups, [](const Channels &c, uint32_t n, uint8_t *o) {
        /* (R AND 0xF8) << 8 | (G AND 0xFC) << 3 | B >> 3: the low bits are
         * dropped, not rounded. */
        uint16_t w0[kBlock], w1[kBlock];
        for (uint32_t i = 0; i < n; ++i) {
            w0[i] = static_cast<uint16_t>(((c.r0[i] & 0xF8) << 8) | ((c.g0[i] & 0xFC) << 3) | (c.b0[i] >> 3));
            w1[i] = static_cast<uint16_t>(((c.r1[i] & 0xF8) << 8) | ((c.g1[i] & 0xFC) << 3) | (c.b1[i] >> 3));
        }
        /* Little-endian whatever the machine. */
        for (uint32_t i = 0; i < n; ++i, o += 4) {
            o[0] = static_cast<uint8_t>(w0[i]);
            o[1] = static_cast<uint8_t>(w0[i] >> 8);
            o[2] = static_cast<uint8_t>(w1[i]);
            o[3] = static_cast<uint8_t>(w1[i] >> 8);
        }
    });
}

void rowGray8(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    /* The luma bytes as they are; U and V are dropped. */
    for (uint32_t g = 0; g < groups; ++g, in += 4, out += 2) {
        out[0] = in[0];
        out[1] = in[2];
    }
}

void rowRgb24Gray8(uint8_t *out, uint8_t *grey, const uint8_t *in, uint32_t groups)
{
    rowRgb24(out, in, groups);
    rowGray8(grey, in, groups);
}

void rowRgb565Gray8(uint8_t *out, uint8_t *grey, const uint8_t *in, uint32_t groups)
{
    rowRgb565(out, in, groups);
    rowGray8(grey, in, groups);
}

const IX_YUY2_ROWS kScalarRows = {rowRgb24, rowRgb32, rowRgb565, rowGray8, rowRgb24Gray8, rowRgb565Gray8};

/* The skeleton: each input row into the mirrored output row. An odd width
 * leaves the last output pixel of each row unwritten rather than letting
 * every following row slide by one byte. */
void convert(IX_YUY2_ROW row, uint32_t bytesPerPixel, uint8_t *destination, uint32_t width, uint32_t height,
             const uint8_t *source)
{
    const size_t outRow = static_cast<size_t>(width) * bytesPerPixel;
    const size_t inRow = static_cast<size_t>(width) * 2;
    for (uint32_t r = 0; r < height; ++r)
        row(destination + static_cast<size_t>(height - 1 - r) * outRow, source + r * inRow, width / 2);
}

void convertWithGrey(IX_YUY2_ROW_GREY row, uint32_t bytesPerPixel, uint8_t *destination, uint8_t *grey,
                     uint32_t width, uint32_t height, const uint8_t *source)
{
    const size_t outRow = static_cast<size_t>(width) * bytesPerPixel;
    const size_t inRow = static_cast<size_t>(width) * 2;
    for (uint32_t r = 0; r < height; ++r) {
        const size_t mirrored = height - 1 - r;
        row(destination + mirrored * outRow, grey + mirrored * width, source + r * inRow, width / 2);
    }
}

}  // namespace

const IX_YUY2_ROWS *yuy2RowsScalar() { return &kScalarRows; }

void yuy2ToRgb24(uint8_t *destination, uint32_t width, uint32_t height, const uint8_t *source)
{
    convert(yuy2Rows()->rgb24, 3, destination, width, height, source);
}

void yuy2ToRgb32(uint8_t *destination, uint32_t width, uint32_t height, const uint8_t *source)
{
    convert(yuy2Rows()->rgb32, 4, destination, width, height, source);
}

void yuy2ToRgb565(uint8_t *destination, uint32_t width, uint32_t height, const uint8_t *source)
{
    convert(yuy2Rows()->rgb565, 2, destination, width, height, source);
}

void yuy2ToGray8(uint8_t *destination, uint32_t width, uint32_t height, const uint8_t *source)
{
    convert(yuy2Rows()->gray8, 1, destination, width, height, source);
}

void yuy2ToRgb24Gray8(uint8_t *destination, uint8_t *grey, uint32_t width, uint32_t height, const uint8_t *source)
{
    convertWithGrey(yuy2Rows()->rgb24Gray8, 3, destination, grey, width, height, source);
}

void yuy2ToRgb565Gray8(uint8_t *destination, uint8_t *grey, uint32_t width, uint32_t height, const uint8_t *source)
{
    convertWithGrey(yuy2Rows()->rgb565Gray8, 2, destination, grey, width, height, source);
}
