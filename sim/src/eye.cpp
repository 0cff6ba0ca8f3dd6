/*
 * The realistic near-infrared eye: people drawn from a seed, their iris and
 * skin textures, the geometry of one frame, and the renderer and classifier
 * over it.
 *
 * Speed: the iris texture is built once per person in polar terms and kept
 * as a Cartesian table in the iris's own unit disc, so a frame only maps each
 * pixel into that disc with additions (affine maps evaluated per pixel from a
 * row start), corrects for the pupil's dilation through a table indexed by
 * the squared radius, and looks up. Blur is a box filter in running sums over
 * the eye's box only; sensor noise and the exposure chain are one table from
 * reflectance and a noise draw to the toned sample. Nothing per pixel calls a
 * transcendental function.
 */
#include "eye.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ixsim {
namespace {

constexpr int kOne = 1024;            /* reflectance fixed point */
constexpr int kGlint = 4000;          /* far above saturation at any exposure */
constexpr int kPupilLevel = 20;       /* 0.02 */
constexpr int kLashLevel = 110;       /* 0.11 */
constexpr int kRhoSteps = 4096;       /* squared iris radius table */
constexpr int kSkinSwing = 160;       /* the skin texture's reach either way */
constexpr int kMaxLevel = 4095;       /* reflectances the exposure table covers */

/* splitmix64: the person's parameters and textures from one seed. */
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double a, double b) { return a + (b - a) * uniform(); }
};

double nasalSign(int32_t eye) { return eye == IXSIM_EYE_LEFT ? -1.0 : 1.0; }

/* A periodic 1-D noise of n samples, smoothed by repeated box passes. */
std::vector<float> periodicNoise(Rng &rng, int n, int smooth) {
    std::vector<float> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    for (auto &v : a) v = static_cast<float>(rng.uniform() * 2 - 1);
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < n; ++i) {
            float s = 0;
            for (int k = -smooth; k <= smooth; ++k) s += a[static_cast<size_t>(((i + k) % n + n) % n)];
            b[static_cast<size_t>(i)] = s / static_cast<float>(2 * smooth + 1);
        }
        a.swap(b);
    }
    float peak = 1e-6f;
    for (float v : a) peak = std::max(peak, std::fabs(v));
    for (auto &v : a) v /= peak;
    return a;
}

void buildIris(const EyePerson &p, std::vector<uint16_t> &tex) {
    Rng rng(uint64_t{p.seed} * 2 + static_cast<uint64_t>(p.eye == IXSIM_EYE_LEFT) + 0x1234);
    constexpr int S = kIrisTexSide, N = 2048;
    const std::vector<float> fineA = periodicNoise(rng, N, 1), fineB = periodicNoise(rng, N, 2),
                             midA = periodicNoise(rng, N, 6), slow = periodicNoise(rng, N, 40),
                             slow2 = periodicNoise(rng, N, 25), midB = periodicNoise(rng, N, 4),
                             coarse = periodicNoise(rng, N, 12);
    const double warpA = rng.range(-60, 60), warpB = rng.range(-90, 90), warpM = rng.range(-40, 40);
    const double collarette = rng.range(0.28, 0.38), zoneShift = rng.range(-0.05, 0.05);
    const double fibre = rng.range(0.13, 0.2), relief = rng.range(0.85, 1.15);
    struct Crypt { double t, theta, dt, dth, depth; };
    std::vector<Crypt> crypts(static_cast<size_t>(rng.range(24, 48)));
    for (auto &c : crypts) {
        c.t = rng.uniform() < 0.7 ? rng.range(collarette - 0.05, collarette + 0.25) : rng.range(0.05, 0.85);
        c.theta = rng.range(0, 2 * M_PI);
        c.dt = rng.range(0.03, 0.10);
        c.dth = rng.range(0.04, 0.14);
        c.depth = rng.range(0.15, 0.35);
        c.t = std::max(c.t, 0.1 + c.dt);   /* no crypt reaches into the pupillary margin */
    }
    const double furrow[3] = {rng.range(0.58, 0.64), rng.range(0.68, 0.74), rng.range(0.78, 0.84)};

    tex.assign(static_cast<size_t>(S) * S, 0);
    const double inner = kIrisTexInner;
    for (int j = 0; j < S; ++j)
        for (int i = 0; i < S; ++i) {
            const double a = (i + 0.5) * 2.0 / S - 1, b = (j + 0.5) * 2.0 / S - 1;
            const double q = std::sqrt(a * a + b * b);
            if (q > 1.03) continue;
            const double t = std::clamp((q - inner) / (1 - inner), -0.1, 1.03);
            const double theta = std::atan2(b, a) + M_PI;        /* 0 .. 2π */
            const double ph = theta * N / (2 * M_PI);
            auto at = [&](const std::vector<float> &v, double x) {
                int k = static_cast<int>(std::floor(x)) % N;
                if (k < 0) k += N;
                return static_cast<double>(v[static_cast<size_t>(k)]);
            };
            /* the stroma's relief: full depth from a little way out, the old
             * gentle amplitude at the pupillary margin so the pupil's edge
             * stays the strongest step there */
            const double deep = relief * std::clamp((t - 0.08) / 0.16, 0.0, 1.0);
            double v = p.irisLevel;
            /* radial fibres, bent a little with the radius, on three scales */
            const double fibres = 0.6 * at(fineA, ph + warpA * t) + 0.4 * at(fineB, ph + warpB * t * t);
            v += fibre * (1 + 4.2 * deep) * fibres * (0.5 + 0.5 * at(midA, ph + warpM * t));
            /* fibre bundles: broader bright ridges and dark clefts between them */
            v += deep * 0.24 * at(midB, ph - warpM * t + 300 * t);
            /* patches of denser and thinner stroma */
            v += deep * 0.2 * at(coarse, ph + 150 * std::sin(5 * t + 2 * at(slow, ph)));
            /* pupillary zone a shade apart from the ciliary zone */
            const double tc = collarette + 0.04 * at(slow, ph);
            v += (t < tc ? 0.03 : -0.01) + zoneShift * (t < tc ? 1 : 0);
            /* the collarette: a bright wavy ridge with a dark trough outside it */
            const double dc = (t - tc) / 0.03, dd = (t - tc - 0.06) / 0.025;
            v += 0.16 * std::exp(-dc * dc) - 0.07 * std::exp(-dd * dd);
            /* the pupillary ruff; never darker than the iris, so the pupil's edge stays sharp */
            if (t < 0.05) v += 0.03;   /* the pupillary margin, a thin lighter rim */
            /* contraction furrows: dark arcs over part of the circle */
            for (double f : furrow) {
                const double d = (t - f) / 0.015;
                if (std::fabs(d) < 3) v -= 0.13 * std::exp(-d * d) * std::max(0.0, at(slow2, ph + f * 700));
            }
            /* the limbal ring */
            if (t > 0.8) v -= 0.16 * std::pow((t - 0.8) / 0.2, 1.4);
            /* crypts: dark pits stretched along the radius */
            for (const auto &c : crypts) {
                const double dt = (t - c.t) / c.dt;
                if (std::fabs(dt) > 1) continue;
                double dth = std::remainder(theta - c.theta, 2 * M_PI) / c.dth;
                if (std::fabs(dth) > 1) continue;
                const double r2 = dt * dt + dth * dth;
                if (r2 < 1) v -= c.depth * (1 - r2);
            }
            /* the darkest stroma stays well above the pupil's black: below a
             * knee, depth is compressed, so no crypt or furrow reads as pupil */
            constexpr double kKnee = 0.15;
            if (v < kKnee) v = kKnee - 0.4 * (kKnee - v);
            tex[static_cast<size_t>(j) * S + i] = static_cast<uint16_t>(std::clamp(v, 0.08, 1.0) * kOne);
        }
}

