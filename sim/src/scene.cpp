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
 * neighbour), so any window and output size cost one lookup per pixel.
 */
#include "camera.h"

#include <algorithm>
#include <cmath>

using namespace ixsim;

namespace ixsim {

/* See renderNir: chosen so that the library's exposure window around the
 * default eye averages about 140 at its open-time settings. */
const double kExposureScale = 0.81;

}  // namespace ixsim

namespace {

constexpr int kOne = 1024;                 /* reflectance fixed point */
constexpr int kSpecular = -1;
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

int irisTexture(const EyeShape &s, int64_t dx, int64_t dy, int64_t d2) {
    const double r = std::sqrt(static_cast<double>(d2));
    const double span = static_cast<double>(std::max<int64_t>(1, s.irisRadius - s.pupilRadius));
    const double t = (r - static_cast<double>(s.pupilRadius)) / span;   /* 0 at the pupil, 1 at the limbus */
    const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
    double v = 0.35 + 0.05 * std::sin(20.0 * theta + 6.0 * t) * (0.6 + 0.4 * std::cos(9.0 * M_PI * t)) +
               0.03 * std::cos(14.0 * M_PI * t);
    if (t > 0.88) v -= 0.06;   /* the darker limbal ring */
    return static_cast<int>(v * kOne);
}

/* Reflectance at a sensor pixel, in 1/1024, or kSpecular. */
int reflectance(const EyeShape &s, int64_t x, int64_t y) {
    if (!s.present || x < s.boxX0 || x > s.boxX1 || y < s.boxY0 || y > s.boxY1) return kSkin;
    const int64_t sx = x - s.specX, sy = y - s.specY;
    if (sx * sx + sy * sy <= kSpecularRadius2) return kSpecular;
    const int64_t dx = x - s.cx, dy = y - s.cy;
    const int64_t d2 = dx * dx + dy * dy;
    if (d2 <= s.pupil2) return kPupil;
    const double fx = static_cast<double>(dx), fy = static_cast<double>(dy);
    if (fx * fx / s.openA2 + fy * fy / s.openB2 > 1.0) return kSkin;
    if (d2 <= s.iris2) return irisTexture(s, dx, dy, d2);
    return kSclera;
}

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

void renderNir(const RenderSettings &rs, const uint32_t *colX, const uint32_t *rowY, uint8_t *out) {
    /* level = reflectance × 255 × K × (ir / 160) × (shutter / 250) × (gain / 24), saturating. */
    const double exposure = kExposureScale * (rs.irLevel / 160.0) * (rs.shutter / 250.0) * (rs.gain / 24.0);
    int level[kOne + 1];
    for (int r = 0; r <= kOne; ++r) {
        const double v = std::floor(r * 255.0 * exposure / kOne + 0.5);
        level[r] = v >= 255.0 ? 255 : static_cast<int>(v);
    }
    const EyeShape shape = shapeOf(rs.eye);
    Noise noise(rs.seed, rs.frameNumber);
    for (uint32_t oy = 0; oy < rs.outputHeight; ++oy) {
        uint8_t *row = out + size_t{oy} * rs.outputWidth * 2;
        const int64_t y = rowY[oy];
        for (uint32_t ox = 0; ox < rs.outputWidth; ++ox) {
            const int r = reflectance(shape, colX[ox], y);
            const int n = noise.next();
            int v;
            if (r == kSpecular) {
                v = 255;   /* saturated whatever the exposure */
            } else {
                /* Noise grows with the signal up to mid-grey, so the dark
                 * pupil stays nearly flat, as on a real sensor. */
                const int base = level[std::clamp(r, 0, kOne)];
                v = std::clamp(base + n * std::min(base, 64) / 64, 0, 255);
            }
            row[2 * ox] = rs.tone[v];
            row[2 * ox + 1] = 128;
        }
    }
}

struct Rgb {
    int r, g, b;
};

Rgb patternAt(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    static const Rgb bars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    if (uint64_t{y} * 3 < uint64_t{height} * 2) return bars[std::min<uint64_t>(7, uint64_t{x} * 8 / width)];
    const int g = width > 1 ? static_cast<int>(uint64_t{x} * 255 / (width - 1)) : 0;
    return {g, g, g};
}

/* T.871 section 7: Y, Cb, Cr from R, G, B in 16-bit fixed point, rounded as
 * libjpeg's colour converter does. */
int lumaOf(const Rgb &c) { return (19595 * c.r + 38470 * c.g + 7471 * c.b + 32768) >> 16; }
int cbOf(const Rgb &c) { return (-11059 * c.r - 21709 * c.g + 32768 * c.b + (128 << 16) + 32767) >> 16; }
int crOf(const Rgb &c) { return (32768 * c.r - 27439 * c.g - 5329 * c.b + (128 << 16) + 32767) >> 16; }

void renderColour(const RenderSettings &rs, const uint32_t *colX, const uint32_t *rowY, uint8_t *out) {
    for (uint32_t oy = 0; oy < rs.outputHeight; ++oy) {
        uint8_t *row = out + size_t{oy} * rs.outputWidth * 2;
        for (uint32_t ox = 0; ox < rs.outputWidth; ox += 2) {
            Rgb a = patternAt(colX[ox], rowY[oy], rs.sensorWidth, rs.sensorHeight);
            a = {rs.tone[a.r], rs.tone[a.g], rs.tone[a.b]};
            row[2 * ox] = static_cast<uint8_t>(std::clamp(lumaOf(a), 0, 255));
            if (ox + 1 < rs.outputWidth) {
                Rgb b = patternAt(colX[ox + 1], rowY[oy], rs.sensorWidth, rs.sensorHeight);
                b = {rs.tone[b.r], rs.tone[b.g], rs.tone[b.b]};
                row[2 * ox + 2] = static_cast<uint8_t>(std::clamp(lumaOf(b), 0, 255));
                row[2 * ox + 1] = static_cast<uint8_t>(std::clamp((cbOf(a) + cbOf(b) + 1) / 2, 0, 255));
                row[2 * ox + 3] = static_cast<uint8_t>(std::clamp((crOf(a) + crOf(b) + 1) / 2, 0, 255));
            } else {
                row[2 * ox + 1] = static_cast<uint8_t>(std::clamp(cbOf(a), 0, 255));
            }
        }
    }
}

}  // namespace

namespace ixsim {

void renderYuy2(const RenderSettings &rs, uint8_t *out, std::vector<uint32_t> &scratch) {
    scratch.resize(size_t{rs.outputWidth} + rs.outputHeight);
    uint32_t *colX = scratch.data();
    uint32_t *rowY = colX + rs.outputWidth;
    for (uint32_t ox = 0; ox < rs.outputWidth; ++ox)
        colX[ox] = rs.windowX + static_cast<uint32_t>((uint64_t{2} * ox + 1) * rs.windowWidth / (uint64_t{2} * rs.outputWidth));
    for (uint32_t oy = 0; oy < rs.outputHeight; ++oy)
        rowY[oy] = rs.windowY + static_cast<uint32_t>((uint64_t{2} * oy + 1) * rs.windowHeight / (uint64_t{2} * rs.outputHeight));
    if (rs.source == 0) renderNir(rs, colX, rowY, out);
    else renderColour(rs, colX, rowY, out);
}

}  // namespace ixsim
