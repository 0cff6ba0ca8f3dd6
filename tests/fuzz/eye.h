// A synthetic eye as the camera sees it, for the fuzz targets and their seed
// generator: a grey ground, a mid-grey iris, a dark pupil and a small bright
// reflection at its centre, as a YUY2 image (top row first, neutral chroma).
#ifndef IXCAM_TESTS_FUZZ_EYE_H
#define IXCAM_TESTS_FUZZ_EYE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ixfuzz {

inline std::vector<uint8_t> eyeYuy2(uint32_t width, uint32_t height, int32_t cx, int32_t cy, int32_t pupil,
                                    int32_t iris)
{
    std::vector<uint8_t> yuy2(size_t(width) * height * 2);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const int64_t dx = int64_t(x) - cx, dy = int64_t(y) - cy, d2 = dx * dx + dy * dy;
            uint8_t luma = d2 <= int64_t(pupil) * pupil ? 20 : d2 <= int64_t(iris) * iris ? 90 : 170;
            if (d2 <= 4) luma = 250;
            uint8_t *p = &yuy2[(size_t(y) * width + x) * 2];
            p[0] = uint8_t(luma + ((x ^ y) & 7));  // a little texture, so that blocks differ
            p[1] = 128;
        }
    return yuy2;
}

}  // namespace ixfuzz

#endif
