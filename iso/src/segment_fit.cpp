/*
 * Geometry shared by the segmentation stages: the robust circle fit, the
 * eyelid parabola fit, medians and the edge search along one ray.
 *
 * The circle fit is the algebraic (Kasa) least-squares fit, repeated with
 * the points far from the last circle left out, so that eyelid and lash
 * edges among the boundary points do not pull it. The parabola fit carries a
 * weak prior on its curvature: lid points that span only part of the iris
 * would otherwise give any curvature at all.
 */
#include <algorithm>
#include <cmath>

#include "segment_internal.h"

namespace ixiso {

namespace {

bool kasa(const std::vector<Point> &pts, const std::vector<uint8_t> &use, ixiso_circle &out) {
    // Centred sums for conditioning.
    double mx = 0, my = 0;
    size_t n = 0;
    for (size_t i = 0; i < pts.size(); ++i)
        if (use[i]) mx += pts[i].x, my += pts[i].y, ++n;
    if (n < 3) return false;
    mx /= double(n);
    my /= double(n);
    double suu = 0, svv = 0, suv = 0, suuu = 0, svvv = 0, suvv = 0, svuu = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (!use[i]) continue;
        const double u = pts[i].x - mx, v = pts[i].y - my;
        suu += u * u;
        svv += v * v;
        suv += u * v;
        suuu += u * u * u;
        svvv += v * v * v;
        suvv += u * v * v;
        svuu += v * u * u;
    }
    const double det = suu * svv - suv * suv;
    if (std::fabs(det) < 1e-9) return false;
    const double b1 = 0.5 * (suuu + suvv), b2 = 0.5 * (svvv + svuu);
    const double uc = (b1 * svv - b2 * suv) / det;
    const double vc = (b2 * suu - b1 * suv) / det;
    const double r2 = uc * uc + vc * vc + (suu + svv) / double(n);
    if (!(r2 > 0)) return false;
    out.x = uc + mx;
    out.y = vc + my;
    out.r = std::sqrt(r2);
    return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.r);
}

}  // namespace

double median(std::vector<double> &v) {
    if (v.empty()) return 0;
    const size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + m, v.end());
    return v[m];
}

double medianOfCopy(const std::vector<double> &v) {
    static thread_local std::vector<double> copy;
    copy.assign(v.begin(), v.end());
    return median(copy);
}

bool fitCircleRobust(std::vector<Point> &points, ixiso_circle &out, double minTolerance, std::vector<uint8_t> *keep) {
    static thread_local std::vector<uint8_t> local;
    static thread_local std::vector<double> res;
    std::vector<uint8_t> &use = keep ? *keep : local;
    use.assign(points.size(), 1);
    if (!kasa(points, use, out)) return false;
    for (int pass = 0; pass < 4; ++pass) {
        res.clear();
        for (size_t i = 0; i < points.size(); ++i)
            res.push_back(std::fabs(std::hypot(points[i].x - out.x, points[i].y - out.y) - out.r));
        const double sigma = 1.4826 * medianOfCopy(res);
        const double tol = std::max(minTolerance, 2.5 * sigma);
        size_t kept = 0;
        for (size_t i = 0; i < points.size(); ++i) kept += (use[i] = res[i] <= tol);
        if (kept < std::max<size_t>(3, points.size() / 3)) return false;
        ixiso_circle next;
        if (!kasa(points, use, next)) return false;
        const bool settled = std::fabs(next.x - out.x) + std::fabs(next.y - out.y) + std::fabs(next.r - out.r) < 0.01;
        out = next;
        if (settled) break;
    }
    return true;
}

