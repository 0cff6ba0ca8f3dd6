/*
 * The ISO/IEC 29794-6 figures of one segmented image, the standard's
 * recommended values as pass/fail bits, our overall score, and ixiso_judge
 * (segmentation and figures in one call, the mask kept in the context).
 *
 * The overall score is this library's own: the geometric mean of per-figure
 * factors between 0 and 1, each a linear ramp from a level where the figure
 * makes an image useless (0) to the standard's recommended value (1). A
 * figure at or below its floor makes the whole score 0. docs/iso.md lists
 * the ramps.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "segment_internal.h"

namespace ixiso {

namespace {

double ramp(double v, double zero, double one) { return std::clamp((v - zero) / (one - zero), 0.0, 1.0); }

void judgeFigures(ixiso_quality &q) {
    const double *v = q.value;
    struct Rule {
        int figure;
        double min, max;
    };
    // ISO/IEC 29794-6:2015, recommended values (docs/iso.md gives the sources).
    const Rule rules[] = {
        {IXISO_Q_USABLE_IRIS_AREA, 70, 1e9},   {IXISO_Q_IRIS_SCLERA_CONTRAST, 5, 1e9},
        {IXISO_Q_IRIS_PUPIL_CONTRAST, 30, 1e9}, {IXISO_Q_GREY_SCALE_UTILISATION, 6, 1e9},
        {IXISO_Q_IRIS_RADIUS, 80, 1e9},         {IXISO_Q_PUPIL_DILATION, 20, 70},
        {IXISO_Q_CONCENTRICITY, 90, 1e9},       {IXISO_Q_MARGIN_ADEQUACY, 80, 1e9},
    };
    q.pass = q.judged = 0;
    for (const Rule &r : rules) {
        q.judged |= 1u << r.figure;
        if (v[r.figure] >= r.min && v[r.figure] <= r.max) q.pass |= 1u << r.figure;
    }
    const double dil = v[IXISO_Q_PUPIL_DILATION];
    const double factors[] = {
        ramp(v[IXISO_Q_USABLE_IRIS_AREA], 40, 70),
        ramp(v[IXISO_Q_IRIS_SCLERA_CONTRAST], 1, 5),
        ramp(v[IXISO_Q_IRIS_PUPIL_CONTRAST], 10, 30),
        ramp(v[IXISO_Q_GREY_SCALE_UTILISATION], 4, 6),
        ramp(v[IXISO_Q_IRIS_RADIUS], 50, 80),
        std::min(ramp(dil, 10, 20), 1.0 - ramp(dil, 70, 80)),
        ramp(v[IXISO_Q_CONCENTRICITY], 80, 90),
        ramp(v[IXISO_Q_MARGIN_ADEQUACY], 40, 80),
        ramp(v[IXISO_Q_SHARPNESS], 5, 40),
        ramp(v[IXISO_Q_MOTION_BLUR], 20, 50),
    };
    double logSum = 0;
    bool zero = false;
    for (double f : factors) {
        if (f <= 0) zero = true;
        else logSum += std::log(f);
    }
    q.overall = zero ? 0 : 100.0 * std::exp(logSum / double(sizeof factors / sizeof factors[0]));
}

int figuresInto(Context &ctx, const Image &img, const ixiso_segmentation &seg, const uint8_t *mask, ixiso_quality &q) {
    std::memset(&q, 0, sizeof q);
    if (ctx.reflect.w != img.w || ctx.reflect.h != img.h) markReflections(ctx, img, seg.iris);
    const Regions regions = measureRegions(ctx, img, seg, mask);
    double *v = q.value;
    v[IXISO_Q_USABLE_IRIS_AREA] = seg.iris_pixels ? 100.0 * seg.usable_pixels / seg.iris_pixels : 0;
    v[IXISO_Q_IRIS_SCLERA_CONTRAST] = irisScleraContrast(regions);
    v[IXISO_Q_IRIS_PUPIL_CONTRAST] = irisPupilContrast(regions);
    v[IXISO_Q_PUPIL_CIRCULARITY] = pupilCircularity(seg.pupil_radii);
    v[IXISO_Q_GREY_SCALE_UTILISATION] = greyScaleUtilisation(img, mask);
    v[IXISO_Q_IRIS_RADIUS] = seg.iris.r;
    v[IXISO_Q_PUPIL_DILATION] = seg.iris.r > 0 ? 100.0 * seg.pupil.r / seg.iris.r : 0;
    v[IXISO_Q_CONCENTRICITY] = concentricity(seg.pupil, seg.iris);
    v[IXISO_Q_MARGIN_ADEQUACY] = marginAdequacy(seg.iris, img.w, img.h);
    v[IXISO_Q_SHARPNESS] = sharpness(img);
    v[IXISO_Q_MOTION_BLUR] = motionBlur(img, mask);
    judgeFigures(q);
    return IXISO_OK;
}

bool plausible(const ixiso_segmentation &s, int w, int h) {
    auto finite = [](const ixiso_circle &c) { return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.r); };
    return finite(s.pupil) && finite(s.iris) && s.pupil.r > 0 && s.iris.r > s.pupil.r && s.iris.r < 4.0 * (w + h) &&
           std::fabs(s.iris.x) < 4.0 * w && std::fabs(s.iris.y) < 4.0 * h && std::fabs(s.pupil.x) < 4.0 * w &&
           std::fabs(s.pupil.y) < 4.0 * h && std::isfinite(s.upper_lid.a + s.upper_lid.b + s.upper_lid.c) &&
           std::isfinite(s.lower_lid.a + s.lower_lid.b + s.lower_lid.c);
}

}  // namespace

}  // namespace ixiso

extern "C" int ixiso_quality_figures(ixiso_segmenter *ctx, const uint8_t *image, size_t image_size, uint32_t width,
                                     uint32_t height, uint32_t stride, const ixiso_segmentation *seg,
                                     const uint8_t *mask, size_t mask_size, ixiso_quality *out) {
    if (out == nullptr) return IXISO_ERROR_ARGUMENT;
    std::memset(out, 0, sizeof *out);
    const int rc = ixiso::checkImage(image, image_size, width, height, stride);
    if (rc != IXISO_OK) return rc;
    if (seg == nullptr || mask == nullptr || seg->status != IXISO_SEG_FOUND) return IXISO_ERROR_ARGUMENT;
    if (mask_size < size_t(width) * height) return IXISO_ERROR_BUFFER_TOO_SMALL;
    if (!ixiso::plausible(*seg, int(width), int(height))) return IXISO_ERROR_ARGUMENT;
    ixiso::Image img{image, int(width), int(height), stride};
    try {
        // A segmentation the caller made elsewhere: reflections are marked afresh.
        if (ctx) {
            ixiso::markReflections(*ctx, img, seg->iris);
            return ixiso::figuresInto(*ctx, img, *seg, mask, *out);
        }
        ixiso_segmenter local;
        return ixiso::figuresInto(local, img, *seg, mask, *out);
    } catch (const std::bad_alloc &) {
        std::memset(out, 0, sizeof *out);
        return IXISO_ERROR_MEMORY;
    }
}

extern "C" int ixiso_judge(ixiso_segmenter *ctx, const uint8_t *image, size_t image_size, uint32_t width,
                           uint32_t height, uint32_t stride, const ixiso_circle *seed, ixiso_segmentation *seg,
                           ixiso_quality *quality) {
    if (seg == nullptr || quality == nullptr) return IXISO_ERROR_ARGUMENT;
    std::memset(seg, 0, sizeof *seg);
    seg->status = IXISO_SEG_NO_EYE;
    std::memset(quality, 0, sizeof *quality);
    if (ctx == nullptr) return IXISO_ERROR_ARGUMENT;
    const int rc = ixiso::checkImage(image, image_size, width, height, stride);
    if (rc != IXISO_OK) return rc;
    ixiso::Image img{image, int(width), int(height), stride};
    try {
        ctx->mask.resize(img.w, img.h);
        ixiso::segmentInto(*ctx, img, seed, *seg, ctx->mask.px.data());
        if (seg->status != IXISO_SEG_FOUND) return IXISO_OK;
        return ixiso::figuresInto(*ctx, img, *seg, ctx->mask.px.data(), *quality);
    } catch (const std::bad_alloc &) {
        std::memset(seg, 0, sizeof *seg);
        seg->status = IXISO_SEG_NO_EYE;
        std::memset(quality, 0, sizeof *quality);
        return IXISO_ERROR_MEMORY;
    }
}

extern "C" const char *ixiso_quality_name(int figure) {
    switch (figure) {
    case IXISO_Q_USABLE_IRIS_AREA: return "usable_iris_area";
    case IXISO_Q_IRIS_SCLERA_CONTRAST: return "iris_sclera_contrast";
    case IXISO_Q_IRIS_PUPIL_CONTRAST: return "iris_pupil_contrast";
    case IXISO_Q_PUPIL_CIRCULARITY: return "pupil_boundary_circularity";
    case IXISO_Q_GREY_SCALE_UTILISATION: return "grey_scale_utilisation";
    case IXISO_Q_IRIS_RADIUS: return "iris_radius";
    case IXISO_Q_PUPIL_DILATION: return "pupil_dilation";
    case IXISO_Q_CONCENTRICITY: return "iris_pupil_concentricity";
    case IXISO_Q_MARGIN_ADEQUACY: return "margin_adequacy";
    case IXISO_Q_SHARPNESS: return "sharpness";
    case IXISO_Q_MOTION_BLUR: return "motion_blur";
    default: return "unknown";
    }
}
