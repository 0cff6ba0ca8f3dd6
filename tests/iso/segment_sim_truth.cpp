// Segmentation of the simulated camera's realistic near-infrared eye,
// measured against the truth the simulator keeps for each frame: a few
// hundred seeded people at the camera's iris-image scale (a 640 x 480 sensor
// window around the eye, one sensor pixel per image pixel), with off-axis
// gaze at the edges of the normal pose's range, squints, defocus and varied
// lid openings; and the statuses of a shut eye and an empty view. The
// camera library's own pupil search (IxGetIrisImage) runs over the same
// people for comparison.
//
// How the truth maps onto libixiso's results:
//  - Both put pixel centres on whole numbers (truth: pixel x covers
//    [x - 0.5, x + 0.5); libixiso: origin at the centre of the top-left
//    pixel), so coordinates compare directly.
//  - The truth's pupil and iris are ellipses (the pupil slightly elliptical,
//    the iris foreshortened by gaze); libixiso fits circles. A circle is
//    compared with the ellipse's centre and its mean radius (rx + ry) / 2.
//  - Usable iris is IXSIM_CLASS_IRIS: iris not under a lid, a lash or a
//    glint. The mask's F-measure is taken over the whole frame against it.
//  - Usable iris area (ISO/IEC 29794-6) of the truth is the visible iris over
//    the whole iris annulus in the class map (IRIS over IRIS, IRIS_LID,
//    IRIS_LASH and IRIS_GLINT); libixiso's is usable_pixels / iris_pixels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <ixcam/ixiso.h>

#include "sim_fixture.h"

namespace {

constexpr int32_t kW = 640, kH = 480;             // the iris image's size
constexpr int32_t kFullW = 1280, kFullH = 960;    // the camera's full frame, for IxGetIrisImage
constexpr int kEyes = 300;

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 1e9;
    std::sort(v.begin(), v.end());
    return v[size_t(q * double(v.size() - 1))];
}

struct Series {
    const char *name;
    std::vector<double> v;
    void print() const {
        std::printf("  %-26s median %6.3f  p90 %6.3f  max %7.3f  (%zu eyes)\n", name, quantile(v, 0.5),
                    quantile(v, 0.9), quantile(v, 1.0), v.size());
    }
};

class SegmentSimTruth : public ixtest::SimCamera {
protected:
    std::vector<uint8_t> yuy2 = std::vector<uint8_t>(size_t(kFullW) * kFullH * 2);
    std::vector<uint8_t> grey = std::vector<uint8_t>(size_t(kW) * kH);
    std::vector<uint8_t> classes = std::vector<uint8_t>(size_t(kW) * kH);
    std::vector<uint8_t> mask = std::vector<uint8_t>(size_t(kW) * kH);
    ixsim_truth truth{};
    ixiso_segmenter *ctx = nullptr;

    void SetUp() override {
        SimCamera::SetUp();
        open(IXSIM_WINUSB);   // the library's open-time exposure and tone curve
        ASSERT_EQ(ixiso_segmenter_create(&ctx), IXISO_OK);
    }
    void TearDown() override {
        ixiso_segmenter_free(ctx);
        SimCamera::TearDown();
    }
    // Sensor window (x, y, width, height) delivered at its own size, YUY2.
    void window(int32_t x, int32_t y, int32_t w, int32_t h) {
        const uint16_t regs[][2] = {{29, uint16_t(w)}, {30, uint16_t(h)}, {27, uint16_t(w)}, {28, uint16_t(h)},
                                    {31, uint16_t(x)}, {32, uint16_t(y)}, {10, 0}, {6, 1}};
        for (const auto &r : regs) ixsim_set_register(cam, 0, r[0], r[1]);
    }
    // Render the 640 x 480 window at (x, y); keep its luma, truth and class map.
    void render(int32_t x, int32_t y) {
        window(x, y, kW, kH);
        ASSERT_EQ(ixsim_render_frame(cam, yuy2.data(), yuy2.size()), size_t(kW) * kH * 2);
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = yuy2[i * 2];
        ASSERT_EQ(ixsim_get_truth(cam, IXSIM_TRUTH_FRAME, &truth), 0);
        uint32_t w = 0, h = 0;
        ASSERT_EQ(ixsim_get_class_map(cam, classes.data(), classes.size(), &w, &h), 0);
        ASSERT_EQ(w, uint32_t(kW));
        ASSERT_EQ(h, uint32_t(kH));
    }
    ixiso_segmentation segment() {
        ixiso_segmentation seg;
        std::fill(mask.begin(), mask.end(), 7);
        EXPECT_EQ(ixiso_segment(ctx, grey.data(), grey.size(), kW, kH, kW, nullptr, &seg, mask.data(), mask.size()),
                  IXISO_OK);
        return seg;
    }
    // The camera library's pupil on the full 1280 x 960 frame (window at
    // sensor row 32), in the 640 x 480 window's pixels; false when not found.
    bool cameraPupil(int32_t wx, int32_t wy, double &x, double &y, double &r) {
        window(0, 32, kFullW, kFullH);
        EXPECT_EQ(ixsim_render_frame(cam, yuy2.data(), yuy2.size()), yuy2.size());
        std::vector<uint8_t> full(size_t(kFullW) * kFullH), iris(size_t(kW) * kH);
        for (int32_t row = 0; row < kFullH; ++row)   // bottom-up, as the search takes it
            for (int32_t col = 0; col < kFullW; ++col)
                full[size_t(kFullH - 1 - row) * kFullW + col] = yuy2[(size_t(row) * kFullW + col) * 2];
        IX_IRIS_IMAGE rec{};
        rec.pImage = full.data();
        rec.camImageWidth = kFullW;
        rec.camImageHeight = kFullH;
        rec.pIrisImage = iris.data();
        rec.irisImageWidth = kW;
        rec.irisImageHeight = kH;
        if (IxGetIrisImage(&rec) != IX_OK || rec.status != 0) return false;
        x = rec.xOffset + rec.pupilCenterX - wx;
        y = rec.yOffset + rec.pupilCenterY + 32 - wy;
        r = rec.pupilRadius;
        return true;
    }
};

