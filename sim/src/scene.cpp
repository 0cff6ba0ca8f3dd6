/*
 * What the sensors see, rendered into YUY2.
 *
 * Source 0 is a near-infrared eye: skin, the eye opening with sclera, a
 * textured iris, a dark pupil and, inside it, the saturated reflection of the
 * illuminator that the library's iris search looks for. Brightness follows the
 * IR level, shutter and sensor gain linearly up to saturation; then comes a
 * little deterministic noise and the tone curve of data block 13. Source 1 is
 * a colour pattern (bars over a grey ramp) converted with the JPEG YCbCr
 * matrix (T.871, BT.601 full range) after the tone curve.
 *
 * Output pixels sample the sensor window at their centres (nearest
 * neighbour). Speed comes from doing per column and per row what does not
 * change along them (sensor position, offsets from the eye, the eye opening's
 * terms), one table from reflectance and noise to the toned sample, and a
 * cache of the iris texture per eye shape, so that the floating point of the
 * texture runs once per sensor pixel of an eye rather than once per frame.
 */
#include "camera.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using namespace ixsim;

namespace ixsim {

/* See renderNir: chosen so that the library's exposure window around the
 * default eye averages about 140 at its open-time settings. */
const double kExposureScale = 0.81;

}  // namespace ixsim

namespace {

constexpr int kOne = 1024;                 /* reflectance fixed point */
constexpr int kSkin = 563;                 /* 0.55 */
constexpr int kSclera = 768;               /* 0.75 */
constexpr int kIris = 358;                 /* 0.35 */
constexpr int kPupil = 61;                 /* 0.06 */
constexpr int kSpecularRadius2 = 16;       /* a disc about 8 sensor pixels across */

/* The eye's shape in sensor pixels, derived once per frame. */
struct EyeShape {
    bool present;
    int64_t cx, cy, pupil2, iris2, irisRadius, pupilRadius;
    int64_t specX, specY;
    double openA2, openB2;     /* eye opening: ellipse semi-axes squared */
    int64_t boxX0, boxX1, boxY0, boxY1;
};

EyeShape shapeOf(const ixsim_eye &e) {
    EyeShape s{};
    s.present = e.present != 0 && e.irisRadius > 0;
    if (!s.present) return s;
    s.cx = e.centerX;
    s.cy = e.centerY;
    s.irisRadius = e.irisRadius;
    s.pupilRadius = std::max<int64_t>(0, e.pupilRadius);
    s.pupil2 = s.pupilRadius * s.pupilRadius;
    s.iris2 = s.irisRadius * s.irisRadius;
    /* The reflection sits a little up and right of the pupil's centre. */
    s.specX = s.cx + s.pupilRadius / 4;
    s.specY = s.cy - s.pupilRadius / 4;
    const double a = 2.3 * static_cast<double>(s.irisRadius), b = 0.95 * static_cast<double>(s.irisRadius);
    s.openA2 = a * a;
    s.openB2 = b * b;
    const int64_t reach = std::max<int64_t>(static_cast<int64_t>(a) + 1, s.pupilRadius + 8);
    s.boxX0 = s.cx - reach;
    s.boxX1 = s.cx + reach;
    s.boxY0 = s.cy - reach;
    s.boxY1 = s.cy + reach;
    return s;
}

/* The iris texture's radial terms, which depend on the squared radius only. */
struct Radial {
    double t;   /* 0 at the pupil, 1 at the limbus */
    double a, z;
};

Radial radialTerms(const EyeShape &s, int64_t d2) {
    const double r = std::sqrt(static_cast<double>(d2));
    const double span = static_cast<double>(std::max<int64_t>(1, s.irisRadius - s.pupilRadius));
    const double t = (r - static_cast<double>(s.pupilRadius)) / span;
    return {t, 0.6 + 0.4 * std::cos(9.0 * M_PI * t), 0.03 * std::cos(14.0 * M_PI * t)};
}

int irisTexture(const Radial &q, int64_t dx, int64_t dy) {
    const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
    double v = 0.35 + 0.05 * std::sin(20.0 * theta + 6.0 * q.t) * q.a + q.z;
    if (q.t > 0.88) v -= 0.06;   /* the darker limbal ring */
    return static_cast<int>(v * kOne);
}

/* Iris reflectances through the camera's cache; eyes too large for it are
 * computed pixel by pixel. */
constexpr int64_t kCachedRadius = 400;
constexpr int16_t kUnset = INT16_MIN;

class IrisTexture {
public:
    IrisTexture(const EyeShape &s, IrisTextureCache &c) : shape(s), cache(c) {
        cached = s.present && s.irisRadius <= kCachedRadius;
        if (!cached) return;
        side = 2 * s.irisRadius + 1;
        if (c.irisRadius != s.irisRadius || c.pupilRadius != s.pupilRadius) {
            c.irisRadius = s.irisRadius;
            c.pupilRadius = s.pupilRadius;
            c.byOffset.assign(static_cast<size_t>(side * side), kUnset);
            c.byRadius2.assign(static_cast<size_t>(3 * (s.iris2 + 1)), std::nan(""));
        }
    }
    /* dx² + dy² = d2 ≤ irisRadius². */
    int at(int64_t dx, int64_t dy, int64_t d2) {
        if (!cached) return irisTexture(radialTerms(shape, d2), dx, dy);
        int16_t &slot = cache.byOffset[static_cast<size_t>((dy + shape.irisRadius) * side + dx + shape.irisRadius)];
        if (slot == kUnset) {
            double *q = &cache.byRadius2[static_cast<size_t>(3 * d2)];
            if (std::isnan(q[0])) {
                const Radial r = radialTerms(shape, d2);
                q[0] = r.t;
                q[1] = r.a;
                q[2] = r.z;
            }
            slot = static_cast<int16_t>(irisTexture({q[0], q[1], q[2]}, dx, dy));
        }
        return slot;
    }

private:
    const EyeShape &shape;
    IrisTextureCache &cache;
    bool cached = false;
    int64_t side = 0;
};

/* xorshift32 (Marsaglia 2003), seeded from the camera's seed and the frame. */
struct Noise {
    uint32_t state;
    Noise(uint32_t seed, uint64_t frame) {
        uint64_t z = (uint64_t{seed} << 32) ^ (frame * 0x9E3779B97F4A7C15ull);
        z ^= z >> 31;
        z *= 0xBF58476D1CE4E5B9ull;
        z ^= z >> 29;
        state = static_cast<uint32_t>(z ^ (z >> 32));
        if (state == 0) state = 0x6D2B79F5u;
    }
    int next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<int>(state % 7) - 3;
    }
};