/* Value noise on a periodic lattice of `cells` per 256 texels. */
void addValueNoise(Rng &rng, std::vector<int16_t> &skin, int cells, double amplitude) {
    std::vector<double> lattice(static_cast<size_t>(cells) * cells);
    for (auto &v : lattice) v = rng.uniform() * 2 - 1;
    const double step = static_cast<double>(cells) / 256;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double fx = x * step, fy = y * step;
            const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
            double tx = fx - x0, ty = fy - y0;
            tx = tx * tx * (3 - 2 * tx);
            ty = ty * ty * (3 - 2 * ty);
            auto L = [&](int a, int b) { return lattice[static_cast<size_t>((b % cells) * cells + (a % cells))]; };
            const double v = (L(x0, y0) * (1 - tx) + L(x0 + 1, y0) * tx) * (1 - ty) +
                             (L(x0, y0 + 1) * (1 - tx) + L(x0 + 1, y0 + 1) * tx) * ty;
            int16_t &s = skin[static_cast<size_t>(y) * 256 + x];
            s = static_cast<int16_t>(s + v * amplitude * kOne);
        }
}

void buildSkin(const EyePerson &p, std::vector<int16_t> &skin) {
    Rng rng(uint64_t{p.seed} * 7 + 99);
    skin.assign(256 * 256, 0);
    /* broad undulations: waves of whole periods over the tile in random
     * directions (a coarse lattice would show its grid) */
    int16_t sine[1024];
    for (int i = 0; i < 1024; ++i) sine[i] = static_cast<int16_t>(std::lround(1024 * std::sin(i * 2 * M_PI / 1024)));
    for (int w = 0; w < 20; ++w) {
        int kx = static_cast<int>(rng.range(-7, 8)), ky = static_cast<int>(rng.range(-7, 8));
        if (kx == 0 && ky == 0) kx = 3;
        const double k = std::hypot(kx, ky);
        const int amp = static_cast<int>(0.11 * kOne / std::max(1.0, k * 0.6));
        const int phase = static_cast<int>(rng.next() & 1023);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const int at = (4 * (kx * x + ky * y) + phase) & 1023;
                skin[size_t(y) * 256 + size_t(x)] = static_cast<int16_t>(skin[size_t(y) * 256 + size_t(x)] + amp * sine[at] / 1024 / 2);
            }
    }
    addValueNoise(rng, skin, 16, 0.05);
    addValueNoise(rng, skin, 32, 0.04);
    addValueNoise(rng, skin, 64, 0.025);
    for (int k = 0; k < 500; ++k) {   /* pores */
        const int x = static_cast<int>(rng.next() & 255), y = static_cast<int>(rng.next() & 255);
        const int16_t d = static_cast<int16_t>(rng.range(20, 60));
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) skin[static_cast<size_t>(((y + dy) & 255) * 256 + ((x + dx) & 255))] -= d;
    }
    /* bounded, so that skin plus its shading stays positive without a test per pixel */
    for (auto &v : skin) v = static_cast<int16_t>(std::clamp<int>(v, -kSkinSwing, kSkinSwing));
}

