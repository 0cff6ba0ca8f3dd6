// Pupil finding: the edge scans on dark rectangles with known edges, and the
// whole preview search on a round pupil.
#include <gtest/gtest.h>

#include "ipf_images.h"

using namespace ixtest;

namespace {

constexpr int32_t kGroup = 4 * 27 + 13;  // 640 x 360: pixels 288..351 x 144..207

struct RectCase {
    int32_t x1, y1, x2, y2;  // interior of the dark rectangle, inclusive
    bool found;
};
class IpfPupilRect : public ::testing::TestWithParam<RectCase> {};

// A rectangle of 0 on 255, handed to findPupil as the only candidate of the
// group (13, 4). The edges are the first white lines around it.
TEST_P(IpfPupilRect, EdgesAreTheFirstLinesOutside) {
    const RectCase c = GetParam();
    GreyImage img(640, 360, 255);
    img.rect(c.x1, c.y1, c.x2, c.y2, 0);
    IpfDevice d;
    IX_IPF *ipf = d.ipf.get();
    IX_IRIS_IMAGE r = recordFor(img);
    ASSERT_EQ(setupAndSearch(ipf, r), 1u);
    ipf->candidates[0] = {kGroup, 0, 0};
    ipf->candidateCount = 1;

    for (int32_t *f = &r.status; f <= &r.quality_OcclusionPct; ++f) *f = -7;
    r.status = 1;
    findPupil(ipf, 0, &r.status);
    EXPECT_EQ(ipf->pupilLow, 0);
    EXPECT_EQ(ipf->pupilHigh, 6);
    if (!c.found) {
        EXPECT_EQ(r.status, 1);
        for (int32_t *f = &r.xOffset; f <= &r.quality_OcclusionPct; ++f) EXPECT_EQ(*f, -7);
        return;
    }
    const int32_t w = c.x2 - c.x1 + 2;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.xOffset, 64);
    EXPECT_EQ(r.yOffset, 64);
    EXPECT_EQ(r.pupilRadius, w / 2 + 1);
    EXPECT_EQ(r.pupilCenterX, c.x1 - 1 + w / 2 + 1 - 64);
    EXPECT_EQ(r.pupilCenterY, c.y1 - 1 + (c.y2 - c.y1 + 1) / 2 - 64);
    EXPECT_EQ(r.irisCenterX, r.pupilCenterX);
    EXPECT_EQ(r.irisCenterY, r.pupilCenterY);
    EXPECT_EQ(r.irisRadius, 32);
    EXPECT_EQ(r.quality_Focus, -7);
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, IpfPupilRect,
    ::testing::Values(RectCase{280, 138, 330, 199, true},   // holds the group's corner
                      RectCase{280, 150, 330, 165, true},   // start column with a run of exactly one block
                      RectCase{290, 150, 330, 165, false},  // searched columns need more than a block
                      RectCase{290, 150, 330, 166, true},
                      RectCase{296, 160, 340, 200, true},   // inside the group: both starts searched
                      RectCase{350, 200, 366, 222, false},  // the group holds less than a block of it
                      // Dark beyond the scans' reach on one side, or too narrow
                      // for a row to cross more than a block: no pupil.
                      RectCase{250, 150, 330, 170, false},   // no left edge
                      RectCase{280, 150, 400, 170, false},   // no right edge
                      RectCase{290, 140, 300, 200, false},   // no starting row
                      RectCase{280, 100, 330, 170, false},   // no top edge
                      RectCase{280, 150, 330, 250, false})); // no bottom edge

TEST(IpfPupil, RoundPupilThroughThePreviewSearch) {
    GreyImage img = eyeImage(640, 360, 320, 180);
    IpfDevice d;
    IX_IRIS_IMAGE r = recordFor(img);
    ASSERT_EQ(ixIpf_Single(d.dev(), &r), 0u);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(d.ipf->borderX, 64);
    EXPECT_EQ(d.ipf->pupilHigh, 26);
    // Disc columns 296..343, rows 156..203; its one-pixel tips are shorter
    // than pupilCountMax 3, so the edges are columns 295 and 344, rows 155 and 204.
    EXPECT_EQ(r.xOffset, 64);
    EXPECT_EQ(r.yOffset, 64);
    EXPECT_EQ(r.pupilCenterX, 256);
    EXPECT_EQ(r.pupilCenterY, 115);
    EXPECT_EQ(r.pupilRadius, 25);
    EXPECT_EQ(r.irisCenterX, 256);
    EXPECT_EQ(r.irisCenterY, 115);
    EXPECT_EQ(r.irisRadius, 64);
}

// Pupils whose best-ranked groups miss an edge: the search goes on to the
// next candidate, up to the fourth, and finds the pupil there.
TEST(IpfPupil, LaterCandidatesFindThePupil) {
    struct Case {
        int32_t d, cx, cy, candidate;  // the first candidate whose scans succeed
    } cases[] = {{52, 454, 184, 1}, {54, 440, 181, 2}, {52, 438, 182, 3}, {54, 453, 181, 3}};
    for (const Case &c : cases) {
        GreyImage img = eyeImage(640, 360, c.cx, c.cy, c.d);
        IpfDevice d;
        IX_IRIS_IMAGE r = recordFor(img, 320, 240);
        ASSERT_EQ(ixIpf_Single(d.dev(), &r), 0u) << c.cx << "," << c.cy;
        for (int32_t i = 0; i <= c.candidate; ++i) {
            int32_t result[16];
            for (int32_t &v : result) v = 1;
            findPupil(d.ipf.get(), i, result);
            EXPECT_EQ(result[0], i == c.candidate ? 0 : 1) << c.cx << "," << c.cy << " candidate " << i;
        }
        EXPECT_NEAR(r.xOffset + r.pupilCenterX, c.cx, 1);
        EXPECT_NEAR(r.yOffset + r.pupilCenterY, c.cy, 1);
        EXPECT_NEAR(r.pupilRadius, c.d / 2, 2);
    }
}

TEST(IpfPupil, NoEyeLeavesTheResultFields) {
    GreyImage img(640, 480, 128);
    IpfDevice d;
    IX_IRIS_IMAGE r = recordFor(img);
    for (int32_t *f = &r.status; f <= &r.quality_OcclusionPct; ++f) *f = 99;
    EXPECT_EQ(ixIpf_Single(d.dev(), &r), 1u);
    EXPECT_EQ(r.status, 1);
    for (int32_t *f = &r.xOffset; f <= &r.quality_OcclusionPct; ++f) EXPECT_EQ(*f, 99);
}

TEST(IpfPupil, LargeFrames) {
    for (const auto &size : {std::pair{1280, 960}, std::pair{1280, 720}, std::pair{320, 240}}) {
        const int32_t scale = size.first / 640;
        GreyImage img(size.first, size.second, 150);
        const int32_t cx = size.first / 2 + 16, cy = size.second / 2;
        img.disc(cx, cy, size.first == 320 ? 24 : 48 * scale, 20);
        img.rect(cx - 1 - scale, cy - 1 - scale, cx + scale, cy + scale, 255);
        IpfDevice d;
        IX_IRIS_IMAGE r = recordFor(img);
        ASSERT_EQ(ixIpf_Single(d.dev(), &r), 0u) << size.first;
        EXPECT_NEAR(r.xOffset + r.pupilCenterX, cx, 2) << size.first;
        EXPECT_NEAR(r.yOffset + r.pupilCenterY, cy, 2) << size.first;
        EXPECT_EQ(r.irisRadius, size.first / 10);
    }
}

}  // namespace
