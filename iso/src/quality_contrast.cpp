/*
 * ISO/IEC 29794-6 iris-sclera and iris-pupil contrast. Both compare medians
 * of three regions: the pupil disc out to 0.8 of its radius, the iris band
 * from halfway between the boundaries, (r + R) / 2, out to 0.9 R, and the
 * sclera band from 1.1 R to 1.2 R (radii from the iris centre). Occluded
 * pixels do not count: reflections anywhere, the lids' side of their curves
 * in the sclera band, and everything the mask leaves out in the iris band.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "segment_internal.h"

namespace ixiso {

namespace {

double histMedian(const uint32_t *hist, uint32_t total) {
    if (total == 0) return 0;
    uint32_t acc = 0;
    // The lower median for even counts, so a two-level region gives a level.
    const uint32_t want = (total - 1) / 2;
    for (int v = 0; v < 256; ++v) {
        acc += hist[v];
        if (acc > want) return v;
    }
    return 255;
}

}  // namespace

Regions measureRegions(Context &ctx, const Image &img, const ixiso_segmentation &seg, const uint8_t *mask) {
    uint32_t hp[256] = {0}, hi[256] = {0}, hs[256] = {0};
    uint32_t np = 0, ni = 0, ns = 0;
    const ixiso_circle &P = seg.pupil, &I = seg.iris;
    const double pr2 = 0.64 * P.r * P.r;
    const double ia = 0.5 * (P.r + I.r), ib = 0.9 * I.r, sa = 1.1 * I.r, sb = 1.2 * I.r;
    const int y0 = std::max(0, int(std::floor(std::min(P.y - P.r, I.y - sb)))),
              y1 = std::min(img.h - 1, int(std::ceil(std::max(P.y + P.r, I.y + sb))));
    const int x0 = std::max(0, int(std::floor(std::min(P.x - P.r, I.x - sb)))),
              x1 = std::min(img.w - 1, int(std::ceil(std::max(P.x + P.r, I.x + sb))));
    // The lids' rows at each column, worked out once.
    std::vector<double> &lidRows = ctx.values;
    lidRows.resize(x1 >= x0 ? size_t(x1 - x0 + 1) * 2 : 0);
    for (int x = x0; x <= x1; ++x) {
        lidRows[size_t(x - x0) * 2] = lidY(seg.upper_lid, x);
        lidRows[size_t(x - x0) * 2 + 1] = lidY(seg.lower_lid, x);
    }
    const bool mapped = ctx.reflect.w == img.w && ctx.reflect.h == img.h;
    for (int y = y0; y <= y1; ++y) {
        // The row's pixels within the outer band or the pupil disc: nothing
        // else is counted.
        const double dy = y - I.y, py = y - P.y;
        const double outer = sb * sb - dy * dy, inner = pr2 - py * py;
        int from = x1 + 1, to = x0 - 1;
        if (outer >= 0) {
            from = std::max(x0, int(std::floor(I.x - std::sqrt(outer))));
            to = std::min(x1, int(std::ceil(I.x + std::sqrt(outer))));
        }
        if (inner >= 0) {
            from = std::min(from, std::max(x0, int(std::floor(P.x - std::sqrt(inner)))));
            to = std::max(to, std::min(x1, int(std::ceil(P.x + std::sqrt(inner)))));
        }
        const uint8_t *row = img.p + size_t(y) * img.stride;
        const uint8_t *reflRow = mapped ? &ctx.reflect.px[size_t(y) * size_t(img.w)] : nullptr;
        const uint8_t *maskRow = mask + size_t(y) * img.w;
        for (int x = from; x <= to; ++x) {
            const uint8_t v = row[x];
            const bool refl = reflRow ? reflRow[x] != 0 : v >= kReflectionLevel;
            const double dpx = x - P.x, dpy = py;
            if (dpx * dpx + dpy * dpy <= pr2) {
                if (!refl) ++hp[v], ++np;
                continue;
            }
            const double d2 = (x - I.x) * (x - I.x) + (y - I.y) * (y - I.y);
            if (d2 >= ia * ia && d2 <= ib * ib) {
                if (maskRow[x]) ++hi[v], ++ni;
            } else if (d2 >= sa * sa && d2 <= sb * sb) {
                if (!refl && y >= lidRows[size_t(x - x0) * 2] && y <= lidRows[size_t(x - x0) * 2 + 1]) ++hs[v], ++ns;
            }
        }
    }
    Regions r;
    r.havePupil = np > 0;
    r.haveIris = ni > 0;
    r.haveSclera = ns > 0;
    r.pupil = histMedian(hp, np);
    r.iris = histMedian(hi, ni);
    r.sclera = histMedian(hs, ns);
    return r;
}

double irisScleraContrast(const Regions &r) {
    if (!r.havePupil || !r.haveIris || !r.haveSclera) return 0;
    const double den = r.sclera + r.iris - 2 * r.pupil;
    if (den <= 0) return 0;
    return std::clamp(100.0 * (r.sclera - r.iris) / den, 0.0, 100.0);
}

double irisPupilContrast(const Regions &r) {
    if (!r.havePupil || !r.haveIris) return 0;
    const double w = (r.iris - r.pupil) / (20.0 + r.pupil);
    if (w <= 0) return 0;
    return 100.0 * w / (0.75 + w);
}

}  // namespace ixiso
