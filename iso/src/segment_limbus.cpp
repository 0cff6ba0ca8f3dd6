/*
 * The limbus, the iris's outer boundary, found independently of the pupil's
 * radius: an integro-differential search (the largest rise of the mean grey
 * level along circular arcs as the radius grows) over centres near the
 * pupil's, on the lateral sectors only (45 degrees either side of the
 * horizontal, left and right), where eyelids seldom reach. Coarse on the
 * reduced picture, then refined at full scale by edge points on rays in the
 * same sectors and a robust circle through them.
 *
 * Samples inside the pupil are left out, so the pupil's own edge cannot win.
 * When the arcs of one side run out of the picture before any rise is found
 * there, the iris leaves the image on that side and the result says so.
 */
#include <algorithm>
#include <cmath>

#include "segment_internal.h"

namespace ixiso {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kArcSamples = 12;  // per side
// The sectors: from 30 degrees above the horizontal to 40 below, where the
// lids reach least (the upper lid comes further down than the lower comes up).
constexpr double kUp = -kPi / 6, kDown = kPi * 2 / 9;

struct Best {
    double x = 0, y = 0, r = 0, score = -1, left = 0, right = 0;
};

}  // namespace

LimbusResult findLimbus(Context &ctx, const Image &img, const ixiso_circle &pupil, ixiso_circle &iris) {
    const Plane &s = ctx.small;
    const double f = ctx.scale, off = (f - 1) / 2;
    const double px = (pupil.x - off) / f, py = (pupil.y - off) / f, pr = pupil.r / f;
    const double rlo = std::max(1.25 * pr, pr + 2.5);
    const double rhi = std::max(rlo + 2, std::min(5.0 * pr, 0.75 * s.h));
    const int span = int(std::max(2.0, std::min(5.0, pr / 3)));
    // Radii a whole reduced pixel apart (two full-scale pixels and more):
    // the full-scale rays below place the edge, this only finds it.
    const double step = 1.0;
    const int lag = 1;  // the rise at r compares the means at r + 1 and r - 1
    const int steps = int((rhi - rlo) / step) + 5;
    std::vector<float> &prof = ctx.profile;
    if (prof.size() < size_t(steps) * 2) prof.resize(size_t(steps) * 2);
    float *ml = prof.data(), *mr = ml + steps;
    // Every centre tried is the pupil's (rounded to a reduced pixel) plus
    // whole pixels, so each arc sample's offset and bilinear weights are the
    // same for all of them: worked out once here.
    using Tap = ixiso_segmenter::Tap;
    std::vector<Tap> &taps = ctx.taps;
    taps.resize(size_t(steps) * kArcSamples * 2);
    double cs[kArcSamples], sn[kArcSamples];
    for (int k = 0; k < kArcSamples; ++k) {
        const double t = kUp + (kDown - kUp) * (k + 0.5) / kArcSamples;
        cs[k] = std::cos(t);
        sn[k] = std::sin(t);
    }
    for (int i = 0; i < steps; ++i) {
        const double r = rlo - 2 * step + i * step;
        for (int k = 0; k < kArcSamples; ++k)
            for (int side = 0; side < 2; ++side) {
                const double ox = (side ? -r : r) * cs[k], oy = r * sn[k];
                const double fx = std::floor(ox), fy = std::floor(oy);
                taps[(size_t(i) * kArcSamples + k) * 2 + side] = {int(fx), int(fy), int32_t(fy) * s.w + int32_t(fx),
                                                                  float(ox - fx), float(oy - fy), float(ox), float(oy)};
            }
    }
    const int pcx = int(std::lround(px)), pcy = int(std::lround(py));
    const double pr2 = (pr + 1) * (pr + 1);
    Best best;
    // One centre: the mean along both arcs at every radius, then the rises.
    auto tryCentre = [&](int cx, int cy) {
        const double qx = cx - px, qy = cy - py;  // centre relative to the pupil's
        const double reach = std::sqrt(qx * qx + qy * qy) + std::sqrt(pr2);
        const bool inPicture = cx >= 0 && cy >= 0 && cx < s.w && cy < s.h;
        for (int i = 0; i < steps; ++i) {
            double sum[2] = {0, 0};
            int valid[2] = {0, 0}, in[2] = {0, 0};
            const Tap *tap = &taps[size_t(i) * kArcSamples * 2];
            const double r = rlo - 2 * step + i * step;
            // Arcs wholly inside the picture and clear of the pupil (the
            // common case) need neither test per sample.
            if (r > reach + 1e-9 && cx - r - 1 >= 0 && cy - r - 1 >= 0 && cx + r + 1 < s.w && cy + r + 1 < s.h) {
                const uint8_t *centre = &s.px[size_t(cy) * size_t(s.w) + size_t(cx)];
                for (int k = 0; k < kArcSamples * 2; ++k, ++tap)
                    sum[k & 1] += bilinear(centre + tap->offset, size_t(s.w), tap->wx, tap->wy);
                mr[i] = float(sum[0] / kArcSamples);
                ml[i] = float(sum[1] / kArcSamples);
                continue;
            }
            for (int k = 0; k < kArcSamples * 2; ++k, ++tap) {
                const int side = k & 1;
                const int x0 = cx + tap->dx, y0 = cy + tap->dy;
                if (x0 < 0 || y0 < 0 || x0 + 1 >= s.w || y0 + 1 >= s.h) continue;
                ++in[side];
                const double ux = qx + tap->ox, uy = qy + tap->oy;
                if (ux * ux + uy * uy <= pr2) continue;
                sum[side] += bilinear(&s.px[size_t(y0) * size_t(s.w) + size_t(x0)], size_t(s.w), tap->wx, tap->wy);
                ++valid[side];
            }
            // -1: the arc is off the picture; -2: it runs through the pupil.
            mr[i] = in[0] < kArcSamples / 2 ? -1.f : valid[0] < kArcSamples * 3 / 4 ? -2.f : float(sum[0] / valid[0]);
            ml[i] = in[1] < kArcSamples / 2 ? -1.f : valid[1] < kArcSamples * 3 / 4 ? -2.f : float(sum[1] / valid[1]);
            // From a centre inside the picture, a sample that has left it
            // stays out as the radius grows: once both arcs are off, so are
            // all the larger ones.
            if (mr[i] == -1.f && ml[i] == -1.f && inPicture) {
                std::fill(mr + i + 1, mr + steps, -1.f);
                std::fill(ml + i + 1, ml + steps, -1.f);
                break;
            }
        }
        for (int i = lag; i < steps - lag; ++i) {
            const double r = rlo - 2 * step + i * step;
            if (r < rlo || r > rhi) continue;
            const float l0 = ml[i - lag], l1 = ml[i + lag], r0 = mr[i - lag], r1 = mr[i + lag];
            if (l0 == -2.f || l1 == -2.f || r0 == -2.f || r1 == -2.f) continue;
            const bool okl = l0 >= 0 && l1 >= 0, okr = r0 >= 0 && r1 >= 0;
            if (!okl && !okr) continue;
            const double dl = okl ? l1 - l0 : 0, dr = okr ? r1 - r0 : 0;
            // Both sides must rise; a side off the picture lets the other count for both.
            double score;
            if (okl && okr) score = std::min(dl, dr) > 0 ? dl + dr : std::max(dl, dr) * 0.25;
            else score = 1.6 * (okl ? dl : dr);
            if (score > best.score) best = {double(cx), double(cy), r, score, okl ? dl : -1e9, okr ? dr : -1e9};
        }
    };
    // Centres on a grid of 2 around the pupil's, then the best one's neighbours.
    for (int dy = -span; dy <= span; dy += 2)
        for (int dx = -span; dx <= span; dx += 2) tryCentre(pcx + dx, pcy + dy);
    const int gx = int(best.x), gy = int(best.y);
    for (int dy = -1; dy <= 1 && best.score >= 0; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) tryCentre(gx + dx, gy + dy);
    if (best.score < 4) return LimbusResult::None;
    // A side that never had samples at that radius: the iris reaches beyond the picture there.
    if (best.left < -1e8 || best.right < -1e8) return LimbusResult::Outside;

    // Full scale: edge points on rays of both lateral sectors.
    ixiso_circle c{best.x * f + off, best.y * f + off, best.r * f};
    const Plane &p = ctx.smooth;
    constexpr int kRays = 18;
    const ixiso_circle pupilFull{pupil.x, pupil.y, pupil.r + 2};
    double rayCos[kRays], raySin[kRays];
    for (int k = 0; k < kRays; ++k) {
        const double t = kUp + (kDown - kUp) * (k + 0.5) / kRays;
        rayCos[k] = std::cos(t);
        raySin[k] = std::sin(t);
    }
    for (int it = 0; it < 3; ++it) {
        const double band = it == 0 ? 2.5 * f : std::max(3.0, 0.04 * c.r);
        ctx.points.clear();
        ctx.values.clear();
        int outside = 0;
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < kRays; ++k) {
                const double ct = side ? -rayCos[k] : rayCos[k], st = raySin[k];
                double r;
                const double rise = strongestRise(p, c.x, c.y, ct, st, c.r - band, c.r + band, 0.5, 2.0, r,
                                                  &ctx.reflect, &pupilFull);
                if (rise < 0) {
                    ++outside;
                    continue;
                }
                if (rise > 2) ctx.points.push_back({c.x + r * ct, c.y + r * st});
            }
        if (outside > kRays) return LimbusResult::Outside;
        if (ctx.points.size() < kRays / 2) return LimbusResult::None;
        ixiso_circle next;
        if (!fitCircleRobust(ctx.points, next, 1.0)) return LimbusResult::None;
        const double moved = std::hypot(next.x - c.x, next.y - c.y) + std::fabs(next.r - c.r);
        // The lateral arcs constrain the vertical centre least; keep it near the coarse search.
        if (std::fabs(next.r - c.r) > 3 * f || std::hypot(next.x - c.x, next.y - c.y) > 3 * f) break;
        c = next;
        if (moved < 0.2) break;
    }
    if (c.r <= pupil.r * 1.1 || std::hypot(c.x - pupil.x, c.y - pupil.y) > c.r - pupil.r) return LimbusResult::None;
    iris = c;
    if (c.x - c.r < -0.5 * f || c.x + c.r > img.w - 1 + 0.5 * f) return LimbusResult::Outside;
    return LimbusResult::Found;
}

}  // namespace ixiso
