// Geometry of the iris search: block size, border, grids and thresholds for
// the sizes the entry points see, and the sizes it refuses to search.
#include <gtest/gtest.h>

#include "ipf_images.h"

using namespace ixtest;

namespace {

// One image size and the figures the set-up must derive from it. Widths and heights are in pixels,
// blkX to grpY count blocks and groups, and whiteMin to whiteMax is the inclusive range of white
// pixels a group may hold.
struct GeometryCase {
    int32_t width, height;
    int32_t blkSizeX, blkSize, border, searchW, searchH, blkX, blkY, grpX, grpY, whiteMin, whiteMax;
};

class IpfGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(IpfGeometry, DerivedFromTheWidth) {
    const GeometryCase c = GetParam();
    GreyImage img(c.width, c.height, 128);
    IpfDevice d;
    IX_IRIS_IMAGE r = recordFor(img);
    // Start values no real border can have, so the checks below fail if the set-up does not write
    // both.
    int32_t bx = -1, by = -1;
    ASSERT_EQ(ixIpf_Setup(d.ipf.get(), &r, &bx, &by), 1u);
    const IX_IPF &g = *d.ipf;
    EXPECT_EQ(g.imageWidth, c.width);
    EXPECT_EQ(g.imageHeight, c.height);
    EXPECT_EQ(g.blkSizeX, c.blkSizeX);
    EXPECT_EQ(g.blkSizeY, c.blkSizeX);
    EXPECT_EQ(g.blkSize, c.blkSize);
    EXPECT_EQ(bx, c.border);
    EXPECT_EQ(by, c.border);
    EXPECT_EQ(g.borderX, 0) << "the set-up leaves the borders to the entry point";
    EXPECT_EQ(g.searchWidth, c.searchW);
    EXPECT_EQ(g.searchHeight, c.searchH);
    EXPECT_EQ(g.blkCountX, c.blkX);
    EXPECT_EQ(g.blkCountY, c.blkY);
    EXPECT_EQ(g.blkCount, c.blkX * c.blkY);
    EXPECT_EQ(g.grpCountX, c.grpX);
    EXPECT_EQ(g.grpCountY, c.grpY);
    EXPECT_EQ(g.grpCount, c.grpX * c.grpY);
    EXPECT_EQ(g.minDarkCount, c.blkSize);
    EXPECT_EQ(g.minWhiteCount, c.whiteMin);
    EXPECT_EQ(g.maxWhiteCount, c.whiteMax);
}

// The rows follow from the width: 176 / 40 gives blocks of 4 and a border of four blocks, 16. That
// leaves 144 x 112 to search, so 36 x 28 blocks. A group is four blocks wide with a ring of one
// block around it, hence 36 - 5 = 31 by 28 - 5 = 23 groups. The white limits are 4 / 4 = 1 and 16
// / 2 = 8.
INSTANTIATE_TEST_SUITE_P(Sizes, IpfGeometry,
                         ::testing::Values(GeometryCase{320, 180, 8, 64, 32, 256, 116, 32, 14, 27, 9, 2, 32},
                                           GeometryCase{640, 360, 16, 256, 64, 512, 232, 32, 14, 27, 9, 4, 128},
                                           GeometryCase{1280, 720, 32, 1024, 128, 1024, 464, 32, 14, 27, 9, 8, 512},
                                           GeometryCase{320, 240, 8, 64, 32, 256, 176, 32, 22, 27, 17, 2, 32},
                                           GeometryCase{640, 480, 16, 256, 64, 512, 352, 32, 22, 27, 17, 4, 128},
                                           GeometryCase{1280, 960, 32, 1024, 128, 1024, 704, 32, 22, 27, 17, 8, 512},
                                           GeometryCase{1280, 1024, 32, 1024, 128, 1024, 768, 32, 24, 27, 19, 8, 512},
                                           GeometryCase{176, 144, 4, 16, 16, 144, 112, 36, 28, 31, 23, 1, 8},
                                           // exactly 1600 blocks
                                           GeometryCase{1280, 1887, 32, 1024, 128, 1024, 1631, 32, 50, 27, 45, 8, 512},
                                           // too few block rows for a group
                                           GeometryCase{640, 200, 16, 256, 64, 512, 72, 32, 4, 27, 0, 4, 128}));

// Sizes the search refuses: it then reports no pupil without reading the image.
struct RefusedCase {
    int32_t width, height;
};
class IpfRefused : public ::testing::TestWithParam<RefusedCase> {};

// Checks the refusal twice: the set-up must return 0 and clear the counts, including the stale
// candidateCount, and the preview entry point must turn that into result 1.
TEST_P(IpfRefused, NotSearchedAndNoPupil) {
    const RefusedCase c = GetParam();
    GreyImage img(c.width, c.height, 20);
    IpfDevice d;
    d.ipf->candidateCount = 7;  // left over from an earlier search
    IX_IRIS_IMAGE r = recordFor(img);
    int32_t bx, by;
    EXPECT_EQ(ixIpf_Setup(d.ipf.get(), &r, &bx, &by), 0u);
    EXPECT_EQ(d.ipf->candidateCount, 0);
    EXPECT_EQ(d.ipf->blkCount, 0);
    EXPECT_EQ(d.ipf->grpCount, 0);

    // Cleared first, so that the 1 expected below must have been written by the call.
    r.status = 0;
    EXPECT_EQ(ixIpf_Single(d.dev(), &r), 1u);
    EXPECT_EQ(r.status, 1);
}

// 1280 x 1888 is one row more than the largest accepted height: 1888 - 256 = 1632 rows give 51 x
// 32 = 1632 blocks, above the limit of 1600. In 640 x 127 the two borders of 64 already exceed the
// height.
INSTANTIATE_TEST_SUITE_P(Sizes, IpfRefused,
                         ::testing::Values(RefusedCase{39, 100}, RefusedCase{1, 1}, RefusedCase{1280, 1888},
                                           RefusedCase{640, 127}, RefusedCase{40, 5}, RefusedCase{80, 2000},
                                           RefusedCase{10280, 4}));  // blocks wider than 256

// The size is one the geometry cases accept, so the null pImage alone causes the refusal.
TEST(IpfSetup, NoImageIsNotSearched) {
    IpfDevice d;
    IX_IRIS_IMAGE r{};
    r.camImageWidth = 640;
    r.camImageHeight = 480;
    int32_t bx, by;
    EXPECT_EQ(ixIpf_Setup(d.ipf.get(), &r, &bx, &by), 0u);
    EXPECT_EQ(ixIpf_Single(d.dev(), &r), 1u);
    EXPECT_EQ(r.status, 1);
}

// The same eye is found when a context is attached. This device never gets a pIpf, and both entry
// points must then report no pupil and leave the iris buffer as it was.
TEST(IpfSetup, WithoutContextNothingIsSearched) {
    GreyImage img = eyeImage(640, 360, 320, 180);
    IX_DEVICE *device = new IX_DEVICE();
    IX_IRIS_IMAGE r = recordFor(img);
    r.status = 0;
    EXPECT_EQ(ixIpf_Single(device, &r), 1u);
    EXPECT_EQ(r.status, 1);
    r.status = 0;
    std::vector<uint8_t> iris(640 * 360, 0xAB);
    r.pIrisImage = iris.data();
    EXPECT_EQ(ixGetSingleIrisImage(device, &r), 1u);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(iris, std::vector<uint8_t>(640 * 360, 0xAB));
    delete device;
}

}  // namespace
