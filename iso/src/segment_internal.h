/*
 * What the segmentation stages share: the grey image view, the scratch
 * context (ixiso_segmenter), the reduced-scale picture the searches run on,
 * circle and parabola fits, and sampling along rays.
 *
 * The complexity lies in keeping every search bounded (every sample clamps
 * or skips outside the image) and in allocating only when an image is
 * larger than any before: the context's vectors grow and never shrink.
 */
#ifndef IXISO_SEGMENT_INTERNAL_H
#define IXISO_SEGMENT_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <ixcam/ixiso.h>

namespace ixiso {

// Values at or above this are taken as specular reflection (saturated or
// nearly so in a near-infrared eye image).
constexpr int kReflectionLevel = 240;

struct Image {
    const uint8_t *p = nullptr;
    int w = 0, h = 0;
    size_t stride = 0;
    uint8_t at(int x, int y) const { return p[size_t(y) * stride + size_t(x)]; }
};

// The per-sample helpers below run in the innermost loops; builds that
// inline less (the sanitizers') are told to inline them all the same.
#if defined(__GNUC__) || defined(__clang__)
#define IXISO_INLINE inline __attribute__((always_inline))
#else
#define IXISO_INLINE inline
#endif

// Bilinear mix of the 2 x 2 pixels from p (rows `w` apart) at fractions
// (wx, wy). Each row's pair is read as one two-byte load.
IXISO_INLINE float bilinear(const uint8_t *p, size_t w, float wx, float wy) {
    uint8_t top2[2], bottom2[2];
    std::memcpy(top2, p, 2);
    std::memcpy(bottom2, p + w, 2);
    const float top = top2[0] + wx * (top2[1] - top2[0]);
    const float bottom = bottom2[0] + wx * (bottom2[1] - bottom2[0]);
    return top + wy * (bottom - top);
}

// An owned 8-bit plane (rows packed).
struct Plane {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    void resize(int width, int height) {
        w = width;
        h = height;
        if (px.size() < size_t(w) * size_t(h)) px.resize(size_t(w) * size_t(h));
    }
    uint8_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
    uint8_t &at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
    IXISO_INLINE bool inside(double x, double y) const { return x >= 0 && y >= 0 && x <= w - 1 && y <= h - 1; }
    // Bilinear sample; the caller keeps (x, y) inside.
    IXISO_INLINE float sample(double x, double y) const {
        int x0 = int(x), y0 = int(y);
        if (x0 >= w - 1) x0 = w - 2;
        if (y0 >= h - 1) y0 = h - 2;
        if (x0 < 0) x0 = 0;
        if (y0 < 0) y0 = 0;
        return bilinear(&px[size_t(y0) * size_t(w) + size_t(x0)], size_t(w), float(x - x0), float(y - y0));
    }
};

struct Point {
    double x, y;
};

// Grey-level statistics of the iris (from its lateral sectors) that the lid,
// lash and mask stages compare against.
struct IrisLevels {
    int p10 = 0, p50 = 0, p90 = 0;
    int lashDark = 0;                  // a pixel below this inside the iris is a lash
};

}  // namespace ixiso

struct ixiso_segmenter {
    ixiso::Plane smooth;     // 3 x 3 box mean of the input, full scale
    ixiso::Plane small;      // the input reduced by `scale`, reflections filled in
    ixiso::Plane smallBlur;  // `small` after a 3 x 3 box mean
    ixiso::Plane reflect;    // 1 where a (dilated) specular reflection lies, full scale
    ixiso::Plane mask;       // the usable-iris mask of ixiso_judge
    ixiso::Plane rowMin, areaMin;  // 5-wide and 5 x 5 minima of smallBlur (the pupil's candidates)
    std::vector<uint32_t> rowSums;
    std::vector<ixiso::Point> points;
    std::vector<double> values;
    std::vector<double> prefix;      // running sums of a lid walk's profile
    std::vector<uint32_t> missing;   // and its count of missing samples
    std::vector<float> profile;
    std::vector<uint8_t> flags;
    std::vector<uint32_t> counts;
    struct Candidate {
        double x, y, r, score;
    };
    std::vector<Candidate> candidates, picked;
    struct Tap {
        int dx, dy;
        int32_t offset;  // dy * width + dx in the plane searched
        float wx, wy, ox, oy;
    };
    std::vector<Tap> taps;
    // The coarse pupil rays from a whole-pixel centre: per ray, the offset
    // and bilinear weights of every half-pixel step (segment_pupil.cpp).
    struct RayTap {
        int32_t dx, dy;
        float wx, wy;
    };
    std::vector<RayTap> rayTaps;
    std::vector<int32_t> rayOffsets;  // dy * width + dx of each tap, for the plane width below
    int rayTapSteps = 0, rayOffsetWidth = 0;
    int scale = 1;
};

