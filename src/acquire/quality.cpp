/*
 * Quality figures of an iris image: focus from the distance sensor, and
 * saturation, spread of grey levels, mean grey level and contrast from the
 * image's histogram.
 *
 * The histogram holds only the values 8 to 248, so the very dark and the
 * nearly saturated pixels enter only the mean; contrast is the distance
 * between the first bins on either side that exceed a sixth of the peak, with
 * fixed stand-ins where the image offers no such shoulder.
 */
#include <cstdint>
#include <cstdlib>

#include "acquire/acquire.h"
#include "core/trace.h"
#include "io/transport.h"
#include "ipf/ipf.h"

void Get_Image_Metrics(const uint8_t *image, int32_t width, int32_t height, int32_t *result)
{
    if (result[IX_RES_STATUS] != 0) return;
    /* An empty image has no figures; they keep the 0 the caller gave them. */
    if (image == nullptr || width < 1 || height < 1) return;

    const int64_t n = static_cast<int64_t>(width) * height;
    int64_t sum = 0, saturated = 0;
    int64_t histogram[256] = {};
    int32_t max = 0, min = 255;
    for (int64_t i = 0; i < n; ++i) {
        const int32_t p = image[i];
        sum += p;
        if (p >= 8 && p <= 248) {
            histogram[p] += 1;
            if (p > max) max = p;
            if (p < min) min = p;
        }
        if (p > 250) saturated += 1;
    }

    result[IX_RES_QUALITY_SATURATION] = static_cast<int32_t>(saturated * 100 / n);
    result[IX_RES_QUALITY_SNRATIO] = (48 * ((max - min) * 100 / 255)) / 100;
    result[IX_RES_QUALITY_AVG_GRAY_LEVEL] = static_cast<int32_t>(sum / n);
    result[IX_RES_QUALITY_OCCLUSION_PCT] = 0;

    int64_t peak = 0;
    for (int32_t v = 0; v < 256; ++v)
        if (histogram[v] > peak) peak = histogram[v];
    const int64_t thr = peak / 6;
    int32_t low = 0, high = 0;
    for (int32_t i = 0; i <= 127; ++i) {
        if (histogram[i] > thr) {
            low = i;
            break;
        }
    }
    for (int32_t j = 255; j >= 129; --j) {
        if (histogram[j] > thr) {
            high = j;
            break;
        }
    }
    if (low > 100) low = 20;
    if (high < 156) high = 248;
    result[IX_RES_QUALITY_CONTRAST] = high - low;
    IxDbg(1, IX_W("Get_Image_Metrics: low=%d, high= %d, _Contrast=%d\n"), low, high, result[IX_RES_QUALITY_CONTRAST]);
}

void Calc_Quality_Metrics(IX_DEVICE *device, const uint8_t *image, int32_t width, int32_t height, int32_t *result)
{
    IxDbg(1, IX_W("Calc_Quality_Metrics+\n"));

    /* A failed read counts as 0, so focus then measures the nominal distance;
     * whatever a failed transfer may have left in the value is not used. */
    uint16_t distance = 0;
    if (ixio_CtrlGet(device, 60, &distance) != 0) distance = 0;
    const int32_t diff = std::abs(static_cast<int32_t>(device->nominalDistance) - static_cast<int32_t>(distance));
    const int32_t penalty = diff <= 12 ? 2 * diff : 3 * diff;
    const int32_t focus = 100 - penalty;
    result[IX_RES_QUALITY_FOCUS] = focus < 0 ? 0 : focus;

    Get_Image_Metrics(image, width, height, result);
}
