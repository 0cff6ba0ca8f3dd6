// Each ISO/IEC 29794-6 figure on a small synthetic picture whose answer is
// known in closed form: flat discs and rings for the contrasts, dilation,
// concentricity and margins; radii with one Fourier term for circularity;
// a mask over four equally used levels for grey-scale utilisation; a
// checkerboard and stripes for sharpness and motion blur. The segmentation
// is given by hand, so only the figures are under test.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <ixcam/ixiso.h>

namespace {

constexpr int W = 640, H = 480;

struct Picture {
    std::vector<uint8_t> image = std::vector<uint8_t>(size_t(W) * H);
    std::vector<uint8_t> mask = std::vector<uint8_t>(size_t(W) * H);
    ixiso_segmentation seg{};
};

// Pupil disc P, iris ring I and sclera S around concentric circles, the
// mask the annulus.
Picture eye(double px, double py, double r, double ix, double iy, double R, int P, int I, int S) {
    Picture p;
    p.seg.status = IXISO_SEG_FOUND;
    p.seg.pupil = {px, py, r};
    p.seg.iris = {ix, iy, R};
    for (double &k : p.seg.pupil_radii) k = r;
    p.seg.upper_lid = {0, ix, R, iy - R, 0, 0};
    p.seg.lower_lid = {0, ix, R, iy + R, 0, 0};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inPupil = std::hypot(x - px, y - py) <= r, inIris = std::hypot(x - ix, y - iy) <= R;
            const size_t i = size_t(y) * W + x;
            p.image[i] = uint8_t(inPupil ? P : inIris ? I : S);
            p.mask[i] = !inPupil && inIris ? 255 : 0;
            p.seg.iris_pixels += inIris && !inPupil;
        }
    p.seg.usable_pixels = p.seg.iris_pixels;
    return p;
}

struct Expect {
    int figure;
    double value, tolerance;
};

struct Case {
    std::string name;
    std::function<Picture()> make;
    std::vector<Expect> expect;
};

const double kCircle = 100.0;

std::vector<Case> cases() {
    return {
        {"flat eye: contrasts, radius, dilation, concentric, wide margins",
         [] { return eye(320, 240, 40, 320, 240, 100, 20, 100, 200); },
         {{IXISO_Q_IRIS_SCLERA_CONTRAST, 100.0 * 100 / 260, 1e-9},   // 100 (S - I) / (S + I - 2P)
          {IXISO_Q_IRIS_PUPIL_CONTRAST, 100.0 * 2 / 2.75, 1e-9},     // W = 80 / 40 = 2
          {IXISO_Q_IRIS_RADIUS, 100, 1e-9},
          {IXISO_Q_PUPIL_DILATION, 40, 1e-9},
          {IXISO_Q_CONCENTRICITY, 100, 1e-9},
          {IXISO_Q_MARGIN_ADEQUACY, 100, 1e-9},
          {IXISO_Q_USABLE_IRIS_AREA, 100, 1e-9},
          {IXISO_Q_PUPIL_CIRCULARITY, kCircle, 1e-9},
          {IXISO_Q_GREY_SCALE_UTILISATION, 0, 1e-9}}},               // one level
        {"a uniform picture: no response to the kernel, no detail either way",
         [] {
             Picture p = eye(320, 240, 40, 320, 240, 100, 20, 100, 200);
             std::fill(p.image.begin(), p.image.end(), 90);
             return p;
         },
         {{IXISO_Q_SHARPNESS, 0, 0}, {IXISO_Q_MOTION_BLUR, 0, 0}}},
        {"sclera darker than the iris: contrast clipped at 0",
         [] { return eye(320, 240, 40, 320, 240, 100, 20, 150, 120); },
         {{IXISO_Q_IRIS_SCLERA_CONTRAST, 0, 0}}},
        {"pupil as bright as the iris: iris-pupil contrast 0",
         [] { return eye(320, 240, 40, 320, 240, 100, 100, 100, 200); },
         {{IXISO_Q_IRIS_PUPIL_CONTRAST, 0, 0}}},
        {"pupil 5 px off the iris centre: concentricity 95",
         [] { return eye(323, 244, 40, 320, 240, 100, 20, 100, 200); },
         {{IXISO_Q_CONCENTRICITY, 95, 1e-9}}},
        {"iris 50.5 px from the left edge: margin 50.5 / 60",
         [] { return eye(150, 240, 40, 150, 240, 100, 20, 100, 200); },
         {{IXISO_Q_MARGIN_ADEQUACY, 100.0 * 50.5 / 60, 1e-9}}},
        {"iris 10 px from the bottom: margin 10 / 20, right and bottom subtract R",
         [] { return eye(320, 369.5, 40, 320, 369.5, 100, 20, 100, 200); },
         {{IXISO_Q_MARGIN_ADEQUACY, 50, 1e-9}}},
        {"a quarter of the annulus usable",
         [] {
             Picture p = eye(320, 240, 40, 320, 240, 100, 20, 100, 200);
             p.seg.usable_pixels = p.seg.iris_pixels / 4;
             return p;
         },
         {{IXISO_Q_USABLE_IRIS_AREA, 25, 0.01}}},
        {"pupil radii 40 + 2 cos 2t: circularity 100 (1 - sqrt 2 / 40)",
         [] {
             Picture p = eye(320, 240, 40, 320, 240, 100, 20, 100, 200);
             for (int k = 0; k < IXISO_PUPIL_ANGLES; ++k)
                 p.seg.pupil_radii[k] = 40 + 2 * std::cos(2 * 2 * M_PI * k / IXISO_PUPIL_ANGLES);
             return p;
         },
         {{IXISO_Q_PUPIL_CIRCULARITY, 100 * (1 - std::sqrt(2.0) / 40), 1e-9}}},
        {"four levels equally used under the mask: 2 bits",
         [] {
             Picture p = eye(320, 240, 40, 320, 240, 100, 20, 100, 200);
             std::fill(p.mask.begin(), p.mask.end(), 0);
             for (int y = 200; y < 232; ++y)
                 for (int x = 100; x < 164; ++x) {
                     p.image[size_t(y) * W + x] = uint8_t(90 + 10 * (x % 4));
                     p.mask[size_t(y) * W + x] = 255;
                 }
             return p;
         },
         {{IXISO_Q_GREY_SCALE_UTILISATION, 2, 1e-12}}},
        {"checkerboard of amplitude 50: kernel response 400, power 160000",
         [] {
             Picture p = eye(320, 240, 40, 320, 240, 100, 20, 100, 200);
             for (int y = 0; y < H; ++y)
                 for (int x = 0; x < W; ++x) p.image[size_t(y) * W + x] = uint8_t(100 + ((x + y) % 2 ? -50 : 50));
             return p;
         },
         {{IXISO_Q_SHARPNESS, 100.0 * 160000.0 * 160000 / (160000.0 * 160000 + 180000.0 * 180000), 1e-9},
          {IXISO_Q_MOTION_BLUR, 100, 1e-9}}},
        {"vertical stripes: no vertical detail, motion blur 0",
         [] {
             Picture p = eye(320, 240, 40, 320, 240, 100, 20, 100, 200);
             for (int y = 0; y < H; ++y)
                 for (int x = 0; x < W; ++x) p.image[size_t(y) * W + x] = uint8_t(100 + (x % 2 ? -30 : 30));
             return p;
         },
         {{IXISO_Q_MOTION_BLUR, 0, 1e-9}}},
    };
}

