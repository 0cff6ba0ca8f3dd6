// The preview overlay on small bitmaps of each preview format: where the
// mark is drawn, its colours by distance state, the dashes of grey frames,
// and that nothing ever lands outside the bitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "ixcam/ixcam.h"
#include "overlay/overlay.h"

namespace {

constexpr uint8_t kBackground = 77;
constexpr size_t kGuard = 64;

// A bottom-up bitmap filled with kBackground, with guard bytes on both sides.
struct Bitmap {
    int32_t width, height, bpp;
    std::vector<uint8_t> bytes;

    Bitmap(int32_t w, int32_t h, int32_t bytesPerPixel)
        : width(w), height(h), bpp(bytesPerPixel),
          bytes(2 * kGuard + size_t(w) * h * bytesPerPixel, kBackground) {
        std::memset(bytes.data(), 0xEE, kGuard);
        std::memset(bytes.data() + bytes.size() - kGuard, 0xEE, kGuard);
    }
    uint8_t *image() { return bytes.data() + kGuard; }
    // Picture pixel (x, y), counted from the top-left corner.
    const uint8_t *at(int32_t x, int32_t y) const {
        return bytes.data() + kGuard + (size_t(height - 1 - y) * width + x) * bpp;
    }
    uint16_t at16(int32_t x, int32_t y) const { return uint16_t(at(x, y)[0] | (at(x, y)[1] << 8)); }
    std::vector<uint8_t> rgb(int32_t x, int32_t y) const { return {at(x, y)[0], at(x, y)[1], at(x, y)[2]}; }
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != 0xEE || bytes[bytes.size() - 1 - i] != 0xEE) return false;
        return true;
    }
    bool untouched() const {
        for (size_t i = kGuard; i < bytes.size() - kGuard; ++i)
            if (bytes[i] != kBackground) return false;
        return guardsIntact();
    }
    // Pixels that differ from the background.
    std::set<std::pair<int32_t, int32_t>> touched() const {
        std::set<std::pair<int32_t, int32_t>> out;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                for (int32_t b = 0; b < bpp; ++b)
                    if (at(x, y)[b] != kBackground) out.insert({x, y});
        return out;
    }
};

// The result block from status on, with the eye at (cx, cy) of the picture.
std::vector<int32_t> result(int32_t cx, int32_t cy, int32_t irisRadius) {
    std::vector<int32_t> r(15, 0);
    r[1] = 30;            // xOffset
    r[2] = 20;            // yOffset
    r[3] = r[6] = cx - 30;  // pupilCenterX, irisCenterX
    r[4] = r[7] = cy - 20;  // pupilCenterY, irisCenterY
    r[8] = irisRadius;
    return r;
}

void draw(Bitmap &b, int32_t cx, int32_t cy, int32_t irisRadius, int32_t format, int32_t state) {
    const std::vector<int32_t> r = result(cx, cy, irisRadius);
    drawOverlay(b.image(), b.width, b.height, r.data(), format, state);
}

struct BoundsCase {
    int32_t cx, cy;
    bool drawn;
};

class OverlayBounds : public ::testing::TestWithParam<BoundsCase> {};

// irisRadius 64: r = 80 in a 640 x 480 frame; drawn for cx 81..559, cy 81..399.
TEST_P(OverlayBounds, DrawsTheWholeMarkOrNothing)
{
    Bitmap b(640, 480, 1);
    draw(b, GetParam().cx, GetParam().cy, 64, IX_FORMAT_GRAY8, 0);
    EXPECT_TRUE(b.guardsIntact());
    if (GetParam().drawn) {
        EXPECT_EQ(*b.at(GetParam().cx, GetParam().cy), 192);
        EXPECT_EQ(*b.at(GetParam().cx + 80, GetParam().cy), 0);
    } else {
        EXPECT_TRUE(b.untouched());
    }
}

INSTANTIATE_TEST_SUITE_P(Width640, OverlayBounds,
                         ::testing::Values(BoundsCase{80, 240, false}, BoundsCase{81, 240, true},
                                           BoundsCase{559, 240, true}, BoundsCase{560, 240, false},
                                           BoundsCase{320, 80, false}, BoundsCase{320, 81, true},
                                           BoundsCase{320, 399, true}, BoundsCase{320, 400, false}));