// The pose of eye `s`: person s's normal pose, then one of five variations.
ixsim_person poseOf(uint32_t s, int32_t &wx, int32_t &wy) {
    ixsim_person p;
    ixsim_person_normal(s, s % 2 ? IXSIM_EYE_LEFT : IXSIM_EYE_RIGHT, &p);
    const double f = double((s * 7919u) % 101u) / 100.0;   // 0..1, spread over the seeds
    switch (s % 5) {
    case 0:   // off-axis gaze at the corners of the normal range (+-0.06 right, +-0.05 down)
        p.gazeX = (s % 4 < 2 ? 0.06 : -0.06);
        p.gazeY = (s % 3 == 0 ? 0.05 : -0.05) * f;
        break;
    case 1:   // a squint: the upper lid at 0.45 to 0.7 iris radii above the centre
        p.upperLid = 0.45 + 0.25 * f;
        p.lowerLid = 0.6 + 0.3 * f;
        break;
    case 2:   // defocus, 1 to 3.5 sensor pixels of blur radius
        p.defocus = 1 + 2.5 * f;
        break;
    case 3:   // wide open to the lids over the top of the iris
        p.upperLid = 0.8 + 0.35 * f;
        p.lowerLid = 0.85 + 0.3 * f;
        break;
    default:  // as drawn
        break;
    }
    // The window roughly on the eye, not on its truth: up to 40 px off.
    wx = int32_t(std::lround(p.centerX)) - kW / 2 + int32_t(s * 37u % 81u) - 40;
    wy = int32_t(std::lround(p.centerY)) - kH / 2 + int32_t(s * 53u % 61u) - 30;
    return p;
}