TEST(QualityClosedForm, EachFigureAgainstItsHandValue) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        Picture p = c.make();
        ixiso_quality q;
        ASSERT_EQ(ixiso_quality_figures(nullptr, p.image.data(), p.image.size(), W, H, W, &p.seg, p.mask.data(),
                                        p.mask.size(), &q),
                  IXISO_OK);
        for (const Expect &e : c.expect)
            EXPECT_NEAR(q.value[e.figure], e.value, e.tolerance) << ixiso_quality_name(e.figure);
    }
}

TEST(QualityClosedForm, RecommendedValuesAsPassBits) {
    Picture good = eye(320, 240, 40, 320, 240, 100, 20, 100, 200);
    ixiso_quality q;
    ASSERT_EQ(ixiso_quality_figures(nullptr, good.image.data(), good.image.size(), W, H, W, &good.seg,
                                    good.mask.data(), good.mask.size(), &q),
              IXISO_OK);
    // Judged: all but circularity, sharpness and motion blur, which have no recommended value.
    EXPECT_EQ(q.judged, (1u << IXISO_Q_COUNT) - 1 - (1u << IXISO_Q_PUPIL_CIRCULARITY) - (1u << IXISO_Q_SHARPNESS) -
                            (1u << IXISO_Q_MOTION_BLUR));
    // One grey level in the iris: grey-scale utilisation fails; the rest pass.
    EXPECT_EQ(q.pass, q.judged & ~(1u << IXISO_Q_GREY_SCALE_UTILISATION));
    EXPECT_EQ(q.overall, 0);  // a flat iris (no grey levels to speak of) makes it useless

    Picture dilated = eye(320, 240, 75, 320, 240, 100, 20, 100, 200);
    ASSERT_EQ(ixiso_quality_figures(nullptr, dilated.image.data(), dilated.image.size(), W, H, W, &dilated.seg,
                                    dilated.mask.data(), dilated.mask.size(), &q),
              IXISO_OK);
    EXPECT_FALSE(q.pass & (1u << IXISO_Q_PUPIL_DILATION));
}

TEST(QualityClosedForm, NamesOfFiguresAndStatuses) {
    EXPECT_STREQ(ixiso_quality_name(IXISO_Q_USABLE_IRIS_AREA), "usable_iris_area");
    EXPECT_STREQ(ixiso_quality_name(IXISO_Q_MOTION_BLUR), "motion_blur");
    EXPECT_STREQ(ixiso_quality_name(IXISO_Q_COUNT), "unknown");
    EXPECT_STREQ(ixiso_status_name(IXISO_SEG_CLOSED), "closed");
    EXPECT_STREQ(ixiso_status_name(-1), "unknown");
}

}  // namespace
