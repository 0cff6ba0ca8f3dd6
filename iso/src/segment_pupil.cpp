/*
 * The pupil: a dark disc with a brighter ring around it. The coarse search
 * runs on the reduced picture: the darkest local minima of its blurred copy
 * are the candidate centres (or the caller's seed first), those not darker
 * than some ring around them passed over at a glance; from each, rays
 * find the strongest dark-to-bright rise, a robust circle goes through those
 * edge points, and the rays are cast again from the new centre until it
 * settles. The candidate with the best contrast and the most rays on its
 * circle wins, provided it is darker inside than around by a clear margin.
 * The refinement (once the caller has made the full-scale pictures)
 * repeats the ray search at full scale around that circle (64 rays,
 * reflections skipped) and gives the radius at every angle.
 *
 * Where it gets intricate: the rays of an eyelid or lashes reaching over the
 * pupil find other edges; the robust fit drops them, and the per-angle radii
 * fall back to the fitted circle where the ray found nothing on it.
 */
#include <algorithm>
#include <cmath>

#include "segment_internal.h"

namespace ixiso {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCoarseRays = 32;

// cos and sin of the ray angles, 2 pi k / n.
struct Angles {
    double cs[IXISO_PUPIL_ANGLES], sn[IXISO_PUPIL_ANGLES];
    explicit Angles(int n) {
        for (int k = 0; k < n; ++k) cs[k] = std::cos(2 * kPi * k / n), sn[k] = std::sin(2 * kPi * k / n);
    }
};
const Angles kCoarse(kCoarseRays), kFine(IXISO_PUPIL_ANGLES);

using Candidate = ixiso_segmenter::Candidate;

// Mean of `plane` over rings between radii a and b (fractions of r).
double ringMean(const Plane &plane, double cx, double cy, double r, double a, double b, double *spread,
                std::vector<double> &scratch) {
    scratch.clear();
    for (int k = 0; k < kCoarseRays; ++k) {
        const double cs = kCoarse.cs[k], sn = kCoarse.sn[k];
        for (double f = a; f <= b + 1e-9; f += (b - a) / 3) {
            const double x = cx + f * r * cs, y = cy + f * r * sn;
            if (plane.inside(x, y)) scratch.push_back(plane.sample(x, y));
        }
    }
    if (scratch.size() < 16) return -1;
    double sum = 0;
    for (double v : scratch) sum += v;
    if (spread) {
        const auto hi = scratch.begin() + ptrdiff_t(scratch.size() * 9 / 10), lo = scratch.begin() + ptrdiff_t(scratch.size() / 10);
        std::nth_element(scratch.begin(), hi, scratch.end());
        std::nth_element(scratch.begin(), lo, hi);
        *spread = *hi - *lo;
    }
    return sum / double(scratch.size());
}

// The coarse rays start from whole pixels of the reduced picture, so the
// offset and bilinear weights of every half-pixel step along each of them
// are the same for every centre: worked out once, as far out as the
// largest pupil's outer ring reaches.
using RayTap = ixiso_segmenter::RayTap;

void buildRayTaps(Context &ctx, double reach) {
    const int steps = int(std::ceil(2 * reach)) + 3;
    if (steps > ctx.rayTapSteps) {
        ctx.rayTaps.resize(size_t(steps) * kCoarseRays);
        for (int k = 0; k < kCoarseRays; ++k)
            for (int i = 0; i < steps; ++i) {
                const double ox = 0.5 * i * kCoarse.cs[k], oy = 0.5 * i * kCoarse.sn[k];
                const double fx = std::floor(ox), fy = std::floor(oy);
                ctx.rayTaps[size_t(k) * steps + i] = {int32_t(fx), int32_t(fy), float(ox - fx), float(oy - fy)};
            }
        ctx.rayTapSteps = steps;
        ctx.rayOffsetWidth = 0;
    }
    // Each tap's place in the plane relative to the centre's, for this width.
    const int w = ctx.small.w;
    if (w == ctx.rayOffsetWidth) return;
    ctx.rayOffsets.resize(ctx.rayTaps.size());
    for (size_t i = 0; i < ctx.rayTaps.size(); ++i) ctx.rayOffsets[i] = ctx.rayTaps[i].dy * w + ctx.rayTaps[i].dx;
    ctx.rayOffsetWidth = w;
}

// One coarse ray: samples at half-pixel steps i / 2 from (cx, cy). Taps up
// to `sure` lie inside the plane by the ray's direction and the centre's
// distance to the edges; only those beyond are tested one by one.
struct Ray {
    const uint8_t *centre;
    const RayTap *taps;
    const int32_t *offsets;
    int cx, cy, w, h, steps, sure;
    IXISO_INLINE bool inside(int i) const {
        if (i <= sure) return true;
        const int x0 = cx + taps[i].dx, y0 = cy + taps[i].dy;
        return x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h;
    }
    IXISO_INLINE float at(int i) const {
        return bilinear(centre + offsets[i], size_t(w), taps[i].wx, taps[i].wy);
    }
};

Ray rayFrom(const Context &ctx, int cx, int cy, int k) {
    const Plane &s = ctx.small;
    int sure = -1;
    if (cx >= 1 && cy >= 1 && cx <= s.w - 2 && cy <= s.h - 2) {
        // A tap at radius t lies inside while t cs stays within the columns
        // [0, w - 2] and t sn within the rows (flooring only moves it
        // toward the centre's side, or one back when the ray runs along an
        // axis, which the margin of one allows).
        const double cs = kCoarse.cs[k], sn = kCoarse.sn[k];
        const double tx = cs > 1e-9 ? (s.w - 2 - cx) / cs : cs < -1e-9 ? (cx - 1) / -cs : 1e9;
        const double ty = sn > 1e-9 ? (s.h - 2 - cy) / sn : sn < -1e-9 ? (cy - 1) / -sn : 1e9;
        sure = int(std::min(double(ctx.rayTapSteps - 1), std::floor(2 * std::min(tx, ty))));
    }
    return {&s.px[size_t(cy) * size_t(s.w) + size_t(cx)],
            &ctx.rayTaps[size_t(k) * ctx.rayTapSteps],
            &ctx.rayOffsets[size_t(k) * ctx.rayTapSteps],
            cx, cy, s.w, s.h, ctx.rayTapSteps, sure};
}

// The strongest rise along a ray whose inner side is still about as dark as
// the darkest point of the ray so far: the pupil's edge, not the limbus or
// iris texture further out. `level` is the centre's own grey level. Radii
// are whole steps of `istep` half pixels (1 or 2), from lo rounded up to
// the half pixel; the rise at r compares the samples at r + 1 and r - 1.
double darkRise(const Ray &ray, double lo, double hi, double level, double &radius, int istep) {
    double best = 0, darkest = level;
    radius = 0;
    const int i0 = std::max(2, int(std::ceil(2 * lo))), iEnd = std::min(ray.steps - 3, int(std::floor(2 * hi)));
    if (i0 > iEnd) return 0;  // nothing to search (a seed far larger than any pupil)
    for (int i = 0; i < i0 - 2; i += 2) {  // whole pixels suffice for the darkest
        if (!ray.inside(i)) return -1;
        darkest = std::min<double>(darkest, ray.at(i));
    }
    // The inner sample at r - 1 is the outer one of a few steps back: each
    // point along the ray is sampled once, into a ring of the last `lag`
    // outer samples.
    const int lag = 4 / istep;
    float ring[4];
    for (int n = 0; n < lag; ++n) {
        const int i = i0 - 2 + n * istep;
        if (!ray.inside(i)) return -1;
        ring[n] = ray.at(i);
    }
    int n = 0;
    for (int i = i0; i <= iEnd; i += istep, n = n + 1 == lag ? 0 : n + 1) {
        if (!ray.inside(i + 2)) return best > 0 ? best : -1;
        const double in = ring[n];
        const float out = ray.at(i + 2);
        ring[n] = out;
        darkest = std::min(darkest, in);
        const double rise = (out - in) * std::clamp(1.0 - (in - darkest - 10) / 20, 0.0, 1.0);
        if (rise > best) best = rise, radius = 0.5 * i;
    }
    return best;
}

// Directions (of the 32) in which the picture half a radius beyond the
// circle is still about as dark as its inside.
int darkBeyond(const Plane &s, const ixiso_circle &c, double inner, double contrast) {
    int n = 0;
    for (int k = 0; k < kCoarseRays; ++k) {
        const double x = c.x + 1.5 * c.r * kCoarse.cs[k], y = c.y + 1.5 * c.r * kCoarse.sn[k];
        if (s.inside(x, y) && s.sample(x, y) < inner + 0.25 * contrast) ++n;
    }
    return n;
}

bool evaluate(Context &ctx, double cx, double cy, double rlo, double rhi, Candidate &out) {
    const Plane &s = ctx.small;
    ixiso_circle c{cx, cy, 0};
    double lo = rlo, hi = rhi;
    // The rays of each round start from the reduced pixel nearest the
    // circle's centre; the fit through their edges is not held to the grid.
    // Once that pixel stays the same, another round would find the same
    // edges: the circle has settled.
    int fromX = -1, fromY = -1;
    double found[kCoarseRays];  // the last round's edge along each ray, -1 for none
    for (int it = 0; it < 4; ++it) {
        ctx.points.clear();
        const int ix = int(c.x + 0.5), iy = int(c.y + 0.5);
        if (ix == fromX && iy == fromY) break;
        fromX = ix;
        fromY = iy;
        const double level = s.at(ix, iy);
        ctx.values.clear();
        for (int k = 0; k < kCoarseRays; ++k) {
            double r;
            const double rise = darkRise(rayFrom(ctx, ix, iy, k), lo, hi, level, r, it == 0 ? 2 : 1);
            found[k] = rise > 4 ? r : -1;
            if (rise > 4) ctx.values.push_back(r);
        }
        // Edges far beyond the rays' typical length (the limbus, found
        // through a gap in the pupil's edge) are left out before the fit:
        // a few of them can pull a least-squares circle far enough that its
        // residuals no longer tell them apart.
        if (ctx.values.size() < kCoarseRays / 3) return false;
        const double typical = median(ctx.values);
        for (double &v : ctx.values) v = std::fabs(v - typical);
        const double reach = std::max(2.0, 3 * 1.4826 * median(ctx.values));
        for (int k = 0; k < kCoarseRays; ++k)
            if (found[k] >= 0 && found[k] - typical <= reach)
                ctx.points.push_back({ix + found[k] * kCoarse.cs[k], iy + found[k] * kCoarse.sn[k]});
        if (ctx.points.size() < kCoarseRays / 3) return false;
        ixiso_circle next;
        if (!fitCircleRobust(ctx.points, next, 1.0)) return false;
        if (next.r < rlo * 0.8 || next.r > rhi * 1.1 || !s.inside(next.x, next.y)) return false;
        const double moved = std::hypot(next.x - c.x, next.y - c.y);
        c = next;
        lo = std::max(rlo * 0.8, 0.7 * c.r - 1);
        hi = std::min(rhi * 1.1, 1.3 * c.r + 1);
        if (moved < 0.25 && it > 0) break;
        if (it == 0) {
            // Most candidates are no pupil, and their first circle already
            // shows it (dark on a quarter of its surroundings, or hardly
            // darker inside): the tests below, looser, before more rounds.
            const double inner = ringMean(s, c.x, c.y, c.r, 0.0, 0.7, nullptr, ctx.values);
            const double outer = ringMean(s, c.x, c.y, c.r, 1.25, 1.6, nullptr, ctx.values);
            if (inner < 0 || outer < 0 || outer - inner < 8) return false;
            if (darkBeyond(s, c, inner, outer - inner) * 4 >= kCoarseRays) return false;
        }
    }
    // Darker inside than around, then the rays whose edge lies on the
    // circle (the contrast first: it is the cheaper test, and most
    // candidates that are not a pupil fail it).
    double spread = 0;
    const double inner = ringMean(s, c.x, c.y, c.r, 0.0, 0.7, &spread, ctx.values);
    const double outer = ringMean(s, c.x, c.y, c.r, 1.25, 1.6, nullptr, ctx.values);
    if (inner < 0 || outer < 0) return false;
    const double contrast = outer - inner;
    if (contrast < 15 || inner > 0.8 * outer) return false;
    // A pupil bounds the dark in nearly every direction: where an eighth of
    // the directions are still about as dark half a radius beyond the
    // circle, this is a dark band or the slit of a shut eye, not a disc.
    if (darkBeyond(s, c, inner, contrast) * 8 >= kCoarseRays) return false;
    // The rays whose edge lies on the circle: those of the last round when
    // its rays started where the circle's centre now lies (they searched
    // about the same band), else cast again from there.
    int on = 0;
    const int ix = int(c.x + 0.5), iy = int(c.y + 0.5);
    const double level = s.at(ix, iy), tol = std::max(1.0, 0.12 * c.r);
    for (int k = 0; k < kCoarseRays; ++k) {
        double r = found[k];
        if (ix != fromX || iy != fromY) {
            const double rise = darkRise(rayFrom(ctx, ix, iy, k), 0.6 * c.r, 1.4 * c.r + 1, level, r, 1);
            if (rise <= 4) r = -1;
        }
        if (r >= 0 && std::fabs(std::hypot(ix + r * kCoarse.cs[k] - c.x, iy + r * kCoarse.sn[k] - c.y) - c.r) <= tol) ++on;
    }
    const double frac = double(on) / kCoarseRays;
    if (frac < 0.45) return false;
    out = {c.x, c.y, c.r, contrast * frac * frac * (1 - std::min(0.9, spread / contrast))};
    return true;
}

// Full-scale rays around a coarse circle; fills the fitted circle and the
// edge radius at each of the IXISO_PUPIL_ANGLES angles.
bool refine(Context &ctx, ixiso_circle &c, double radii[IXISO_PUPIL_ANGLES]) {
    const Plane &p = ctx.smooth;
    std::vector<double> &rises = ctx.values;
    double lo = 0.75 * c.r - 2, hi = 1.25 * c.r + 2;
    double found[IXISO_PUPIL_ANGLES], rise[IXISO_PUPIL_ANGLES];
    for (int it = 0; it < 3; ++it) {
        ctx.points.clear();
        rises.clear();
        for (int k = 0; k < IXISO_PUPIL_ANGLES; ++k) {
            rise[k] = strongestRise(p, c.x, c.y, kFine.cs[k], kFine.sn[k], std::max(1.0, lo), hi, 0.5, 1.5, found[k],
                                    &ctx.reflect);
            if (rise[k] > 0) rises.push_back(rise[k]);
        }
        if (rises.size() < IXISO_PUPIL_ANGLES / 3) return false;
        const double floor = 0.3 * medianOfCopy(rises);
        for (int k = 0; k < IXISO_PUPIL_ANGLES; ++k) {
            if (rise[k] <= floor) continue;
            ctx.points.push_back({c.x + found[k] * kFine.cs[k], c.y + found[k] * kFine.sn[k]});
        }
        ixiso_circle next;
        if (!fitCircleRobust(ctx.points, next, 1.0)) return false;
        const double moved = std::hypot(next.x - c.x, next.y - c.y) + std::fabs(next.r - c.r);
        c = next;
        const double band = std::max(3.0, 0.15 * c.r);
        lo = c.r - band;
        hi = c.r + band;
        if (moved < 0.2) break;
    }
    // Radii from the final centre.
    const double tol = std::max(2.0, 0.1 * c.r);
    rises.clear();
    for (int k = 0; k < IXISO_PUPIL_ANGLES; ++k) {
        rise[k] = strongestRise(p, c.x, c.y, kFine.cs[k], kFine.sn[k], std::max(1.0, c.r - 2 * tol), c.r + 2 * tol, 0.5,
                                1.5, found[k], &ctx.reflect);
        if (rise[k] > 0) rises.push_back(rise[k]);
    }
    const double floor = 0.3 * median(rises);
    for (int k = 0; k < IXISO_PUPIL_ANGLES; ++k)
        radii[k] = rise[k] > floor && std::fabs(found[k] - c.r) <= tol ? found[k] : c.r;
    return true;
}

// A cheap look before the ray search: a pupil's centre on the blurred
// picture is darker than some ring around it (nearest samples in 8
// directions, radii up to the largest pupil's outer ring) by a few levels,
// on the whole and in all directions but one. Flat and noisy patches, and
// places inside a dark band or a shadow that runs on in some direction,
// fail it, so that they cost no full search; the blur halves a tiny pupil's
// contrast at most, so kDarkStep stays well below the 15 levels evaluate()
// asks, and the one direction spared lets a lash or lid shadow cross the ring.
constexpr double kDarkStep = 5;

bool darkerThanARing(const Plane &b, int cx, int cy, double rlo, double rhi) {
    static const int kDx[8] = {1000, 707, 0, -707, -1000, -707, 0, 707}, kDy[8] = {0, 707, 1000, 707, 0, -707, -1000, -707};
    const int centre = b.at(cx, cy);
    for (double r = rlo; r <= rhi; r += 1.0) {
        int sum = 0, n = 0, brighter = 0;
        for (int k = 0; k < 8; ++k) {
            const int x = cx + int(std::lround(r * kDx[k] / 1000.0)), y = cy + int(std::lround(r * kDy[k] / 1000.0));
            if (x < 0 || y < 0 || x >= b.w || y >= b.h) continue;
            const int v = b.at(x, y);
            sum += v;
            brighter += v >= centre + kDarkStep;
            ++n;
        }
        if (n >= 4 && sum >= (centre + kDarkStep) * n && brighter >= n - 1) return true;
    }
    return false;
}

}  // namespace

