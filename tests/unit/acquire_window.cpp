// The exposure window of the auto-acquire step and the mean grey level over
// it, on a device record of our own that is attached to nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "acquire/acquire.h"
#include "core/device.h"

namespace {

std::unique_ptr<IX_DEVICE> detachedDevice()
{
    auto device = std::make_unique<IX_DEVICE>();
    device->hDevice = INVALID_HANDLE_VALUE;
    ixSourceDefaults(&device->source[0]);
    ixSourceDefaults(&device->source[1]);
    return device;
}

struct WindowCase {
    const char *name;
    int32_t width, height;
    int32_t status;               // 0: a pupil at (x, y) of the picture, radius R
    int32_t x, y, R;
    uint16_t camera17;
    IX_EXPOSURE_WINDOW expected;  // columns, then memory rows (bottom-up)
};

IX_IRIS_IMAGE recordFor(const WindowCase &c, const uint8_t *image)
{
    IX_IRIS_IMAGE r;
    std::memset(&r, 0, sizeof r);
    r.pImage = image;
    r.camImageWidth = r.irisImageWidth = c.width;
    r.camImageHeight = r.irisImageHeight = c.height;
    r.status = c.status;
    // Split the centre between the search border and the relative centre,
    // as the iris search reports it.
    r.xOffset = 40;
    r.yOffset = 30;
    r.irisCenterX = r.pupilCenterX = c.x - 40;
    r.irisCenterY = r.pupilCenterY = c.y - 30;
    r.irisRadius = c.R;
    return r;
}

class ExposureWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ExposureWindow, IsTheClippedRectangle)
{
    const WindowCase &c = GetParam();
    auto device = detachedDevice();
    device->source[0].camera17 = c.camera17;
    IX_IRIS_IMAGE record = recordFor(c, nullptr);
    const IX_EXPOSURE_WINDOW w = Get_Image_Window(device.get(), &record);
    EXPECT_EQ(w.upperLeftX, c.expected.upperLeftX);
    EXPECT_EQ(w.lowerRightX, c.expected.lowerRightX);
    EXPECT_EQ(w.upperLeftY, c.expected.upperLeftY);
    EXPECT_EQ(w.lowerRightY, c.expected.lowerRightY);
}

// An image holding 1 inside the expected window and 0 elsewhere: the mean is
// 1 only when every pixel averaged lies inside it, and 0 for an empty window.
TEST_P(ExposureWindow, MeanReadsOnlyThatWindow)
{
    const WindowCase &c = GetParam();
    auto device = detachedDevice();
    device->source[0].camera17 = c.camera17;
    std::vector<uint8_t> image(size_t(c.width) * c.height, 0);
    const IX_EXPOSURE_WINDOW &e = c.expected;
    for (int32_t i = e.upperLeftY; i < e.lowerRightY; ++i)
        for (int32_t j = e.upperLeftX; j < e.lowerRightX; ++j) image[size_t(i) * c.width + j] = 1;
    IX_IRIS_IMAGE record = recordFor(c, image.data());
    const bool empty = e.lowerRightX <= e.upperLeftX || e.lowerRightY <= e.upperLeftY;
    EXPECT_EQ(Get_Image_Avg(device.get(), &record), empty ? 0 : 1);
}

// A frame of every grey level in turn: the mean is the exact, truncated mean
// of the window's pixels, also where a window row ends off a 16-pixel step.
TEST_P(ExposureWindow, MeanIsThatOfEveryPixelInside)
{
    const WindowCase &c = GetParam();
    auto device = detachedDevice();
    device->source[0].camera17 = c.camera17;
    std::vector<uint8_t> image(size_t(c.width) * c.height);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 37 + i / 640 * 11);
    IX_IRIS_IMAGE record = recordFor(c, image.data());
    const IX_EXPOSURE_WINDOW &e = c.expected;
    int64_t sum = 0, n = 0;
    for (int32_t i = e.upperLeftY; i < e.lowerRightY; ++i)
        for (int32_t j = e.upperLeftX; j < e.lowerRightX; ++j, ++n) sum += image[size_t(i) * c.width + j];
    EXPECT_EQ(Get_Image_Avg(device.get(), &record), n > 0 ? int32_t(sum / n) : 0);
}

// 640 x 480, R 64. A pupil at picture (320, 240) sits on memory row 239.
INSTANTIATE_TEST_SUITE_P(
    Frames, ExposureWindow,
    ::testing::Values(
        WindowCase{"NoPupilCentred", 640, 480, 1, 0, 0, 0, 0, {192, 448, 176, 304}},
        WindowCase{"PupilBelowCentre", 640, 480, 0, 320, 240, 64, 0, {192, 448, 175, 271}},
        WindowCase{"PupilCamera17", 640, 480, 0, 320, 240, 64, 1, {192, 448, 207, 303}},
        WindowCase{"PupilAtLeftEdge", 640, 480, 0, 50, 240, 64, 0, {0, 178, 175, 271}},
        WindowCase{"PupilAtRightEdge", 640, 480, 0, 600, 240, 64, 0, {472, 640, 175, 271}},
        WindowCase{"PupilAtTopOfPicture", 640, 480, 0, 320, 10, 64, 0, {192, 448, 405, 480}},
        WindowCase{"PupilAtBottomOfPicture", 640, 480, 0, 320, 470, 64, 1, {192, 448, 0, 73}},
        WindowCase{"PupilOutsideFallsBackToCentre", 640, 480, 0, 1000, 240, 64, 0, {192, 448, 176, 304}},
        WindowCase{"WideFlatFrame", 1280, 200, 1, 0, 0, 0, 0, {384, 896, 0, 200}},
        WindowCase{"SmallFrameIsEmpty", 8, 6, 1, 0, 0, 0, 0, {4, 4, 3, 3}},
        WindowCase{"SmallFramePupilEmptyToo", 8, 6, 0, 4, 3, 0, 0, {4, 4, 3, 3}}),
    [](const ::testing::TestParamInfo<WindowCase> &info) { return info.param.name; });

TEST(ExposureMean, TruncatesTheAverage)
{
    auto device = detachedDevice();
    std::vector<uint8_t> image(640 * 480, 0);
    // Columns 192..447 of the centred window: half of them 201, half 0.
    for (int32_t i = 176; i < 304; ++i)
        for (int32_t j = 192; j < 320; ++j) image[size_t(i) * 640 + j] = 201;
    WindowCase c{"", 640, 480, 1, 0, 0, 0, 0, {}};
    IX_IRIS_IMAGE record = recordFor(c, image.data());
    EXPECT_EQ(Get_Image_Avg(device.get(), &record), 100);  // 100.5 truncated
}

}  // namespace
