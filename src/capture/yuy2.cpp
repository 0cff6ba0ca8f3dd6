/*
 * YUY2 pixel converters: one packed 4:2:2 frame (rows top first) into a
 * bottom-up bitmap with packed rows, in 24-bit, 32-bit, 16-bit 5-6-5 or 8-bit
 * grey.
 *
 * All four share one skeleton (walk the input strictly in order, write each
 * input row into the mirrored output row) and differ only in how one 4-byte
 * group Y0 U Y1 V becomes two output pixels. The colour arithmetic is the
 * camera's own fixed-point transform (factors 1774, 342, 716 and 1398 over
 * 1024, full-range Y), kept bit for bit: the shifts round towards minus
 * infinity and the 5-6-5 packing truncates. They run on every preview frame,
 * so they use one pass, integers only and no tables.
 */
#include "capture/capture.h"

#include <cstddef>

namespace {

/* 0..255; written as two selects so that the compiler emits conditional
 * moves, not branches that noisy pictures would mispredict. */
inline uint8_t clampByte(int32_t x)
{
    x = x < 0 ? 0 : x;
    x = x > 255 ? 255 : x;
    return static_cast<uint8_t>(x);
}

/* B, G, R of one pixel from its scaled luma and the group's chroma terms. */
struct Bgr {
    uint8_t b, g, r;
};

inline Bgr pixelOf(int32_t y, int32_t bTerm, int32_t gTerm, int32_t rTerm)
{
    return Bgr{clampByte((y + bTerm) >> 10), clampByte((y - gTerm) >> 10), clampByte((y + rTerm) >> 10)};
}

/* The colour arithmetic of one group: both pixels share U and V. */
template <typename Store>
inline void convertGroup(const uint8_t *in, uint8_t *out, Store store)
{
    const int32_t u = static_cast<int32_t>(in[1]) - 128;
    const int32_t v = static_cast<int32_t>(in[3]) - 128;
    const int32_t bTerm = 1774 * u;
    const int32_t gTerm = 716 * v + 342 * u;
    const int32_t rTerm = 1398 * v;
    store(out, pixelOf(static_cast<int32_t>(in[0]) << 10, bTerm, gTerm, rTerm),
          pixelOf(static_cast<int32_t>(in[2]) << 10, bTerm, gTerm, rTerm));
}

/* The common skeleton. Each input row is 2 x width bytes; an odd width
 * leaves the last output pixel of each row unwritten rather than letting
 * every following row slide by one byte. */
template <uint32_t BytesPerPixel, typename Group>
inline void convertFrame(uint8_t *destination, uint32_t width, uint32_t height, const uint8_t *source, Group group)
{
    const size_t outRow = static_cast<size_t>(width) * BytesPerPixel;
    const size_t inRow = static_cast<size_t>(width) * 2;
    const uint32_t groups = width / 2;
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t *in = source + row * inRow;
        uint8_t *out = destination + static_cast<size_t>(height - 1 - row) * outRow;
        for (uint32_t g = 0; g < groups; ++g) {
            group(in, out);
            in += 4;
            out += 2 * BytesPerPixel;
        }
    }
}

}  // namespace

void yuy2ToRgb24(uint8_t *destination, uint32_t width, uint32_t height, const uint8_t *source)
{
    convertFrame<3>(destination, width, height, source, [](const uint8_t *in, uint8_t *out) {
        convertGroup(in, out, [](uint8_t *o, Bgr p0, Bgr p1) {
            o[0] = p0.b;
            o[1] = p0.g;
            o[2] = p0.r;
            o[3] = p1.b;
            o[4] = p1.g;
            o[5] = p1.r;
        });
    });
}

void yuy2ToRgb32(uint8_t *destination, uint32_t width, uint32_t height, const uint8_t *source)
{
    convertFrame<4>(destination, width, height, source, [](const uint8_t *in, uint8_t *out) {
        convertGroup(in, out, [](uint8_t *o, Bgr p0, Bgr p1) {
            o[0] = p0.b;
            o[1] = p0.g;
            o[2] = p0.r;
            o[3] = 0;
            o[4] = p1.b;
            o[5] = p1.g;
            o[6] = p1.r;
            o[7] = 0;
        });
    });
}

void yuy2ToRgb565(uint8_t *destination, uint32_t width, uint32_t height, const uint8_t *source)
{
    convertFrame<2>(destination, width, height, source, [](const uint8_t *in, uint8_t *out) {
        convertGroup(in, out, [](uint8_t *o, Bgr p0, Bgr p1) {
            const uint32_t w0 = ((p0.r & 0xF8u) << 8) | ((p0.g & 0xFCu) << 3) | (p0.b >> 3);
            const uint32_t w1 = ((p1.r & 0xF8u) << 8) | ((p1.g & 0xFCu) << 3) | (p1.b >> 3);
            /* Little-endian whatever the machine. */
            o[0] = static_cast<uint8_t>(w0);
            o[1] = static_cast<uint8_t>(w0 >> 8);
            o[2] = static_cast<uint8_t>(w1);
            o[3] = static_cast<uint8_t>(w1 >> 8);
        });
    });
}

void yuy2ToGray8(uint8_t *destination, uint32_t width, uint32_t height, const uint8_t *source)
{
    /* The luma bytes as they are; U and V are dropped. */
    convertFrame<1>(destination, width, height, source, [](const uint8_t *in, uint8_t *out) {
        out[0] = in[0];
        out[1] = in[2];
    });
}
