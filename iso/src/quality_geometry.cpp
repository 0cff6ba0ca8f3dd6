/*
 * ISO/IEC 29794-6 figures of the boundaries' geometry: pupil boundary
 * circularity, iris-pupil concentricity and margin adequacy (iris radius,
 * pupil dilation and usable iris area are plain ratios, computed where the
 * figures are gathered).
 *
 * Circularity: the pupil radii at N equally spaced angles as a Fourier
 * series; the constant term is the mean radius and every other term a
 * departure from a circle. The figure is 100 (1 - E / C0), E the root of
 * the energy of the non-constant terms (by Parseval, the radii's standard
 * deviation) and C0 the constant term: a circle gives 100, an ellipse of
 * axis ratio 0.9 about 96.
 */
#include <algorithm>
#include <cmath>

#include "segment_internal.h"

namespace ixiso {

double pupilCircularity(const double radii[IXISO_PUPIL_ANGLES]) {
    constexpr int n = IXISO_PUPIL_ANGLES;
    constexpr double kPi = 3.14159265358979323846;
    // The transform's twiddles: the angle of m k is that of m k mod n.
    struct Twiddles {
        double cs[n], sn[n];
        Twiddles() {
            for (int j = 0; j < n; ++j) cs[j] = std::cos(2 * kPi * j / n), sn[j] = std::sin(2 * kPi * j / n);
        }
    };
    static const Twiddles tw;
    double c0 = 0, energy = 0;
    for (int m = 0; m < n; ++m) {
        double re = 0, im = 0;
        for (int k = 0; k < n; ++k) {
            const int j = (m * k) % n;
            re += radii[k] * tw.cs[j];
            im -= radii[k] * tw.sn[j];
        }
        re /= n;
        im /= n;
        if (m == 0) c0 = re;
        else energy += re * re + im * im;
    }
    if (c0 <= 0) return 0;
    return std::clamp(100.0 * (1.0 - std::sqrt(energy) / c0), 0.0, 100.0);
}

double concentricity(const ixiso_circle &pupil, const ixiso_circle &iris) {
    if (iris.r <= 0) return 0;
    const double d = std::hypot(pupil.x - iris.x, pupil.y - iris.y);
    return std::clamp(100.0 * (1.0 - d / iris.r), 0.0, 100.0);
}

// Each margin (from the iris's extreme point to the picture's edge) as a
// share of what the standard asks: 0.6 R left and right, 0.2 R above and
// below; the figure is the smallest share, capped at 100. The picture's
// edges are at -0.5 and size - 0.5 in pixel-centre coordinates.
double marginAdequacy(const ixiso_circle &iris, int width, int height) {
    const double R = iris.r;
    if (R <= 0) return 0;
    const double left = iris.x + 0.5 - R, right = width - 0.5 - iris.x - R;
    const double top = iris.y + 0.5 - R, bottom = height - 0.5 - iris.y - R;
    const double share = std::min({left / (0.6 * R), right / (0.6 * R), top / (0.2 * R), bottom / (0.2 * R)});
    return std::clamp(100.0 * share, 0.0, 100.0);
}

}  // namespace ixiso
