/*
 * Drawing primitives of the preview overlay: filled rectangles in the guide
 * grey and circle outlines, for 8-, 16- and 24-bit bitmaps.
 *
 * Coordinates count from the picture's top-left corner while the rows are
 * stored bottom-up, so line y lives at memory row height - 1 - y. The circle
 * is the midpoint algorithm, stepping y up one pixel at a time through the
 * first octant and mirroring each point into the other seven. Every pixel is
 * checked against the bitmap before it is written, so a caller's odd
 * arguments can never reach memory outside width x height pixels.
 */
#include <cstdint>

#include "overlay/overlay.h"

namespace {

/* Guide grey of the cross. */
constexpr uint8_t kGrey8 = 192;
constexpr uint16_t kGrey16 = 0xC618;
constexpr uint8_t kGrey24 = 192;

/* Byte offset of picture pixel (x, y), or -1 when it lies outside the bitmap. */
int64_t pixelOffset(int32_t width, int32_t height, int64_t x, int64_t y, int64_t bytesPerPixel)
{
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return ((int64_t(height) - 1 - y) * width + x) * bytesPerPixel;
}

void put8(uint8_t *image, int32_t width, int32_t height, int64_t x, int64_t y, uint8_t value)
{
    const int64_t at = pixelOffset(width, height, x, y, 1);
    if (at >= 0) image[at] = value;
}

/* 16-bit pixels are little-endian words, as in a device-independent bitmap. */
void put16(uint8_t *image, int32_t width, int32_t height, int64_t x, int64_t y, uint16_t value)
{
    const int64_t at = pixelOffset(width, height, x, y, 2);
    if (at < 0) return;
    image[at] = static_cast<uint8_t>(value);
    image[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put24(uint8_t *image, int32_t width, int32_t height, int64_t x, int64_t y, uint8_t red, uint8_t green,
           uint8_t blue)
{
    const int64_t at = pixelOffset(width, height, x, y, 3);
    if (at < 0) return;
    image[at] = blue;
    image[at + 1] = green;
    image[at + 2] = red;
}

/* Visit the rectangle's pixels that lie inside the bitmap. */
template <typename Plot>
void forRect(int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h, Plot plot)
{
    if (w < 1 || h < 1) return;
    int64_t x0 = x, y0 = y, x1 = int64_t(x) + w, y1 = int64_t(y) + h;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > width) x1 = width;
    if (y1 > height) y1 = height;
    for (int64_t py = y0; py < y1; ++py)
        for (int64_t px = x0; px < x1; ++px) plot(px, py);
}

/*
 * Midpoint circle. dashLength < 0 draws solid; otherwise the eight points of
 * a step are drawn only while the dash is on, and the dash switches after
 * every dashLength steps (every step when it is 0).
 */
template <typename Plot>
void forCircle(int32_t cx, int32_t cy, int32_t r, int32_t dashLength, Plot plot)
{
    if (r < 0) return;
    int64_t x = r, y = 0, d = -int64_t(r);
    int32_t counter = dashLength;
    bool on = true;
    while (x >= y) {
        d += 2 * y + 1;
        if (on) {
            plot(cx + x, cy - y);
            plot(cx + x, cy + y);
            plot(cx + y, cy - x);
            plot(cx + y, cy + x);
            plot(cx - x, cy - y);
            plot(cx - x, cy + y);
            plot(cx - y, cy - x);
            plot(cx - y, cy + x);
        }
        if (dashLength >= 0) {
            counter -= 1;
            if (counter <= 0) {
                on = !on;
                counter = dashLength;
            }
        }
        if (d > 0) {
            x -= 1;
            d -= 2 * x;
        }
        y += 1;
    }
}

}  // namespace

void fillRect8(uint8_t *image, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (image == nullptr) return;
    forRect(width, height, x, y, w, h, [&](int64_t px, int64_t py) { put8(image, width, height, px, py, kGrey8); });
}

void fillRect16(uint8_t *image, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (image == nullptr) return;
    forRect(width, height, x, y, w, h, [&](int64_t px, int64_t py) { put16(image, width, height, px, py, kGrey16); });
}

void fillRect24(uint8_t *image, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (image == nullptr) return;
    forRect(width, height, x, y, w, h,
            [&](int64_t px, int64_t py) { put24(image, width, height, px, py, kGrey24, kGrey24, kGrey24); });
}

void drawCircle8(uint8_t *image, int32_t width, int32_t height, int32_t cx, int32_t cy, int32_t r, int32_t dashed)
{
    if (image == nullptr) return;
    const int32_t dashLength = dashed ? r / 8 : -1;
    forCircle(cx, cy, r, dashLength, [&](int64_t px, int64_t py) { put8(image, width, height, px, py, 0); });
}

void drawCircle16(uint8_t *image, int32_t width, int32_t height, int32_t cx, int32_t cy, int32_t r, uint16_t colour)
{
    if (image == nullptr) return;
    forCircle(cx, cy, r, -1, [&](int64_t px, int64_t py) { put16(image, width, height, px, py, colour); });
}

void drawCircle24(uint8_t *image, int32_t width, int32_t height, int32_t cx, int32_t cy, int32_t r, uint8_t red,
                  uint8_t green, uint8_t blue)
{
    if (image == nullptr) return;
    forCircle(cx, cy, r, -1,
              [&](int64_t px, int64_t py) { put24(image, width, height, px, py, red, green, blue); });
}