void buildLashes(const EyePerson &p, std::vector<Lash> &lashes) {
    Rng rng(uint64_t{p.seed} * 13 + static_cast<uint64_t>(p.eye) + 7);
    lashes.clear();
    const int upper = static_cast<int>(80 * p.lashDensity), lower = static_cast<int>(30 * p.lashDensity);
    const double nasal = nasalSign(p.eye);
    for (int k = 0; k < upper + lower; ++k) {
        Lash l{};
        l.upper = k < upper;
        l.rootX = static_cast<float>(rng.range(-0.92, 0.92));
        const double temporalLean = -nasal * l.rootX * 0.6 + rng.range(-0.25, 0.25);
        const double len = l.upper ? rng.range(0.22, 0.5) : rng.range(0.08, 0.22);
        if (l.upper && rng.uniform() < 0.35) {
            /* drooping over the eye, curling back up at the tip */
            const double down = rng.range(0.08, 0.3);
            l.dx[0] = 0; l.dy[0] = 0;
            l.dx[1] = static_cast<float>(temporalLean * len * 0.4); l.dy[1] = static_cast<float>(down * 0.8);
            l.dx[2] = static_cast<float>(temporalLean * len * 0.8); l.dy[2] = static_cast<float>(down);
            l.dx[3] = static_cast<float>(temporalLean * len * 1.1); l.dy[3] = static_cast<float>(down * 0.5);
        } else {
            const double dir = l.upper ? -1.0 : 1.0;
            const double curl = rng.range(0.0, 0.5);
            l.dx[0] = 0; l.dy[0] = 0;
            l.dx[1] = static_cast<float>(temporalLean * len * 0.3); l.dy[1] = static_cast<float>(dir * len * 0.2 + 0.03);
            l.dx[2] = static_cast<float>(temporalLean * len * 0.7); l.dy[2] = static_cast<float>(dir * len * (0.55 + curl * 0.2));
            l.dx[3] = static_cast<float>(temporalLean * len); l.dy[3] = static_cast<float>(dir * len);
        }
        l.width = static_cast<float>(l.upper ? rng.range(0.010, 0.022) : rng.range(0.008, 0.015));
        lashes.push_back(l);
    }
}

struct Inverse {
    double a, b, c, d;   /* unit = [a b; c d] (p - centre) */
};
Inverse invert(const Affine &m) {
    const double det = m.m00 * m.m11 - m.m01 * m.m10;
    const double k = std::fabs(det) > 1e-12 ? 1.0 / det : 0.0;
    return {m.m11 * k, -m.m01 * k, -m.m10 * k, m.m00 * k};
}

/* The geometry of one frame in output pixels, ready for the row loops. */
struct FrameGeometry {
    bool present;
    /* per output pixel: unit coordinates = start + ox × step, rows add rowStep */
    double iu0, iv0, iudx, ivdx, iudy, ivdy;      /* iris */
    double pu0, pv0, pudx, pvdx, pudy, pvdy;      /* pupil */
    double fx0, fy0, fxdx, fydx, fxdy, fydy;      /* face, sensor pixels */
    double invHalfWidth, upperApex, lowerApex, tilt, invShadow, radius;
    int glints;
    double gx[2], gy[2], gr2, gsx, gsy;           /* glints in output pixels (scale per axis) */
    int x0, x1, y0, y1;                            /* the eye's box in output pixels */
};

FrameGeometry frameGeometry(const EyeGeometry &g, const FrameMap &map) {
    FrameGeometry f{};
    f.present = g.present;
    if (!g.present) return f;
    /* sensor s = off + scale (o + 0.5) - 0.5 */
    auto sensorX = [&](double ox) { return map.offsetX + map.scaleX * (ox + 0.5) - 0.5; };
    auto sensorY = [&](double oy) { return map.offsetY + map.scaleY * (oy + 0.5) - 0.5; };
    const double sx0 = sensorX(0), sy0 = sensorY(0);
    auto unitOf = [&](const Affine &m, double &u0, double &v0, double &udx, double &vdx, double &udy, double &vdy) {
        const Inverse inv = invert(m);
        const double dx = sx0 - m.cx, dy = sy0 - m.cy;
        u0 = inv.a * dx + inv.b * dy;
        v0 = inv.c * dx + inv.d * dy;
        udx = inv.a * map.scaleX;
        vdx = inv.c * map.scaleX;
        udy = inv.b * map.scaleY;
        vdy = inv.d * map.scaleY;
    };
    unitOf(g.iris, f.iu0, f.iv0, f.iudx, f.ivdx, f.iudy, f.ivdy);
    unitOf(g.pupil, f.pu0, f.pv0, f.pudx, f.pvdx, f.pudy, f.pvdy);
    const double dx = sx0 - g.ex, dy = sy0 - g.ey;
    f.fx0 = g.cosR * dx + g.sinR * dy;
    f.fy0 = -g.sinR * dx + g.cosR * dy;
    f.fxdx = g.cosR * map.scaleX;
    f.fydx = -g.sinR * map.scaleX;
    f.fxdy = g.sinR * map.scaleY;
    f.fydy = g.cosR * map.scaleY;
    f.invHalfWidth = 1.0 / std::max(1e-6, g.halfWidth);
    f.upperApex = g.upperApex;
    f.lowerApex = g.lowerApex;
    f.tilt = g.tilt;
    f.radius = g.radius;
    f.invShadow = 1.0 / std::max(1e-6, 0.18 * g.radius);
    f.glints = g.glints;
    for (int k = 0; k < g.glints; ++k) {
        f.gx[k] = (g.glintX[k] + 0.5 - map.offsetX) / map.scaleX - 0.5;
        f.gy[k] = (g.glintY[k] + 0.5 - map.offsetY) / map.scaleY - 0.5;
    }
    f.gr2 = g.glintRadius * g.glintRadius;
    f.gsx = map.scaleX;
    f.gsy = map.scaleY;
    /* the box: the opening widened by the crease and lashes, as a rotated rectangle */
    const double hw = g.halfWidth * 1.2, top = std::min(g.upperApex, g.lowerApex) - 1.0 * g.radius,
                 bottom = std::max(g.lowerApex, 0.0) + 0.7 * g.radius;
    double minX = 1e18, maxX = -1e18, minY = 1e18, maxY = -1e18;
    for (int k = 0; k < 4; ++k) {
        const double X = (k & 1) ? hw : -hw, Y = (k & 2) ? bottom : top;
        const double sx = g.ex + g.cosR * X - g.sinR * Y, sy = g.ey + g.sinR * X + g.cosR * Y;
        minX = std::min(minX, sx);
        maxX = std::max(maxX, sx);
        minY = std::min(minY, sy);
        maxY = std::max(maxY, sy);
    }
    auto clampTo = [](double v, uint32_t n) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(n))); };
    f.x0 = clampTo(std::floor((minX + 0.5 - map.offsetX) / map.scaleX - 0.5), map.width);
    f.x1 = clampTo(std::ceil((maxX + 0.5 - map.offsetX) / map.scaleX + 0.5), map.width);
    f.y0 = clampTo(std::floor((minY + 0.5 - map.offsetY) / map.scaleY - 0.5), map.height);
    f.y1 = clampTo(std::ceil((maxY + 0.5 - map.offsetY) / map.scaleY + 0.5), map.height);
    if (f.x0 >= f.x1 || f.y0 >= f.y1) f.x0 = f.x1 = f.y0 = f.y1 = 0;
    return f;
}

