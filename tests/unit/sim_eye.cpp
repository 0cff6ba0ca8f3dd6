// The simulated camera's realistic eye against its own truth: the class map
// names the pixels the renderer drew (grey levels per class in order, glints
// saturated, the ellipses and lids bounding their classes), scenes run on
// frames delivered and replay byte for byte, and the calls refuse bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <ixsim/ixsim.h>

namespace {

constexpr uint32_t kW = 640, kH = 480;

struct Camera {
    ixsim_camera *cam;
    explicit Camera(uint32_t seed) : cam(ixsim_create(seed)) {
        const uint16_t regs[][2] = {{29, kW}, {30, kH}, {27, 1280}, {28, 960}, {31, 0}, {32, 32}, {6, 1}};
        for (const auto &r : regs) ixsim_set_register(cam, 0, r[0], r[1]);
        ixsim_set_register(cam, 0, 49, 160);
        ixsim_set_register(cam, 0, 37, 250);
        ixsim_set_sensor_register(cam, 0, 53, 24);
    }
    ~Camera() { ixsim_destroy(cam); }
    std::vector<uint8_t> grey() {
        std::vector<uint8_t> yuy2(size_t(kW) * kH * 2), g(size_t(kW) * kH);
        EXPECT_EQ(ixsim_render_frame(cam, yuy2.data(), yuy2.size()), yuy2.size());
        for (size_t i = 0; i < g.size(); ++i) g[i] = yuy2[2 * i];
        return g;
    }
    // One frame delivered on the bulk pipe (advances the scene's clock).
    std::vector<uint8_t> deliver() {
        std::vector<uint8_t> yuy2(size_t(kW) * kH * 2);
        size_t n = 0;
        EXPECT_EQ(ixsim_usb_bulk_in(cam, 0x81, yuy2.data(), yuy2.size(), &n), IXSIM_USB_OK);
        EXPECT_EQ(n, yuy2.size());
        return yuy2;
    }
    std::vector<uint8_t> classes() {
        std::vector<uint8_t> c(size_t(kW) * kH);
        uint32_t w = 0, h = 0;
        EXPECT_EQ(ixsim_get_class_map(cam, c.data(), c.size(), &w, &h), 0);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        return c;
    }
    ixsim_truth truth(int space = IXSIM_TRUTH_FRAME) {
        ixsim_truth t{};
        EXPECT_EQ(ixsim_get_truth(cam, space, &t), 0);
        return t;
    }
};

int medianOf(const std::vector<uint8_t> &grey, const std::vector<uint8_t> &cls, uint8_t c) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < grey.size(); ++i)
        if (cls[i] == c) v.push_back(grey[i]);
    if (v.empty()) return -1;
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Inside an ellipse grown by `grow` pixels.
bool inside(const ixsim_ellipse &e, double x, double y, double grow) {
    const double c = std::cos(e.angle), s = std::sin(e.angle);
    const double u = (c * (x - e.cx) + s * (y - e.cy)) / (e.rx + grow), v = (-s * (x - e.cx) + c * (y - e.cy)) / (e.ry + grow);
    return u * u + v * v <= 1;
}

// Where a point lies against a lid: y' minus the lid's edge there.
double againstLid(const ixsim_lid &l, double x, double y) {
    const double c = std::cos(l.angle), s = std::sin(l.angle);
    const double xp = c * (x - l.ox) + s * (y - l.oy), yp = -s * (x - l.ox) + c * (y - l.oy);
    return yp - (l.apex * (1 - xp * xp / (l.halfWidth * l.halfWidth)) + l.tilt * xp);
}

