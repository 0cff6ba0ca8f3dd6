// The iris image: the cut-out window near the image edges, the checked
// search behind IxGetIrisImage and the sizes it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "ipf_images.h"

using namespace ixtest;

namespace {

// Every pixel a different value along both axes.
GreyImage patterned(int32_t w, int32_t h) {
    GreyImage img(w, h, 0);
    // The cast keeps the low eight bits, so (40, 0) holds 280 - 256 = 24. Since 7 and 13 are odd,
    // values along a row or column repeat only after 256 pixels, and a window that is off by one
    // pixel in any direction cannot match.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) img.at(x, y) = static_cast<uint8_t>(x * 7 + y * 13);
    return img;
}

// Picture pixel (x, y) of a bottom-up w-wide image.
uint8_t pixelOf(const std::vector<uint8_t> &px, int32_t w, int32_t h, int32_t x, int32_t y) {
    // Same row flip as GreyImage::at, for the plain output buffer: picture row 0 is the last row
    // stored.
    return px[static_cast<size_t>(h - 1 - y) * w + x];
}

// A pupil column in the full image, with the window offset and the pupil column inside the window
// that the crop must produce.
struct CropCase {
    int32_t column;  // pupil's image column
    int32_t xOffset, pupilCenterX;
};
class IpfCrop : public ::testing::TestWithParam<CropCase> {};

// The search runs here for its geometry; the pupil position is then set by hand. It goes in
// relative to the search area, hence the - 64, and must come out relative to the cut-out window.
// Vertically the window of 200 centred on row 180 starts at 80, which puts the pupil at 100.
TEST_P(IpfCrop, WindowSlidesInwardAtTheEdges) {
    const CropCase c = GetParam();
    GreyImage img = patterned(640, 360);
    IpfDevice d;
    IX_IRIS_IMAGE r = recordFor(img, 320, 200);
    ASSERT_EQ(setupAndSearch(d.ipf.get(), r), 1u);
    r.status = 0;
    r.pupilCenterX = r.irisCenterX = c.column - 64;
    r.pupilCenterY = r.irisCenterY = 180 - 64;
    std::vector<uint8_t> out(320 * 200, 0xEE);
    cropIrisImage(d.ipf.get(), out.data(), &r.status);
    EXPECT_EQ(r.xOffset, c.xOffset);
    EXPECT_EQ(r.pupilCenterX, c.pupilCenterX);
    EXPECT_EQ(r.irisCenterX, c.pupilCenterX);
    EXPECT_EQ(r.yOffset, 80);
    EXPECT_EQ(r.pupilCenterY, 100);
    EXPECT_EQ(r.irisCenterY, 100);
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 320; ++x)
            ASSERT_EQ(pixelOf(out, 320, 200, x, y), img.at(c.xOffset + x, 80 + y)) << x << "," << y;
}

// The window is 320 wide, so it would start 160 left of the pupil. Column 100 gives -60, held at
// 0; column 320 gives 160; column 560 gives 400, held at 640 - 320 = 320, which leaves the pupil
// at 240.
INSTANTIATE_TEST_SUITE_P(Columns, IpfCrop,
                         ::testing::Values(CropCase{100, 0, 100}, CropCase{320, 160, 160}, CropCase{560, 320, 240}));

// Puts the pupil in the top right corner, so the window is pushed against two edges at once. Width
// 637 is odd and leaves a remainder for any copy in wider steps, 640 x 360 takes the whole image,
// and 1 x 1 is the smallest window.
TEST(IpfCrop, AnyWidthUpToTheInputIsCopied) {
    GreyImage img = patterned(640, 360);
    IpfDevice d;
    for (const auto &size : {std::pair{637, 3}, std::pair{640, 360}, std::pair{1, 1}}) {
        IX_IRIS_IMAGE r = recordFor(img, size.first, size.second);
        ASSERT_EQ(setupAndSearch(d.ipf.get(), r), 1u);
        r.status = 0;
        r.pupilCenterX = 639 - 64;  // window against the right edge
        r.pupilCenterY = 0 - 64;    // and against the top
        // One extra byte at the end keeps its 0xEE unless the copy runs past the window.
        std::vector<uint8_t> out(static_cast<size_t>(size.first) * size.second + 1, 0xEE);
        cropIrisImage(d.ipf.get(), out.data(), &r.status);
        EXPECT_EQ(r.xOffset, 640 - size.first);
        EXPECT_EQ(r.yOffset, 0);
        for (int32_t y = 0; y < size.second; ++y)
            for (int32_t x = 0; x < size.first; ++x)
                ASSERT_EQ(pixelOf(out, size.first, size.second, x, y), img.at(r.xOffset + x, y));
        EXPECT_EQ(out.back(), 0xEE) << "nothing written behind the iris image";
    }
}