/* The class of one output pixel inside the box; the shared region tests. */
struct PixelTest {
    double u, v, pu, pv, X, Y;
    double up, lo, xn;
    bool inIris, inPupil, open;
    int glint;   /* 1 when on a glint */
};

inline void testPixel(const FrameGeometry &f, int ox, int oy, PixelTest &t) {
    const double x = ox, y = oy;
    t.u = f.iu0 + x * f.iudx + y * f.iudy;
    t.v = f.iv0 + x * f.ivdx + y * f.ivdy;
    t.pu = f.pu0 + x * f.pudx + y * f.pudy;
    t.pv = f.pv0 + x * f.pvdx + y * f.pvdy;
    t.X = f.fx0 + x * f.fxdx + y * f.fxdy;
    t.Y = f.fy0 + x * f.fydx + y * f.fydy;
    t.xn = t.X * f.invHalfWidth;
    const double base = 1 - t.xn * t.xn;
    t.up = f.upperApex * base + f.tilt * t.X;
    t.lo = f.lowerApex * base + f.tilt * t.X;
    t.open = base > 0 && t.Y > t.up && t.Y < t.lo;
    t.inIris = t.u * t.u + t.v * t.v <= 1.0;
    t.inPupil = t.pu * t.pu + t.pv * t.pv <= 1.0;
    t.glint = 0;
    for (int k = 0; k < f.glints; ++k) {
        const double dx = (x - f.gx[k]) * f.gsx, dy = (y - f.gy[k]) * f.gsy;
        if (dx * dx + dy * dy <= f.gr2) t.glint = 1;
    }
}

inline uint8_t classOf(const PixelTest &t, uint8_t lash) {
    if (!t.open) {
        if (t.inPupil) return IXSIM_CLASS_PUPIL_LID;
        return t.inIris ? IXSIM_CLASS_IRIS_LID : IXSIM_CLASS_SKIN;
    }
    if (t.glint) {
        if (t.inPupil) return IXSIM_CLASS_PUPIL_GLINT;
        if (t.inIris) return IXSIM_CLASS_IRIS_GLINT;
    }
    if (t.inPupil) return IXSIM_CLASS_PUPIL;
    if (t.inIris) return lash >= 128 ? IXSIM_CLASS_IRIS_LASH : IXSIM_CLASS_IRIS;
    return IXSIM_CLASS_SCLERA;
}

/* Separable box blur of radius rx, ry over a rectangle of a 16-bit plane. */
void boxBlur(std::vector<uint16_t> &plane, std::vector<uint16_t> &tmp, uint32_t stride, int x0, int x1, int y0, int y1,
             int rx, int ry) {
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return;
    tmp.resize(std::max<size_t>(tmp.size(), size_t(stride) * (y1 + 1)));
    if (rx > 0) {
        const uint32_t n = static_cast<uint32_t>(2 * rx + 1), inv = (1u << 16) / n;
        std::vector<uint16_t> line(static_cast<size_t>(w + 2 * rx));
        for (int y = y0; y < y1; ++y) {
            uint16_t *row = plane.data() + size_t(y) * stride;
            for (int i = 0; i < w + 2 * rx; ++i) line[size_t(i)] = row[std::clamp(x0 + i - rx, x0, x1 - 1)];
            uint32_t s = 0;
            for (int i = 0; i < 2 * rx + 1; ++i) s += line[size_t(i)];
            for (int x = 0; x < w; ++x) {
                row[x0 + x] = static_cast<uint16_t>((s * inv) >> 16);
                s += line[size_t(x + 2 * rx + 1 < w + 2 * rx ? x + 2 * rx + 1 : w + 2 * rx - 1)];
                s -= line[size_t(x)];
            }
        }
    }
    if (ry > 0) {
        const uint32_t n = static_cast<uint32_t>(2 * ry + 1), inv = (1u << 16) / n;
        std::vector<uint32_t> sum(static_cast<size_t>(w), 0);
        auto rowAt = [&](int y) { return plane.data() + size_t(std::clamp(y, y0, y1 - 1)) * stride + x0; };
        for (int k = -ry; k <= ry; ++k) {
            const uint16_t *r = rowAt(y0 + k);
            for (int x = 0; x < w; ++x) sum[size_t(x)] += r[x];
        }
        for (int y = y0; y < y1; ++y) {
            uint16_t *out = tmp.data() + size_t(y) * stride + x0;
            for (int x = 0; x < w; ++x) out[x] = static_cast<uint16_t>((sum[size_t(x)] * inv) >> 16);
            const uint16_t *add = rowAt(y + ry + 1), *sub = rowAt(y - ry);
            for (int x = 0; x < w; ++x) sum[size_t(x)] += add[x] - uint32_t{sub[x]};
        }
        for (int y = y0; y < y1; ++y)
            std::memcpy(plane.data() + size_t(y) * stride + x0, tmp.data() + size_t(y) * stride + x0, size_t(w) * 2);
    }
}

