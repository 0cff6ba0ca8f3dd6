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
    for (int k = 0; k < 32; ++k) {
        const double t = 2 * kPi * k / 32, cs = std::cos(t), sn = std::sin(t);
        for (double f = a; f <= b + 1e-9; f += (b - a) / 3) {
            const double x = cx + f * r * cs, y = cy + f * r * sn;
            if (plane.inside(x, y)) scratch.push_back(plane.sample(x, y));
        }
    }
    if (scratch.size() < 16) return -1;
    double sum = 0;
    for (double v : scratch) sum += v;
    if (spread) {
        std::sort(scratch.begin(), scratch.end());
        *spread = scratch[scratch.size() * 9 / 10] - scratch[scratch.size() / 10];
    }
    return sum / double(scratch.size());
}

// The strongest rise along a ray whose inner side is still about as dark as
// the darkest point of the ray so far: the pupil's edge, not the limbus or
// iris texture further out. `level` is the centre's own grey level.
double darkRise(const Plane &s, double cx, double cy, double cs, double sn, double lo, double hi, double level,
                double &radius, double step = 0.5) {
    double best = 0, darkest = level;
    radius = 0;
    for (double r = 0; r < std::max(1.0, lo) - 1; r += step) {
        const double x = cx + r * cs, y = cy + r * sn;
        if (!s.inside(x, y)) return -1;
        darkest = std::min<double>(darkest, s.sample(x, y));
    }
    // The inner sample at r - 1 is the outer one of r - 1 - 1 a few steps
    // back (steps are 0.5 or 1, so the radii add up exactly): each point
    // along the ray is sampled once, into a ring of the last `lag` outer
    // samples.
    const int lag = int(2 / step + 0.5);
    float ring[8];
    const double r0 = std::max(1.0, lo);
    int filled = 0;
    for (; filled < lag; ++filled) {
        const double t = r0 - 1 + filled * step, x = cx + t * cs, y = cy + t * sn;
        if (!s.inside(x, y)) return -1;
        ring[filled] = s.sample(x, y);
    }
    int i = 0;
    for (double r = r0; r <= hi; r += step, ++i) {
        const double xo = cx + (r + 1) * cs, yo = cy + (r + 1) * sn;
        if (!s.inside(xo, yo)) return best > 0 ? best : -1;
        const double in = ring[i % lag];
        const float out = s.sample(xo, yo);
        ring[i % lag] = out;
        darkest = std::min(darkest, in);
        const double rise = (out - in) * std::clamp(1.0 - (in - darkest - 10) / 20, 0.0, 1.0);
        if (rise > best) best = rise, radius = r;
    }
    return best;
}

bool evaluate(Context &ctx, double cx, double cy, double rlo, double rhi, Candidate &out) {
    const Plane &s = ctx.small;
    ixiso_circle c{cx, cy, 0};
    double lo = rlo, hi = rhi;
    for (int it = 0; it < 4; ++it) {
        ctx.points.clear();
        const double level = ctx.small.at(int(c.x + 0.5), int(c.y + 0.5));
        for (int k = 0; k < kCoarseRays; ++k) {
            double r;
            const double rise = darkRise(s, c.x, c.y, kCoarse.cs[k], kCoarse.sn[k], lo, hi, level, r, it == 0 ? 1.0 : 0.5);
            if (rise > 4) ctx.points.push_back({c.x + r * kCoarse.cs[k], c.y + r * kCoarse.sn[k]});
        }
        if (ctx.points.size() < kCoarseRays / 3) return false;
        ixiso_circle next;
        if (!fitCircleRobust(ctx.points, next, 1.0)) return false;
        if (next.r < rlo * 0.8 || next.r > rhi * 1.1 || !s.inside(next.x, next.y)) return false;
        const double moved = std::hypot(next.x - c.x, next.y - c.y);
        c = next;
        lo = std::max(rlo * 0.8, 0.7 * c.r - 1);
        hi = std::min(rhi * 1.1, 1.3 * c.r + 1);
        if (moved < 0.25 && it > 0) break;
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
    int on = 0;
    const double level = ctx.small.at(int(c.x + 0.5), int(c.y + 0.5));
    for (int k = 0; k < kCoarseRays; ++k) {
        double r;
        const double rise = darkRise(s, c.x, c.y, kCoarse.cs[k], kCoarse.sn[k], 0.6 * c.r, 1.4 * c.r + 1, level, r);
        if (rise > 4 && std::fabs(r - c.r) <= std::max(1.0, 0.12 * c.r)) ++on;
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
// directions, radii up to the largest pupil's outer ring) by a few levels.
// Flat and noisy patches fail it, so that a picture without a dark disc is
// no eye without 16 full searches; the blur halves a tiny pupil's contrast
// at most, so kDarkStep stays well below the 15 levels evaluate() asks.
constexpr double kDarkStep = 5;

bool darkerThanARing(const Plane &b, int cx, int cy, double rlo, double rhi) {
    static const int kDx[8] = {1000, 707, 0, -707, -1000, -707, 0, 707}, kDy[8] = {0, 707, 1000, 707, 0, -707, -1000, -707};
    const int centre = b.at(cx, cy);
    for (double r = rlo; r <= rhi; r += 1.0) {
        int sum = 0, n = 0;
        for (int k = 0; k < 8; ++k) {
            const int x = cx + int(std::lround(r * kDx[k] / 1000.0)), y = cy + int(std::lround(r * kDy[k] / 1000.0));
            if (x < 0 || y < 0 || x >= b.w || y >= b.h) continue;
            sum += b.at(x, y);
            ++n;
        }
        if (n >= 4 && sum >= (centre + kDarkStep) * n) return true;
    }
    return false;
}

}  // namespace

bool searchPupil(Context &ctx, const Image &img, const ixiso_circle *seed, ixiso_circle &pupil) {
    const Plane &b = ctx.smallBlur;
    const double f = ctx.scale, off = (f - 1) / 2;
    const double rmin = std::max(2.5, img.h / 40.0 / f), rmax = img.h / 4.5 / f;
    Candidate best{0, 0, 0, -1};
    if (seed && std::isfinite(seed->x) && std::isfinite(seed->y) && std::isfinite(seed->r) && seed->r > 0) {
        const double sx = (seed->x - off) / f, sy = (seed->y - off) / f, sr = seed->r / f;
        Candidate c;
        if (b.inside(sx, sy) && evaluate(ctx, sx, sy, std::max(rmin * 0.8, 0.6 * sr), std::min(rmax * 1.2, 1.5 * sr), c))
            best = c;
    }
    if (best.score < 0) {
        // Local minima of the blurred picture, darkest first, kept apart.
        std::vector<Candidate> &cands = ctx.candidates;
        cands.clear();
        const int margin = int(rmin);
        for (int y = margin; y < b.h - margin; ++y)
            for (int x = margin; x < b.w - margin; ++x) {
                const uint8_t v = b.at(x, y);
                bool isMin = true;
                for (int dy = -2; dy <= 2 && isMin; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int xx = x + dx, yy = y + dy;
                        if (xx < 0 || yy < 0 || xx >= b.w || yy >= b.h) continue;
                        const uint8_t u = b.at(xx, yy);
                        if (u < v || (u == v && (dy < 0 || (dy == 0 && dx < 0)))) {
                            isMin = false;
                            break;
                        }
                    }
                if (isMin) cands.push_back({double(x), double(y), 0, double(v)});
            }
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
