// The candidate search on synthetic eyes: block and group statistics, each of
// the four tests failing on its own, pixelVal, and the exchange ranking.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ipf_images.h"

using namespace ixtest;

namespace {

// 640 x 360: blocks of 16, border 64, 27 group columns. The disc centred at
// (320, 180) lies wholly inside group (13, 4), pixels 288..351 x 144..207.
constexpr int32_t kEyeGroup = 4 * 27 + 13;

TEST(IpfCandidates, UniformGreyHasNoCandidate) {
    GreyImage img(640, 360, 128);
    IpfDevice d;
    IX_IRIS_IMAGE r = recordFor(img);
    ASSERT_EQ(setupAndSearch(d.ipf.get(), r), 1u);
    EXPECT_EQ(d.ipf->candidateCount, 0);
    EXPECT_EQ(d.ipf->groups[kEyeGroup].darkCount, 0);
    EXPECT_EQ(d.ipf->groups[kEyeGroup].darkMean, 255u);
    EXPECT_EQ(d.ipf->groups[kEyeGroup].nonWhiteMean, 128u);
}

TEST(IpfCandidates, BlockAndGroupStatistics) {
    GreyImage img(640, 360, 150);
    img.rect(288, 144, 303, 159, 20);  // exactly block (14, 5)
    img.at(300, 150) = 255;
    img.at(301, 150) = 241;
    IpfDevice d;
    IX_IRIS_IMAGE r = recordFor(img);
    ASSERT_EQ(setupAndSearch(d.ipf.get(), r), 1u);
    const IX_IPF &g = *d.ipf;
    const IX_IPF_BLOCK &b = g.blocks[5 * 32 + 14];
    EXPECT_EQ(b.pxlX, 288);
    EXPECT_EQ(b.pxlY, 144);
    EXPECT_EQ(b.blkX, 14);
    EXPECT_EQ(b.blkY, 5);
    EXPECT_EQ(b.bins[1].count, 254);
    EXPECT_EQ(b.bins[1].sum, 254 * 20);
    EXPECT_EQ(b.bins[15].count, 2);
    EXPECT_EQ(b.bins[15].sum, 496);
    EXPECT_EQ(b.bins[9].count, 0);

    const IX_IPF_GROUP &grp = g.groups[kEyeGroup];
    EXPECT_EQ(grp.pxlX, 288);
    EXPECT_EQ(grp.blkX, 14);
    EXPECT_EQ(grp.blkY, 5);
    EXPECT_EQ(grp.darkCount, 254);
    EXPECT_EQ(grp.darkMean, 20u);
    EXPECT_EQ(grp.bins[9].count, 15 * 256);
    EXPECT_EQ(grp.bins[9].mean, 150);
    EXPECT_EQ(grp.bins[3].mean, 255);
    EXPECT_EQ(grp.nonWhiteCount, 4094);
    EXPECT_EQ(grp.nonWhiteMean, static_cast<uint32_t>((254 * 20 + 3840 * 150) / 4094));
    EXPECT_EQ(grp.specBlkX, 14);
    EXPECT_EQ(grp.specBlkY, 5);
    // The ring around the group is plain 150.
    for (const IX_IPF_STRIP *s : {&grp.left, &grp.top, &grp.right, &grp.bottom}) {
        EXPECT_EQ(s->count, 6 * 256);
        EXPECT_EQ(s->mean, 150u);
    }
    // Block (14, 5) lies on the right strip of group (9, 2), and is the
    // corner of the right and bottom strips of group (9, 0).
    const int32_t withBlock = 5 * 256 * 150 + 254 * 20 + 496;
    EXPECT_EQ(g.groups[2 * 27 + 9].right.sum, withBlock);
    EXPECT_EQ(g.groups[2 * 27 + 9].bottom.sum, 6 * 256 * 150);
    EXPECT_EQ(g.groups[0 * 27 + 9].right.sum, withBlock);
    EXPECT_EQ(g.groups[0 * 27 + 9].bottom.sum, withBlock);
    EXPECT_EQ(g.groups[0 * 27 + 9].right.count, 6 * 256);
}

TEST(IpfCandidates, DiscWithReflectionPassesAndComesFirst) {
    GreyImage img = eyeImage(640, 360, 320, 180);
    IpfDevice d;
    IX_IRIS_IMAGE r = recordFor(img);
    ASSERT_EQ(setupAndSearch(d.ipf.get(), r), 1u);
    const IX_IPF &g = *d.ipf;
    ASSERT_GT(g.candidateCount, 0);
    EXPECT_TRUE(isCandidate(&g, kEyeGroup));
    EXPECT_EQ(g.groups[kEyeGroup].bins[15].count, 4);  // just meets minWhiteCount 4
    EXPECT_EQ(g.candidates[0].darkMean, 20u);
    EXPECT_EQ(g.candidates[0].pixelVal, 20);
    for (int32_t i = 1; i < g.candidateCount; ++i) EXPECT_LE(g.candidates[i - 1].darkMean, g.candidates[i].darkMean);
    // The reflection straddles blocks (15, 7) and (16, 7): the later one holds it.
    EXPECT_EQ(g.groups[kEyeGroup].specBlkX, 16);
    EXPECT_EQ(g.groups[kEyeGroup].specBlkY, 7);
    // Entries behind the valid ones are zero.
    EXPECT_EQ(g.candidates[g.candidateCount].grpIdx, 0);
    EXPECT_EQ(g.candidates[g.candidateCount].darkMean, 0u);
}

// Each case spoils the eye for exactly one test; the others still pass.
enum class Fails { Dark, WhiteMany, WhiteNone, Border, Spot };
struct FailCase {
    const char *name;
    Fails test;
};
class IpfCandidateTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(IpfCandidateTest, GroupIsRejected) {
    GreyImage img(640, 360, 150);
    switch (GetParam().test) {
    case Fails::Dark:  // 20 -> 100: nothing below 96
        img.disc(320, 180, 48, 100);
        img.rect(319, 179, 320, 180, 255);
        break;
    case Fails::WhiteMany:  // 12 x 12 = 144 white pixels, more than 128
        img = eyeImage(640, 360, 320, 180);
        img.rect(314, 174, 325, 185, 255);
        break;
    case Fails::WhiteNone:
        img.disc(320, 180, 48, 20);
        break;
    case Fails::Border:  // the blocks left of the group turn dark
        img = eyeImage(640, 360, 320, 180);
        img.rect(272, 128, 287, 223, 20);
        break;
    case Fails::Spot:  // the reflection moves into a block without pupil
        img.disc(320, 180, 48, 20);
        img.rect(289, 145, 290, 146, 255);
        break;
    }
    IpfDevice d;
    IX_IRIS_IMAGE r = recordFor(img);
    ASSERT_EQ(setupAndSearch(d.ipf.get(), r), 1u);
    const IX_IPF &g = *d.ipf;
    const IX_IPF_GROUP &grp = g.groups[kEyeGroup];
    EXPECT_FALSE(isCandidate(&g, kEyeGroup));

