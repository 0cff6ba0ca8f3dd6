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
// 64 (by the input's hash); other sizes only test the refusal.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <ixcam/ixiso.h>

#include "fuzz_support.h"

namespace {

// The drawing is the harness's, not the library's, and stays inside the
// picture by construction: no coverage, comparison tracing or sanitizer
// checks in it, and no calls (std::clamp and std::max would be instrumented
// copies), so that the time goes to the segmentation. The noise is a hash of
// the pixel's place rather than a running generator, so rows vectorise.
__attribute__((no_sanitize("coverage", "address", "undefined"))) void drawScene(uint8_t *image, int w, int h, size_t stride, const uint8_t *d, const uint8_t *patch, size_t patchSize) {
    const int cx = d[1] * w / 256, cy = d[2] * h / 256, pr = 2 + d[3] * h / 600, ir = pr + 4 + d[5] * h / 500;
    const int upper = cy - d[8] * h / 256, lower = cy + d[9] * h / 256;
    const int glint = d[11] & 15, gx = cx + pr / 3, gy = cy - pr / 3;
    const int spread = d[15] & 15, centre = spread / 2;
    const uint32_t seed = 12345u + d[15] * 2654435761u;
    const int ir2 = ir * ir, sc2 = 2 * ir2, pr2 = pr * pr, up2 = 2 * ir, low3 = 3 * ir;
    for (int y = 0; y < h; ++y) {
        uint8_t *row = image + size_t(y) * stride;
        const int dy = y - cy, dy2 = dy * dy;
        const bool glintRow = glint && (y - gy <= glint / 2 && gy - y <= glint / 2);
        for (int x = 0; x < w; ++x) {
            const int dx = x - cx, d2 = dx * dx + dy2;
            int v = d[0];
            v = d2 <= sc2 ? d[7] : v;
            v = d2 <= ir2 ? d[6] + ((x ^ y) & 7) : v;
            v = d2 <= pr2 ? d[4] : v;
            v = (y < upper + (dx * dx) / up2 || y > lower - (dx * dx) / low3) ? d[10] : v;
            v = glintRow && x - gx <= glint / 2 && gx - x <= glint / 2 ? 255 : v;
            uint32_t n = (uint32_t(x) * 0x9E3779B1u) ^ (uint32_t(y) * 0x85EBCA77u) ^ seed;
            n = (n ^ (n >> 15)) * 0x2C1B3C6Du;
            v += int((((n >> 16) * uint32_t(1 + spread)) >> 16)) - centre;
            row[x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    const int pw = d[12] * w / 256 > 1 ? d[12] * w / 256 : 1, px = d[13] * w / 256, py = d[14] * h / 256;
    for (size_t i = 0; i < patchSize; ++i) {
        const int x = px + int(i % size_t(pw)), y = py + int(i / size_t(pw));
        if (x >= w || y >= h) continue;
        image[size_t(y) * stride + size_t(x)] = patch[i];
    }
}

}  // namespace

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
        if (accepted && !ixfuzz::rarely(data, size, 64)) w = 320, h = 240;
        if (!accepted) w = std::min<uint32_t>(w, 4096), h = std::min<uint32_t>(h, 4096);
    }
    const uint32_t stride = w + ((data[0] >> 4) & 7);
    const size_t bytes = w && h ? size_t(h - 1) * stride + w : 0;
    static ixfuzz::ExactBuffer picture(size_t(1288) * 960), maskBuffer(size_t(1280) * 960);
    std::vector<uint8_t> large;
    uint8_t *image = nullptr;
    if (bytes <= picture.capacity()) {
        image = picture.place(std::max<size_t>(bytes, 1), 0);
    } else {
        large.resize(bytes);
        image = large.data();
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
    uint8_t *mask = maskBytes <= maskBuffer.capacity() ? maskBuffer.place(std::max<size_t>(maskBytes, 1), 0) : nullptr;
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
        if (mask) std::memcpy(mask, rest, std::min(restSize, maskSize));
        ixiso_quality_figures(ctx, image, bytes, w, h, stride, &given, mask, maskSize, &q);
        break;
    }
    return 0;
}
