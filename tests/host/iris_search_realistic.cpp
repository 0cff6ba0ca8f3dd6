// IxGetIrisImage on the simulated camera's realistic eye, measured against
// the truth of each frame: how often and how closely the library's search
// finds the pupil over a few hundred seeded people in normal poses, that a
// closed eye or an empty view gives no iris, and that the 640 × 480 iris image
// looks like a near-infrared capture (contrast, usable area, entropy, pupil
// size) by the figures below.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "sim_fixture.h"

using namespace ixtest;

namespace {

constexpr int32_t kW = 1280, kH = 960, kIrisW = 640, kIrisH = 480;

class RealisticSearch : public SimCamera {
protected:
    std::vector<uint8_t> yuy2 = std::vector<uint8_t>(size_t(kW) * kH * 2);
    std::vector<uint8_t> grey = std::vector<uint8_t>(size_t(kW) * kH);     // bottom-up, as the search takes it
    std::vector<uint8_t> iris = std::vector<uint8_t>(size_t(kIrisW) * kIrisH);
    std::vector<uint8_t> classes = std::vector<uint8_t>(size_t(kW) * kH);  // top row first
    ixsim_truth truth{};

    void SetUp() override {
        SimCamera::SetUp();
        open(IXSIM_WINUSB);   // the library's open-time exposure and tone curve
        const uint16_t regs[][2] = {{29, kW}, {30, kH}, {27, kW}, {28, kH}, {31, 0}, {32, 32}, {10, 0}, {6, 1}};
        for (const auto &r : regs) ixsim_set_register(cam, 0, r[0], r[1]);
    }
    // Draw one frame of the pose; search it with the library.
    int search(const ixsim_person &p, IX_IRIS_IMAGE &r) {
        EXPECT_EQ(ixsim_set_person(cam, &p), 0);
        EXPECT_EQ(ixsim_render_frame(cam, yuy2.data(), yuy2.size()), yuy2.size());
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) grey[size_t(kH - 1 - y) * kW + x] = yuy2[(size_t(y) * kW + x) * 2];
        EXPECT_EQ(ixsim_get_truth(cam, IXSIM_TRUTH_FRAME, &truth), 0);
        uint32_t w = 0, h = 0;
        EXPECT_EQ(ixsim_get_class_map(cam, classes.data(), classes.size(), &w, &h), 0);
        r = IX_IRIS_IMAGE{};
        r.pImage = grey.data();
        r.camImageWidth = kW;
        r.camImageHeight = kH;
        r.pIrisImage = iris.data();
        r.irisImageWidth = kIrisW;
        r.irisImageHeight = kIrisH;
        return IxGetIrisImage(&r);
    }
};

// Normal poses: open enough that the lids leave the pupil clear, both glints on it.
bool normal(const ixsim_truth &t) {
    if (!t.open || t.glintCount < 1) return false;
    const double r = (t.pupil.rx + t.pupil.ry) / 2;
    for (int k = 0; k < t.glintCount; ++k)
        if (std::hypot(t.glintX[k] - t.pupil.cx, t.glintY[k] - t.pupil.cy) + t.glintRadius > 0.85 * r) return false;
    // the upper lid's edge above the pupil (its apex, less what tilt and roll may lower it by)
    const double lid = t.upperLid.oy + t.upperLid.apex + (std::fabs(t.upperLid.tilt) + std::fabs(t.upperLid.angle)) * r;
    return lid + 4 < t.pupil.cy - r;
}

TEST_F(RealisticSearch, FindsThePupilOfNormalEyes) {
    int tried = 0, found = 0, close = 0;
    double worstCentre = 0, worstRadius = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        ixsim_person p;
        ixsim_person_normal(seed, seed % 2 ? IXSIM_EYE_LEFT : IXSIM_EYE_RIGHT, &p);
        IX_IRIS_IMAGE r;
        const int rc = search(p, r);
        if (!normal(truth)) continue;
        ++tried;
        if (rc != IX_OK || r.status != 0) continue;
        ++found;
        const double cx = r.xOffset + r.pupilCenterX, cy = r.yOffset + r.pupilCenterY;
        const double dc = std::max(std::fabs(cx - truth.pupil.cx), std::fabs(cy - truth.pupil.cy));
        const double dr = std::fabs(r.pupilRadius - (truth.pupil.rx + truth.pupil.ry) / 2);
        worstCentre = std::max(worstCentre, dc);
        worstRadius = std::max(worstRadius, dr);
        if (dc <= 2 && dr <= 2) ++close;
    }
    std::printf("realistic search: %d normal eyes, found %d, within 2 px %d; worst centre %.2f px, radius %.2f px\n",
                tried, found, close, worstCentre, worstRadius);
    RecordProperty("normalEyes", tried);
    RecordProperty("withinTwoPixels", close);
    ASSERT_GE(tried, 250);
    EXPECT_GE(found * 100, tried * 98);
    EXPECT_GE(close * 100, tried * 98);
}