bool searchPupil(Context &ctx, const Image &img, const ixiso_circle *seed, ixiso_circle &pupil) {
    const Plane &b = ctx.smallBlur;
    const double f = ctx.scale, off = (f - 1) / 2;
    const double rmin = std::max(2.5, img.h / 40.0 / f), rmax = img.h / 4.5 / f;
    Candidate best{0, 0, 0, -1};
    // The farthest a ray reaches: the outer ring of the largest circle a
    // seed allows (1.2 rmax, grown by a tenth), plus its outer sample.
    buildRayTaps(ctx, 1.4 * 1.1 * 1.2 * rmax + 3);
    if (seed && std::isfinite(seed->x) && std::isfinite(seed->y) && std::isfinite(seed->r) && seed->r > 0) {
        const double sx = (seed->x - off) / f, sy = (seed->y - off) / f, sr = seed->r / f;
        Candidate c;
        if (b.inside(sx, sy) && evaluate(ctx, sx, sy, std::max(rmin * 0.8, 0.6 * sr), std::min(rmax * 1.2, 1.5 * sr), c))
            best = c;
    }
    if (best.score < 0) {
        // Local minima of the blurred picture, darkest first, kept apart.
        std::vector<Candidate> &cands = ctx.candidates;
        darkMinima(ctx, int(rmin));
        std::sort(cands.begin(), cands.end(), [](const Candidate &a, const Candidate &c) { return a.score < c.score; });
        std::vector<Candidate> &picked = ctx.picked;
        picked.clear();
        // A pupil is among the darkest things in the picture: minima much
        // brighter than the darkest are not worth a search.
        const double darkest = cands.empty() ? 0 : cands.front().score;
        for (const Candidate &c : cands) {
            if (c.score > darkest + 60) break;
            bool near = false;
            for (const Candidate &p : picked) near |= std::hypot(p.x - c.x, p.y - c.y) < 2 * rmin;
            if (near) continue;
            picked.push_back(c);
            if (picked.size() >= 16) break;
        }
        for (const Candidate &p : picked) {
            if (!darkerThanARing(b, int(p.x), int(p.y), rmin, 1.6 * 1.1 * rmax + 1)) continue;
            Candidate c;
            const bool ok = evaluate(ctx, p.x, p.y, rmin, rmax, c);
            if (ok && c.score > best.score) best = c;
        }
    }
    if (best.score < 0) return false;
    pupil = {best.x * f + off, best.y * f + off, best.r * f};
    return true;
}

bool refinePupil(Context &ctx, const Image &img, ixiso_circle &pupil, double radii[IXISO_PUPIL_ANGLES]) {
    const double f = ctx.scale;
    const double rmin = std::max(2.5, img.h / 40.0 / f), rmax = img.h / 4.5 / f;
    return refine(ctx, pupil, radii) && pupil.r >= rmin * f * 0.8 && pupil.r <= rmax * f * 1.1 &&
           pupil.x >= 0 && pupil.y >= 0 && pupil.x <= img.w - 1 && pupil.y <= img.h - 1;
}

}  // namespace ixiso
