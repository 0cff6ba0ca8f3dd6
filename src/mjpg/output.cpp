/*
 * Sample output: one decoded MCU row into the YUY2 image.
 *
 * An MCU of the camera's 4:2:2 frames is four slots of 128 bytes (Y left,
 * Y right, Cb, Cr), each holding its 64 samples row-major in its first 64
 * bytes once transformed. It becomes 16 x 8 pixels of YUY2 (Y0 Cb Y1 Cr), each
 * chroma sample shared by two neighbouring pixels without filtering. Only the
 * full MCUs are written; the partial one at a right edge that is not a
 * multiple of 16 was decoded to keep the reader in step and stays unwritten.
 * The last MCU row of an image whose height is not a multiple of 8 is packed
 * aside and only its lines inside the image are copied out.
 */
#include <cstddef>
#include <cstring>

#include "mjpg/decoder.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define IXMJPG_OUTPUT_SSE2 1
#endif

void ixmjpg_WriteMcuRow(IX_MJPG *d, uint8_t *out, int32_t row)
{
    const uint32_t top = uint32_t(row) * 8;
    if (top >= d->height) return;
    uint8_t *dest = out + size_t(top) * d->rowStride;
    const int16_t *slots = d->pMcuRow;
    const uint32_t lines = d->height - top;
    if (lines >= 8) {
        for (int32_t m = 0; m < d->mcusPerRow; ++m)
            d->pfnWriteMcu(dest + 32 * size_t(m), slots + 256 * m, int32_t(d->rowStride));
        return;
    }
    for (int32_t m = 0; m < d->mcusPerRow; ++m) {
        uint8_t packed[8 * 32];
        d->pfnWriteMcu(packed, slots + 256 * m, 32);
        for (uint32_t j = 0; j < lines; ++j) std::memcpy(dest + size_t(j) * d->rowStride + 32 * size_t(m), packed + 32 * j, 32);
    }
}

void ixmjpg_WriteMcu422(uint8_t *dest, const int16_t *slots, int32_t stride)
{
    const uint8_t *base = reinterpret_cast<const uint8_t *>(slots);
    for (int32_t j = 0; j < 8; ++j) {
        const uint8_t *yl = base + 8 * j;
        const uint8_t *yr = base + 128 + 8 * j;
        const uint8_t *cb = base + 256 + 8 * j;
        const uint8_t *cr = base + 384 + 8 * j;
        uint8_t *d = dest + ptrdiff_t(j) * stride;
#if IXMJPG_OUTPUT_SSE2
        /* Y(0..15) interleaved with Cb(0) Cr(0) Cb(1) Cr(1) ... */
        const __m128i y = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(yl)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i *>(yr)));
        const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cb)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cr)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi8(y, c));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), _mm_unpackhi_epi8(y, c));
#else
        for (int32_t p = 0; p < 4; ++p) {
            d[4 * p + 0] = yl[2 * p];
            d[4 * p + 1] = cb[p];
            d[4 * p + 2] = yl[2 * p + 1];
            d[4 * p + 3] = cr[p];
            d[16 + 4 * p + 0] = yr[2 * p];
            d[16 + 4 * p + 1] = cb[4 + p];
            d[16 + 4 * p + 2] = yr[2 * p + 1];
            d[16 + 4 * p + 3] = cr[4 + p];
        }
#endif
    }
}