TEST_F(RealisticSearch, ClosedOrAbsentEyeHasNoIris) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        ixsim_person p;
        ixsim_person_normal(seed, IXSIM_EYE_RIGHT, &p);
        p.blink = 1;
        IX_IRIS_IMAGE r;
        EXPECT_EQ(search(p, r), IX_ERROR) << "closed, seed " << seed;
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(truth.open);
        p.present = 0;
        EXPECT_EQ(search(p, r), IX_ERROR) << "absent, seed " << seed;
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(truth.present);
    }
}

double median(std::vector<uint8_t> v) {
    if (v.empty()) return -1;
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double irisSclera, irisPupil, usable, entropy, irisEntropy, ratio;
};

TEST_F(RealisticSearch, IrisImageLooksLikeANearInfraredCapture) {
    std::vector<Figures> all;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        ixsim_person p;
        ixsim_person_normal(seed, seed % 2 ? IXSIM_EYE_LEFT : IXSIM_EYE_RIGHT, &p);
        IX_IRIS_IMAGE r;
        if (search(p, r) != IX_OK) continue;
        // Over the iris image: its window in the frame is (xOffset, yOffset), rows bottom-up.
        const double pcx = truth.pupil.cx - r.xOffset, pcy = truth.pupil.cy - r.yOffset;
        const double icx = truth.iris.cx - r.xOffset, icy = truth.iris.cy - r.yOffset;
        const double pr = (truth.pupil.rx + truth.pupil.ry) / 2, ir = (truth.iris.rx + truth.iris.ry) / 2;
        std::vector<uint8_t> P, I, S;
        long irisAll = 0, irisVisible = 0;
        std::vector<long> hist(256, 0), irisHist(256, 0);
        for (int32_t y = 0; y < kIrisH; ++y)
            for (int32_t x = 0; x < kIrisW; ++x) {
                const uint8_t v = iris[size_t(kIrisH - 1 - y) * kIrisW + x];
                ++hist[v];
                const uint8_t c = classes[size_t(y + r.yOffset) * kW + size_t(x + r.xOffset)];
                const double dp = std::hypot(x - pcx, y - pcy), di = std::hypot(x - icx, y - icy);
                if (c == IXSIM_CLASS_PUPIL && dp <= 0.8 * pr) P.push_back(v);
                if (c == IXSIM_CLASS_IRIS && di >= (pr + ir) / 2 && di <= 0.9 * ir) I.push_back(v);
                if (c == IXSIM_CLASS_SCLERA && di >= 1.1 * ir && di <= 1.2 * ir) S.push_back(v);
                if (c == IXSIM_CLASS_IRIS || c == IXSIM_CLASS_IRIS_LID || c == IXSIM_CLASS_IRIS_LASH ||
                    c == IXSIM_CLASS_IRIS_GLINT) {
                    ++irisAll;
                    irisVisible += c == IXSIM_CLASS_IRIS;
                    irisHist[v] += c == IXSIM_CLASS_IRIS;
                }
            }
        const double mp = median(P), mi = median(I), ms = median(S);
        // Grey-level entropy of the whole image and over the visible iris only
        // (ISO/IEC 29794-6 grey-scale utilisation takes the latter).
        auto bits = [](const std::vector<long> &h) {
            double n = 0, e = 0;
            for (long k : h) n += double(k);
            for (long k : h)
                if (k) e -= double(k) / n * std::log2(double(k) / n);
            return e;
        };
        const double entropy = bits(hist), irisEntropy = irisVisible ? bits(irisHist) : 0;
        const double w = (mi - mp) / (20 + mp);
        all.push_back({100 * (ms - mi) / (ms + mi - 2 * mp), 100 * w / (0.75 + w),
                       irisAll ? 100.0 * double(irisVisible) / double(irisAll) : 0, entropy, irisEntropy,
                       100 * truth.pupilRatio});
    }
    ASSERT_GE(all.size(), 55u);
    struct Range {
        const char *name;
        double Figures::*field;
        double lo, hi;
    };
    const Range ranges[] = {{"iris-sclera contrast", &Figures::irisSclera, 35, 53},
                            {"iris-pupil contrast", &Figures::irisPupil, 71, 89},
                            {"usable iris area %", &Figures::usable, 81, 99},
                            {"entropy bits", &Figures::entropy, 6.1, 7.4},
                            {"iris entropy bits", &Figures::irisEntropy, 6.0, 7.6},
                            {"pupil/iris radius %", &Figures::ratio, 32, 44}};
    for (const Range &g : ranges) {
        std::vector<double> v;
        for (const Figures &f : all) v.push_back(f.*g.field);
        std::sort(v.begin(), v.end());
        const size_t inside = size_t(std::count_if(v.begin(), v.end(), [&](double x) { return x >= g.lo && x <= g.hi; }));
        std::printf("%-22s min %.2f median %.2f max %.2f; %zu of %zu in %.1f to %.1f\n", g.name, v.front(),
                    v[v.size() / 2], v.back(), inside, v.size(), g.lo, g.hi);
        EXPECT_GE(v[v.size() / 2], g.lo) << g.name;
        EXPECT_LE(v[v.size() / 2], g.hi) << g.name;
        EXPECT_GE(inside * 10, v.size() * 9) << g.name;
    }
}

}  // namespace
