// Segmentation against synthetic eyes whose geometry and usable-iris class
// map are known (synthetic_eye.h): a few hundred seeded eyes of varied pose,
// size, dilation, lid opening, lashes, blur and noise at the camera's
// 640 x 480 and at the smallest and largest accepted sizes; and the statuses
// for a closed eye, an empty picture and an iris beyond the picture's edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <ixcam/ixiso.h>

#include "synthetic_eye.h"

namespace {

using namespace ixtest::iso;

struct Errors {
    std::vector<double> pupilCentre, pupilRadius, irisCentre, irisRadius, fmeasure, area;
    int notFound = 0;
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 1e9;
    std::sort(v.begin(), v.end());
    return v[size_t(q * double(v.size() - 1))];
}

Errors run(int count, int width, int height, bool seeded = false) {
    Errors e;
    ixiso_segmenter *ctx = nullptr;
    EXPECT_EQ(ixiso_segmenter_create(&ctx), IXISO_OK);
    std::vector<uint8_t> mask(size_t(width) * height);
    for (int s = 1; s <= count; ++s) {
        const Eye eye = drawEye(variedEye(uint32_t(s), width, height));
        const EyeParams &p = eye.p;
        ixiso_circle seed{p.pupilX + 3, p.pupilY - 2, p.pupilR * 1.1};
        ixiso_segmentation seg;
        EXPECT_EQ(ixiso_segment(ctx, eye.image.data(), eye.image.size(), uint32_t(width), uint32_t(height),
                                uint32_t(width), seeded ? &seed : nullptr, &seg, mask.data(), mask.size()),
                  IXISO_OK);
        if (seg.status != IXISO_SEG_FOUND) {
            ++e.notFound;
            continue;
        }
        e.pupilCentre.push_back(std::hypot(seg.pupil.x - p.pupilX, seg.pupil.y - p.pupilY));
        e.pupilRadius.push_back(std::fabs(seg.pupil.r - p.pupilR));
        e.irisCentre.push_back(std::hypot(seg.iris.x - p.irisX, seg.iris.y - p.irisY));
        e.irisRadius.push_back(std::fabs(seg.iris.r - p.irisR));
        size_t tp = 0, fp = 0, fn = 0, truth = 0;
        for (size_t i = 0; i < mask.size(); ++i) {
            const bool m = mask[i] == 255, t = eye.usable[i];
            tp += m && t;
            fp += m && !t;
            fn += !m && t;
            truth += t;
        }
        e.fmeasure.push_back(2.0 * double(tp) / double(2 * tp + fp + fn));
        const double trueArea = 100.0 * double(truth) / (M_PI * (p.irisR * p.irisR - p.pupilR * p.pupilR));
        e.area.push_back(std::fabs(trueArea - 100.0 * seg.usable_pixels / seg.iris_pixels));
    }
    ixiso_segmenter_free(ctx);
    return e;
}

void expectWithin(const Errors &e, int count, double medianPx, double p90Px, double fMedian, double areaMedian) {
    EXPECT_LE(e.notFound, count / 50) << "eyes not found";
    EXPECT_LE(quantile(e.pupilCentre, 0.5), medianPx);
    EXPECT_LE(quantile(e.pupilRadius, 0.5), medianPx);
    EXPECT_LE(quantile(e.irisCentre, 0.5), medianPx);
    EXPECT_LE(quantile(e.irisRadius, 0.5), medianPx);
    EXPECT_LE(quantile(e.pupilCentre, 0.9), p90Px);
    EXPECT_LE(quantile(e.pupilRadius, 0.9), p90Px);
    EXPECT_LE(quantile(e.irisCentre, 0.9), p90Px);
    EXPECT_LE(quantile(e.irisRadius, 0.9), p90Px);
    EXPECT_GE(quantile(e.fmeasure, 0.5), fMedian);
    EXPECT_LE(quantile(e.area, 0.5), areaMedian);
    ::testing::Test::RecordProperty("iris_centre_median", std::to_string(quantile(e.irisCentre, 0.5)));
    ::testing::Test::RecordProperty("mask_f_median", std::to_string(quantile(e.fmeasure, 0.5)));
}

TEST(SegmentSynthetic, CameraSizeEyes) {
    const Errors e = run(240, 640, 480);
    expectWithin(e, 240, 1.5, 4.0, 0.95, 3.0);
}

TEST(SegmentSynthetic, SeededWithTheCameraSearchesCircle) {
    const Errors e = run(40, 640, 480, true);
    expectWithin(e, 40, 1.5, 4.0, 0.95, 3.0);
}

TEST(SegmentSynthetic, SmallestAndLargestSizes) {
    expectWithin(run(40, 320, 240), 40, 1.5, 4.0, 0.93, 3.0);
    expectWithin(run(16, 1280, 960), 16, 1.5, 4.0, 0.95, 3.0);
}

int statusOf(const Eye &eye) {
    ixiso_segmentation seg;
    std::vector<uint8_t> mask(eye.image.size(), 7);
    EXPECT_EQ(ixiso_segment(nullptr, eye.image.data(), eye.image.size(), uint32_t(eye.p.width),
                            uint32_t(eye.p.height), uint32_t(eye.p.width), nullptr, &seg, mask.data(), mask.size()),
              IXISO_OK);
    if (seg.status != IXISO_SEG_FOUND) {
        // No made-up circle and an empty mask.
        EXPECT_EQ(seg.pupil.r, 0);
        EXPECT_EQ(seg.iris.r, 0);
        EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](uint8_t m) { return m == 0; }));
    }
    return seg.status;
}

TEST(SegmentSynthetic, ClosedEyeIsNotMeasured) {
    for (uint32_t s = 1; s <= 6; ++s) {
        EyeParams p = variedEye(s);
        p.upperLidY = p.pupilY - 0.1 * p.pupilR;
        p.lowerLidY = p.pupilY + 0.1 * p.pupilR;
        const int status = statusOf(drawEye(p));
        EXPECT_TRUE(status == IXISO_SEG_CLOSED || status == IXISO_SEG_NO_EYE) << "seed " << s << " " << status;
    }
}

TEST(SegmentSynthetic, NoEyeGivesNoEye) {
    for (uint32_t s = 1; s <= 4; ++s) {
        EyeParams p = variedEye(s);
        p.upperLidY = 1e9;  // all skin: the lid covers the whole picture
        p.upperLidCurve = 0;
        p.glint = 0;
        EXPECT_EQ(statusOf(drawEye(p)), IXISO_SEG_NO_EYE) << "seed " << s;
    }
}

TEST(SegmentSynthetic, IrisBeyondThePicturesSide) {
    for (uint32_t s = 1; s <= 6; ++s) {
        EyeParams p = variedEye(s);
        const double shift = (s % 2 ? p.irisR * 0.6 : 640 - p.irisR * 0.6) - p.irisX;
        p.irisX += shift;
        p.pupilX += shift;
        p.glint = s % 3 != 0;
        EXPECT_EQ(statusOf(drawEye(p)), IXISO_SEG_OUTSIDE) << "seed " << s;
    }
}

}  // namespace