    const int32_t white = grp.bins[15].count;
    const bool dark = grp.darkCount >= g.minDarkCount;
    const bool whites = white >= g.minWhiteCount && white <= g.maxWhiteCount;
    const bool border = grp.nonWhiteMean <= grp.left.mean && grp.nonWhiteMean <= grp.top.mean &&
                        grp.nonWhiteMean <= grp.right.mean && grp.nonWhiteMean <= grp.bottom.mean;
    const IX_IPF_BLOCK &specular = g.blocks[grp.specBlkY * g.blkCountX + grp.specBlkX];
    int32_t specDark = 0;
    for (int k = 0; k < 6; ++k) specDark += specular.bins[k].count;
    const bool spot = specDark >= g.blkSize / 4;
    switch (GetParam().test) {
    case Fails::Dark:
        EXPECT_FALSE(dark);
        EXPECT_EQ(g.candidateCount, 0);
        break;
    case Fails::WhiteMany:
    case Fails::WhiteNone:
        EXPECT_TRUE(dark);
        EXPECT_FALSE(whites) << white;
        break;
    case Fails::Border:
        EXPECT_TRUE(dark && whites);
        EXPECT_FALSE(border);
        EXPECT_LT(grp.left.mean, grp.nonWhiteMean);
        break;
    case Fails::Spot:
        EXPECT_TRUE(dark && whites && border);
        EXPECT_FALSE(spot);
        EXPECT_EQ(grp.specBlkX, 14);
        EXPECT_EQ(grp.specBlkY, 5);
        EXPECT_EQ(g.candidateCount, 0) << "every group holding the spot reads the same block";
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Tests, IpfCandidateTest,
                         ::testing::Values(FailCase{"NotEnoughDark", Fails::Dark},
                                           FailCase{"TooManyWhites", Fails::WhiteMany},
                                           FailCase{"NoWhite", Fails::WhiteNone},
                                           FailCase{"DarkBorder", Fails::Border},
                                           FailCase{"SpotNotInDarkBlock", Fails::Spot}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(IpfCandidates, BorderEqualToTheGroupPasses) {
    // Group and ring all one dark grey, the reflection in the middle: the
    // strips' means equal the group's non-white mean.
    GreyImage img(640, 360, 150);
    img.rect(272, 128, 367, 223, 60);
    img.rect(319, 179, 320, 180, 255);
    IpfDevice d;
    IX_IRIS_IMAGE r = recordFor(img);
    ASSERT_EQ(setupAndSearch(d.ipf.get(), r), 1u);
    EXPECT_EQ(d.ipf->groups[kEyeGroup].nonWhiteMean, 60u);
    EXPECT_EQ(d.ipf->groups[kEyeGroup].left.mean, 60u);
    EXPECT_TRUE(isCandidate(d.ipf.get(), kEyeGroup));
}

TEST(IpfCandidates, PixelValIsTheDarkestFullBin) {
    IpfDevice d;
    d.ipf->blkSize = 256;
    IX_IPF_GROUP grp{};
    EXPECT_EQ(pixelVal(d.ipf.get(), &grp), 128);
    grp.bins[2] = {256, 256 * 40, 40};  // not more than a block
    grp.bins[5] = {300, 300 * 85, 85};
    grp.bins[3] = {257, 257 * 50, 50};
    EXPECT_EQ(pixelVal(d.ipf.get(), &grp), 50);
    grp.bins[3].count = 0;
    EXPECT_EQ(pixelVal(d.ipf.get(), &grp), 85);
    grp.bins[5].count = 0;
    grp.bins[8] = {5000, 5000 * 130, 130};  // bins above 7 never count
    EXPECT_EQ(pixelVal(d.ipf.get(), &grp), 128);
}

TEST(IpfCandidates, NarrowImageUsesTheGroupsTopLeftBlock) {
    // 120 wide: blocks of 3, minWhiteCount 0; a group with no white pixel
    // reads its own top-left block in the spot test.
    GreyImage img(120, 120, 150);
    IpfDevice d;
    IX_IRIS_IMAGE r = recordFor(img);
    // group (10, 10): blocks 11..14, pixels 12 + 33 .. 12 + 44
    img.rect(45, 45, 56, 56, 20);
    ASSERT_EQ(setupAndSearch(d.ipf.get(), r), 1u);
    const int32_t gi = 10 * d.ipf->grpCountX + 10;
    EXPECT_EQ(d.ipf->minWhiteCount, 0);
    EXPECT_EQ(d.ipf->groups[gi].specBlkX, 11);
    EXPECT_EQ(d.ipf->groups[gi].specBlkY, 11);
    EXPECT_TRUE(isCandidate(d.ipf.get(), gi));

    // Two pixels further right and down: only 1 of the 9 pixels of the
    // top-left block is dark, less than a quarter.
    img = GreyImage(120, 120, 150);
    img.rect(47, 47, 58, 58, 20);
    r = recordFor(img);
    ASSERT_EQ(setupAndSearch(d.ipf.get(), r), 1u);
    EXPECT_FALSE(isCandidate(d.ipf.get(), gi));
}

TEST(IpfRanking, ExchangeOrderOfEqualKeys) {
    IpfDevice d;
    IX_IPF &g = *d.ipf;
    g.candidates[0] = {100, 5, 1};  // P
    g.candidates[1] = {101, 5, 2};  // Q
    g.candidates[2] = {102, 3, 3};  // R
    g.candidateCount = 3;
    rankIrisCandidates(&g);
    EXPECT_EQ(g.candidates[0].grpIdx, 102);
    EXPECT_EQ(g.candidates[1].grpIdx, 101);
    EXPECT_EQ(g.candidates[2].grpIdx, 100);
    EXPECT_EQ(g.candidates[2].pixelVal, 1) << "whole entries move";
}

TEST(IpfRanking, AscendingByDarkMean) {
    IpfDevice d;
    IX_IPF &g = *d.ipf;
    const uint32_t keys[] = {90, 12, 255, 40, 12, 7, 95, 0, 60};
    for (int32_t i = 0; i < 9; ++i) g.candidates[i] = {i, keys[i], 0};
    g.candidateCount = 9;
    rankIrisCandidates(&g);
    for (int32_t i = 1; i < 9; ++i) EXPECT_LE(g.candidates[i - 1].darkMean, g.candidates[i].darkMean);
    EXPECT_EQ(g.candidates[0].grpIdx, 7);
    EXPECT_EQ(g.candidates[8].grpIdx, 2);
}

TEST(IpfCandidates, LaterSearchKeepsNothingOfAnEarlierOne) {
    IpfDevice d;
    GreyImage big = eyeImage(1280, 960, 640, 480, 96);
    big.rect(638, 478, 641, 481, 255);  // 16 white pixels: at least minWhiteCount 8
    IX_IRIS_IMAGE r = recordFor(big);
    ASSERT_EQ(setupAndSearch(d.ipf.get(), r), 1u);
    ASSERT_GT(d.ipf->candidateCount, 0);

    GreyImage small = eyeImage(640, 360, 320, 180);
    r = recordFor(small);
    ASSERT_EQ(setupAndSearch(d.ipf.get(), r), 1u);
    IpfDevice fresh;
    ASSERT_EQ(setupAndSearch(fresh.ipf.get(), r), 1u);
    EXPECT_EQ(std::memcmp(d.ipf->blocks, fresh.ipf->blocks, sizeof d.ipf->blocks), 0);
    EXPECT_EQ(std::memcmp(d.ipf->groups, fresh.ipf->groups, sizeof d.ipf->groups), 0);
    EXPECT_EQ(std::memcmp(d.ipf->candidates, fresh.ipf->candidates, sizeof d.ipf->candidates), 0);
}

}  // namespace
