/*
 * ixiso_segment and the context: argument checks, the stages in order
 * (reduced picture, coarse pupil, full-scale pictures and reflections,
 * pupil refined, limbus, iris levels, eyelids, mask) and the status.
 * Nothing throws out of here: an allocation that fails becomes
 * IXISO_ERROR_MEMORY.
 *
 * The status is decided from what the stages found, never guessed: no pupil
 * or no limbus around it is IXISO_SEG_NO_EYE, a limbus beyond the picture's
 * side is IXISO_SEG_OUTSIDE, lids that leave less than a tenth of the iris
 * (or meet across the pupil) are IXISO_SEG_CLOSED.
 */
#include <cmath>
#include <cstring>
#include <new>

#include "segment_internal.h"

namespace ixiso {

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
    if (!refinePupil(ctx, img, pupil, radii)) return IXISO_OK;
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
    buildMask(ctx, img, levels, found, nullptr);
    const double opening = lidY(found.lower_lid, pupil.x) - lidY(found.upper_lid, pupil.x);
    if (found.usable_pixels * 10 < found.iris_pixels || opening < 0.5 * pupil.r) {
        seg.status = IXISO_SEG_CLOSED;
        return IXISO_OK;
    }
    if (mask) buildMask(ctx, img, levels, found, mask);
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
