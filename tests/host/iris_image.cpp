// IxGetIrisImage against the simulated camera: the sizes it refuses, focus
// from the distance sensor, and a whole search with its quality figures.
#include <algorithm>
#include <string>
#include <vector>

#include "sim_fixture.h"

using namespace ixtest;

namespace {

// Bottom-up grey image with a dark pupil (diameter d) holding a white spot.
std::vector<uint8_t> eyeImage(int32_t w, int32_t h, int32_t cx, int32_t cy, int32_t d, int32_t spot) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h, 150);
    // Takes picture coordinates counted from the top and does the row flip, so the drawing code
    // below can ignore the storage order. It has no bounds check; the spot must lie inside the
    // image.
    auto at = [&](int32_t x, int32_t y) -> uint8_t & { return px[static_cast<size_t>(h - 1 - y) * w + x]; };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Offsets are doubled to measure from pixel centres without fractions, which is why
            // they are compared with the diameter and not the radius. For d = 48 the middle row is
            // dark from cx - 24 to cx + 23, exactly 48 pixels, since 47² + 1 <= 48² but 49² is
            // more.
            const int32_t dx = 2 * x + 1 - 2 * cx, dy = 2 * y + 1 - 2 * cy;
            if (dx * dx + dy * dy <= d * d) at(x, y) = 20;
            else if (((x / 8) + (y / 8)) % 2) at(x, y) = 180;  // some texture outside
        }
    // The range is half open around the centre, so an odd size loses a pixel: spot 5 draws 4 x 4,
    // and spot 2 covers cx - 1 and cx.
    for (int32_t y = cy - spot / 2; y < cy + spot / 2; ++y)
        for (int32_t x = cx - spot / 2; x < cx + spot / 2; ++x) at(x, y) = 255;
    return px;
}

IX_IRIS_IMAGE record(const std::vector<uint8_t> &img, int32_t w, int32_t h, uint8_t *iris, int32_t iw, int32_t ih) {
    // Zeroes every result field, so a test that wants to see a field reset must preset it
    // afterwards. The record only points at img and iris, and both must outlive it.
    IX_IRIS_IMAGE r{};
    r.pImage = img.data();
    r.camImageWidth = w;
    r.camImageHeight = h;
    r.pIrisImage = iris;
    r.irisImageWidth = iw;
    r.irisImageHeight = ih;
    return r;
}

class IrisImage : public SimCamera {};

// Camera image w x h and iris image iw x ih, with the one trace line expected; a null message
// means the refusal is silent.
struct Refusal {
    const char *name;
    int32_t w, h, iw, ih;
    const char *message;
};
class IrisImageRefused : public SimCamera, public ::testing::WithParamInterface<Refusal> {};

TEST_P(IrisImageRefused, ResultOneAndNothingWritten) {
    const Refusal c = GetParam();
    open(IXSIM_WINUSB);
    // An eye is drawn in each case, scaled to the width (diameter 98 and spot 8 at 1280), so the
    // refusal comes from the sizes and not from a picture without a pupil.
    std::vector<uint8_t> img = eyeImage(c.w, c.h, c.w / 2, c.h / 2, c.w / 13, c.w / 160);
    // Larger than any iris size in the table, so even a wrongly accepted case would write inside
    // the buffer and show up as a changed 0xEE.
    std::vector<uint8_t> iris(1280 * 1024, 0xEE);
    IX_IRIS_IMAGE r = record(img, c.w, c.h, iris.data(), c.iw, c.ih);
    // Both fields start at values the call could not leave by chance: status must be changed to 1,
    // while the radius of 31 must survive, showing that a refusal does not clear the record.
    r.status = 0;
    r.pupilRadius = 31;
    trace.clear();
    EXPECT_EQ(IxGetIrisImage(&r), IX_ERROR);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.pupilRadius, 31);
    EXPECT_EQ(r.quality_Focus, 0);
    EXPECT_TRUE(std::all_of(iris.begin(), iris.end(), [](uint8_t v) { return v == 0xEE; }));
    // A wrong camera image size has its one message; an iris image the
    // input cannot fill is refused without any.
    const std::vector<std::string> expected = c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{};
    EXPECT_EQ(trace.lines, expected);
}

