/*
 * NEON row kernels of the YUY2 converters (aarch64, little-endian).
 *
 * A block is 16 groups: vld4 splits them into the even pixels' Y, U, the odd
 * pixels' Y and V. B and R terms: with u and v taken times 32, the doubling
 * high half vqdmulh(32u, 1774) = (64u x 1774) >> 16 is exactly
 * (1774u) >> 10, both rounding down (no saturation: the operands never
 * reach -32768). G needs 716v + 342u before its shift, so it is formed in
 * 32 bits and narrowed after the shift by 10. Saturating narrows to bytes
 * clamp to 0..255; zips put even and odd pixels back in order, and the
 * interleaving stores lay out B G R (0). The rest of a row goes to the
 * portable kernels.
 */
#include "capture/yuy2_rows.h"

#if defined(__aarch64__) && defined(__ARM_NEON) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

namespace {

/* Rows go out bottom-up, so each row's output lies just before the one
 * being written. Touching it a row ahead keeps the stores of a large frame
 * from waiting on memory, which the processor's own prefetching, trained on
 * ascending addresses, does not foresee. A prefetch never faults, so the
 * row before the first one is no concern; the address is formed as an
 * integer for the same reason. */
inline void prefetchRowBefore(const uint8_t *p, size_t back)
{
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(p) - back), 1);
}

constexpr uint32_t kGroups = 16;

/* Clamped channels of 16 groups: e for the even pixels, o for the odd ones. */
struct Planes {
    uint8x16_t be, ge, re, bo, go, ro, ye, yo;
};

inline int16x8_t widen(uint8x8_t y) { return vreinterpretq_s16_u16(vmovl_u8(y)); }

inline int16x8_t centred(uint8x8_t c) { return vreinterpretq_s16_u16(vsubl_u8(c, vdup_n_u8(128))); }

inline int16x8_t greenTerm(int16x8_t u, int16x8_t v)
{
    int32x4_t lo = vmull_n_s16(vget_low_s16(u), -342);
    int32x4_t hi = vmull_n_s16(vget_high_s16(u), -342);
    lo = vmlal_n_s16(lo, vget_low_s16(v), -716);
    hi = vmlal_n_s16(hi, vget_high_s16(v), -716);
    return vcombine_s16(vshrn_n_s32(lo, 10), vshrn_n_s32(hi, 10));
}

/* 8 groups: the chroma terms, added to both lumas and clamped. */
inline void colour8(uint8x8_t y0, uint8x8_t uBytes, uint8x8_t y1, uint8x8_t vBytes, uint8x8_t out[6])
{
    const int16x8_t u = centred(uBytes), v = centred(vBytes);
    const int16x8_t db = vqdmulhq_n_s16(vshlq_n_s16(u, 5), 1774);
    const int16x8_t dr = vqdmulhq_n_s16(vshlq_n_s16(v, 5), 1398);
    const int16x8_t dg = greenTerm(u, v);
    const int16x8_t e = widen(y0), o = widen(y1);
    out[0] = vqmovun_s16(vaddq_s16(e, db));
    out[1] = vqmovun_s16(vaddq_s16(e, dg));
    out[2] = vqmovun_s16(vaddq_s16(e, dr));
    out[3] = vqmovun_s16(vaddq_s16(o, db));
    out[4] = vqmovun_s16(vaddq_s16(o, dg));
    out[5] = vqmovun_s16(vaddq_s16(o, dr));
}

inline Planes colour16Groups(const uint8_t *in)
{
    const uint8x16x4_t q = vld4q_u8(in);
    uint8x8_t lo[6], hi[6];
    colour8(vget_low_u8(q.val[0]), vget_low_u8(q.val[1]), vget_low_u8(q.val[2]), vget_low_u8(q.val[3]), lo);
    colour8(vget_high_u8(q.val[0]), vget_high_u8(q.val[1]), vget_high_u8(q.val[2]), vget_high_u8(q.val[3]), hi);
    return {vcombine_u8(lo[0], hi[0]), vcombine_u8(lo[1], hi[1]), vcombine_u8(lo[2], hi[2]),
            vcombine_u8(lo[3], hi[3]), vcombine_u8(lo[4], hi[4]), vcombine_u8(lo[5], hi[5]),
            q.val[0], q.val[2]};
}

inline void pack24(const Planes &p, uint8_t *out)
{
    const uint8x16x2_t b = vzipq_u8(p.be, p.bo), g = vzipq_u8(p.ge, p.go), r = vzipq_u8(p.re, p.ro);
    vst3q_u8(out, (uint8x16x3_t{{b.val[0], g.val[0], r.val[0]}}));
    vst3q_u8(out + 48, (uint8x16x3_t{{b.val[1], g.val[1], r.val[1]}}));
}

inline void pack32(const Planes &p, uint8_t *out)
{
    const uint8x16_t zero = vdupq_n_u8(0);
    const uint8x16x2_t b = vzipq_u8(p.be, p.bo), g = vzipq_u8(p.ge, p.go), r = vzipq_u8(p.re, p.ro);
    vst4q_u8(out, (uint8x16x4_t{{b.val[0], g.val[0], r.val[0], zero}}));
    vst4q_u8(out + 64, (uint8x16x4_t{{b.val[1], g.val[1], r.val[1], zero}}));
}

/* (R AND 0xF8) << 8 | (G AND 0xFC) << 3 | B >> 3 for 8 pixels: R's top 5
 * bits, G's top 6 shifted in below, B's top 5 below those. */