// Runs the checked entry point from search to crop. The contrast is preset to 5 so that the 0
// expected later shows it was reset.
TEST(IpfIrisImage, FoundPupilIsCutOut) {
    GreyImage img = eyeImage(640, 360, 320, 180);
    IpfDevice d;
    IX_IRIS_IMAGE r = recordFor(img, 320, 200);
    std::vector<uint8_t> out(320 * 200, 0xEE);
    r.pIrisImage = out.data();
    r.quality_Contrast = 5;
    ASSERT_EQ(ixGetSingleIrisImage(d.dev(), &r), 0u);
    EXPECT_EQ(r.status, 0);
    // The preview search puts the centre at (64 + 256, 64 + 115).
    EXPECT_EQ(r.xOffset, 160);
    // The centre row found is 179, and 179 - 200 / 2 = 79.
    EXPECT_EQ(r.yOffset, 79);
    EXPECT_EQ(r.pupilCenterX, 160);
    EXPECT_EQ(r.pupilCenterY, 100);
    EXPECT_EQ(r.pupilRadius, 25);
    // A twentieth of the width, 32, doubled after a successful search.
    EXPECT_EQ(r.irisRadius, 64);
    EXPECT_EQ(r.quality_Contrast, 0) << "no quality figures below width 1280";
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 320; ++x) ASSERT_EQ(pixelOf(out, 320, 200, x, y), img.at(160 + x, 79 + y));
}

// The grey image is of an accepted size but has no candidate, so the old xOffset and the buffer
// contents must survive.
TEST(IpfIrisImage, NotFoundWritesNothing) {
    GreyImage img(320, 180, 128);
    IpfDevice d;
    IX_IRIS_IMAGE r = recordFor(img, 320, 180);
    std::vector<uint8_t> out(320 * 180, 0xEE);
    r.pIrisImage = out.data();
    r.xOffset = 42;
    EXPECT_EQ(ixGetSingleIrisImage(d.dev(), &r), 1u);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.xOffset, 42);
    EXPECT_EQ(out, std::vector<uint8_t>(320 * 180, 0xEE));
}

struct SizeCase {
    int32_t width, height, irisW, irisH;
    bool withIrisImage;
};
class IpfIrisRefused : public ::testing::TestWithParam<SizeCase> {};

// Each of these returns 1 with status 1 and writes nothing into the iris
// image, though the eye is there to be found.
TEST_P(IpfIrisRefused, ResultOneNothingWritten) {
    const SizeCase c = GetParam();
    GreyImage img = eyeImage(c.width, c.height, c.width / 2, c.height / 2);
    IpfDevice d;
    IX_IRIS_IMAGE r = recordFor(img);
    // Set directly because recordFor replaces a size of 0 by the image's own, which would lose the
    // case with width 0.
    r.irisImageWidth = c.irisW;
    r.irisImageHeight = c.irisH;
    // Larger than any window asked for in the cases, so a stray write would land inside the buffer
    // and show up in the comparison.
    std::vector<uint8_t> out(1280 * 1024, 0xEE);
    if (c.withIrisImage) r.pIrisImage = out.data();
    r.status = 0;
    r.xOffset = 42;
    // Unlike xOffset, the quality figures are reset even when the request is refused.
    r.quality_SNRatio = 17;
    EXPECT_EQ(ixGetSingleIrisImage(d.dev(), &r), 1u);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.xOffset, 42);
    EXPECT_EQ(r.quality_SNRatio, 0);
    EXPECT_EQ(out, std::vector<uint8_t>(1280 * 1024, 0xEE));
}

// This entry point is stricter than the set-up: 320 x 240 and 640 x 480 pass the geometry tests
// but are refused here. The rows with a 640 x 360 image fail on the iris size instead, being
// larger than the image, zero or negative.
INSTANTIATE_TEST_SUITE_P(Sizes, IpfIrisRefused,
                         ::testing::Values(SizeCase{800, 600, 320, 240, true}, SizeCase{640, 480, 320, 240, true},
                                           SizeCase{320, 240, 320, 240, true}, SizeCase{640, 361, 320, 240, true},
                                           SizeCase{1280, 719, 640, 480, true}, SizeCase{1280, 1888, 640, 480, true},
                                           SizeCase{640, 360, 644, 240, true}, SizeCase{640, 360, 320, 361, true},
                                           SizeCase{640, 360, 0, 240, true}, SizeCase{640, 360, 320, -1, true},
                                           // no iris image: nothing is searched
                                           SizeCase{640, 360, 320, 240, false}));

}  // namespace