namespace ixiso {

using Context = ixiso_segmenter;

// Stage entry points (one file each). Each returns false when it finds
// nothing that passes its tests.
// The reduced pictures the coarse searches need, then the full-scale smooth
// one, taken only once a pupil candidate is found (segment_prepare.cpp).
void prepareImages(Context &ctx, const Image &img);
void prepareFullScale(Context &ctx, const Image &img);
// The local minima of smallBlur at least `margin` (and 2) from its edges,
// into ctx.candidates with their levels as scores; and the reflection map,
// pixels at or above kReflectionLevel dilated by a pixel or two (the
// glare's halo), over the whole picture (segment_prepare.cpp).
void darkMinima(Context &ctx, int margin);
void markReflections(Context &ctx, const Image &img, const ixiso_circle &iris);
// The coarse pupil search (in full-scale coordinates), then its full-scale
// refinement with the radius at every angle (segment_pupil.cpp).
bool searchPupil(Context &ctx, const Image &img, const ixiso_circle *seed, ixiso_circle &pupil);
bool refinePupil(Context &ctx, const Image &img, ixiso_circle &pupil, double radii[IXISO_PUPIL_ANGLES]);
enum class LimbusResult { Found, None, Outside };
LimbusResult findLimbus(Context &ctx, const Image &img, const ixiso_circle &pupil,  // segment_limbus.cpp
                        ixiso_circle &iris);
IrisLevels measureIrisLevels(Context &ctx, const ixiso_circle &pupil, const ixiso_circle &iris);  // segment_eyelids.cpp
void findEyelids(Context &ctx, const ixiso_circle &pupil, const ixiso_circle &iris, const IrisLevels &levels,
                 ixiso_eyelid &upper, ixiso_eyelid &lower);
void buildMask(Context &ctx, const Image &img, const IrisLevels &levels, ixiso_segmentation &seg,  // segment_mask.cpp
               uint8_t *mask);

// Shared geometry (segment_fit.cpp).
// Least-squares circle through the points (Kasa), then points further than
// max(minTolerance, 2.5 robust sigma) from it dropped and the fit redone.
// `keep` (optional, one flag per point) says which points survived.
bool fitCircleRobust(std::vector<Point> &points, ixiso_circle &out, double minTolerance,
                     std::vector<uint8_t> *keep = nullptr);
// y = a + b u + c u^2 with u = x - x0, c pulled toward c0 with weight lambda.
bool fitParabola(const std::vector<Point> &points, double x0, double c0, double lambda, double &a, double &b,
                 double &c);
double lidY(const ixiso_eyelid &lid, double x);

// The argument checks every image entry point shares (segment_api.cpp).
int checkImage(const uint8_t *image, size_t image_size, uint32_t width, uint32_t height, uint32_t stride);
int segmentInto(Context &ctx, const Image &img, const ixiso_circle *seed, ixiso_segmentation &seg, uint8_t *mask);

// Quality stages (one file each); the mask is width x height, 255 usable.
struct Regions {  // medians of the three regions the contrasts compare (quality_contrast.cpp)
    double pupil = 0, iris = 0, sclera = 0;
    bool havePupil = false, haveIris = false, haveSclera = false;
};
Regions measureRegions(Context &ctx, const Image &img, const ixiso_segmentation &seg, const uint8_t *mask);
double irisScleraContrast(const Regions &r);
double irisPupilContrast(const Regions &r);
double pupilCircularity(const double radii[IXISO_PUPIL_ANGLES]);  // quality_geometry.cpp
double marginAdequacy(const ixiso_circle &iris, int width, int height);
double concentricity(const ixiso_circle &pupil, const ixiso_circle &iris);
double greyScaleUtilisation(const Image &img, const uint8_t *mask);  // quality_greyscale.cpp
double sharpness(const Image &img);                                  // quality_sharpness.cpp
double motionBlur(const Image &img, const uint8_t *mask);

double median(std::vector<double> &v);             // reorders v
double medianOfCopy(const std::vector<double> &v);  // leaves v alone (scratch kept per thread)
// Edge search along a ray on `plane` from (cx, cy) at angle (cs, sn): the
// radius in [r0, r1] with the largest rise S(r + half) - S(r - half), to a
// fraction of a step. Returns the rise, or a negative value when the ray
// leaves the plane first.
double strongestRise(const Plane &plane, double cx, double cy, double cs, double sn, double r0, double r1,
                     double step, double half, double &radius, const Plane *skip = nullptr,
                     const ixiso_circle *exclude = nullptr);

}  // namespace ixiso

#endif
