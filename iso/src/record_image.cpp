// The stored image of each kind. Kind 2 (VGA) keeps the source's scale and
// takes the 640 x 480 window centred on the iris, moved inward where the
// source is large enough so that no padding is needed, and centred on the
// source where it is smaller. Kinds 3 and 7 take the window ISO/IEC
// 19794-6:2011 gives the cropped image: the iris centred, 0.6 R beside it
// left and right and 0.2 R above and below, so 3.2 R x 2.4 R (R the iris
// radius along each axis). Where a window passes the source's edge, the
// nearest edge pixel is repeated. Kind 7 then fills every pixel outside the
// iris: eyelid pixels (above the upper lid's parabola or below the lower
// one's) with IXISO_FILL_EYELID (128), the rest, the sclera, with
// IXISO_FILL_SCLERA (200); inside the iris, occluded pixels (the caller's
// usable mask 0, or outside the source) also get 128. No blur at the mask's
// edges.
#include "record_image.h"

#include <algorithm>
#include <cmath>

namespace ixiso {
namespace {

bool finite(double v) { return std::isfinite(v); }

// The parabola y(x) through three points with distinct x (Lagrange form).
struct Parabola {
    double x[3], y[3];
    double at(double v) const {
        double s = 0;
        for (int i = 0; i < 3; ++i) {
            double t = y[i];
            for (int j = 0; j < 3; ++j)
                if (j != i) t *= (v - x[j]) / (x[i] - x[j]);
            s += t;
        }
        return s;
    }
};

bool lidOk(const double (&p)[3][2]) {
    for (int i = 0; i < 3; ++i)
        if (!finite(p[i][0]) || !finite(p[i][1])) return false;
    return p[0][0] != p[1][0] && p[0][0] != p[2][0] && p[1][0] != p[2][0];
}

Parabola parabola(const double (&p)[3][2]) {
    return Parabola{{p[0][0], p[1][0], p[2][0]}, {p[0][1], p[1][1], p[2][1]}};
}

int64_t clampTo(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

int makeStoredImage(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t stride,
                    const ixiso_iris_geometry *g, uint8_t kind, StoredImage &out, std::string &why) {
    if (g != nullptr) {
        if (!finite(g->iris_x) || !finite(g->iris_y) || !finite(g->iris_rx) || !finite(g->iris_ry) ||
            g->iris_rx < 1 || g->iris_ry < 1 || g->iris_rx > IXISO_MAX_SIDE || g->iris_ry > IXISO_MAX_SIDE) {
            why = "the iris geometry needs a finite centre and radii of 1.." + std::to_string(IXISO_MAX_SIDE);
            return IXISO_ERROR_ARGUMENT;
        }
        if ((g->has_upper_lid && !lidOk(g->upper_lid)) || (g->has_lower_lid && !lidOk(g->lower_lid))) {
            why = "an eyelid needs three finite points with distinct x";
            return IXISO_ERROR_ARGUMENT;
        }
        if (g->usable != nullptr && g->usable_stride < width) {
            why = "the usable mask's stride is less than the image width";
            return IXISO_ERROR_ARGUMENT;
        }
    } else if (kind != IXISO_KIND_VGA) {
        why = "image types 3 and 7 need the iris geometry";
        return IXISO_ERROR_ARGUMENT;
    }
    int64_t w, h;
    const double cx = g ? g->iris_x : (width - 1) / 2.0, cy = g ? g->iris_y : (height - 1) / 2.0;
    if (kind == IXISO_KIND_VGA) {
        w = IXISO_VGA_WIDTH;
        h = IXISO_VGA_HEIGHT;
    } else if (kind == IXISO_KIND_CROPPED || kind == IXISO_KIND_CROPPED_MASKED) {
        w = std::llround(3.2 * g->iris_rx);
        h = std::llround(2.4 * g->iris_ry);
        if (w > IXISO_MAX_SIDE || h > IXISO_MAX_SIDE) {
            why = "the cropped image would be " + std::to_string(w) + " x " + std::to_string(h) + ", over " +
                  std::to_string(IXISO_MAX_SIDE) + " on a side";
            return IXISO_ERROR_IMAGE_SIZE;
        }
    } else {
        why = "image type " + std::to_string(kind) + " is not 2, 3 or 7";
        return IXISO_ERROR_ARGUMENT;
    }
    int64_t left = std::llround(cx - (w - 1) / 2.0), top = std::llround(cy - (h - 1) / 2.0);
    if (kind == IXISO_KIND_VGA) {
        left = int64_t(width) >= w ? clampTo(left, 0, int64_t(width) - w) : -(w - int64_t(width)) / 2;
        top = int64_t(height) >= h ? clampTo(top, 0, int64_t(height) - h) : -(h - int64_t(height)) / 2;
    }
    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.left = left;
    out.top = top;
    out.pixels.assign(size_t(w) * h, 0);
    for (int64_t y = 0; y < h; ++y) {
        const int64_t sy = clampTo(top + y, 0, int64_t(height) - 1);
        const uint8_t *row = pixels + size_t(sy) * stride;
        uint8_t *o = out.pixels.data() + size_t(y) * w;
        for (int64_t x = 0; x < w; ++x) o[x] = row[clampTo(left + x, 0, int64_t(width) - 1)];
    }
    if (kind != IXISO_KIND_CROPPED_MASKED) return IXISO_OK;

    const Parabola upper = g->has_upper_lid ? parabola(g->upper_lid) : Parabola{};
    const Parabola lower = g->has_lower_lid ? parabola(g->lower_lid) : Parabola{};
    for (int64_t y = 0; y < h; ++y) {
        const int64_t sy = top + y;
        uint8_t *o = out.pixels.data() + size_t(y) * w;
        for (int64_t x = 0; x < w; ++x) {
            const int64_t sx = left + x;
            const double dx = (sx - g->iris_x) / g->iris_rx, dy = (sy - g->iris_y) / g->iris_ry;
            const bool lid = (g->has_upper_lid && sy < upper.at(double(sx))) ||
                             (g->has_lower_lid && sy > lower.at(double(sx)));
            if (lid) {
                o[x] = IXISO_FILL_EYELID;
            } else if (dx * dx + dy * dy > 1.0) {
                o[x] = IXISO_FILL_SCLERA;
            } else {
                const bool inside = sx >= 0 && sy >= 0 && sx < int64_t(width) && sy < int64_t(height);
                if (!inside || (g->usable != nullptr && g->usable[size_t(sy) * g->usable_stride + size_t(sx)] == 0))
                    o[x] = IXISO_FILL_EYELID;
            }
        }
    }
    return IXISO_OK;
}

void irisFields(const ixiso_iris_geometry *g, const StoredImage &image, ixiso_representation &r) {
    r.iris_centre_x_min = r.iris_centre_x_max = r.iris_centre_y_min = r.iris_centre_y_max = 0;
    r.iris_diameter_min = r.iris_diameter_max = 0;
    if (g == nullptr) return;
    // 1-based: the stored image's first pixel is 1.
    const double x = g->iris_x - double(image.left) + 1, y = g->iris_y - double(image.top) + 1;
    if (x >= 1 && y >= 1 && x <= image.width && y <= image.height) {
        r.iris_centre_x_min = uint16_t(std::floor(x));
        r.iris_centre_x_max = uint16_t(std::ceil(x));
        r.iris_centre_y_min = uint16_t(std::floor(y));
        r.iris_centre_y_max = uint16_t(std::ceil(y));
    }
    const double dmin = 2 * std::min(g->iris_rx, g->iris_ry), dmax = 2 * std::max(g->iris_rx, g->iris_ry);
    r.iris_diameter_min = uint16_t(std::min(65535.0, std::floor(dmin)));
    r.iris_diameter_max = uint16_t(std::min(65535.0, std::ceil(dmax)));
}

}  // namespace ixiso
