/*
 * The usable-iris mask: inside the limbus and outside the pupil,
 * below the upper lid and above the lower one, less reflections and less
 * lashes: pixels darker than the iris's own darkest tenth, within reach of a
 * lid, on a thin dark line (both neighbours a few pixels away across it,
 * left and right or above and below, clearly brighter). Lashes are thin
 * strokes hanging from the lid margins; crypts are blobs, and the lid's
 * shadow over the top of the iris and the dark limbal ring are smooth
 * across, so they stay usable iris.
 * The annulus is counted over its whole extent, inside the picture or not,
 * so that an iris cut by the picture's edge has less usable area.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "segment_internal.h"

namespace ixiso {

namespace {
// Lashes over the iris end within these fractions of its radius from the lid.
constexpr int kLashContrast = 8;
constexpr double kUpperLashReach = 0.45, kLowerLashReach = 0.25;

// A lash pixel: darker than the iris's darkest tenth, and its neighbours `d`
// pixels away on both sides (horizontally or vertically) brighter by the
// margin. Neighbours off the picture do not count as brighter.
bool onDarkLine(const Image &img, int x, int y, const IrisLevels &lv, int d) {
    const int v = img.at(x, y);
    if (v >= lv.p10) return false;
    const int need = v + std::max(kLashContrast, (lv.p90 - lv.p10) / 4);
    if (x >= d && x + d < img.w && img.at(x - d, y) >= need && img.at(x + d, y) >= need) return true;
    return y >= d && y + d < img.h && img.at(x, y - d) >= need && img.at(x, y + d) >= need;
}
}  // namespace

void buildMask(Context &ctx, const Image &img, const IrisLevels &lv, ixiso_segmentation &seg, uint8_t *mask) {
    // The caller hands in a cleared mask (or none): only usable pixels are set.
    const ixiso_circle &P = seg.pupil, &I = seg.iris;
    const int y0 = int(std::floor(I.y - I.r)), y1 = int(std::ceil(I.y + I.r));
    const double R2 = I.r * I.r, r2 = P.r * P.r;
    // The pupil's blurred edge is dark without being lashes.
    const double blur = P.r + std::max(2.0, img.w / 213.0), blur2 = blur * blur;
    // How far lashes reach over the iris from the upper and the lower lid.
    const double upperReach = kUpperLashReach * I.r, lowerReach = kLowerLashReach * I.r;
    const int across = std::max(2, img.w / 213);   // a lash's width and then some
    uint32_t annulus = 0, usable = 0, lashes = 0, reflections = 0;
    // The lids' rows at each column the iris spans, worked out once.
    const int c0 = std::max(0, int(std::ceil(I.x - I.r))), c1 = std::min(img.w - 1, int(std::floor(I.x + I.r)));
    std::vector<double> &lidRows = ctx.values;
    lidRows.resize(c1 >= c0 ? size_t(c1 - c0 + 1) * 2 : 0);
    for (int x = c0; x <= c1; ++x) {
        lidRows[size_t(x - c0) * 2] = lidY(seg.upper_lid, x);
        lidRows[size_t(x - c0) * 2 + 1] = lidY(seg.lower_lid, x);
    }
    for (int y = y0; y <= y1; ++y) {
        const double dy = y - I.y;
        if (dy * dy > R2) continue;
        const double half = std::sqrt(R2 - dy * dy);
        const int x0 = int(std::ceil(I.x - half)), x1 = int(std::floor(I.x + half));
        for (int x = x0; x <= x1; ++x) {
            const double px = x - P.x, py = y - P.y;
            if (px * px + py * py <= r2) continue;
            const double ix = x - I.x;
            if (ix * ix + dy * dy > R2) continue;
            ++annulus;
            if (x < 0 || y < 0 || x >= img.w || y >= img.h) continue;
            const double up = lidRows[size_t(x - c0) * 2], down = lidRows[size_t(x - c0) * 2 + 1];
            if (y < up || y > down) continue;
            if (ctx.reflect.at(x, y)) {
                ++reflections;
                continue;
            }
            if (px * px + py * py > blur2 && (y - up < upperReach || down - y < lowerReach) &&
                onDarkLine(img, x, y, lv, across)) {
                ++lashes;
                continue;
            }
            ++usable;
            if (mask) mask[size_t(y) * img.w + x] = 255;
        }
    }
    seg.iris_pixels = annulus;
    seg.usable_pixels = usable;
    seg.eyelash_pixels = lashes;
    seg.reflection_pixels = reflections;
}

}  // namespace ixiso