// Several cases miss an accepted size narrowly: height 719 where 720 passes at width 1280, or an
// iris image one row taller than its 720-row input. The names become part of the test names, so
// they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sizes, IrisImageRefused,
    ::testing::Values(Refusal{"Width800", 800, 600, 640, 480, "ixGetSingleIrisImage: invalid camImageWidth - 800\n"},
                      Refusal{"Size640x480", 640, 480, 320, 240, "ixGetSingleIrisImage: invalid camImageHeight - 480\n"},
                      Refusal{"Size1280x719", 1280, 719, 640, 480, "ixGetSingleIrisImage: invalid camImageHeight - 719\n"},
                      Refusal{"TooTallForTheBlockGrid", 1280, 1888, 640, 480,
                              "ixGetSingleIrisImage: invalid camImageHeight - 1888\n"},
                      Refusal{"IrisWiderThanInput", 1280, 720, 1284, 480, nullptr},
                      Refusal{"IrisTallerThanInput", 1280, 720, 640, 721, nullptr},
                      Refusal{"IrisEmpty", 1280, 720, 0, 0, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// Focus falls with the distance error: 2 per step up to 12, 3 per step beyond.
struct FocusCase {
    // Added to the nominal distance of 128, so -128 makes the sensor read exactly 0 without
    // wrapping the 16-bit register.
    int32_t offset;
    int32_t focus;
};
class IrisFocus : public SimCamera, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(IrisFocus, FromTheDistanceSensor) {
    const FocusCase c = GetParam();
    open(IXSIM_WINUSB);
    // Register 61 holds the nominal distance and register 60 the measured one. The table's offsets
    // rely on 128, hence the ASSERT before they are used.
    const uint16_t nominal = ixsim_get_register(cam, 0, 61);
    ASSERT_EQ(nominal, 128);
    ixsim_set_register(cam, 0, 60, static_cast<uint16_t>(nominal + c.offset));
    // A flat image and no iris buffer: the call must fail, yet still deliver the focus, which
    // depends on the sensor alone.
    std::vector<uint8_t> img(1280 * 720, 128);
    IX_IRIS_IMAGE r = record(img, 1280, 720, nullptr, 640, 480);
    // Preset so that the check for 0 below proves the field is reset by the call.
    r.quality_Contrast = 9;
    ixsim_log_clear(cam);
    trace.clear();
    EXPECT_EQ(IxGetIrisImage(&r), IX_ERROR);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.quality_Focus, c.focus);
    EXPECT_EQ(r.quality_Saturation, 0);
    EXPECT_EQ(r.quality_SNRatio, 0);
    EXPECT_EQ(r.quality_AvgGrayLevel, 0);
    EXPECT_EQ(r.quality_Contrast, 0);
    EXPECT_EQ(r.quality_OcclusionPct, 0);

    // The log was cleared just before the call, so this counts only its own distance reads; a
    // second one would cost another transfer to the camera.
    int reads = 0;
    for (const auto &e : log())
        if (e.kind == IXSIM_EV_CTRL_GET && e.control == 60) ++reads;
    EXPECT_EQ(reads, 1);
    // No search, no image figures and no result lines while status is 1.
    const std::vector<std::string> expected = {"ixGetSingleIrisImage: pIrisImage == NULL\n", "Calc_Quality_Metrics+\n",
                                               "ixGetSingleIrisImage: iris not found\n"};
    EXPECT_EQ(trace.lines, expected);
}

// The steeper rate applies to the whole error, not just the part past 12: 12 gives 100 - 24 = 76,
// but 13 gives 100 - 39 = 61. At 33 one point is left (100 - 99), and from 34 on the result is
// held at 0. The sign of the error does not matter.
INSTANTIATE_TEST_SUITE_P(Distances, IrisFocus,
                         ::testing::Values(FocusCase{0, 100}, FocusCase{1, 98}, FocusCase{-1, 98}, FocusCase{12, 76},
                                           FocusCase{-12, 76}, FocusCase{13, 61}, FocusCase{-13, 61},
                                           FocusCase{20, 40}, FocusCase{33, 1}, FocusCase{34, 0},
                                           FocusCase{-128, 0}, FocusCase{500, 0}));

TEST_F(IrisImage, FailedDistanceReadCountsAsZero) {
    open(IXSIM_DRIVER);
    // The register holds the nominal distance, which would give focus 100; a result of 0 therefore
    // shows that the failed read was not replaced by the register's value.
    ixsim_set_register(cam, 0, 60, 128);
    std::vector<uint8_t> img(1280 * 720, 128);
    IX_IRIS_IMAGE r = record(img, 1280, 720, nullptr, 640, 480);
    ixsim_fail(cam, IXSIM_EV_CTRL_GET, 1);
    EXPECT_EQ(IxGetIrisImage(&r), IX_ERROR);
    EXPECT_EQ(r.quality_Focus, 0);  // |128 - 0| is far beyond 33
    // The injected failure covers one read, so this call sees the sensor again: an error of 8
    // gives 100 - 16 = 84.
    ixsim_set_register(cam, 0, 60, 120);
    EXPECT_EQ(IxGetIrisImage(&r), IX_ERROR);
    EXPECT_EQ(r.quality_Focus, 84);
}

TEST_F(IrisImage, NarrowImagesGetNoQualityFigures) {
    open(IXSIM_WINUSB);
    std::vector<uint8_t> img = eyeImage(640, 360, 320, 180, 48, 2);
    std::vector<uint8_t> iris(320 * 240);
    IX_IRIS_IMAGE r = record(img, 640, 360, iris.data(), 320, 240);
    // Preset to show that the figure is cleared even though no quality step runs at this width.
    r.quality_Focus = 5;
    ixsim_log_clear(cam);
    trace.clear();
    EXPECT_EQ(IxGetIrisImage(&r), IX_OK);
    EXPECT_EQ(trace.lines, std::vector<std::string>{"ixGetSingleIrisImage: getIrisImage\n"});
    // Stays at 64 here, whereas the 1280-wide search below expects the doubled value of 128.
    EXPECT_EQ(r.irisRadius, 64);
    EXPECT_EQ(r.quality_Focus, 0);
    EXPECT_EQ(r.quality_AvgGrayLevel, 0);
    // Checks every logged event, whatever its kind, so a write to control 60 would fail as well.
    for (const auto &e : log()) EXPECT_NE(e.control, 60) << "no distance read below width 1280";
}

// Only the four best-ranked candidates are tried: a narrow dark bar with a
// bright spot in it, darker than the pupil, takes all four tries (it is too
// narrow for a row to cross more than a block), and the pupil is not found.
TEST_F(IrisImage, OnlyTheFourBestCandidatesAreTried) {
    open(IXSIM_WINUSB);
    std::vector<uint8_t> img = eyeImage(640, 360, 448, 180, 48, 2);
    // Same bottom-up mapping as in eyeImage, for the 360-row picture.
    auto at = [&](int32_t x, int32_t y) -> uint8_t & { return img[static_cast<size_t>(359 - y) * 640 + x]; };
    std::vector<uint8_t> iris(320 * 240);
    IX_IRIS_IMAGE r = record(img, 640, 360, iris.data(), 320, 240);
    // Proves first that this pupil is found on its own, so the later failure can only come from
    // the added bar.
    ASSERT_EQ(IxGetIrisImage(&r), IX_OK);
    // The bar is 6 pixels wide and 48 high with value 0 against the pupil's 20, and lies far left
    // of the pupil, which spans columns 424 to 471, so the pupil itself is unchanged.
    for (int32_t y = 150; y < 198; ++y)
        for (int32_t x = 150; x < 156; ++x) at(x, y) = 0;
    at(152, 174) = at(153, 174) = at(152, 175) = at(153, 175) = 255;
    // Built afresh so that no result of the successful first search is left in the record; the
    // image pointer still refers to the same, now altered, pixels.
    r = record(img, 640, 360, iris.data(), 320, 240);
    trace.clear();
    EXPECT_EQ(IxGetIrisImage(&r), IX_ERROR);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(trace.has("ixGetSingleIrisImage: iris not found\n"));
}

TEST_F(IrisImage, FullSearchWithQualityFigures) {
    open(IXSIM_WINUSB);
    // An error of 5 steps, giving the focus of 100 - 10 = 90 checked below.
    ixsim_set_register(cam, 0, 60, 128 + 5);
    // 1280 x 1024 is accepted; the pupil sits near the right edge.
    std::vector<uint8_t> img = eyeImage(1280, 1024, 1000, 500, 96, 4);
    // The 16 extra bytes are a guard behind the 640 x 480 image.
    std::vector<uint8_t> iris(640 * 480 + 16, 0xEE);
    IX_IRIS_IMAGE r = record(img, 1280, 1024, iris.data(), 640, 480);
    trace.clear();
    ASSERT_EQ(IxGetIrisImage(&r), IX_OK);
    EXPECT_EQ(r.status, 0);
    // Centred on the pupil the window would span 680 to 1320, past the right edge at 1280, so it
    // is moved back to 1280 - 640. The pupil then sits near column 360 of the window instead of
    // 320.
    EXPECT_EQ(r.xOffset, 640);  // the window slid inward
    // Centres are relative to the window; adding the offset gives the position in the camera
    // image. The tolerance of 2 allows for the search's own rounding.
    EXPECT_NEAR(r.xOffset + r.pupilCenterX, 1000, 2);
    EXPECT_NEAR(r.yOffset + r.pupilCenterY, 500, 2);
    EXPECT_EQ(r.irisCenterX, r.pupilCenterX);
    EXPECT_NEAR(r.pupilRadius, 48, 2);
    EXPECT_EQ(r.irisRadius, 128);
    EXPECT_EQ(r.quality_Focus, 90);

    // The iris image is the window, bottom-up; nothing behind it.
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; x += 7)
            ASSERT_EQ(iris[static_cast<size_t>(479 - y) * 640 + x],
                      img[static_cast<size_t>(1023 - (r.yOffset + y)) * 1280 + r.xOffset + x]);
    EXPECT_EQ(iris[640 * 480], 0xEE);

    // Figures recomputed from the returned iris image.
    int64_t sum = 0, saturated = 0;
    // Only the white spot exceeds 250. It is 4 x 4, so 16 * 100 / 307200 comes to 0 in whole
    // percent.
    for (size_t i = 0; i < 640 * 480; ++i) {
        sum += iris[i];
        saturated += iris[i] > 250;
    }
    EXPECT_EQ(r.quality_AvgGrayLevel, sum / (640 * 480));
    EXPECT_EQ(r.quality_Saturation, saturated * 100 / (640 * 480));
    // The order of the integer divisions matters: 160 * 100 / 255 is cut to 62, then 48 * 62 / 100
    // = 2976 / 100 is cut to 29.
    EXPECT_EQ(r.quality_SNRatio, (48 * ((180 - 20) * 100 / 255)) / 100);
    // The pupil's 20s stay under a sixth of the peak: no dark shoulder, low 0.
    EXPECT_EQ(r.quality_Contrast, 180);
    EXPECT_EQ(r.quality_OcclusionPct, 0);

    // Every level-1 line in order; the result lines come before the radius
    // is doubled.
    auto line = [](const char *name, int32_t v) { return std::string("  ") + name + " - " + std::to_string(v) + "\n"; };
    // Positions come from the record because they may vary within the tolerance above; the other
    // literals are fixed by the drawn eye. Comparing the whole list also catches extra or
    // reordered lines.
    const std::vector<std::string> expected = {
        "ixGetSingleIrisImage: getIrisImage\n",
        "Calc_Quality_Metrics+\n",
        "Get_Image_Metrics: low=0, high= 180, _Contrast=180\n",
        "  xOffset - 640\n",
        line("yOffset", r.yOffset),
        line("pupilCenterX", r.pupilCenterX),
        line("pupilCenterY", r.pupilCenterY),
        line("pupilRadius", r.pupilRadius),
        line("irisCenterX", r.irisCenterX),
        line("irisCenterY", r.irisCenterY),
        "  irisRadius - 64\n",
        "  quality_Focus - 90\n",
        line("quality_Saturation", r.quality_Saturation),
        line("quality_SNRatio", r.quality_SNRatio),
        line("quality_AvgGrayLevel", r.quality_AvgGrayLevel),
        "  quality_Contrast - 180\n",
        "  quality_OcclusionPct - 0\n",
    };
    EXPECT_EQ(trace.lines, expected);
}