/* [1 2 1] / 4 both ways: the lens's own softness when nothing else blurs. */
void softBlur(std::vector<uint16_t> &plane, uint32_t stride, int x0, int x1, int y0, int y1) {
    if (x1 - x0 < 3 || y1 - y0 < 3) return;
    for (int y = y0; y < y1; ++y) {
        uint16_t *r = plane.data() + size_t(y) * stride;
        uint32_t prev = r[x0];
        for (int x = x0; x < x1; ++x) {
            const uint32_t cur = r[x], next = r[x + 1 < x1 ? x + 1 : x];
            r[x] = static_cast<uint16_t>((prev + 2 * cur + next + 2) >> 2);
            prev = cur;
        }
    }
    std::vector<uint16_t> prev(plane.begin() + ptrdiff_t(size_t(y0) * stride + x0),
                               plane.begin() + ptrdiff_t(size_t(y0) * stride + x1));
    for (int y = y0; y < y1; ++y) {
        uint16_t *r = plane.data() + size_t(y) * stride + x0;
        const uint16_t *n = plane.data() + size_t(y + 1 < y1 ? y + 1 : y) * stride + x0;
        for (int x = 0; x < x1 - x0; ++x) {
            const uint32_t cur = r[x];
            r[x] = static_cast<uint16_t>((prev[size_t(x)] + 2 * cur + n[x] + 2) >> 2);
            prev[size_t(x)] = static_cast<uint16_t>(cur);
        }
    }
}

/* Sixteen draws of a unit normal (its quantiles at (k + 0.5) / 16). */
const double kNormal16[16] = {-1.863, -1.318, -1.010, -0.776, -0.579, -0.402, -0.237, -0.078,
                              0.078,  0.237,  0.402,  0.579,  0.776,  1.010,  1.318,  1.863};

}  // namespace

EyePerson personOf(uint32_t seed, int32_t eye) {
    EyePerson p;
    p.seed = seed;
    p.eye = eye == IXSIM_EYE_LEFT ? IXSIM_EYE_LEFT : IXSIM_EYE_RIGHT;
    Rng person(uint64_t{seed} + 17);          /* shared by both eyes */
    Rng own(uint64_t{seed} * 2 + static_cast<uint64_t>(p.eye == IXSIM_EYE_LEFT) + 41);
    p.irisRadius = person.range(112, 128);
    p.canthus = person.range(2.05, 2.35);
    p.lidTilt = person.range(-0.02, 0.08);
    p.skinLevel = person.range(0.55, 0.66);
    p.scleraLevel = person.range(0.84, 0.92);
    p.lashDensity = person.range(0.7, 1.2);
    p.irisLevel = person.range(0.25, 0.31) + own.range(-0.01, 0.01);
    p.pupilBase = own.range(0.35, 0.42);
    p.pupilAspect = own.range(0.95, 0.99);
    p.pupilAngle = own.range(0, M_PI);
    p.pupilOffsetX = own.range(0.01, 0.07);
    p.pupilOffsetY = own.range(0.0, 0.05);
    return p;
}

EyePose normalPoseOf(uint32_t seed, const EyePerson &person) {
    Rng rng(uint64_t{seed} * 3 + static_cast<uint64_t>(person.eye) + 5);
    EyePose e;
    e.present = true;
    e.cx = 640 + rng.range(-60, 60);
    e.cy = 512 + rng.range(-40, 40);
    e.gazeX = rng.range(-0.06, 0.06);
    e.gazeY = rng.range(-0.05, 0.05);
    e.roll = rng.range(-0.08, 0.08);
    /* the upper lid covers the top 6 to 17 % of the iris's height */
    e.upperLid = 1 - 2 * rng.range(0.06, 0.17);
    e.lowerLid = rng.range(0.92, 1.12);
    e.distance = 128 + static_cast<int32_t>(rng.range(-4, 4));
    e.illuminators = rng.uniform() < 0.25 ? 1 : 2;
    return e;
}

void buildPersonCache(const EyePerson &person, PersonCache &cache) {
    if (cache.seed == person.seed && cache.eye == person.eye) return;
    buildIris(person, cache.iris);
    buildSkin(person, cache.skin);
    buildLashes(person, cache.lashes);
    cache.seed = person.seed;
    cache.eye = person.eye;
}