bool fitParabola(const std::vector<Point> &points, double x0, double c0, double lambda, double &a, double &b,
                 double &c) {
    // Normal equations of sum (a + b u + c u^2 - y)^2 + lambda (c - c0)^2.
    double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
    for (const Point &p : points) {
        const double u = p.x - x0;
        double uk = 1;
        for (int k = 0; k < 5; ++k) {
            s[k] += uk;
            if (k < 3) t[k] += uk * p.y;
            uk *= u;
        }
    }
    if (points.size() < 3) return false;
    double m[3][4] = {{s[0], s[1], s[2], t[0]}, {s[1], s[2], s[3], t[1]}, {s[2], s[3], s[4] + lambda, t[2] + lambda * c0}};
    for (int i = 0; i < 3; ++i) {
        int pivot = i;
        for (int r = i + 1; r < 3; ++r)
            if (std::fabs(m[r][i]) > std::fabs(m[pivot][i])) pivot = r;
        if (std::fabs(m[pivot][i]) < 1e-12) return false;
        for (int k = 0; k < 4; ++k) std::swap(m[i][k], m[pivot][k]);
        for (int r = 0; r < 3; ++r) {
            if (r == i) continue;
            const double f = m[r][i] / m[i][i];
            for (int k = i; k < 4; ++k) m[r][k] -= f * m[i][k];
        }
    }
    a = m[0][3] / m[0][0];
    b = m[1][3] / m[1][1];
    c = m[2][3] / m[2][2];
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

double lidY(const ixiso_eyelid &lid, double x) {
    const double u = x - lid.x0;
    return lid.a + lid.b * u + lid.c * u * u;
}

double strongestRise(const Plane &plane, double cx, double cy, double cs, double sn, double r0, double r1,
                     double step, double half, double &radius, const Plane *skip, const ixiso_circle *exclude) {
    double best = -1, bestR = 0, before = 0, after = 0;
    double prevRise = 0;
    bool havePrev = false, pendingNext = false;
    // The inner sample at r - half is the outer one of r - 2 half, `lag`
    // steps back, when that step took it: kept in a ring, so that most
    // points along the ray are sampled once.
    constexpr int kRing = 8;
    const int lag = int(2 * half / step + 0.5);
    const bool reuse = lag >= 1 && lag <= kRing && std::fabs(lag * step - 2 * half) < 1e-9;
    float ring[kRing];
    bool have[kRing] = {};
    int slot = 0;
    for (double r = std::max(r0, half); r <= r1; r += step, slot = slot + 1 == lag ? 0 : slot + 1) {
        const double xi = cx + (r - half) * cs, yi = cy + (r - half) * sn;
        const double xo = cx + (r + half) * cs, yo = cy + (r + half) * sn;
        const bool innerKnown = reuse && have[slot];
        const float innerValue = innerKnown ? ring[slot] : 0.f;
        if (reuse) have[slot] = false;
        if (!plane.inside(xi, yi) || !plane.inside(xo, yo)) {
            if (best < 0) return -1;
            break;
        }
        if (exclude && (xi - exclude->x) * (xi - exclude->x) + (yi - exclude->y) * (yi - exclude->y) < exclude->r * exclude->r) {
            havePrev = false;
            continue;
        }
        if (skip && (skip->at(int(xi + 0.5), int(yi + 0.5)) || skip->at(int(xo + 0.5), int(yo + 0.5)))) {
            havePrev = false;
            continue;
        }
        const float out = plane.sample(xo, yo);
        const float in = innerKnown ? innerValue : plane.sample(xi, yi);
        if (reuse) {
            ring[slot] = out;
            have[slot] = true;
        }
        const double rise = out - in;
        if (pendingNext) {
            after = rise;
            pendingNext = false;
        }
        if (rise > best) {
            best = rise;
            bestR = r;
            before = havePrev ? prevRise : rise;
            after = rise;
            pendingNext = true;
        }
        prevRise = rise;
        havePrev = true;
    }
    if (best < 0) best = 0;
    // Parabola through the peak and its neighbours.
    const double den = before - 2 * best + after;
    double shift = den < 0 ? 0.5 * (before - after) / den : 0;
    if (shift > 0.5) shift = 0.5;
    if (shift < -0.5) shift = -0.5;
    radius = bestR + shift * step;
    return best;
}

}  // namespace ixiso
