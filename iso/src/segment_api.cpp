/*
 * ixiso_segment and the context: argument checks, the stages in order
 * (reduced picture, coarse pupil, full-scale pictures and reflections,
 * pupil refined, limbus, iris levels, eyelids, mask) and the status.
 * Nothing throws out of here: an allocation that fails becomes
 * IXISO_ERROR_MEMORY.
 *
 * The status is decided from what the stages found, never guessed: no pupil
 * or no limbus around it, or a "pupil" not much darker than the iris around
 * it (a dark blotch of skin or a tuft of lashes), is IXISO_SEG_NO_EYE, a
 * limbus beyond the picture's
 * side is IXISO_SEG_OUTSIDE, lids that leave less than a tenth of the iris
 * (or meet across the pupil) are IXISO_SEG_CLOSED.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "segment_internal.h"

namespace ixiso {

namespace {

// In near-infrared light the pupil is far darker than the iris: its mean
// grey level stays below this fraction of that of the ring just outside it
// (the simulated near-infrared eyes 0.08 to 0.15, the synthetic ones up to
// 0.45, the photograph in tests/data 0.31; skin blotches and lashes of a
// shut eye taken for a pupil 0.58 and up).
constexpr double kPupilIrisLevel = 0.55;

// Mean of the smoothed picture between radii r0 and r1 about (cx, cy),
// reflections and what lies beyond the picture left out; -1 when empty.
double meanLevel(const Context &ctx, double cx, double cy, double r0, double r1) {
    const Plane &p = ctx.smooth;
    double sum = 0;
    int count = 0;
    for (int y = std::max(0, int(std::ceil(cy - r1))); y <= std::min(p.h - 1, int(std::floor(cy + r1))); ++y) {
        // Only the row's span within the outer circle can count.
        const double dy = y - cy, half = std::sqrt(std::max(0.0, r1 * r1 - dy * dy));
        const int x0 = std::max(0, int(std::floor(cx - half))), x1 = std::min(p.w - 1, int(std::ceil(cx + half)));
        const uint8_t *row = &p.px[size_t(y) * size_t(p.w)], *refl = &ctx.reflect.px[size_t(y) * size_t(p.w)];
        for (int x = x0; x <= x1; ++x) {
            const double d2 = (x - cx) * (x - cx) + dy * dy;
            if (d2 < r0 * r0 || d2 > r1 * r1 || refl[x]) continue;
            sum += row[x];
            ++count;
        }
    }
    return count ? sum / count : -1;
}

// The pupil's inner 60 % against the ring 1.3 to 1.7 radii out.
bool darkEnough(const Context &ctx, const ixiso_circle &pupil) {
    const double in = meanLevel(ctx, pupil.x, pupil.y, 0, 0.6 * pupil.r);
    const double out = meanLevel(ctx, pupil.x, pupil.y, 1.3 * pupil.r, 1.7 * pupil.r);
    return in >= 0 && out > 0 && in <= kPupilIrisLevel * out;
}

}  // namespace

int checkImage(const uint8_t *image, size_t image_size, uint32_t width, uint32_t height, uint32_t stride) {
    if (width < 320 || height < 240 || width > 1280 || height > 960) return IXISO_ERROR_IMAGE_SIZE;
    if (image == nullptr) return IXISO_ERROR_ARGUMENT;
    if (stride < width) return IXISO_ERROR_ARGUMENT;
    if (image_size < size_t(stride) * (height - 1) + width) return IXISO_ERROR_BUFFER_TOO_SMALL;
    return IXISO_OK;
}

int segmentInto(Context &ctx, const Image &img, const ixiso_circle *seed, ixiso_segmentation &seg, uint8_t *mask) {
    std::memset(&seg, 0, sizeof seg);
    if (mask) std::memset(mask, 0, size_t(img.w) * img.h);
    prepareImages(ctx, img);
    ixiso_circle pupil{}, iris{};
    double radii[IXISO_PUPIL_ANGLES];
    seg.status = IXISO_SEG_NO_EYE;
    // The full-scale pictures only once the reduced one shows a pupil: a
    // picture without one is no eye at a fraction of the cost.
    if (!searchPupil(ctx, img, seed, pupil)) return IXISO_OK;
    prepareFullScale(ctx, img);
    markReflections(ctx, img, ixiso_circle{});
    if (!refinePupil(ctx, img, pupil, radii) || !darkEnough(ctx, pupil)) return IXISO_OK;
    const LimbusResult limbus = findLimbus(ctx, img, pupil, iris);
    if (limbus == LimbusResult::None) return IXISO_OK;
    if (limbus == LimbusResult::Outside) {
        seg.status = IXISO_SEG_OUTSIDE;
        return IXISO_OK;
    }
    const IrisLevels levels = measureIrisLevels(ctx, pupil, iris);
    if (levels.p50 <= 0) return IXISO_OK;
    ixiso_segmentation found{};
    found.pupil = pupil;
    std::memcpy(found.pupil_radii, radii, sizeof radii);
    found.iris = iris;
    findEyelids(ctx, pupil, iris, levels, found.upper_lid, found.lower_lid);
    buildMask(ctx, img, levels, found, mask);
    const double opening = lidY(found.lower_lid, pupil.x) - lidY(found.upper_lid, pupil.x);
    if (found.usable_pixels * 10 < found.iris_pixels || opening < 0.5 * pupil.r) {
        if (mask) std::memset(mask, 0, size_t(img.w) * img.h);  // a shut eye has no usable iris
        seg.status = IXISO_SEG_CLOSED;
        return IXISO_OK;
    }
    found.status = IXISO_SEG_FOUND;
    seg = found;
    return IXISO_OK;
}

}  // namespace ixiso

extern "C" int ixiso_segmenter_create(ixiso_segmenter **out) {
    if (out == nullptr) return IXISO_ERROR_ARGUMENT;
    *out = new (std::nothrow) ixiso_segmenter;
    return *out ? IXISO_OK : IXISO_ERROR_MEMORY;
}

extern "C" void ixiso_segmenter_free(ixiso_segmenter *ctx) { delete ctx; }

extern "C" int ixiso_segment(ixiso_segmenter *ctx, const uint8_t *image, size_t image_size, uint32_t width,
                             uint32_t height, uint32_t stride, const ixiso_circle *seed, ixiso_segmentation *out,
                             uint8_t *mask, size_t mask_size) {
    if (out == nullptr) return IXISO_ERROR_ARGUMENT;
    std::memset(out, 0, sizeof *out);
    out->status = IXISO_SEG_NO_EYE;
    const int rc = ixiso::checkImage(image, image_size, width, height, stride);
    if (rc != IXISO_OK) return rc;
    if (mask == nullptr && mask_size != 0) return IXISO_ERROR_ARGUMENT;
    if (mask != nullptr && mask_size < size_t(width) * height) return IXISO_ERROR_BUFFER_TOO_SMALL;
    ixiso::Image img{image, int(width), int(height), stride};
    try {
        if (ctx) return ixiso::segmentInto(*ctx, img, seed, *out, mask);
        ixiso_segmenter local;
        return ixiso::segmentInto(local, img, seed, *out, mask);
    } catch (const std::bad_alloc &) {
        std::memset(out, 0, sizeof *out);
        out->status = IXISO_SEG_NO_EYE;
        return IXISO_ERROR_MEMORY;
    }
}

extern "C" const char *ixiso_status_name(int status) {
    switch (status) {
    case IXISO_SEG_FOUND: return "found";
    case IXISO_SEG_NO_EYE: return "no_eye";
    case IXISO_SEG_CLOSED: return "closed";
    case IXISO_SEG_OUTSIDE: return "outside";
    default: return "unknown";
    }
}
