// Synthetic near-infrared eyes with a known answer, for the segmentation and
// quality tests and the bench: skin, sclera, a textured iris, a dark pupil,
// eyelids as parabolas with lashes along the upper one, a glint, blur and
// noise. The truth is the drawn geometry and the per-pixel class map
// (usable iris or not) of the picture before blur and noise.
#ifndef IXISO_TESTS_SYNTHETIC_EYE_H
#define IXISO_TESTS_SYNTHETIC_EYE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace ixtest::iso {

struct EyeParams {
    int width = 640, height = 480;
    double pupilX = 320, pupilY = 240, pupilR = 45;
    double irisX = 318, irisY = 241, irisR = 115;
    double upperLidY = -1e9;  // lid height above the iris centre at its middle (y of the lid at x = irisX); -1e9: no lid
    double upperLidCurve = 0.0025;
    double lowerLidY = 1e9;
    double lowerLidCurve = -0.0015;
    int lashes = 0;           // dark strokes hanging from the upper lid
    double blur = 0;          // Gaussian sigma, pixels
    double noise = 2;         // Gaussian sigma, grey levels
    int pupilLevel = 25, irisLevel = 105, scleraLevel = 190, skinLevel = 165;
    int glint = 1;            // a saturated spot inside the pupil
    uint32_t seed = 1;
};

struct Eye {
    EyeParams p;
    std::vector<uint8_t> image;   // width x height, top row first
    std::vector<uint8_t> usable;  // 1 where the iris is visible (not lid, lash or glint)
    double upperLid(double x) const { return p.upperLidY + p.upperLidCurve * (x - p.irisX) * (x - p.irisX); }
    double lowerLid(double x) const { return p.lowerLidY + p.lowerLidCurve * (x - p.irisX) * (x - p.irisX); }
};

inline Eye drawEye(const EyeParams &params) {
    Eye e;
    e.p = params;
    const EyeParams &p = e.p;
    const int w = p.width, h = p.height;
    std::mt19937 rng(p.seed);
    std::vector<float> img(size_t(w) * h);
    e.usable.assign(size_t(w) * h, 0);
    // Iris texture: a few radial and angular waves.
    std::uniform_real_distribution<double> u(0, 1);
    double amp[6], fa[6], fr[6], ph[6];
    for (int i = 0; i < 6; ++i) amp[i] = 6 + 8 * u(rng), fa[i] = 8 + std::floor(30 * u(rng)), fr[i] = 0.1 + 0.4 * u(rng), ph[i] = 6.28 * u(rng);
    struct Lash { double x0, len, slope, width; };
    std::vector<Lash> lashes;
    for (int i = 0; i < p.lashes; ++i)
        lashes.push_back({p.irisX - p.irisR + 2 * p.irisR * u(rng), 10 + 25 * u(rng), -0.4 + 0.8 * u(rng), 0.8 + 0.8 * u(rng)});
    const double glintX = p.pupilX + 0.3 * p.pupilR, glintY = p.pupilY - 0.3 * p.pupilR, glintR = std::max(2.0, p.pupilR * 0.12);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dxi = x - p.irisX, dyi = y - p.irisY, di = std::hypot(dxi, dyi);
            const double dp = std::hypot(x - p.pupilX, y - p.pupilY);
            double v;
            bool iris = false;
            if (dp <= p.pupilR) v = p.pupilLevel;
            else if (di <= p.irisR) {
                const double t = std::atan2(dyi, dxi), rr = (di - p.pupilR) / std::max(1.0, p.irisR - p.pupilR);
                v = p.irisLevel;
                for (int i = 0; i < 6; ++i) v += amp[i] * std::sin(fa[i] * t + ph[i] + fr[i] * 20 * rr);
                iris = true;
            } else {
                v = p.scleraLevel - 0.1 * (di - p.irisR);
            }
            const bool above = y < e.upperLid(x), below = y > e.lowerLid(x);
            if (above || below) {
                v = p.skinLevel + 10 * std::sin(x * 0.05) * std::sin(y * 0.07);
                iris = false;
            }
            // Lashes: strokes hanging down from the upper lid.
            if (!above)
                for (const Lash &l : lashes) {
                    const double top = e.upperLid(l.x0);
                    if (y < top || y > top + l.len) continue;
                    const double lx = l.x0 + l.slope * (y - top);
                    if (std::fabs(x - lx) <= l.width) {
                        v = 30;
                        iris = false;
                    }
                }
            if (p.glint && std::hypot(x - glintX, y - glintY) <= glintR) {
                v = 255;
                iris = false;
            }
            img[size_t(y) * w + x] = float(v);
            e.usable[size_t(y) * w + x] = iris;
        }
    if (p.blur > 0.05) {
        const int k = int(std::ceil(3 * p.blur));
        std::vector<float> kern(2 * k + 1), tmp(img.size());
        float sum = 0;
        for (int i = -k; i <= k; ++i) sum += kern[i + k] = float(std::exp(-0.5 * i * i / (p.blur * p.blur)));
        for (float &c : kern) c /= sum;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float a = 0;
                for (int i = -k; i <= k; ++i) a += kern[i + k] * img[size_t(y) * w + std::clamp(x + i, 0, w - 1)];
                tmp[size_t(y) * w + x] = a;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float a = 0;
                for (int i = -k; i <= k; ++i) a += kern[i + k] * tmp[size_t(std::clamp(y + i, 0, h - 1)) * w + x];
                img[size_t(y) * w + x] = a;
            }
    }
    std::normal_distribution<double> n(0, p.noise);
    e.image.resize(img.size());
    for (size_t i = 0; i < img.size(); ++i) e.image[i] = uint8_t(std::clamp(std::lround(img[i] + n(rng)), 0L, 255L));
    return e;
}

// A varied eye for seed `s`: pose, size, dilation, lids, lashes, blur.
inline EyeParams variedEye(uint32_t s, int width = 640, int height = 480) {
    std::mt19937 rng(s * 7919u + 13u);
    std::uniform_real_distribution<double> u(0, 1);
    EyeParams p;
    p.width = width;
    p.height = height;
    p.seed = s;
    const double k = height / 480.0;
    p.irisR = k * (95 + 35 * u(rng));
    p.irisX = width / 2.0 + (u(rng) - 0.5) * (width - 2.4 * p.irisR) * 0.8;
    p.irisY = height / 2.0 + (u(rng) - 0.5) * (height - 2.4 * p.irisR) * 0.6;
    p.pupilR = p.irisR * (0.25 + 0.4 * u(rng));
    p.pupilX = p.irisX + (u(rng) - 0.5) * 0.08 * p.irisR;
    p.pupilY = p.irisY + (u(rng) - 0.5) * 0.08 * p.irisR;
    p.upperLidY = p.irisY - p.irisR * (0.55 + 0.6 * u(rng));
    p.upperLidCurve = (0.2 + 0.3 * u(rng)) / p.irisR;
    p.lowerLidY = p.irisY + p.irisR * (0.7 + 0.5 * u(rng));
    p.lowerLidCurve = -(0.5 + u(rng)) / (p.irisR * 4.0);
    p.lashes = int(8 * u(rng));
    p.blur = 2.0 * u(rng) * k;
    p.noise = 1 + 3 * u(rng);
    p.irisLevel = int(85 + 40 * u(rng));
    p.pupilLevel = int(15 + 20 * u(rng));
    p.scleraLevel = int(170 + 40 * u(rng));
    p.skinLevel = int(p.scleraLevel - 20 - 30 * u(rng));
    return p;
}

}  // namespace ixtest::iso

#endif