EyeGeometry geometryOf(const EyePerson &p, const EyePose &pose, const EyePose *previous, uint32_t irLevel,
                       uint32_t nominalDistance) {
    EyeGeometry g;
    g.distance = pose.distance;
    g.present = pose.present;
    g.blink = std::clamp(pose.blink, 0.0, 1.0);
    if (!pose.present) return g;
    const double nominal = nominalDistance ? nominalDistance : 128;
    /* the distance sensor reads more as the eye comes closer, as the picture's scale grows */
    const double R = p.irisRadius * std::max(1, pose.distance) / nominal;
    g.radius = R;
    g.ex = pose.cx;
    g.ey = pose.cy;
    g.cosR = std::cos(pose.roll);
    g.sinR = std::sin(pose.roll);
    const double c = g.cosR, s = g.sinR;
    auto toSensor = [&](double X, double Y, double &x, double &y) {
        x = g.ex + c * X - s * Y;
        y = g.ey + s * X + c * Y;
    };
    /* the iris: moved by the gaze and foreshortened along it */
    const double gaze = std::hypot(pose.gazeX, pose.gazeY), phi = std::atan2(pose.gazeY, pose.gazeX);
    const double sg = std::sin(gaze), cg = std::cos(gaze);
    double icx, icy;
    toSensor(1.7 * R * sg * std::cos(phi), 1.7 * R * sg * std::sin(phi), icx, icy);
    const double a = phi + pose.roll, ca = std::cos(a), sa = std::sin(a);
    /* Rot(a) diag(R cos g, R) Rot(-a) */
    const double l1 = R * cg, l2 = R;
    g.iris = {icx, icy, ca * ca * l1 + sa * sa * l2, ca * sa * (l1 - l2), ca * sa * (l1 - l2), sa * sa * l1 + ca * ca * l2};
    /* the pupil: offset nasally and down, slightly elliptical, sized by the light */
    double ratio = pose.pupilRatio > 0 ? pose.pupilRatio
                                       : p.pupilBase * (1 + 0.3 * (160.0 - static_cast<double>(irLevel)) / 160.0);
    ratio = std::clamp(ratio, 0.2, 0.7);
    g.pupilRatio = ratio;
    const double ox = nasalSign(p.eye) * p.pupilOffsetX, oy = p.pupilOffsetY;
    const double lox = c * ox - s * oy, loy = s * ox + c * oy;   /* rolled with the head */
    const double pcx = icx + g.iris.m00 * lox + g.iris.m01 * loy, pcy = icy + g.iris.m10 * lox + g.iris.m11 * loy;
    const double b = p.pupilAngle + pose.roll, cb = std::cos(b), sb = std::sin(b);
    const double q1 = ratio, q2 = ratio * p.pupilAspect;
    const double n00 = cb * cb * q1 + sb * sb * q2, n01 = cb * sb * (q1 - q2), n11 = sb * sb * q1 + cb * cb * q2;
    g.pupil = {pcx, pcy, g.iris.m00 * n00 + g.iris.m01 * n01, g.iris.m00 * n01 + g.iris.m01 * n11,
               g.iris.m10 * n00 + g.iris.m11 * n01, g.iris.m10 * n01 + g.iris.m11 * n11};
    /* lids */
    g.halfWidth = p.canthus * R;
    const double upperOpen = -pose.upperLid * R, lowerOpen = pose.lowerLid * R, closed = 0.75 * lowerOpen;
    g.upperApex = upperOpen + (closed - upperOpen) * g.blink;
    g.lowerApex = lowerOpen + (closed - lowerOpen) * g.blink;
    g.tilt = p.lidTilt * nasalSign(p.eye);
    /* glints: the illuminators reflected by the cornea, whose centre moves less than the pupil */
    double ccx, ccy;
    toSensor(0.9 * R * sg * std::cos(phi), 0.9 * R * sg * std::sin(phi), ccx, ccy);
    g.glints = std::clamp(pose.illuminators, 1, 2);
    const double offs[2][2] = {{-0.10, -0.07}, {0.10, -0.07}};
    for (int k = 0; k < g.glints; ++k) {
        const double gx = g.glints == 1 ? 0.05 : offs[k][0], gy = g.glints == 1 ? -0.09 : offs[k][1];
        g.glintX[k] = ccx + R * (c * gx - s * gy);
        g.glintY[k] = ccy + R * (s * gx + c * gy);
    }
    g.glintRadius = 0.045 * R;
    g.blur = pose.defocus >= 0 ? pose.defocus : 0.5 + 0.12 * std::fabs(pose.distance - nominal);
    if (previous && previous->present) {
        const EyeGeometry before = geometryOf(p, *previous, nullptr, irLevel, nominalDistance);
        g.motionX = std::fabs(before.iris.cx - g.iris.cx);
        g.motionY = std::fabs(before.iris.cy - g.iris.cy);
    }
    return g;
}

void rasteriseLashes(const PersonCache &cache, const EyeGeometry &g, const FrameMap &map, std::vector<uint8_t> &alpha) {
    /* only the eye's box is cleared and drawn: nothing outside it is read */
    alpha.resize(size_t{map.width} * map.height);
    const FrameGeometry f = frameGeometry(g, map);
    if (!f.present) return;
    for (int y = f.y0; y < f.y1; ++y) std::memset(alpha.data() + size_t(y) * map.width + f.x0, 0, size_t(f.x1 - f.x0));
    const double R = g.radius;
    for (const Lash &l : cache.lashes) {
        const double X = l.rootX * g.halfWidth, base = 1 - (X / g.halfWidth) * (X / g.halfWidth);
        const double Y = (l.upper ? g.upperApex : g.lowerApex) * base + g.tilt * X;
        /* cubic through the root with control offsets, in sensor pixels */
        double px[4], py[4];
        for (int k = 0; k < 4; ++k) {
            const double fx = X + l.dx[k] * R, fy = Y + l.dy[k] * R;
            const double sx = g.ex + g.cosR * fx - g.sinR * fy, sy = g.ey + g.sinR * fx + g.cosR * fy;
            px[k] = (sx + 0.5 - map.offsetX) / map.scaleX - 0.5;
            py[k] = (sy + 0.5 - map.offsetY) / map.scaleY - 0.5;
        }
        const double length = std::hypot(px[3] - px[0], py[3] - py[0]) + std::hypot(py[1] - py[0], px[1] - px[0]);
        const double halfW0 = std::max(0.35, 0.5 * l.width * R / map.scaleX);
        /* stamps closer than half their radius overlap enough for an even strand */
        const int steps = std::max(4, static_cast<int>(length / std::max(0.7, 0.5 * halfW0)));
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps, u = 1 - t;
            const double x = u * u * u * px[0] + 3 * u * u * t * px[1] + 3 * u * t * t * px[2] + t * t * t * px[3];
            const double y = u * u * u * py[0] + 3 * u * u * t * py[1] + 3 * u * t * t * py[2] + t * t * t * py[3];
            const double hw = halfW0 * (1 - 0.6 * t);   /* tapering to the tip */
            const int xa = static_cast<int>(std::floor(x - hw - 1)), xb = static_cast<int>(std::ceil(x + hw + 1));
            const int ya = static_cast<int>(std::floor(y - hw - 1)), yb = static_cast<int>(std::ceil(y + hw + 1));
            for (int yy = std::max(ya, f.y0); yy <= std::min(yb, f.y1 - 1); ++yy)
                for (int xx = std::max(xa, f.x0); xx <= std::min(xb, f.x1 - 1); ++xx) {
                    const double d = std::sqrt((xx - x) * (xx - x) + (yy - y) * (yy - y));
                    const double cover = std::clamp(hw + 0.5 - d, 0.0, 1.0) * (l.upper ? 0.95 : 0.75);
                    uint8_t &a = alpha[size_t(yy) * map.width + size_t(xx)];
                    a = std::max<uint8_t>(a, static_cast<uint8_t>(cover * 255));
                }
        }
    }
}