TEST_F(IrisImage, NotFoundWithIrisImageTracesTheSearchOnly) {
    open(IXSIM_WINUSB);
    // Uniform grey has no dark area to offer as a pupil. At width 640 the quality step is skipped,
    // so its trace line is missing from the expected list, unlike in the 1280 test below.
    std::vector<uint8_t> img(640 * 360, 128);
    std::vector<uint8_t> iris(320 * 240, 0xEE);
    IX_IRIS_IMAGE r = record(img, 640, 360, iris.data(), 320, 240);
    trace.clear();
    EXPECT_EQ(IxGetIrisImage(&r), IX_ERROR);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> expected = {"ixGetSingleIrisImage: getIrisImage\n",
                                               "ixGetSingleIrisImage: iris not found\n"};
    EXPECT_EQ(trace.lines, expected);
    EXPECT_TRUE(std::all_of(iris.begin(), iris.end(), [](uint8_t v) { return v == 0xEE; }));
}

TEST_F(IrisImage, NotFoundAt1280SetsFocusOnly) {
    open(IXSIM_WINUSB);
    // 13 steps too near, on the steeper rate: 100 - 39 = 61.
    ixsim_set_register(cam, 0, 60, 128 - 13);
    std::vector<uint8_t> img(1280 * 720, 128);
    std::vector<uint8_t> iris(640 * 480, 0xEE);
    IX_IRIS_IMAGE r = record(img, 1280, 720, iris.data(), 640, 480);
    // A leftover figure must be reset to 0 even when the search finds no iris, so a caller cannot
    // take an old value for a new one.
    r.quality_AvgGrayLevel = 7;
    trace.clear();
    EXPECT_EQ(IxGetIrisImage(&r), IX_ERROR);
    EXPECT_EQ(r.quality_Focus, 61);
    EXPECT_EQ(r.quality_AvgGrayLevel, 0);
    EXPECT_EQ(r.quality_Contrast, 0);
    const std::vector<std::string> expected = {"ixGetSingleIrisImage: getIrisImage\n", "Calc_Quality_Metrics+\n",
                                               "ixGetSingleIrisImage: iris not found\n"};
    EXPECT_EQ(trace.lines, expected);
    EXPECT_TRUE(std::all_of(iris.begin(), iris.end(), [](uint8_t v) { return v == 0xEE; }));
}

}  // namespace

// The context size that IxOpen reports is that of the records alone.
TEST_F(IrisImage, OpenReportsTheContextSize) {
    // Uses plug instead of open because the test makes the IxOpen call itself and checks its
    // result and trace.
    plug(IXSIM_WINUSB);
    ASSERT_EQ(IxOpen(), IX_OK);
    // The byte count is matched exactly, so a change to the layout or size of the context's
    // records makes this test fail.
    EXPECT_TRUE(trace.has("sizeof(IX_IPF): 812896\n"));
}
