/*
 * The passes over every pixel: the pictures the searches run on, and what
 * is read off them whole. The input reduced by an integer factor to about
 * 160 pixels across (for the coarse searches), with the specular
 * reflections left out of its block means and filled in from their
 * surroundings, so that a bright spot inside the pupil does not make edges
 * of its own; the local minima of its blurred copy (the pupil's candidate
 * centres); the reflection map; and, once the coarse search has found a
 * pupil, the input after a 3 x 3 box mean (full scale, for the refinements
 * and the lid walks). The loops are plain so that they vectorise: 2 x 2
 * blocks (the preview's size) unrolled, rows without a reflection taken
 * whole, minima through separable 5-wide passes, and divisions by a mean's
 * count done by multiplication. Where they read depends on the picture's
 * size and row stride alone, never on its content.
 */
#include <algorithm>
#include <cstring>

#include "segment_internal.h"

namespace ixiso {

namespace {

void boxSmooth(Context &ctx, const Image &img) {
    Plane &out = ctx.smooth;
    out.resize(img.w, img.h);
    const int w = img.w, h = img.h;
    // Column sums of three rows, then three of those across; edges repeat.
    if (ctx.rowSums.size() < size_t(w)) ctx.rowSums.resize(size_t(w));
    uint32_t *col = ctx.rowSums.data();
    for (int y = 0; y < h; ++y) {
        const uint8_t *a = img.p + size_t(std::max(0, y - 1)) * img.stride;
        const uint8_t *b = img.p + size_t(y) * img.stride;
        const uint8_t *c = img.p + size_t(std::min(h - 1, y + 1)) * img.stride;
        for (int x = 0; x < w; ++x) col[x] = uint32_t(a[x]) + b[x] + c[x];
        uint8_t *o = &out.at(0, y);
        o[0] = uint8_t((2 * col[0] + col[1] + 4) / 9);
        // n / 9 as (n * 7282) >> 16: exact for n up to 9 * 255 + 4 (the
        // error stays below 1/128, and n / 9 is never within 1/9 of the
        // next whole number), and a 16-bit high product vectorises.
        for (int x = 1; x < w - 1; ++x) o[x] = uint8_t(((col[x - 1] + col[x] + col[x + 1] + 4) * 7282u) >> 16);
        o[w - 1] = uint8_t((col[w - 2] + 2 * col[w - 1] + 4) / 9);
    }
}

// The largest count a mean divides by: 8 x 8 blocks at 1280 across.
constexpr int kMaxCount = 64;

void reduce(Context &ctx, const Image &img) {
    const int f = ctx.scale;
    // Every mean below divides by a count up to f^2 (blocks) or 2 k + 1
    // (the blur's windows, k below): by multiplication with 2^40 / n
    // rounded up, exact for the sums here (below 2^24).
    const int k = std::max(1, int(img.h / 40.0 / f));
    const int most = std::min(kMaxCount, std::max(f * f, 2 * k + 1));
    uint64_t inverse[kMaxCount + 1];
    for (int n = 1; n <= most; ++n) inverse[n] = (uint64_t(1) << 40) / uint64_t(n) + 1;
    auto divide = [&](uint32_t v, uint32_t n) { return uint32_t((uint64_t(v) * inverse[n]) >> 40); };
    Plane &s = ctx.small;
    s.resize(img.w / f, img.h / f);
    // Sizes in locals: a store through a byte pointer could otherwise be
    // the plane's own width, and no loop would know its length.
    const int sw = s.w, sh = s.h;
    if (ctx.flags.size() < size_t(sw) * size_t(sh)) ctx.flags.resize(size_t(sw) * size_t(sh));
    // Block means over the non-reflection pixels (branch-free: a
    // reflection adds nothing).
    uint32_t flagged = 0;
    int firstFlagged = sh, lastFlagged = -1;  // rows of blocks with any
    for (int by = 0; by < sh; ++by) {
        const uint32_t before = flagged;
        const uint8_t *top = img.p + size_t(by) * f * img.stride;
        uint8_t *out = &s.px[size_t(by) * sw], *flag = &ctx.flags[size_t(by) * sw];
        if (f == 2) {
            // A pair of rows without a reflection (most of them): plain
            // means of four, (sum + 2) / 4, which is what the general path
            // gives for four kept pixels.
            const uint8_t *__restrict a = top, *__restrict c = top + img.stride;
            uint8_t *__restrict o = out;
            uint8_t brightest = 0;
            for (int x = 0; x < 2 * sw; ++x) brightest = std::max(brightest, std::max(a[x], c[x]));
            if (brightest < kReflectionLevel) {
                // Each row's pair read as one 16-bit word (the sum of its two
                // bytes is the same either way round), so that the loop runs
                // on 16-bit lanes.
                for (int bx = 0; bx < sw; ++bx) {
                    uint16_t pa, pc;
                    std::memcpy(&pa, a + 2 * bx, 2);
                    std::memcpy(&pc, c + 2 * bx, 2);
                    o[bx] = uint8_t(((pa & 0xFF) + (pa >> 8) + (pc & 0xFF) + (pc >> 8) + 2) >> 2);
                }
                std::fill(flag, flag + sw, uint8_t(0));
                continue;
            }
            // With reflections: the mean of a block's kept pixels, (sum + n / 2) / n for
            // n of 1 to 4 without a division (by 3 as a 16-bit product, exact for the
            // sums of three levels below kReflectionLevel), 255 and flagged for none.
            uint8_t *__restrict fl = flag;
            uint32_t rowFlagged = 0;
            for (int bx = 0; bx < sw; ++bx) {
                const uint32_t v0 = a[2 * bx], v1 = a[2 * bx + 1], v2 = c[2 * bx], v3 = c[2 * bx + 1];
                const uint32_t k0 = v0 < uint32_t(kReflectionLevel), k1 = v1 < uint32_t(kReflectionLevel),
                               k2 = v2 < uint32_t(kReflectionLevel), k3 = v3 < uint32_t(kReflectionLevel);
                const uint32_t sum = v0 * k0 + v1 * k1 + v2 * k2 + v3 * k3, n = k0 + k1 + k2 + k3;
                const uint32_t q = n == 4 ? (sum + 2) >> 2 : n == 3 ? ((sum + 1) * 21846u) >> 16 : n == 2 ? (sum + 1) >> 1 : n == 1 ? sum : 255;
                o[bx] = uint8_t(q);
                fl[bx] = uint8_t(n == 0);
                rowFlagged += n == 0;
            }
            flagged += rowFlagged;
            if (rowFlagged) firstFlagged = std::min(firstFlagged, by), lastFlagged = by;
            continue;
        }
        for (int bx = 0; bx < sw; ++bx) {  // larger blocks
            uint32_t sum = 0, n = 0;
            for (int y = 0; y < f; ++y) {
                const uint8_t *row = top + size_t(y) * img.stride + size_t(bx) * f;
                for (int x = 0; x < f; ++x) {
                    const uint32_t v = row[x], keep = v < uint32_t(kReflectionLevel);
                    sum += v * keep;
                    n += keep;
                }
            }
            const uint8_t mostly = n * 4 < uint32_t(f * f);  // mostly reflection
            flag[bx] = mostly;
            flagged += mostly;
            out[bx] = n ? uint8_t(divide(sum + n / 2, n)) : 255;
        }
        if (flagged != before) firstFlagged = std::min(firstFlagged, by), lastFlagged = by;
    }
    // Fill reflection blocks from their darkest non-reflection neighbour,
    // growing inward a few times (a reflection is a few blocks at most).
    for (int pass = 0; pass < 3 && flagged; ++pass) {
        bool any = false;
        for (int y = firstFlagged; y <= lastFlagged; ++y)
            for (int x = 0; x < sw; ++x) {
                const size_t i = size_t(y) * sw + x;
                if (!ctx.flags[i]) continue;
                int best = 256;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = x + dx, yy = y + dy;
                        if (xx < 0 || yy < 0 || xx >= sw || yy >= sh) continue;
                        const size_t j = size_t(yy) * sw + xx;
                        if (ctx.flags[j] != 1) best = std::min<int>(best, s.px[j]);
                    }
                if (best < 256) {
                    s.px[i] = uint8_t(best);
                    ctx.flags[i] = 2;  // filled this pass: not a source until the next
                    any = true;
                }
            }
        for (size_t i = size_t(firstFlagged) * sw; i < size_t(lastFlagged + 1) * sw; ++i)
            if (ctx.flags[i] == 2) ctx.flags[i] = 0;
        if (!any) break;
    }
    // Box mean over about the smallest pupil radius: lashes and thin dark
    // strokes fade, a pupil keeps its dark core.
    Plane &b = ctx.smallBlur;
    b.resize(sw, sh);
    if (ctx.rowSums.size() < size_t(sw) * sh) ctx.rowSums.resize(size_t(sw) * sh);
    uint32_t *tmp = ctx.rowSums.data();
    // Running sums along rows, then down columns; windows clipped at the edges.
    for (int y = 0; y < sh; ++y) {
        const uint8_t *row = &s.px[size_t(y) * sw];
        uint32_t sum = 0;
        for (int x = 0; x <= std::min(sw - 1, k - 1); ++x) sum += row[x];
        uint32_t *t = tmp + size_t(y) * sw;
        // Whole windows in the middle; clipped ones at both ends.
        const int mid0 = std::min(sw, k + 1), mid1 = std::max(mid0, sw - k);
        auto edge = [&](int x) {
            if (x + k < sw) sum += row[x + k];
            if (x - k - 1 >= 0) sum -= row[x - k - 1];
            const uint32_t n = uint32_t(std::min(sw - 1, x + k) - std::max(0, x - k) + 1);
            t[x] = divide(sum << 8, n);
        };
        for (int x = 0; x < mid0; ++x) edge(x);
        const uint64_t whole = inverse[2 * k + 1];
        for (int x = mid0; x < mid1; ++x) {
            sum += row[x + k];
            sum -= row[x - k - 1];
            t[x] = uint32_t((uint64_t(sum << 8) * whole) >> 40);
        }
        for (int x = mid1; x < sw; ++x) edge(x);
    }
    // Down the columns a row at a time, every column's running sum side by
    // side (what enters and leaves the window depends on the row only).
    if (ctx.counts.size() < size_t(sw)) ctx.counts.resize(size_t(sw));
    uint32_t *__restrict col = ctx.counts.data();
    std::fill(col, col + sw, 0u);
    for (int y = 0; y <= std::min(sh - 1, k - 1); ++y)
        for (int x = 0; x < sw; ++x) col[x] += tmp[size_t(y) * sw + x];
    for (int y = 0; y < sh; ++y) {
        if (y + k < sh) {
            const uint32_t *__restrict in = tmp + size_t(y + k) * sw;
            for (int x = 0; x < sw; ++x) col[x] += in[x];
        }
        if (y - k - 1 >= 0) {
            const uint32_t *__restrict out = tmp + size_t(y - k - 1) * sw;
            for (int x = 0; x < sw; ++x) col[x] -= out[x];
        }
        const uint32_t n = uint32_t(std::min(sh - 1, y + k) - std::max(0, y - k) + 1);
        const uint64_t inv = inverse[n];
        uint8_t *__restrict o = &b.at(0, y);
        for (int x = 0; x < sw; ++x) o[x] = uint8_t((uint32_t((uint64_t(col[x]) * inv) >> 40) + 128) >> 8);
    }
}

}  // namespace

