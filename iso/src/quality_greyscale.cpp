/*
 * ISO/IEC 29794-6 grey-scale utilisation: the entropy, in bits, of the
 * histogram of the usable iris pixels (the standard's region, not the whole
 * picture). 8 bits means every level equally used; a flat iris gives 0.
 */
#include <cmath>

#include "segment_internal.h"

namespace ixiso {

double greyScaleUtilisation(const Image &img, const uint8_t *mask) {
    uint32_t hist[256] = {0};
    uint32_t total = 0;
    for (int y = 0; y < img.h; ++y) {
        const uint8_t *m = mask + size_t(y) * img.w;
        for (int x = 0; x < img.w; ++x)
            if (m[x]) ++hist[img.at(x, y)], ++total;
    }
    if (total == 0) return 0;
    double h = 0;
    for (uint32_t c : hist)
        if (c) {
            const double p = double(c) / total;
            h -= p * std::log2(p);
        }
    return h;
}

}  // namespace ixiso
