/*
 * The eyelids. First the iris's own grey levels, from its lateral sectors
 * (which the lids seldom cover): the 10th, 50th and 90th percentiles of the
 * smoothed picture there. Then, column by column across the iris, a walk
 * from the pupil (or the horizontal through the iris centre, beside the
 * pupil) up toward the iris's top, and another down toward its bottom,
 * averaged over a few columns so that the iris's radial texture fades: the
 * lid point is the strongest step after which most of the column is well
 * brighter than the iris (lid skin) or, above the eye, well darker (the lash
 * line along the lid margin). A parabola through those points, fitted
 * robustly and with a weak prior on its curvature, is the lid boundary. A
 * lid with too few points lies clear of the iris.
 *
 * Asking that the rest of the column be lid, not only the next few pixels,
 * is what keeps single lashes, crypts and bright bands of texture from
 * passing for a lid; lashes are masked pixel by pixel afterwards.
 */
#include <algorithm>
#include <cmath>

#include "segment_internal.h"

namespace ixiso {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Beyond a lid's edge the column is this much brighter than the iris's 90th
// percentile (skin), or, above the eye, darker than its 10th (the lash line).
constexpr int kBrighter = 8, kDarker = 12;

int percentile(const uint32_t *hist, uint32_t total, double q) {
    const uint32_t want = uint32_t(q * total);
    uint32_t acc = 0;
    for (int v = 0; v < 256; ++v) {
        acc += hist[v];
        if (acc > want) return v;
    }
    return 255;
}

}  // namespace

IrisLevels measureIrisLevels(Context &ctx, const ixiso_circle &pupil, const ixiso_circle &iris) {
    const Plane &p = ctx.smooth;
    uint32_t hist[256] = {0};
    uint32_t total = 0;
    const double r0 = pupil.r + 0.2 * (iris.r - pupil.r), r1 = iris.r - 0.15 * (iris.r - pupil.r);
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 24; ++k) {
            const double t = -kPi / 6 + (kPi / 3) * (k + 0.5) / 24 + (side ? kPi : 0);
            const double ct = std::cos(t), st = std::sin(t);
            for (double r = r0; r <= r1; r += 1.0) {
                const double x = iris.x + r * ct, y = iris.y + r * st;
                if (!p.inside(x, y)) break;
                const int xi = int(x + 0.5), yi = int(y + 0.5);
                if (ctx.reflect.at(xi, yi)) continue;
                if ((x - pupil.x) * (x - pupil.x) + (y - pupil.y) * (y - pupil.y) <= (pupil.r + 1) * (pupil.r + 1)) continue;
                ++hist[p.at(xi, yi)];
                ++total;
            }
        }
    IrisLevels lv;
    if (total < 16) return lv;
    lv.p10 = percentile(hist, total, 0.10);
    lv.p50 = percentile(hist, total, 0.50);
    lv.p90 = percentile(hist, total, 0.90);
    const int spread = lv.p90 - lv.p10;
    lv.lashDark = std::max(1, lv.p10 - std::max(10, spread * 4 / 10));
    return lv;
}