/* One axis of an output pixel's sensor position against the eye. */
AxisGeometry axisOf(const EyeShape &s, int64_t p, int64_t centre, int64_t reflection, int64_t lo, int64_t hi,
                    double semiAxis2) {
    AxisGeometry g{};
    g.inBox = s.present && p >= lo && p <= hi;
    if (!g.inBox) return g;
    g.d = p - centre;
    g.d2 = g.d * g.d;
    const int64_t r = p - reflection;
    g.s2 = r * r;
    const double f = static_cast<double>(g.d);
    g.e = f * f / semiAxis2;
    return g;
}

void renderNir(const RenderSettings &rs, RenderScratch &sc, uint8_t *out) {
    /* level = reflectance × 255 × K × (ir / 160) × (shutter / 250) × (gain / 24), saturating. */
    const double exposure = kExposureScale * (rs.irLevel / 160.0) * (rs.shutter / 250.0) * (rs.gain / 24.0);
    /* The output sample of every reflectance and noise draw, tone curve
     * included. Noise grows with the signal up to mid-grey, so the dark pupil
     * stays nearly flat, as on a real sensor. */
    uint8_t toned[kOne + 1][7];
    for (int r = 0; r <= kOne; ++r) {
        const double v = std::floor(r * 255.0 * exposure / kOne + 0.5);
        const int base = v >= 255.0 ? 255 : static_cast<int>(v);
        for (int n = -3; n <= 3; ++n) toned[r][n + 3] = rs.tone[std::clamp(base + n * std::min(base, 64) / 64, 0, 255)];
    }
    const uint8_t specular = rs.tone[255];   /* saturated whatever the exposure */
    const uint8_t *skin = toned[kSkin];

    const EyeShape shape = shapeOf(rs.eye);
    IrisTexture texture(shape, sc.iris);
    const uint32_t width = rs.outputWidth;
    sc.columns.resize(width);
    for (uint32_t ox = 0; ox < width; ++ox)
        sc.columns[ox] = axisOf(shape, sc.colX[ox], shape.cx, shape.specX, shape.boxX0, shape.boxX1, shape.openA2);
    const AxisGeometry *columns = sc.columns.data();
    const uint64_t pupil2 = static_cast<uint64_t>(shape.pupil2), iris2 = static_cast<uint64_t>(shape.iris2);

    Noise noise(rs.seed, rs.frameNumber);
    for (uint32_t oy = 0; oy < rs.outputHeight; ++oy) {
        uint8_t *o = out + size_t{oy} * width * 2;
        const AxisGeometry row =
            axisOf(shape, sc.rowY[oy], shape.cy, shape.specY, shape.boxY0, shape.boxY1, shape.openB2);
        if (!row.inBox) {
            for (uint32_t ox = 0; ox < width; ++ox) {
                o[2 * ox] = skin[noise.next() + 3];
                o[2 * ox + 1] = 128;
            }
            continue;
        }
        for (uint32_t ox = 0; ox < width; ++ox) {
            const AxisGeometry &col = columns[ox];
            const int n = noise.next() + 3;
            uint8_t v;
            if (!col.inBox) {
                v = skin[n];
            } else if (static_cast<uint64_t>(col.s2) + static_cast<uint64_t>(row.s2) <= uint64_t{kSpecularRadius2}) {
                v = specular;
            } else {
                /* The sums are unsigned: far from an eye at the edge of the
                 * coordinate range they exceed int64_t. */
                const uint64_t d2 = static_cast<uint64_t>(col.d2) + static_cast<uint64_t>(row.d2);
                int r;
                if (d2 <= pupil2) r = kPupil;
                else if (col.e + row.e > 1.0) r = kSkin;
                else if (d2 <= iris2) r = texture.at(col.d, row.d, static_cast<int64_t>(d2));
                else r = kSclera;
                v = toned[std::clamp(r, 0, kOne)][n];
            }
            o[2 * ox] = v;
            o[2 * ox + 1] = 128;
        }
    }
}