void darkMinima(Context &ctx, int margin) {
    const Plane &b = ctx.smallBlur;
    std::vector<ixiso_segmenter::Candidate> &cands = ctx.candidates;
    cands.clear();
    // The 5 x 5 minimum (rows, then columns, clipped at the edges) rules
    // out at a glance every pixel with something darker near it.
    Plane &rowMin = ctx.rowMin, &areaMin = ctx.areaMin;
    rowMin.resize(b.w, b.h);
    areaMin.resize(b.w, b.h);
    const int bw = b.w, bh = b.h;  // in locals, as in reduce()
    for (int y = 0; y < bh; ++y) {
        const uint8_t *__restrict in = &b.px[size_t(y) * bw];
        uint8_t *__restrict out = &rowMin.px[size_t(y) * bw];
        auto clipped = [&](int x) {
            uint8_t m = in[x];
            for (int dx = -2; dx <= 2; ++dx)
                if (x + dx >= 0 && x + dx < bw) m = std::min(m, in[x + dx]);
            out[x] = m;
        };
        for (int x = 0; x < std::min(2, bw); ++x) clipped(x);
        for (int x = 2; x < bw - 2; ++x)
            out[x] = std::min(std::min(std::min(in[x - 2], in[x - 1]), std::min(in[x], in[x + 1])), in[x + 2]);
        for (int x = std::max(2, bw - 2); x < bw; ++x) clipped(x);
    }
    for (int y = 0; y < bh; ++y) {
        uint8_t *__restrict out = &areaMin.px[size_t(y) * bw];
        const uint8_t *rows[5];
        for (int dy = -2; dy <= 2; ++dy)
            rows[dy + 2] = &rowMin.px[size_t(std::clamp(y + dy, 0, bh - 1)) * bw];  // repeating an edge row changes no minimum
        const uint8_t *__restrict r0 = rows[0], *__restrict r1 = rows[1], *__restrict r2 = rows[2], *__restrict r3 = rows[3],
                                  *__restrict r4 = rows[4];
        for (int x = 0; x < bw; ++x) out[x] = std::min(std::min(std::min(r0[x], r1[x]), std::min(r2[x], r3[x])), r4[x]);
    }
    // A local minimum: nothing in its 5 x 5 neighbourhood darker, and
    // everything before it in raster order (the two rows above, the two
    // pixels to its left) brighter, so that a flat patch gives one. The
    // margin (at least 2) keeps every neighbour inside the picture.
    // The tests run over a whole row into flags (they vectorise); the flags
    // are then read eight at a time, and almost all are zero.
    const int edge = std::max(2, margin);
    if (ctx.flags.size() < size_t(bw) + 8) ctx.flags.resize(size_t(bw) + 8);
    uint8_t *__restrict hit = ctx.flags.data();
    for (int y = edge; y < bh - edge; ++y) {
        const uint8_t *__restrict row = &b.px[size_t(y) * bw], *__restrict around = &areaMin.px[size_t(y) * bw];
        const uint8_t *__restrict above1 = &rowMin.px[size_t(y - 1) * bw], *__restrict above2 = &rowMin.px[size_t(y - 2) * bw];
        const int x0 = edge, x1 = bw - edge;
        if (x1 <= x0) break;
        for (int x = x0; x < x1; ++x) {
            const uint8_t v = row[x];
            hit[x] = uint8_t((around[x] == v) & (v < above1[x]) & (v < above2[x]) & (v < row[x - 1]) & (v < row[x - 2]));
        }
        std::fill(hit + x1, hit + x1 + 8, uint8_t(0));
        for (int x = x0; x < x1; x += 8) {
            uint64_t eight;
            std::memcpy(&eight, hit + x, 8);
            if (eight == 0) continue;
            for (int i = x; i < std::min(x + 8, x1); ++i)
                if (hit[i]) cands.push_back({double(i), double(y), 0, double(row[i])});
        }
    }
}

