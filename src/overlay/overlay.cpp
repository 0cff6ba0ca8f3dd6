/*
 * The preview overlay: a grey cross through the found eye and a circle
 * around it, coloured by the distance state, drawn into the frame that is
 * about to be returned.
 *
 * The mark is drawn completely or not at all: the bounds test on the centre
 * and radius keeps the whole cross and circle inside the picture. It is
 * evaluated in 64 bits so that no sum of the search's results can wrap past
 * it. Grey frames have no colour, so there the in-range state is a dashed
 * circle instead.
 */
#include <cstdint>

#include "core/trace.h"
#include "ipf/ipf.h"
#include "ixcam/ixcam.h"
#include "overlay/overlay.h"

namespace {

struct Colour24 {
    uint8_t red, green, blue;
};

Colour24 colour24(int32_t state)
{
    switch (state) {
    case 0: return {255, 0, 0};
    case 1: return {0, 255, 0};
    case 2: return {0, 0, 255};
    default: {
        const uint8_t v = static_cast<uint8_t>(state);
        return {v, v, v};
    }
    }
}

uint16_t colour16(int32_t state)
{
    switch (state) {
    case 0: return 0xF100;
    case 1: return 0x07E0;
    case 2: return 0x001F;
    default: return static_cast<uint16_t>(state);
    }
}

}  // namespace

void drawOverlay(uint8_t *image, int32_t width, int32_t height, const int32_t *result, int32_t format, int32_t state)
{
    if (image == nullptr || result == nullptr) return;

    const int32_t dashed = (state != 0 && state != 2) ? 1 : 0;
    const int64_t r = (int64_t(result[IX_RES_IRIS_RADIUS]) * 5) / 4;
    const int64_t cx = int64_t(result[IX_RES_X_OFFSET]) + result[IX_RES_IRIS_CENTER_X];
    const int64_t cy = int64_t(result[IX_RES_Y_OFFSET]) + result[IX_RES_IRIS_CENTER_Y];

    if (!(cx > r && cy > r && cx + r < width && cy + r < height)) return;
    /* Past the test, r, cx and cy all lie within the picture's 32-bit size
     * (or r is negative and nothing below draws). */
    const int32_t radius = static_cast<int32_t>(r);
    const int32_t x = static_cast<int32_t>(cx);
    const int32_t y = static_cast<int32_t>(cy);
    IxDbg(0, IX_W("drawOverlay: right radius - %d\n"), radius);

    /* A negative radius gives negative bar lengths, which draw nothing. */
    const int64_t bar64 = 2 * r;
    const int32_t bar = bar64 < 0 ? 0 : static_cast<int32_t>(bar64);

    switch (format) {
    case IX_FORMAT_GRAY8:
        fillRect8(image, width, height, x - radius, y, bar, 1);
        fillRect8(image, width, height, x, y - radius, 1, bar);
        drawCircle8(image, width, height, x, y, radius, dashed);
        break;
    case IX_FORMAT_RGB565:
        fillRect16(image, width, height, x - radius, y, bar, 1);
        fillRect16(image, width, height, x, y - radius, 1, bar);
        drawCircle16(image, width, height, x, y, radius, colour16(state));
        break;
    case IX_FORMAT_RGB24: {
        const Colour24 c = colour24(state);
        fillRect24(image, width, height, x - radius, y, bar, 1);
        fillRect24(image, width, height, x, y - radius, 1, bar);
        drawCircle24(image, width, height, x, y, radius, c.red, c.green, c.blue);
        break;
    }
    default:
        break;
    }
}
