// What the auto-acquire step and the exposure test send to the simulated
// camera: the range indicator by distance band, and the shutter, gain and
// illumination writes of one exposure step. The library is opened on the
// camera and its one device record driven directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "acquire/acquire.h"
#include "core/device.h"
#include "sim_fixture.h"

namespace {

using Sends = std::vector<std::pair<uint16_t, uint16_t>>;

// Each test starts with the library open on the simulated camera, the device record at hand and an
// empty send log, so sets() holds only what the driven call wrote, as (control, value) pairs.
class AcquireWire : public ixtest::SimCamera {
protected:
    IX_DEVICE *device = nullptr;
    // Uniform grey, so the mean over a non-empty window is 100 wherever the window lies.
    std::vector<uint8_t> image = std::vector<uint8_t>(640 * 480, 100);

    void SetUp() override {
        SimCamera::SetUp();
        open(IXSIM_WINUSB);
        device = ixDeviceRecord();
        ASSERT_NE(device->pAutoAcquire, nullptr);
        // Comes last because opening the library also writes to the camera, and those writes would
        // break the exact comparisons in the tests.
        ixsim_log_clear(cam);
    }
    void frameWithoutPupil() {
        IX_IRIS_IMAGE r;
        std::memset(&r, 0, sizeof r);
        r.pImage = image.data();
        r.camImageWidth = r.irisImageWidth = 640;
        r.camImageHeight = r.irisImageHeight = 480;
        r.status = 1;
        Test_Auto_Acquire_Single(device, &r);
    }
};

TEST_F(AcquireWire, OpenReadsTheNominalDistance) { EXPECT_EQ(device->nominalDistance, 128); }

// With a nominal distance of 128, readings 116 to 140 count as in range, 12 to either side. 115
// falls to state 0 and 141 rises to state 2. A reading of 0 is treated as state 0 as well.
struct DistanceCase {
    uint16_t reading;
    int32_t state;
    uint16_t indicator;  // camera control 18
};

class RangeIndicator : public AcquireWire, public ::testing::WithParamInterface<DistanceCase> {};

TEST_P(RangeIndicator, ShowsTheDistanceBand)
{
    // With the gain control off, the frame produces no exposure writes, so the indicator must be
    // the only send.
    device->source[0].agc = 0;
    ixsim_set_register(cam, 0, 60, GetParam().reading);
    frameWithoutPupil();
    EXPECT_EQ(device->distanceState, GetParam().state);
    EXPECT_EQ(sets(), (Sends{{18, GetParam().indicator}}));
}

INSTANTIATE_TEST_SUITE_P(Nominal128, RangeIndicator,
                         ::testing::Values(DistanceCase{115, 0, 0x100}, DistanceCase{116, 1, 0x200},
                                           DistanceCase{128, 1, 0x200}, DistanceCase{140, 1, 0x200},
                                           DistanceCase{141, 2, 0x400}, DistanceCase{0, 0, 0x100}));

TEST_F(AcquireWire, AHostOwnedIndicatorIsLeftAlone)
{
    device->source[0].agc = 0;
    // A non-zero value marks the indicator as the host's. The distance state is still updated from
    // the reading, but control 18 is not written.
    device->source[0].rangeIndicator = 5;
    ixsim_set_register(cam, 0, 60, 128);
    frameWithoutPupil();
    EXPECT_EQ(device->distanceState, 1);
    EXPECT_TRUE(sets().empty());
}

// One exposure step: the starting state, the mean grey level handed in, and the exact writes
// expected, in order.
struct StepCase {
    const char *name;
    int32_t gain;
    int32_t index;  // -1: as open left it (60 Hz, shutter 250)
    int32_t illumination;
    int32_t avg;
    Sends sends;
};

class ExposureSends : public AcquireWire, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ExposureSends, ResendsTheShutterAndMovesOneThing)
{
    const StepCase &c = GetParam();
    device->pAutoAcquire->gain = c.gain;
    // The wait count and last shutter are reset so that the outcome depends on the case values
    // alone.
    device->pAutoAcquire->waitFrames = 0;
    device->pAutoAcquire->lastShutter = 0;
    device->illumination = c.illumination;
    if (c.index >= 0) device->source[0].shutterFreqArrayIndex = c.index;
    Test_Illumination(device, c.avg);
    EXPECT_EQ(sets(), c.sends);
}

// Shutter 250 is 15000 / 60. At gain 20 a mean of 100 raises the gain to 21, sent as register 53
// and then the value. At gain 24 the illumination moves instead: 168 and 152 are 8 above and 8
// below twice the starting 80. Means of 110 and 19 change nothing beyond the shutter resend.
INSTANTIATE_TEST_SUITE_P(
    Steps, ExposureSends,
    ::testing::Values(
        StepCase{"Gain", 20, -1, 80, 100, {{37, 250}, {64, 32}, {65, 53}, {64, 33}, {65, 21}}},
        StepCase{"LongerShutter", 24, 180, 80, 100, {{37, 60}, {37, 61}}},
        StepCase{"MoreLight", 24, -1, 80, 100, {{37, 250}, {49, 168}}},
        StepCase{"LessLight", 24, -1, 80, 150, {{37, 250}, {49, 152}}},
        StepCase{"DeadBand", 20, -1, 80, 110, {{37, 250}}},
        StepCase{"TooDarkToJudge", 20, -1, 80, 19, {{37, 250}}},
        StepCase{"NoShutterAtTheIndex", 20, 511, 80, 100, {{64, 32}, {65, 53}, {64, 33}, {65, 21}}}),
    [](const ::testing::TestParamInfo<StepCase> &info) { return info.param.name; });

// An index without a frequency sends no shutter and says so at level 1.
TEST_F(AcquireWire, AMissingShutterFrequencyIsReported)
{
    device->source[0].shutterFreqArrayIndex = 511;
    trace.clear();
    // 110 lies in the dead band, so no gain or illumination write can hide behind the missing
    // shutter.
    Test_Illumination(device, 110);
    EXPECT_TRUE(sets().empty());
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"ixSetAgcShutter: ShutterFreq - 0, ShutterFreqArrayIndex - 511\n"}));
}

}  // namespace