// r = 3 (irisRadius 3, 15 / 4): the bars from cx - 3 and cy - 3, six pixels
// long, and the sixteen points of the radius-3 circle over them.
TEST(Overlay, RadiusThreeInGrey)
{
    Bitmap b(20, 16, 1);
    const int32_t cx = 8, cy = 5;  // off-centre, so a flipped row order shows
    draw(b, cx, cy, 3, IX_FORMAT_GRAY8, 0);

    std::set<std::pair<int32_t, int32_t>> circle;
    const int32_t octant[][2] = {{3, 0}, {3, 1}, {2, 2}};
    for (const auto &p : octant)
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                circle.insert({cx + sx * p[0], cy + sy * p[1]});
                circle.insert({cx + sx * p[1], cy + sy * p[0]});
            }
    ASSERT_EQ(circle.size(), 16u);
    std::set<std::pair<int32_t, int32_t>> expected = circle;
    for (int32_t i = -3; i < 3; ++i) {
        expected.insert({cx + i, cy});
        expected.insert({cx, cy + i});
    }
    EXPECT_EQ(b.touched(), expected);
    for (const auto &p : expected)
        EXPECT_EQ(*b.at(p.first, p.second), circle.count(p) ? 0 : 192) << p.first << "," << p.second;
    EXPECT_TRUE(b.guardsIntact());
}

TEST(Overlay, RadiusZeroSetsTheCentreOnly)
{
    Bitmap b(10, 10, 3);
    draw(b, 4, 6, 0, IX_FORMAT_RGB24, 1);
    EXPECT_EQ(b.touched(), (std::set<std::pair<int32_t, int32_t>>{{4, 6}}));
    EXPECT_EQ(b.rgb(4, 6), (std::vector<uint8_t>{0, 255, 0}));
}

// irisRadius -4: r = -5; the centre passes the bounds test, nothing is drawn.
TEST(Overlay, NegativeRadiusDrawsNothing)
{
    for (int32_t format : {IX_FORMAT_GRAY8, IX_FORMAT_RGB565, IX_FORMAT_RGB24}) {
        Bitmap b(16, 16, format == IX_FORMAT_GRAY8 ? 1 : format == IX_FORMAT_RGB565 ? 2 : 3);
        draw(b, 1, 1, -4, format, 0);
        EXPECT_TRUE(b.untouched()) << format;
    }
}

TEST(Overlay, OtherFormatsDrawNothing)
{
    for (int32_t format : {1, 7, 11, 19, 0}) {
        Bitmap b(64, 48, 3);
        draw(b, 32, 24, 8, format, 1);
        EXPECT_TRUE(b.untouched()) << format;
    }
}

struct ColourCase {
    int32_t state;
    std::vector<uint8_t> bgr24;
    uint16_t rgb16;
};

class OverlayColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(OverlayColour, CircleAndCrossColours)
{
    const int32_t cx = 20, cy = 12;  // irisRadius 8: r = 10
    Bitmap b24(48, 32, 3);
    draw(b24, cx, cy, 8, IX_FORMAT_RGB24, GetParam().state);
    EXPECT_EQ(b24.rgb(cx + 10, cy), GetParam().bgr24);
    EXPECT_EQ(b24.rgb(cx - 10, cy), GetParam().bgr24);  // the circle wins over the bar
    EXPECT_EQ(b24.rgb(cx, cy + 10), GetParam().bgr24);
    EXPECT_EQ(b24.rgb(cx + 3, cy), (std::vector<uint8_t>{192, 192, 192}));
    EXPECT_EQ(b24.rgb(cx, cy - 9), (std::vector<uint8_t>{192, 192, 192}));
    EXPECT_TRUE(b24.guardsIntact());

    Bitmap b16(48, 32, 2);
    draw(b16, cx, cy, 8, IX_FORMAT_RGB565, GetParam().state);
    EXPECT_EQ(b16.at16(cx + 10, cy), GetParam().rgb16);
    EXPECT_EQ(b16.at16(cx, cy - 10), GetParam().rgb16);
    EXPECT_EQ(b16.at16(cx - 4, cy), 0xC618);
    EXPECT_TRUE(b16.guardsIntact());
}

// Bytes in memory order blue, green, red.
INSTANTIATE_TEST_SUITE_P(States, OverlayColour,
                         ::testing::Values(ColourCase{0, {0, 0, 255}, 0xF100}, ColourCase{1, {0, 255, 0}, 0x07E0},
                                           ColourCase{2, {255, 0, 0}, 0x001F},
                                           ColourCase{0x1234, {0x34, 0x34, 0x34}, 0x1234}));

// Number of circle pixels (value 0) in column x above line cy.
int32_t circleAbove(const Bitmap &b, int32_t x, int32_t cy) {
    int32_t n = 0;
    for (int32_t y = 0; y < cy; ++y) n += *b.at(x, y) == 0;
    return n;
}

