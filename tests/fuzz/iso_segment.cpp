// libFuzzer target for libixiso's segmentation and quality figures. The
// input draws a grey eye (background, sclera disc, iris, pupil, lids, a
// glint, and the remaining bytes pasted in as a patch) and chooses the size,
// the row stride, a seed circle and the entry point:
//   byte 0:      bits 0-1 entry (0 segment then figures, 1 judge with the
//                reused context, 2 segment without a mask, 3 figures of a
//                segmentation taken from the input's bytes), bit 2 a seed
//                circle, bit 3 any size (else 320 x 240), bits 4-6 stride
//                padding
//   bytes 1-4:   width and height, 16 bits each (bit 3 of byte 0)
//   bytes 5-20:  scene: background, pupil x, y, radius, level, iris radius,
//                level, sclera level, upper lid, lower lid, lid level, glint
//                size, patch width, x, y, noise
//   rest:        patch bytes, row by row (entry 3: first the segmentation)
// The picture holds exactly (height - 1) x stride + width bytes and the mask
// width x height, so a read or write past either is caught; both are reused.
//
// Time grows with the picture and the library takes 320 x 240 at the least:
// most inputs are that size, and sizes beyond it are taken for one input in
// 256 (kLargeOneIn, by the input's hash); other sizes only test the refusal.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>

#include <ixcam/ixiso.h>

#include "fuzz_support.h"

namespace {

// The drawing is the harness's, not the library's, and stays inside the
// picture by construction: no coverage, comparison tracing or sanitizer
// checks in it, so that the time goes to the segmentation. Each row is
// spans: the discs' from one square root each, the lids' from the columns
// their curves leave open, then the noise added from a table made once per
// input (a shifted slice per row), in one loop that vectorises.
int halfWidth(int r2, int dy2) {  // the largest |dx| with dx^2 + dy^2 <= r^2, or -1
    if (dy2 > r2) return -1;
    int h = int(std::sqrt(double(r2 - dy2)));
    while ((h + 1) * (h + 1) <= r2 - dy2) ++h;
    while (h * h > r2 - dy2) --h;
    return h;
}

// Sets row[x] = v for x in [x0, x1], clipped to the row.
void span(uint8_t *row, int w, int x0, int x1, int v) {
    x0 = x0 < 0 ? 0 : x0;
    x1 = x1 >= w ? w - 1 : x1;
    if (x0 <= x1) std::memset(row + x0, v, size_t(x1 - x0 + 1));
}

__attribute__((no_sanitize("coverage", "address", "undefined"))) void drawScene(uint8_t *image, int w, int h, size_t stride, const uint8_t *d, const uint8_t *patch, size_t patchSize) {
    const int cx = d[1] * w / 256, cy = d[2] * h / 256, pr = 2 + d[3] * h / 600, ir = pr + 4 + d[5] * h / 500;
    const int upper = cy - d[8] * h / 256, lower = cy + d[9] * h / 256;
    const int glint = d[11] & 15, gx = cx + pr / 3, gy = cy - pr / 3;
    const int spread = d[15] & 15, centre = spread / 2;
    const int ir2 = ir * ir, sc2 = 2 * ir2, pr2 = pr * pr, up2 = 2 * ir, low3 = 3 * ir;
    // The iris's texture, the level plus x ^ y on the low three bits: eight
    // row patterns, one per y & 7, copied in by span.
    static uint8_t texture[8][1280];
    for (int phase = 0; phase < 8; ++phase)
        for (int x = 0; x < w; ++x) texture[phase][x] = uint8_t(d[6] + ((x ^ phase) & 7) > 255 ? 255 : d[6] + ((x ^ phase) & 7));
    // Noise in [-centre, spread - centre], a row's worth plus a shift per
    // row, kept as what to add and what to take away (one of them zero), so
    // that the pass over a row is saturating byte arithmetic.
    constexpr int kShifts = 1024;
    uint8_t noiseUp[kShifts + 1280], noiseDown[kShifts + 1280];
    uint32_t n = 12345u + d[15] * 2654435761u;
    for (int i = 0; i < kShifts + w; ++i) {
        n = n * 1664525u + 1013904223u;
        const int v = int(((n >> 16) * uint32_t(1 + spread)) >> 16) - centre;
        noiseUp[i] = uint8_t(v > 0 ? v : 0);
        noiseDown[i] = uint8_t(v < 0 ? -v : 0);
    }
    for (int y = 0; y < h; ++y) {
        uint8_t *row = image + size_t(y) * stride;
        const int dy2 = (y - cy) * (y - cy);
        std::memset(row, d[0], size_t(w));
        if (y + 1 < h) std::memset(row + w, 0, stride - size_t(w));  // the padding before the next row
        const int hs = halfWidth(sc2, dy2), hi = halfWidth(ir2, dy2), hp = halfWidth(pr2, dy2);
        span(row, w, cx - hs, cx + hs, d[7]);
        if (hi >= 0) {
            const int x0 = cx - hi < 0 ? 0 : cx - hi, x1 = cx + hi >= w ? w - 1 : cx + hi;
            if (x0 <= x1) std::memcpy(row + x0, texture[y & 7] + x0, size_t(x1 - x0 + 1));
        }
        span(row, w, cx - hp, cx + hp, d[4]);
        // The lids: lid where y < upper + dx^2 / (2 ir) or y > lower - dx^2 /
        // (3 ir), in whole-number division; the columns left open are those
        // with dx^2 < (k + 1) m for both (k the row's distance below the
        // upper lid's top, above the lower's bottom, m the divisor).
        int open0 = w, open1 = -1;
        if (y >= upper && y <= lower) {
            const int a = halfWidth((y - upper + 1) * up2 - 1, 0), b = halfWidth((lower - y + 1) * low3 - 1, 0);
            const int reach = a < b ? a : b;
            open0 = cx - reach < 0 ? 0 : cx - reach;
            open1 = cx + reach >= w ? w - 1 : cx + reach;
            if (open0 > open1) open1 = -1;
        }
        if (open1 < 0) {
            std::memset(row, d[10], size_t(w));
        } else {
            span(row, w, 0, open0 - 1, d[10]);
            span(row, w, open1 + 1, w - 1, d[10]);
        }
        if (glint && y - gy <= glint / 2 && gy - y <= glint / 2) span(row, w, gx - glint / 2, gx + glint / 2, 255);
        const size_t shift = (uint32_t(y) * 613u) % kShifts;
        const uint8_t *up = noiseUp + shift, *down = noiseDown + shift;
        for (int x = 0; x < w; ++x) {
            const unsigned raised = unsigned(row[x]) + up[x];
            const uint8_t v = uint8_t(raised > 255 ? 255 : raised);
            row[x] = uint8_t(v > down[x] ? v - down[x] : 0);
        }
    }
    // The patch row by row, pw bytes each, clipped at the picture's right edge.
    const int pw = d[12] * w / 256 > 1 ? d[12] * w / 256 : 1, px = d[13] * w / 256, py = d[14] * h / 256;
    const size_t inside = size_t(w - px < pw ? w - px : pw);
    for (int y = py; y < h && size_t(y - py) * size_t(pw) < patchSize; ++y) {
        const size_t start = size_t(y - py) * size_t(pw), left = patchSize - start;
        std::memcpy(image + size_t(y) * stride + size_t(px), patch + start, left < inside ? left : inside);
    }
}

}  // namespace