void findEyelids(Context &ctx, const ixiso_circle &pupil, const ixiso_circle &iris, const IrisLevels &lv,
                 ixiso_eyelid &upper, ixiso_eyelid &lower) {
    const Plane &p = ctx.smooth;
    const double R = iris.r;
    const int run = std::max(3, int(R / 25));
    const double step = std::max(2.0, ctx.scale / 2.0);
    const int hw = std::max(2, int(R / 16));
    const double threshold = std::max(10.0, 0.6 * (lv.p90 - lv.p10));
    // Running sums along the rows over the iris's box (grey levels and
    // counts of non-reflection pixels), so that a walk's window of columns
    // costs two lookups per row; a row or column outside the box (it
    // cannot happen for a limbus around the pupil, but costs nothing to
    // allow) is summed directly.
    const int bx0 = std::max(0, int(std::floor(iris.x - 0.9 * R)) - hw - 2);
    const int bx1 = std::min(p.w - 1, int(std::ceil(iris.x + 0.9 * R)) + hw + 2);
    const int by0 = std::max(0, int(std::floor(iris.y - R)) - 4), by1 = std::min(p.h - 1, int(std::ceil(iris.y + R)) + 4);
    const int bw = bx1 - bx0 + 2;  // a leading zero per row
    std::vector<uint32_t> &acc = ctx.rowSums;
    if (bx1 >= bx0 && by1 >= by0) {
        const size_t cells = size_t(by1 - by0 + 1) * size_t(bw) * 2;
        if (acc.size() < cells) acc.resize(cells);
        for (int y = by0; y <= by1; ++y) {
            uint32_t *sum = &acc[size_t(y - by0) * bw * 2], *cnt = sum + bw;
            const uint8_t *px = &p.px[size_t(y) * p.w], *refl = &ctx.reflect.px[size_t(y) * p.w];
            uint32_t runningSum = 0, runningCount = 0;
            sum[0] = cnt[0] = 0;
            for (int x = bx0; x <= bx1; ++x) {
                const uint32_t keep = refl[x] == 0;
                runningSum += keep * px[x];
                runningCount += keep;
                sum[x - bx0 + 1] = runningSum;
                cnt[x - bx0 + 1] = runningCount;
            }
        }
    }
    auto window = [&](int y, int x0, int x1, int &sum, int &cnt) {
        if (y >= by0 && y <= by1 && x0 >= bx0 && x1 <= bx1) {
            const uint32_t *s0 = &acc[size_t(y - by0) * bw * 2], *c0 = s0 + bw;
            sum = int(s0[x1 - bx0 + 1] - s0[x0 - bx0]);
            cnt = int(c0[x1 - bx0 + 1] - c0[x0 - bx0]);
            return;
        }
        sum = cnt = 0;
        for (int xx = x0; xx <= x1; ++xx)
            if (!ctx.reflect.at(xx, y)) sum += p.at(xx, y), ++cnt;
    };
    for (int which = 0; which < 2; ++which) {
        const int dir = which == 0 ? -1 : 1;  // up for the upper lid
        ixiso_eyelid &lid = which == 0 ? upper : lower;
        std::vector<Point> &pts = ctx.points;
        pts.clear();
        int columns = 0;
        for (double x = iris.x - 0.9 * R; x <= iris.x + 0.9 * R; x += step) {
            const int xi = int(std::lround(x));
            if (xi < 1 || xi >= p.w - 1) continue;
            const double dx = x - iris.x, dxp = x - pupil.x;
            const double edge = std::sqrt(std::max(0.0, R * R - dx * dx));
            double y0 = iris.y;
            if (std::fabs(dxp) < pupil.r) y0 = pupil.y + dir * (std::sqrt(pupil.r * pupil.r - dxp * dxp) + 2);
            // Stop short of the limbus: its blur brings the sclera's level in.
            const double y1 = iris.y + dir * (edge - std::max(3.0, 0.04 * R));
            if (dir * (y1 - y0) <= run) continue;
            ++columns;
            // Profile along the walk, averaged over a few columns so that
            // the iris's radial texture fades and a lid's edge stays.
            const int n0 = int(std::lround(y0)), n1 = int(std::lround(y1));
            const int len = dir * (n1 - n0) + 1;
            if (len < 2 * run + 2) continue;
            // With it, its running sums (a window with a sample missing, off
            // the picture or all reflection, does not count) for the means
            // of the step search below.
            std::vector<double> &prof = ctx.values, &sums = ctx.prefix;
            std::vector<uint32_t> &missing = ctx.missing;
            prof.resize(size_t(len));
            sums.resize(size_t(len) + 1);
            missing.resize(size_t(len) + 1);
            double runningSum = 0;
            uint32_t runningMissing = 0;
            sums[0] = 0;
            missing[0] = 0;
            for (int i = 0; i < len; ++i) {
                const int y = n0 + dir * i;
                double v = -1;
                if (y >= 0 && y < p.h) {
                    int sum, cnt;
                    window(y, std::max(0, xi - hw), std::min(p.w - 1, xi + hw), sum, cnt);
                    if (cnt) v = double(sum) / cnt;
                }
                prof[size_t(i)] = v;
                runningSum += v >= 0 ? v : 0;
                runningMissing += v < 0;
                sums[size_t(i) + 1] = runningSum;
                missing[size_t(i) + 1] = runningMissing;
            }
            // Samples beyond the iris's levels, counted from the far end:
            // past a lid's edge the rest of the column is lid.
            std::vector<uint32_t> &beyond = ctx.counts;
            beyond.resize(size_t(len) + 1);
            uint32_t outside = 0;
            beyond[size_t(len)] = 0;
            for (int i = len - 1; i >= 0; --i) {
                const double v = prof[size_t(i)];
                outside += v >= 0 && (v > lv.p90 + kBrighter || (dir < 0 && v < lv.p10 - kDarker));
                beyond[size_t(i)] = outside;
            }
            // The strongest step between `run` samples before and after,
            // where most of the column beyond leaves the iris's levels.
            double bestStep = 0;
            int bestAt = -1;
            for (int i = run; i + run <= len; ++i) {
                if (missing[size_t(i + run)] != missing[size_t(i - run)]) continue;
                const double a = (sums[size_t(i)] - sums[size_t(i - run)]) / run;
                const double b = (sums[size_t(i + run)] - sums[size_t(i)]) / run;
                const bool bright = b > lv.p90 + kBrighter, dark = dir < 0 && b < lv.p10 - kDarker;
                if (!bright && !dark) continue;
                if (beyond[size_t(i)] * 10 < uint32_t(len - i) * 7) continue;
                const double stepSize = std::fabs(b - a);
                if (stepSize > bestStep) bestStep = stepSize, bestAt = i;
            }
            const bool hit = bestAt >= 0 && bestStep >= threshold;
            const int start = n0 + dir * bestAt;
            if (hit) pts.push_back({x, double(start) - dir * 0.5});
        }
        lid = {};
        lid.x0 = iris.x;
        lid.half_width = R;
        lid.a = iris.y + dir * R;
        const size_t need = std::max<size_t>(5, size_t(columns) / 8);
        if (pts.size() < need) continue;
        // Upper lid: highest in the middle (c > 0 with y down); lower lid flatter.
        const double c0 = which == 0 ? 0.3 / R : -0.2 / R;
        const double lambda = 0.05 * double(pts.size()) * R * R * R * R;
        double a, b, c;
        bool ok = fitParabola(pts, iris.x, c0, lambda, a, b, c);
        for (int pass = 0; ok && pass < 3; ++pass) {
            ctx.values.clear();
            for (const Point &q : pts) ctx.values.push_back(std::fabs(q.y - (a + b * (q.x - iris.x) + c * (q.x - iris.x) * (q.x - iris.x))));
            const double tol = std::max(2.0, 2.5 * 1.4826 * medianOfCopy(ctx.values));
            size_t kept = 0;
            for (size_t i = 0; i < pts.size(); ++i)
                if (ctx.values[i] <= tol) pts[kept++] = pts[i];
            if (kept == pts.size()) break;
            pts.resize(kept);
            if (kept < need) {
                ok = false;
                break;
            }
            ok = fitParabola(pts, iris.x, c0, lambda, a, b, c);
        }
        if (!ok) continue;
        lid.found = 1;
        lid.a = a;
        lid.b = b;
        lid.c = c;
    }
}

}  // namespace ixiso