TEST(SimEye, ClassMapMatchesThePicture) {
    for (uint32_t seed : {1u, 2u, 3u, 40u, 77u}) {
        Camera c(1);
        ixsim_person p;
        ixsim_person_normal(seed, seed % 2, &p);
        ASSERT_EQ(ixsim_set_person(c.cam, &p), 0);
        const std::vector<uint8_t> g = c.grey(), cls = c.classes();
        const ixsim_truth t = c.truth();
        const int pupil = medianOf(g, cls, IXSIM_CLASS_PUPIL), iris = medianOf(g, cls, IXSIM_CLASS_IRIS),
                  sclera = medianOf(g, cls, IXSIM_CLASS_SCLERA), glint = medianOf(g, cls, IXSIM_CLASS_PUPIL_GLINT);
        EXPECT_LT(pupil + 30, iris) << "seed " << seed;
        EXPECT_LT(iris + 30, sclera) << "seed " << seed;
        EXPECT_EQ(glint, 255) << "seed " << seed;
        ASSERT_GE(t.glintCount, 1);
        for (int k = 0; k < t.glintCount; ++k)
            EXPECT_EQ(g[size_t(std::lround(t.glintY[k])) * kW + size_t(std::lround(t.glintX[k]))], 255);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const uint8_t k = cls[size_t(y) * kW + x];
                const bool pupilClass = k == IXSIM_CLASS_PUPIL || k == IXSIM_CLASS_PUPIL_GLINT || k == IXSIM_CLASS_PUPIL_LID;
                const bool irisClass = k == IXSIM_CLASS_IRIS || k == IXSIM_CLASS_IRIS_LID || k == IXSIM_CLASS_IRIS_LASH ||
                                       k == IXSIM_CLASS_IRIS_GLINT;
                if (pupilClass) { ASSERT_TRUE(inside(t.pupil, x, y, 0.01)) << x << "," << y; }
                if (irisClass) { ASSERT_TRUE(inside(t.iris, x, y, 0.01) && !inside(t.pupil, x, y, -0.01)) << x << "," << y; }
                if (k == IXSIM_CLASS_IRIS) {   // the visible iris lies between the lids
                    ASSERT_GT(againstLid(t.upperLid, x, y), -0.01) << x << "," << y;
                    ASSERT_LT(againstLid(t.lowerLid, x, y), 0.01) << x << "," << y;
                }
            }
    }
}

TEST(SimEye, TruthInSensorAndFramePixels) {
    Camera c(5);
    ixsim_person p;
    ixsim_person_normal(5, IXSIM_EYE_RIGHT, &p);
    p.distance = 128;
    p.gazeX = p.gazeY = 0;
    ASSERT_EQ(ixsim_set_person(c.cam, &p), 0);
    c.grey();
    const ixsim_truth s = c.truth(IXSIM_TRUTH_SENSOR), f = c.truth(IXSIM_TRUTH_FRAME);
    EXPECT_EQ(s.width, 1280u);
    EXPECT_EQ(s.height, 1024u);
    EXPECT_EQ(f.width, kW);
    EXPECT_EQ(f.height, kH);
    // the frame samples a 1280 × 960 window at row 32, halved
    EXPECT_NEAR(f.iris.cx, (s.iris.cx + 0.5) / 2 - 0.5, 1e-9);
    EXPECT_NEAR(f.iris.cy, (s.iris.cy + 0.5 - 32) / 2 - 0.5, 1e-9);
    EXPECT_NEAR(f.iris.rx, s.iris.rx / 2, 1e-9);
    EXPECT_NEAR(s.iris.rx, s.iris.ry, 1e-9);   // looking straight at the camera
    EXPECT_GE(s.pupilRatio, 0.2);
    EXPECT_LE(s.pupilRatio, 0.7);
    EXPECT_NEAR((s.pupil.rx + s.pupil.ry) / 2 / s.iris.rx, s.pupilRatio * (1 + s.pupil.ry / s.pupil.rx) / 2, 1e-9);
    EXPECT_TRUE(f.open && f.present && f.realistic);
    // brighter light constricts the pupil
    ixsim_set_register(c.cam, 0, 49, 250);
    c.grey();
    EXPECT_LT(c.truth().pupil.rx, f.pupil.rx);
}

TEST(SimEye, SameSeedAndSceneSameFrames) {
    auto run = [](uint32_t seed, const char *scene) {
        Camera c(seed);
        EXPECT_EQ(ixsim_set_scene(c.cam, scene), 0);
        std::vector<uint8_t> all;
        for (int n = 0; n < 12; ++n) {
            const std::vector<uint8_t> f = c.deliver();
            all.insert(all.end(), f.begin(), f.end());
        }
        return all;
    };
    EXPECT_EQ(run(3, "realistic"), run(3, "realistic"));
    EXPECT_NE(run(3, "realistic"), run(4, "realistic"));
    EXPECT_NE(run(3, "realistic"), run(3, "blink"));
}

TEST(SimEye, EyesDifferByPersonAndSide) {
    Camera c(1);
    auto irisOf = [&](uint32_t seed, int eye) {
        ixsim_person p;
        ixsim_person_normal(1, IXSIM_EYE_RIGHT, &p);   // one pose, so that only the texture changes
        p.seed = seed;
        p.eye = eye;
        p.pupilRatio = 0.4;
        EXPECT_EQ(ixsim_set_person(c.cam, &p), 0);
        return c.grey();
    };
    const std::vector<uint8_t> a = irisOf(9, IXSIM_EYE_RIGHT);
    EXPECT_EQ(a, irisOf(9, IXSIM_EYE_RIGHT));
    EXPECT_NE(a, irisOf(9, IXSIM_EYE_LEFT));
    EXPECT_NE(a, irisOf(10, IXSIM_EYE_RIGHT));
}