inline uint16x8_t word565(uint8x8_t b, uint8x8_t g, uint8x8_t r)
{
    uint16x8_t w = vshll_n_u8(r, 8);
    w = vsriq_n_u16(w, vshll_n_u8(g, 8), 5);
    return vsriq_n_u16(w, vshll_n_u8(b, 8), 11);
}

inline void pack565(const Planes &p, uint8_t *out)
{
    const uint16x8x2_t lo = vzipq_u16(word565(vget_low_u8(p.be), vget_low_u8(p.ge), vget_low_u8(p.re)),
                                      word565(vget_low_u8(p.bo), vget_low_u8(p.go), vget_low_u8(p.ro)));
    const uint16x8x2_t hi = vzipq_u16(word565(vget_high_u8(p.be), vget_high_u8(p.ge), vget_high_u8(p.re)),
                                      word565(vget_high_u8(p.bo), vget_high_u8(p.go), vget_high_u8(p.ro)));
    vst1q_u8(out, vreinterpretq_u8_u16(lo.val[0]));
    vst1q_u8(out + 16, vreinterpretq_u8_u16(lo.val[1]));
    vst1q_u8(out + 32, vreinterpretq_u8_u16(hi.val[0]));
    vst1q_u8(out + 48, vreinterpretq_u8_u16(hi.val[1]));
}

inline void packGrey(const Planes &p, uint8_t *grey) { vst2q_u8(grey, (uint8x16x2_t{{p.ye, p.yo}})); }

void rowRgb24(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    const size_t back = 6 * size_t(groups);
    for (; g + kGroups <= groups; g += kGroups) {
        uint8_t *o = out + 6 * size_t(g);
        prefetchRowBefore(o, back);
        prefetchRowBefore(o + 64, back);
        pack24(colour16Groups(in + 4 * size_t(g)), o);
    }
    if (g < groups) yuy2RowsScalar()->rgb24(out + 6 * size_t(g), in + 4 * size_t(g), groups - g);
}

void rowRgb32(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    const size_t back = 8 * size_t(groups);
    for (; g + kGroups <= groups; g += kGroups) {
        uint8_t *o = out + 8 * size_t(g);
        prefetchRowBefore(o, back);
        prefetchRowBefore(o + 64, back);
        pack32(colour16Groups(in + 4 * size_t(g)), o);
    }
    if (g < groups) yuy2RowsScalar()->rgb32(out + 8 * size_t(g), in + 4 * size_t(g), groups - g);
}

void rowRgb565(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    const size_t back = 4 * size_t(groups);
    for (; g + kGroups <= groups; g += kGroups) {
        uint8_t *o = out + 4 * size_t(g);
        prefetchRowBefore(o, back);
        prefetchRowBefore(o + 64, back);
        pack565(colour16Groups(in + 4 * size_t(g)), o);
    }
    if (g < groups) yuy2RowsScalar()->rgb565(out + 4 * size_t(g), in + 4 * size_t(g), groups - g);
}

void rowGray8(uint8_t *out, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    for (; g + kGroups <= groups; g += kGroups) {
        prefetchRowBefore(out + 2 * size_t(g), 2 * size_t(groups));
        const uint8x16x4_t q = vld4q_u8(in + 4 * size_t(g));
        vst2q_u8(out + 2 * size_t(g), (uint8x16x2_t{{q.val[0], q.val[2]}}));
    }
    if (g < groups) yuy2RowsScalar()->gray8(out + 2 * size_t(g), in + 4 * size_t(g), groups - g);
}

void rowRgb24Gray8(uint8_t *out, uint8_t *grey, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    for (; g + kGroups <= groups; g += kGroups) {
        prefetchRowBefore(out + 6 * size_t(g), 6 * size_t(groups));
        prefetchRowBefore(out + 6 * size_t(g) + 64, 6 * size_t(groups));
        prefetchRowBefore(grey + 2 * size_t(g), 2 * size_t(groups));
        const Planes p = colour16Groups(in + 4 * size_t(g));
        pack24(p, out + 6 * size_t(g));
        packGrey(p, grey + 2 * size_t(g));
    }
    if (g < groups) yuy2RowsScalar()->rgb24Gray8(out + 6 * size_t(g), grey + 2 * size_t(g), in + 4 * size_t(g), groups - g);
}

void rowRgb565Gray8(uint8_t *out, uint8_t *grey, const uint8_t *in, uint32_t groups)
{
    uint32_t g = 0;
    for (; g + kGroups <= groups; g += kGroups) {
        prefetchRowBefore(out + 4 * size_t(g), 4 * size_t(groups));
        prefetchRowBefore(out + 4 * size_t(g) + 64, 4 * size_t(groups));
        prefetchRowBefore(grey + 2 * size_t(g), 2 * size_t(groups));
        const Planes p = colour16Groups(in + 4 * size_t(g));
        pack565(p, out + 4 * size_t(g));
        packGrey(p, grey + 2 * size_t(g));
    }
    if (g < groups)
        yuy2RowsScalar()->rgb565Gray8(out + 4 * size_t(g), grey + 2 * size_t(g), in + 4 * size_t(g), groups - g);
}

const IX_YUY2_ROWS kNeonRows = {rowRgb24, rowRgb32, rowRgb565, rowGray8, rowRgb24Gray8, rowRgb565Gray8};

}  // namespace

const IX_YUY2_ROWS *yuy2RowsNeon() { return &kNeonRows; }

#else

const IX_YUY2_ROWS *yuy2RowsNeon() { return nullptr; }

#endif