TEST_F(SegmentSimTruth, RealisticEyesAgainstTheTruth) {
    Series pupilCentre{"pupil centre (px)", {}}, pupilRadius{"pupil radius (px)", {}},
        irisCentre{"iris centre (px)", {}}, irisRadius{"iris radius (px)", {}}, fmeasure{"usable mask F-measure", {}},
        area{"usable area (points)", {}}, camCentre{"camera pupil centre (px)", {}},
        camRadius{"camera pupil radius (px)", {}}, isoCentre{"libixiso same eyes (px)", {}};
    int eyes = 0, notFound = 0;
    std::string missed;
    for (uint32_t s = 1; s <= uint32_t(kEyes); ++s) {
        int32_t wx = 0, wy = 0;
        const ixsim_person p = poseOf(s, wx, wy);
        ASSERT_EQ(ixsim_set_person(cam, &p), 0) << "seed " << s;
        render(wx, wy);
        if (!truth.present || !truth.open) continue;
        ++eyes;
        const ixiso_segmentation seg = segment();
        if (seg.status != IXISO_SEG_FOUND) {
            ++notFound;
            missed += " " + std::to_string(s) + ":" + ixiso_status_name(seg.status);
            continue;
        }
        const double pr = (truth.pupil.rx + truth.pupil.ry) / 2, ir = (truth.iris.rx + truth.iris.ry) / 2;
        const double dp = std::hypot(seg.pupil.x - truth.pupil.cx, seg.pupil.y - truth.pupil.cy);
        pupilCentre.v.push_back(dp);
        pupilRadius.v.push_back(std::fabs(seg.pupil.r - pr));
        irisCentre.v.push_back(std::hypot(seg.iris.x - truth.iris.cx, seg.iris.y - truth.iris.cy));
        irisRadius.v.push_back(std::fabs(seg.iris.r - ir));
        size_t tp = 0, fp = 0, fn = 0, annulus = 0, visible = 0;
        for (size_t i = 0; i < mask.size(); ++i) {
            const uint8_t c = classes[i];
            const bool m = mask[i] == 255, t = c == IXSIM_CLASS_IRIS;
            tp += m && t;
            fp += m && !t;
            fn += !m && t;
            visible += t;
            annulus += t || c == IXSIM_CLASS_IRIS_LID || c == IXSIM_CLASS_IRIS_LASH || c == IXSIM_CLASS_IRIS_GLINT;
        }
        fmeasure.v.push_back(2.0 * double(tp) / double(2 * tp + fp + fn));
        area.v.push_back(std::fabs(100.0 * double(visible) / double(annulus) -
                                   100.0 * seg.usable_pixels / std::max<uint32_t>(seg.iris_pixels, 1)));
        // The camera library's search on every third eye, with libixiso's
        // error on the same eyes beside it.
        if (s % 3 == 0) {
            const ixsim_truth seen = truth;
            double cx = 0, cy = 0, cr = 0;
            if (cameraPupil(wx, wy, cx, cy, cr)) {
                camCentre.v.push_back(std::hypot(cx - seen.pupil.cx, cy - seen.pupil.cy));
                camRadius.v.push_back(std::fabs(cr - pr));
                isoCentre.v.push_back(dp);
            }
        }
    }
    std::printf("libixiso on %d realistic eyes (640 x 480), %d not found:%s\n", eyes, notFound, missed.c_str());
    for (const Series *s : {&pupilCentre, &pupilRadius, &irisCentre, &irisRadius, &fmeasure, &area}) s->print();
    std::printf("camera library's search, every third eye:\n");
    for (const Series *s : {&camCentre, &camRadius, &isoCentre}) s->print();
    RecordProperty("eyes", eyes);
    RecordProperty("pupil_centre_median", std::to_string(quantile(pupilCentre.v, 0.5)));
    RecordProperty("iris_radius_median", std::to_string(quantile(irisRadius.v, 0.5)));
    RecordProperty("mask_f_median", std::to_string(quantile(fmeasure.v, 0.5)));

    ASSERT_GE(eyes, kEyes * 9 / 10);
    EXPECT_LE(notFound * 50, eyes) << "eyes not found:" << missed;
    for (const Series *s : {&pupilCentre, &pupilRadius, &irisCentre, &irisRadius}) {
        EXPECT_LE(quantile(s->v, 0.5), 1.5) << s->name;
        EXPECT_LE(quantile(s->v, 0.9), 4.0) << s->name;
    }
    EXPECT_GE(quantile(fmeasure.v, 0.5), 0.95);
    EXPECT_LE(quantile(area.v, 0.5), 3.0);
    EXPECT_GE(camCentre.v.size() * 10, size_t(eyes / 3) * 9) << "the camera library's search missed eyes";
}

// A shut eye and an empty view: a status, no circles and an empty mask.
// The scenes "closed" and "absent" (the camera's own person, near the
// sensor's middle), then posed people blinking shut, with lids that cross
// below the pupil's centre, and out of view.
TEST_F(SegmentSimTruth, ShutEyeAndEmptyViewGiveTheStatus) {
    auto expectStatus = [&](const std::string &what) {
        ASSERT_FALSE(truth.open) << what;
        const ixiso_segmentation seg = segment();
        if (!truth.present)
            EXPECT_EQ(seg.status, IXISO_SEG_NO_EYE) << what << ": " << ixiso_status_name(seg.status);
        else
            EXPECT_TRUE(seg.status == IXISO_SEG_CLOSED || seg.status == IXISO_SEG_NO_EYE)
                << what << ": " << ixiso_status_name(seg.status);
        EXPECT_EQ(seg.pupil.r, 0) << what;
        EXPECT_EQ(seg.iris.r, 0) << what;
        EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](uint8_t m) { return m == 0; })) << what;
    };
    for (const char *scene : {"closed", "absent"}) {
        ASSERT_EQ(ixsim_set_scene(cam, scene), 0);
        render(320, 272);
        expectStatus(scene);
    }
    for (uint32_t s = 1; s <= 12; ++s) {
        int32_t wx = 0, wy = 0;
        const ixsim_person normal = poseOf(s, wx, wy);
        ixsim_person shut = normal, crossed = normal, absent = normal;
        shut.blink = 1;
        crossed.upperLid = -0.3;   // the upper lid's top below the centre, the lower's bottom above it
        crossed.lowerLid = -0.2;
        absent.present = 0;
        const std::pair<const char *, const ixsim_person *> poses[] = {
            {"blink shut", &shut}, {"lids crossed", &crossed}, {"absent", &absent}};
        for (const auto &[name, pose] : poses) {
            ASSERT_EQ(ixsim_set_person(cam, pose), 0);
            render(wx, wy);
            expectStatus(std::string(name) + ", seed " + std::to_string(s));
        }
    }
}

}  // namespace