void markReflections(Context &ctx, const Image &img, const ixiso_circle &) {
    Plane &m = ctx.reflect;
    m.resize(img.w, img.h);
    std::memset(m.px.data(), 0, size_t(img.w) * img.h);
    const int d = std::max(1, img.w / 320);
    // Runs of bright pixels, each widened by d and stamped on the rows
    // within d: proportional to the runs, which are few in an eye image.
    for (int y = 0; y < img.h; ++y) {
        const uint8_t *row = img.p + size_t(y) * img.stride;
        // Most rows hold no reflection: one vectorised pass tells.
        uint8_t brightest = 0;
        for (int x = 0; x < img.w; ++x) brightest = std::max(brightest, row[x]);
        if (brightest < kReflectionLevel) continue;
        for (int x = 0; x < img.w;) {
            if (row[x] < kReflectionLevel) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < img.w && row[x] >= kReflectionLevel) ++x;
            const int x0 = std::max(0, start - d), x1 = std::min(img.w - 1, x - 1 + d);
            for (int yy = std::max(0, y - d); yy <= std::min(img.h - 1, y + d); ++yy)
                std::memset(&m.at(x0, yy), 1, size_t(x1 - x0 + 1));
        }
    }
}

void prepareImages(Context &ctx, const Image &img) {
    ctx.scale = std::max(1, img.w / 160);
    reduce(ctx, img);
}

void prepareFullScale(Context &ctx, const Image &img) { boxSmooth(ctx, img); }

}  // namespace ixiso