// r = 80: dashes and gaps of 10 steps of y. Column cx + k above the centre
// holds the point of step k, so steps 0-9 and 20-29 are drawn, 10-19 not.
TEST(Overlay, GreyInRangeIsDashed)
{
    const int32_t cx = 100, cy = 100;
    Bitmap dashed(200, 200, 1), solid(200, 200, 1), other(200, 200, 1);
    draw(dashed, cx, cy, 64, IX_FORMAT_GRAY8, 1);
    draw(solid, cx, cy, 64, IX_FORMAT_GRAY8, 2);
    draw(other, cx, cy, 64, IX_FORMAT_GRAY8, 7);
    for (int32_t k = 1; k < 30; ++k) {
        const bool on = k < 10 || k >= 20;
        EXPECT_EQ(circleAbove(dashed, cx + k, cy), on ? 1 : 0) << "step " << k;
        EXPECT_EQ(circleAbove(solid, cx + k, cy), 1) << "step " << k;
        EXPECT_EQ(circleAbove(other, cx + k, cy), on ? 1 : 0) << "step " << k;
    }
}

// r = 5 (irisRadius 4): below 8 every other step is drawn.
TEST(Overlay, ShortDashesBelowRadiusEight)
{
    const int32_t cx = 10, cy = 10;
    Bitmap b(20, 20, 1);
    draw(b, cx, cy, 4, IX_FORMAT_GRAY8, 1);
    EXPECT_EQ(*b.at(cx + 5, cy), 0);        // step 0
    EXPECT_EQ(*b.at(cx + 5, cy - 1), kBackground);  // step 1
    EXPECT_EQ(*b.at(cx + 5, cy - 2), 0);    // step 2
    EXPECT_EQ(*b.at(cx + 4, cy - 3), kBackground);  // step 3
    EXPECT_EQ(*b.at(cx - 2, cy + 5), 0);
}

// The primitives clip to the bitmap, whatever they are handed.
TEST(OverlayPrimitives, NeverWriteOutsideTheBitmap)
{
    Bitmap g(16, 12, 1), w(16, 12, 2), c(16, 12, 3);
    fillRect8(g.image(), 16, 12, -5, -5, 100, 100);
    drawCircle8(g.image(), 16, 12, 0, 0, 40, 0);
    fillRect16(w.image(), 16, 12, 10, 8, 2147483647, 2147483647);
    drawCircle16(w.image(), 16, 12, 15, 11, 9, 0xFFFF);
    fillRect24(c.image(), 16, 12, -2147483647, -3, 2147483647, 5);
    drawCircle24(c.image(), 16, 12, -3, 14, 6, 1, 2, 3);
    EXPECT_TRUE(g.guardsIntact());
    EXPECT_TRUE(w.guardsIntact());
    EXPECT_TRUE(c.guardsIntact());
    EXPECT_EQ(*g.at(15, 11), 192);
    EXPECT_EQ(w.at16(15, 11), 0xC618);
}

TEST(OverlayPrimitives, EmptyRectanglesDrawNothing)
{
    Bitmap b(8, 8, 1);
    fillRect8(b.image(), 8, 8, 2, 2, 0, 3);
    fillRect8(b.image(), 8, 8, 2, 2, 3, -1);
    EXPECT_TRUE(b.untouched());
    fillRect8(b.image(), 8, 8, 2, 1, 3, 2);
    EXPECT_EQ(b.touched(), (std::set<std::pair<int32_t, int32_t>>{{2, 1}, {3, 1}, {4, 1}, {2, 2}, {3, 2}, {4, 2}}));
}

// Results that would wrap a 32-bit sum never pass the bounds test.
TEST(Overlay, HugeResultsDrawNothing)
{
    Bitmap b(64, 48, 3);
    std::vector<int32_t> r(15, 0);
    r[1] = 2147483647;
    r[6] = 2147483647;  // xOffset + irisCenterX wraps in 32 bits
    r[2] = 10;
    r[7] = 10;
    r[8] = 1717986918;  // 5 x irisRadius wraps in 32 bits
    drawOverlay(b.image(), 64, 48, r.data(), IX_FORMAT_RGB24, 1);
    r[1] = -2147483647;
    r[6] = -2147483647;
    r[8] = -1717986918;
    drawOverlay(b.image(), 64, 48, r.data(), IX_FORMAT_RGB24, 1);
    EXPECT_TRUE(b.untouched());
}

}  // namespace