void classMap(const PersonCache &cache, const EyeGeometry &g, const FrameMap &map, std::vector<uint8_t> &lash,
              uint8_t *out) {
    std::memset(out, IXSIM_CLASS_SKIN, size_t{map.width} * map.height);
    const FrameGeometry f = frameGeometry(g, map);
    if (!f.present) return;
    rasteriseLashes(cache, g, map, lash);
    PixelTest t{};
    for (int oy = f.y0; oy < f.y1; ++oy)
        for (int ox = f.x0; ox < f.x1; ++ox) {
            testPixel(f, ox, oy, t);
            const size_t i = size_t(oy) * map.width + size_t(ox);
            out[i] = classOf(t, lash[i]);
        }
}

void renderEye(const EyePerson &person, const EyeGeometry &g, const FrameMap &map, double exposure, uint32_t gain,
               const uint8_t *tone, uint32_t seed, uint64_t frame, EyeScratch &sc, uint8_t *yuy2) {
    const uint32_t W = map.width, H = map.height;
    buildPersonCache(person, sc.person);
    const PersonCache &pc = sc.person;

    /* exposure, noise and tone in one table: [reflectance / 4][noise draw] */
    if (sc.tableExposure != exposure || sc.tableGain != gain || std::memcmp(sc.tableTone, tone, 256) != 0) {
        sc.table.resize(1024 * 16);
        const double gainFactor = 0.5 + static_cast<double>(gain) / 24.0;
        for (int r = 0; r < 1024; ++r) {
            const double level = r * 4.0 * exposure / kOne;
            const double sigma = gainFactor * (0.06 + 0.1 * std::sqrt(std::min(level, 255.0)));
            for (int n = 0; n < 16; ++n) {
                /* a glint's core saturates whatever the exposure */
                const double v = level >= 255.0 || r * 4 >= 2 * kOne ? 255.0 : level + sigma * kNormal16[n];
                sc.table[size_t(r) * 16 + size_t(n)] = tone[std::clamp(static_cast<int>(v + 0.5), 0, 255)];
            }
        }
        sc.tableExposure = exposure;
        sc.tableGain = gain;
        std::memcpy(sc.tableTone, tone, 256);
    }

    sc.refl.resize(size_t{W} * H + W);
    uint16_t *refl = sc.refl.data();
    const FrameGeometry f = frameGeometry(g, map);

    /* skin everywhere: a texture moving with the eye plus large-scale shading by row and column */
    const double R = g.present ? g.radius : 120;
    const double ex = g.present ? g.ex : 640, ey = g.present ? g.ey : 512;
    const double texStep = 80.0 / R;    /* texels per sensor pixel: the 256-texel tile spans about 3.2 iris diameters */
    /* the brow above is lit more, the socket just above the lid less */
    auto rowShadeOf = [&](double sy) {
        const double dy = (sy - ey) / R;
        return static_cast<int>(kOne * (dy < -1.8 ? 0.06 * std::min(1.0, (-dy - 1.8) / 1.5)
                                        : dy < 0 ? -0.03 * (1 + dy / 1.8) : 0.02 * std::min(1.0, dy / 2)));
    };
    std::vector<uint32_t> colTex(W);
    std::vector<int> colShade(W);
    for (uint32_t ox = 0; ox < W; ++ox) {
        const double sx = map.offsetX + map.scaleX * (ox + 0.5) - 0.5;
        colTex[ox] = static_cast<uint32_t>(static_cast<int64_t>(std::floor((sx - ex) * texStep + 4096)) & 255);
        const double dx = (sx - ex) / R;
        colShade[ox] = static_cast<int>(-0.04 * kOne * std::min(1.0, dx * dx / 16));
    }
    const int skinBase = static_cast<int>((g.present ? person.skinLevel : 0.3) * kOne);   /* ≥ 0.3: no sum below 0 */
    /* rows outside the eye's box go straight from skin to output below; only the box's rows are kept */
    for (uint32_t oy = static_cast<uint32_t>(f.y0); oy < static_cast<uint32_t>(f.y1); ++oy) {
        const double sy = map.offsetY + map.scaleY * (oy + 0.5) - 0.5;
        const int rowShade = rowShadeOf(sy);
        const int16_t *texRow =
            pc.skin.data() + size_t(static_cast<int64_t>(std::floor((sy - ey) * texStep + 4096)) & 255) * 256;
        uint16_t *r = refl + size_t(oy) * W;
        const int base = skinBase + rowShade;
        for (uint32_t ox = 0; ox < W; ++ox) r[ox] = static_cast<uint16_t>(base + colShade[ox] + texRow[colTex[ox]]);
    }

    if (f.present) {
        /* dilation: squared iris radius → scale into the texture's disc */
        float rhoScale[kRhoSteps + 2];
        const double pr = g.pupilRatio;
        for (int k = 0; k <= kRhoSteps + 1; ++k) {
            const double rho = std::sqrt((k + 0.5) / kRhoSteps);
            const double t = (rho - pr) / (1 - pr);
            const double q = kIrisTexInner + (1 - kIrisTexInner) * t;
            rhoScale[k] = static_cast<float>(std::max(0.0, q) / rho);
        }
        const uint16_t *iris = pc.iris.data();
        const double half = kIrisTexSide / 2.0;
        const int sclera = static_cast<int>(person.scleraLevel * kOne);
        const double marginUp = 0.07 * R, crease = 0.5 * R, marginLo = 0.05 * R;
        PixelTest t{};
        for (int oy = f.y0; oy < f.y1; ++oy) {
            uint16_t *r = refl + size_t(oy) * W;
            for (int ox = f.x0; ox < f.x1; ++ox) {
                testPixel(f, ox, oy, t);
                int v;
                if (!t.open) {
                    /* lid skin: the lash line along the edge, the crease above, the lower lid's rim */
                    v = r[ox];
                    if (t.xn * t.xn < 1.1) {
                        const double above = t.up - t.Y, below = t.Y - t.lo;
                        const double fade = std::max(0.0, 1 - t.xn * t.xn);
                        if (above > 0 && above < marginUp) v = static_cast<int>(v * (1 - 0.55 * fade));
                        else if (above > 0) {
                            const double d = (above - crease) / (0.12 * R);
                            if (d * d < 1) v -= static_cast<int>(0.12 * kOne * (1 - d * d) * fade);
                            else if (above > crease) v += static_cast<int>(0.03 * kOne * fade);
                        } else if (below > 0 && below < marginLo) v = static_cast<int>(v * (1 - 0.25 * fade));
                        else if (below > 0) {
                            const double d = (below - 0.35 * R) / (0.2 * R);
                            if (d * d < 1) v -= static_cast<int>(0.05 * kOne * (1 - d * d) * fade);
                        }
                    }
                } else if (t.glint) {
                    v = kGlint;
                } else {
                    /* the upper lid's shadow over the eyeball */
                    const double sh = std::min(1.0, (t.Y - t.up) * f.invShadow);
                    const double shade = 0.7 + 0.3 * sh;
                    if (t.inPupil) {
                        v = kPupilLevel;
                    } else if (t.inIris) {
                        const double rho2 = t.u * t.u + t.v * t.v;
                        const float k = rhoScale[static_cast<int>(rho2 * kRhoSteps)];
                        const int tx = std::clamp(static_cast<int>((t.u * k + 1) * half), 0, kIrisTexSide - 1);
                        const int ty = std::clamp(static_cast<int>((t.v * k + 1) * half), 0, kIrisTexSide - 1);
                        v = static_cast<int>(iris[size_t(ty) * kIrisTexSide + size_t(tx)] * shade);
                    } else {
                        v = static_cast<int>(sclera * (1 - 0.22 * t.xn * t.xn) * shade);
                    }
                }
                r[ox] = static_cast<uint16_t>(std::clamp(v, 0, kMaxLevel));
            }
        }
        /* lashes darken whatever is under them, never brighten it */
        rasteriseLashes(pc, g, map, sc.lashAlpha);
        for (int oy = f.y0; oy < f.y1; ++oy) {
            uint16_t *r = refl + size_t(oy) * W;
            const uint8_t *a = sc.lashAlpha.data() + size_t(oy) * W;
            for (int ox = f.x0; ox < f.x1; ++ox)
                if (a[ox] && r[ox] > kLashLevel) r[ox] = static_cast<uint16_t>(r[ox] - ((r[ox] - kLashLevel) * a[ox] >> 8));
        }
        /* defocus and motion: box blurs in output pixels over the box */
        const double bx = std::max(g.blur, g.motionX * 0.5) / map.scaleX, by = std::max(g.blur, g.motionY * 0.5) / map.scaleY;
        const int rx = static_cast<int>(bx + 0.25), ry = static_cast<int>(by + 0.25);
        if (rx == 0 && ry == 0) softBlur(sc.refl, W, f.x0, f.x1, f.y0, f.y1);
        else boxBlur(sc.refl, sc.tmp, W, f.x0, f.x1, f.y0, f.y1, rx, ry);
    }

    /* the exposure chain with noise: xorshift32 seeded by camera and frame */
    uint64_t z = (uint64_t{seed} << 32) ^ (frame * 0x9E3779B97F4A7C15ull) ^ 0x5EEDull;
    z ^= z >> 31;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 29;
    uint32_t state = static_cast<uint32_t>(z ^ (z >> 32));
    if (state == 0) state = 0x6D2B79F5u;
    const uint8_t *table = sc.table.data();
    uint16_t *spare = refl + size_t{W} * H;   /* one row for those outside the box */
    for (uint32_t oy = 0; oy < H; ++oy) {
        const uint16_t *r = refl + size_t(oy) * W;
        if (static_cast<int>(oy) < f.y0 || static_cast<int>(oy) >= f.y1) {
            const double sy = map.offsetY + map.scaleY * (oy + 0.5) - 0.5;
            const int16_t *texRow =
                pc.skin.data() + size_t(static_cast<int64_t>(std::floor((sy - ey) * texStep + 4096)) & 255) * 256;
            const int base = skinBase + rowShadeOf(sy);
            for (uint32_t ox = 0; ox < W; ++ox)
                spare[ox] = static_cast<uint16_t>(base + colShade[ox] + texRow[colTex[ox]]);
            r = spare;
        }
        uint8_t *o = yuy2 + size_t(oy) * W * 2;
        /* every reflectance is at most kMaxLevel here, so r >> 2 indexes the table; the mask
         * keeps even a broken bound inside it */
        uint32_t ox = 0;
        for (; ox + 8 <= W; ox += 8) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            uint32_t bits = state;
            for (uint32_t k = 0; k < 8; ++k, bits >>= 4) {
                o[2 * (ox + k)] = table[((r[ox + k] >> 2) & 1023u) * 16u + (bits & 15)];
                o[2 * (ox + k) + 1] = 128;
            }
        }
        if (ox < W) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            uint32_t bits = state;
            for (; ox < W; ++ox, bits >>= 4) {
                o[2 * ox] = table[((r[ox] >> 2) & 1023u) * 16u + (bits & 15)];
                o[2 * ox + 1] = 128;
            }
        }
    }
}

}  // namespace ixsim