// A picture up to 1280 x 960 costs up to ten times one at 320 x 240 and
// reaches no content path the small one does not (only other reduction
// factors): one input in this many is searched at its own size.
constexpr uint32_t kLargeOneIn = 256;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 21) return 0;
    static ixiso_segmenter *ctx = [] {
        ixiso_segmenter *c = nullptr;
        if (ixiso_segmenter_create(&c) != IXISO_OK) std::abort();
        return c;
    }();
    const int entry = data[0] & 3;
    uint32_t w = 320, h = 240;
    if (data[0] & 8) {
        w = uint32_t(data[1] | (data[2] << 8));
        h = uint32_t(data[3] | (data[4] << 8));
        const bool accepted = w >= 320 && h >= 240 && w <= 1280 && h <= 960;
        if (accepted && !ixfuzz::rarely(data, size, kLargeOneIn)) w = 320, h = 240;
        if (!accepted) w = std::min<uint32_t>(w, 4096), h = std::min<uint32_t>(h, 4096);
    }
    const uint32_t stride = w + ((data[0] >> 4) & 7);
    const size_t bytes = w && h ? size_t(h - 1) * stride + w : 0;
    static ixfuzz::ExactBuffer picture(size_t(1288) * 960), maskBuffer(size_t(1280) * 960);
    // Sizes beyond the largest accepted one are refused before a pixel is
    // read; their bytes come from one block taken once and never written,
    // so that such inputs cost no clearing of megabytes.
    static uint8_t *const large = static_cast<uint8_t *>(std::malloc(size_t(4095) * (4096 + 7) + 4096));
    uint8_t *image = nullptr;
    if (bytes <= picture.capacity()) {
        // A picture that is drawn has every byte written (rows and the
        // padding between them); one that is refused is never read.
        image = picture.placeUnfilled(std::max<size_t>(bytes, 1));
    } else {
        if (large == nullptr) std::abort();
        image = large;
    }
    const bool drawable = w >= 320 && h >= 240 && w <= 1280 && h <= 960;
    const uint8_t *rest = data + 21;
    size_t restSize = size - 21;
    ixiso_segmentation given{};
    if (entry == 3 && restSize >= sizeof given) {
        std::memcpy(&given, rest, sizeof given);
        rest += sizeof given;
        restSize -= sizeof given;
    }
    if (drawable) drawScene(image, int(w), int(h), stride, data + 5, rest, restSize);
    const size_t maskBytes = size_t(w) * h;
    // The mask is the library's to clear, except for entry 3, which fills it below.
    uint8_t *mask = maskBytes <= maskBuffer.capacity() ? maskBuffer.placeUnfilled(std::max<size_t>(maskBytes, 1)) : nullptr;
    const size_t maskSize = mask ? maskBytes : 0;
    ixiso_circle seed{data[6] * w / 256.0, data[7] * h / 256.0, double(data[8])};
    const ixiso_circle *seedp = data[0] & 4 ? &seed : nullptr;
    ixiso_segmentation seg;
    ixiso_quality q;
    switch (entry) {
    case 0:
        if (ixiso_segment(ctx, image, bytes, w, h, stride, seedp, &seg, mask, maskSize) == IXISO_OK &&
            seg.status == IXISO_SEG_FOUND)
            ixiso_quality_figures(ctx, image, bytes, w, h, stride, &seg, mask, maskSize, &q);
        break;
    case 1:
        ixiso_judge(ctx, image, bytes, w, h, stride, seedp, &seg, &q);
        break;
    case 2:
        ixiso_segment(nullptr, image, bytes, w, h, stride, seedp, &seg, nullptr, 0);
        break;
    default:
        if (mask) {
            const size_t copied = std::min(restSize, maskSize);
            std::memcpy(mask, rest, copied);
            std::memset(mask + copied, 0, maskSize - copied);
        }
        ixiso_quality_figures(ctx, image, bytes, w, h, stride, &given, mask, maskSize, &q);
        break;
    }
    return 0;
}