struct Rgb {
    int r, g, b;
};

/* Bars over the upper two thirds of the sensor, a grey ramp below. */
Rgb patternAt(uint32_t x, bool bars, uint32_t width) {
    static const Rgb colours[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                   {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    if (bars) return colours[std::min<uint64_t>(7, uint64_t{x} * 8 / width)];
    const int g = width > 1 ? static_cast<int>(uint64_t{x} * 255 / (width - 1)) : 0;
    return {g, g, g};
}

/* T.871 section 7: Y, Cb, Cr from R, G, B in 16-bit fixed point, rounded as
 * libjpeg's colour converter does. */
int lumaOf(const Rgb &c) { return (19595 * c.r + 38470 * c.g + 7471 * c.b + 32768) >> 16; }
int cbOf(const Rgb &c) { return (-11059 * c.r - 21709 * c.g + 32768 * c.b + (128 << 16) + 32767) >> 16; }
int crOf(const Rgb &c) { return (32768 * c.r - 27439 * c.g - 5329 * c.b + (128 << 16) + 32767) >> 16; }

void patternRow(const RenderSettings &rs, const uint32_t *colX, bool bars, uint8_t *row) {
    for (uint32_t ox = 0; ox < rs.outputWidth; ox += 2) {
        Rgb a = patternAt(colX[ox], bars, rs.sensorWidth);
        a = {rs.tone[a.r], rs.tone[a.g], rs.tone[a.b]};
        row[2 * ox] = static_cast<uint8_t>(std::clamp(lumaOf(a), 0, 255));
        if (ox + 1 < rs.outputWidth) {
            Rgb b = patternAt(colX[ox + 1], bars, rs.sensorWidth);
            b = {rs.tone[b.r], rs.tone[b.g], rs.tone[b.b]};
            row[2 * ox + 2] = static_cast<uint8_t>(std::clamp(lumaOf(b), 0, 255));
            row[2 * ox + 1] = static_cast<uint8_t>(std::clamp((cbOf(a) + cbOf(b) + 1) / 2, 0, 255));
            row[2 * ox + 3] = static_cast<uint8_t>(std::clamp((crOf(a) + crOf(b) + 1) / 2, 0, 255));
        } else {
            row[2 * ox + 1] = static_cast<uint8_t>(std::clamp(cbOf(a), 0, 255));
        }
    }
}

/* The pattern has no noise and changes only between bars and ramp, so each
 * output row is a copy of one of two rows built once. */
void renderColour(const RenderSettings &rs, RenderScratch &sc, uint8_t *out) {
    const size_t stride = size_t{rs.outputWidth} * 2;
    sc.patternRows.resize(2 * stride);
    uint8_t *barRow = sc.patternRows.data(), *rampRow = barRow + stride;
    patternRow(rs, sc.colX.data(), true, barRow);
    patternRow(rs, sc.colX.data(), false, rampRow);
    for (uint32_t oy = 0; oy < rs.outputHeight; ++oy) {
        const bool bars = uint64_t{sc.rowY[oy]} * 3 < uint64_t{rs.sensorHeight} * 2;
        std::memcpy(out + oy * stride, bars ? barRow : rampRow, stride);
    }
}

}  // namespace

namespace ixsim {

void renderYuy2(const RenderSettings &rs, uint8_t *out, RenderScratch &sc) {
    sc.colX.resize(rs.outputWidth);
    sc.rowY.resize(rs.outputHeight);
    for (uint32_t ox = 0; ox < rs.outputWidth; ++ox)
        sc.colX[ox] = rs.windowX + static_cast<uint32_t>((uint64_t{2} * ox + 1) * rs.windowWidth / (uint64_t{2} * rs.outputWidth));
    for (uint32_t oy = 0; oy < rs.outputHeight; ++oy)
        sc.rowY[oy] = rs.windowY + static_cast<uint32_t>((uint64_t{2} * oy + 1) * rs.windowHeight / (uint64_t{2} * rs.outputHeight));
    if (rs.source == 0) renderNir(rs, sc, out);
    else renderColour(rs, sc, out);
}

}  // namespace ixsim