TEST(SimEye, ScenesRunOnFramesDelivered) {
    Camera c(2);
    EXPECT_STREQ(ixsim_scene_name(c.cam), "plain");
    ASSERT_EQ(ixsim_set_scene(c.cam, "blink"), 0);
    EXPECT_STREQ(ixsim_scene_name(c.cam), "blink");
    int blinking = 0, shut = 0;
    for (int n = 0; n < 60; ++n) {
        c.deliver();
        const ixsim_truth t = c.truth();
        EXPECT_EQ(t.frame, uint64_t(n));
        blinking += t.blinking;
        shut += !t.open;
        EXPECT_EQ(ixsim_get_register(c.cam, 0, 60), t.distance);
    }
    EXPECT_EQ(blinking, 12);   // two blinks of six frames
    EXPECT_GE(shut, 6);
    // approach: from too far (the sensor reads less) into the nominal range, the eye growing
    ASSERT_EQ(ixsim_set_scene(c.cam, "approach"), 0);
    c.deliver();
    EXPECT_LT(c.truth().distance, 128 - 12);
    const double far = c.truth().iris.rx;
    for (int n = 0; n < 60; ++n) c.deliver();
    EXPECT_NEAR(c.truth().distance, 128, 12);
    EXPECT_GT(c.truth().iris.rx, 1.5 * far);
    ASSERT_EQ(ixsim_set_scene(c.cam, "absent"), 0);
    c.deliver();
    EXPECT_FALSE(c.truth().present);
    const std::vector<uint8_t> cls = c.classes();
    EXPECT_TRUE(std::all_of(cls.begin(), cls.end(), [](uint8_t k) { return k == IXSIM_CLASS_SKIN; }));
    std::vector<std::string> names;
    for (size_t i = 0; ixsim_scene_at(i); ++i) names.push_back(ixsim_scene_at(i));
    EXPECT_EQ(names.front(), "plain");
    EXPECT_EQ(names.size(), 12u);
}

TEST(SimEye, PlainEyeKeepsItsTruth) {
    Camera c(1);
    const std::vector<uint8_t> g = c.grey(), cls = c.classes();
    const ixsim_truth t = c.truth(IXSIM_TRUTH_SENSOR);
    EXPECT_FALSE(t.realistic);
    EXPECT_DOUBLE_EQ(t.pupil.cx, 640);
    EXPECT_DOUBLE_EQ(t.pupil.rx, 48);
    EXPECT_DOUBLE_EQ(t.iris.rx, 120);
    EXPECT_LT(medianOf(g, cls, IXSIM_CLASS_PUPIL), medianOf(g, cls, IXSIM_CLASS_IRIS));
    EXPECT_LT(medianOf(g, cls, IXSIM_CLASS_IRIS), medianOf(g, cls, IXSIM_CLASS_SCLERA));
}

TEST(SimEye, BadInputIsRefusedAndChangesNothing) {
    Camera c(1);
    ixsim_truth t;
    uint32_t w = 0, h = 0;
    uint8_t small[16];
    EXPECT_EQ(ixsim_get_truth(c.cam, IXSIM_TRUTH_FRAME, &t), -1);   // nothing drawn yet
    EXPECT_EQ(ixsim_get_class_map(c.cam, small, sizeof small, &w, &h), -1);
    EXPECT_EQ(ixsim_set_scene(c.cam, "nonesuch"), -1);
    EXPECT_EQ(ixsim_set_scene(c.cam, nullptr), -1);
    EXPECT_STREQ(ixsim_scene_name(c.cam), "plain");
    ixsim_person p;
    ixsim_person_normal(1, IXSIM_EYE_RIGHT, &p);
    p.blink = 2;
    EXPECT_EQ(ixsim_set_person(c.cam, &p), -1);
    p.blink = 0;
    p.distance = 0;
    EXPECT_EQ(ixsim_set_person(c.cam, &p), -1);
    p.distance = 600;
    EXPECT_EQ(ixsim_set_person(c.cam, &p), -1);
    p.distance = 128;
    p.irisRadius = 401;
    EXPECT_EQ(ixsim_set_person(c.cam, &p), -1);
    p.irisRadius = 0;
    p.gazeX = NAN;
    EXPECT_EQ(ixsim_set_person(c.cam, &p), -1);
    EXPECT_EQ(ixsim_set_person(c.cam, nullptr), -1);
    EXPECT_STREQ(ixsim_scene_name(c.cam), "plain");
    c.grey();
    EXPECT_EQ(ixsim_get_truth(c.cam, 7, &t), -1);
    EXPECT_EQ(ixsim_get_class_map(c.cam, small, sizeof small, &w, &h), -2);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
}

}  // namespace
