/*
 * ISO/IEC 29794-6 sharpness, and a motion-blur figure of our own.
 *
 * Sharpness: the 9 x 9 Laplacian-of-Gaussian kernel below is applied at
 * every fourth row and column of the picture (where it fits whole); the
 * power p is the mean of the squared responses, and the figure is
 * 100 p^2 / (p^2 + c^2) with c = 180000: half marks at that power.
 *
 * Motion blur: a smear along one direction takes the fine detail across it
 * away less than along it. Over the usable iris (texture, not lids or
 * lashes, which have directions of their own) we take the energies of the
 * horizontal and vertical second differences; the figure is 100 times the
 * smaller over the larger: 100 for isotropic detail, toward 0 as one
 * direction's detail vanishes. Only smears near those two axes register.
 */
#include <algorithm>
#include <cstddef>

#include "segment_internal.h"

namespace ixiso {

namespace {

constexpr int kLog[9][9] = {
    {0, 1, 1, 2, 2, 2, 1, 1, 0},          {1, 2, 4, 5, 5, 5, 4, 2, 1},
    {1, 4, 5, 3, 0, 3, 5, 4, 1},          {2, 5, 3, -12, -24, -12, 3, 5, 2},
    {2, 5, 0, -24, -40, -24, 0, 5, 2},    {2, 5, 3, -12, -24, -12, 3, 5, 2},
    {1, 4, 5, 3, 0, 3, 5, 4, 1},          {1, 2, 4, 5, 5, 5, 4, 2, 1},
    {0, 1, 1, 2, 2, 2, 1, 1, 0},
};

}  // namespace

double sharpness(const Image &img) {
    double sum = 0;
    uint64_t n = 0;
    for (int y = 4; y + 4 < img.h; y += 4)
        for (int x = 4; x + 4 < img.w; x += 4) {
            // The kernel is symmetric about its middle row and column: rows
            // j and 8 - j, then columns i and 8 - i, are added before the
            // multiplication (25 products instead of 81, the same sum).
            int32_t r = 0;
            const uint8_t *mid = img.p + size_t(y) * img.stride + (x - 4);
            for (int j = 0; j <= 4; ++j) {
                const uint8_t *a = mid - ptrdiff_t(4 - j) * ptrdiff_t(img.stride), *b = mid + ptrdiff_t(4 - j) * ptrdiff_t(img.stride);
                int32_t folded[9];
                for (int i = 0; i < 9; ++i) folded[i] = j < 4 ? int32_t(a[i]) + b[i] : int32_t(a[i]);
                for (int i = 0; i < 4; ++i) r += kLog[j][i] * (folded[i] + folded[8 - i]);
                r += kLog[j][4] * folded[4];
            }
            sum += double(r) * double(r);
            ++n;
        }
    if (n == 0) return 0;
    const double p = sum / double(n), c = 180000.0;
    return 100.0 * p * p / (p * p + c * c);
}

double motionBlur(const Image &img, const uint8_t *mask) {
    double ex = 0, ey = 0;
    for (int y = 1; y + 1 < img.h; ++y) {
        const uint8_t *m = mask + size_t(y) * img.w;
        const uint8_t *up = img.p + size_t(y - 1) * img.stride, *row = up + img.stride, *down = row + img.stride;
        for (int x = 1; x + 1 < img.w; ++x) {
            if (!m[x] || !m[x - 1] || !m[x + 1] || !mask[size_t(y - 1) * img.w + x] || !mask[size_t(y + 1) * img.w + x])
                continue;
            const double dx = double(row[x - 1]) - 2.0 * row[x] + row[x + 1];
            const double dy = double(up[x]) - 2.0 * row[x] + down[x];
            ex += dx * dx;
            ey += dy * dy;
        }
    }
    const double hi = std::max(ex, ey);
    if (hi <= 0) return 0;
    return 100.0 * std::min(ex, ey) / hi;
}

}  // namespace ixiso
