// Stability count, stable-period timer and the acquired flag of the
// auto-acquire step, on a device record of our own that is attached to
// nothing. Its distance read fails and yields 0, which with a nominal
// distance of 0 is in range; the exposure test is switched off.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <ixplatform/ixplatform.h>

#include "acquire/acquire.h"
#include "core/device.h"

namespace {

class Cycle : public ::testing::Test {
protected:
    std::unique_ptr<IX_DEVICE> device = std::make_unique<IX_DEVICE>();
    IX_AUTO_ACQUIRE state{};
    std::vector<uint8_t> image = std::vector<uint8_t>(640 * 480, 100);
    static int64_t now;  // milliseconds, at 1000 counts per second
    static int64_t counter(void *) { return now; }

    void SetUp() override {
        ixplat_reset();
        now = 5000;
        ixplat_set_clock(&counter, 1000, nullptr);
        device->hDevice = INVALID_HANDLE_VALUE;
        ixSourceDefaults(&device->source[0]);
        ixSourceDefaults(&device->source[1]);
        device->source[0].agc = 0;
        device->source[0].autoAcquire = 1;
        device->nominalDistance = 0;
        device->pAutoAcquire = &state;
        Reset_Auto_Acquire(device.get());
    }
    void TearDown() override { ixplat_reset(); }

    // One preview frame, 640 x 480 (tolerance 8), with or without a pupil.
    void frame(bool pupil, int32_t x = 0, int32_t y = 0) {
        IX_IRIS_IMAGE r;
        std::memset(&r, 0, sizeof r);
        r.pImage = image.data();
        r.camImageWidth = r.irisImageWidth = 640;
        r.camImageHeight = r.irisImageHeight = 480;
        r.status = pupil ? 0 : 1;
        r.xOffset = 100;
        r.yOffset = 60;
        r.pupilCenterX = r.irisCenterX = x;
        r.pupilCenterY = r.irisCenterY = y;
        r.irisRadius = 64;
        Test_Auto_Acquire_Single(device.get(), &r);
    }
};
int64_t Cycle::now = 0;

TEST_F(Cycle, ADistanceInRangeWithoutAReading)
{
    frame(false);
    EXPECT_EQ(device->distanceState, 1);
}

TEST_F(Cycle, CountsACentreWithinTheTolerance)
{
    struct Step {
        bool pupil;
        int32_t x, y;
        int32_t stableCount;
    };
    const Step steps[] = {
        {true, 200, 150, 0},   // nothing to compare with yet
        {true, 208, 142, 1},   // moved by exactly 8 on both axes
        {true, 200, 150, 2},   // and back
        {true, 209, 150, 0},   // 9 columns
        {true, 209, 150, 1},
        {true, 209, 141, 0},   // 9 rows
        {true, 209, 141, 1},
        {false, 0, 0, 0},      // no pupil
        {true, 209, 141, 0},   // no centre to compare with
        {true, 209, 141, 1},
        {true, 200, 141, 0},   // 9 columns left
        {true, 200, 141, 1},
        {true, 200, 150, 0},   // 9 rows down
        {true, 200, 150, 1},
    };
    int n = 0;
    for (const Step &s : steps) {
        frame(s.pupil, s.x, s.y);
        EXPECT_EQ(state.stableCount, s.stableCount) << "frame " << n++;
    }
}

TEST_F(Cycle, OutOfRangeIsNeverStable)
{
    device->nominalDistance = 13;  // the failed read's 0 is below range
    for (int i = 0; i < 10; ++i) frame(true, 200, 150);
    EXPECT_EQ(device->distanceState, 0);
    EXPECT_EQ(state.stableCount, 0);
    EXPECT_EQ(device->acquired, 0);
}

TEST_F(Cycle, AcquiredAfterSixStableFramesAndTheAcquireTime)
{
    // A frame every 10 ms; the period starts at the first, unstable frame.
    for (int i = 0; i <= 39; ++i) {
        frame(true, 200, 150);
        EXPECT_EQ(device->acquired, 0) << "at " << i * 10 << " ms";
        now += 10;
    }
    EXPECT_EQ(state.stableMsec, 390);
    frame(true, 200, 150);  // 400 ms
    EXPECT_EQ(state.stableMsec, 400);
    EXPECT_EQ(state.stableCount, 40);
    EXPECT_EQ(device->acquired, 1);

    now += 10;
    frame(true, 209, 150);  // a jump: the flag falls and the period restarts
    EXPECT_EQ(device->acquired, 0);
    EXPECT_EQ(state.stableMsec, 0);
    EXPECT_EQ(state.timerStart, now);
}

// A clock that leaps (a counter that wraps, or a host's own counter gone
// wrong) gives the furthest period 32 bits hold, never an undefined one.
TEST_F(Cycle, StablePeriodBeyond32BitsOfMillisecondsSaturates)
{
    for (int i = 0; i < 6; ++i) frame(true, 200, 150);
    now += int64_t(3) << 31;
    frame(true, 200, 150);
    EXPECT_EQ(state.stableMsec, INT32_MAX);
    EXPECT_EQ(device->acquired, 1);
    now -= int64_t(6) << 31;
    frame(true, 200, 150);
    EXPECT_EQ(state.stableMsec, INT32_MIN);
}

TEST_F(Cycle, SixStableFramesAreNeededEvenAfterTheTime)
{
    frame(true, 200, 150);
    now += 1000;
    for (int i = 1; i <= 5; ++i) frame(true, 200, 150);
    EXPECT_EQ(device->acquired, 0);
    frame(true, 200, 150);
    EXPECT_EQ(state.stableCount, 6);
    EXPECT_EQ(device->acquired, 1);
}

// Counts / frequency / 0.001 in double precision, truncated: 350 counts at
// 1000 per second come out a hair below 350.
TEST_F(Cycle, MillisecondsTruncateInDoublePrecision)
{
    struct Case {
        int64_t frequency, counts;
        int32_t msec;
    };
    const Case cases[] = {{3, 2, 666}, {1000, 350, 349}, {1000, 400, 400}, {10000000, 4000000, 400}};
    for (const Case &c : cases) {
        ixplat_set_clock(&counter, c.frequency, nullptr);
        frame(false);
        frame(true, 200, 150);  // unstable: the period starts here
        now += c.counts;
        frame(true, 200, 150);
        EXPECT_EQ(state.stableMsec, c.msec) << c.counts << " at " << c.frequency;
    }
}

TEST_F(Cycle, WithoutACounterOnlyAZeroAcquireTimeAcquires)
{
    ixplat_set_clock(&counter, 0, nullptr);
    Reset_Auto_Acquire(device.get());
    for (int i = 0; i < 20; ++i) {
        frame(true, 200, 150);
        now += 100;
    }
    EXPECT_EQ(state.stableMsec, 0);
    EXPECT_EQ(device->acquired, 0);

    device->source[0].acquireTime = 0;
    frame(true, 200, 150);
    EXPECT_EQ(device->acquired, 1);
}

TEST_F(Cycle, AutoAcquireOffFreezesTheCycle)
{
    for (int i = 0; i < 7; ++i) frame(true, 200, 150);
    now += 1000;
    frame(true, 200, 150);
    ASSERT_EQ(device->acquired, 1);
    const int32_t count = state.stableCount;

    device->source[0].autoAcquire = 0;
    device->nominalDistance = 100;  // now below range
    frame(false);
    EXPECT_EQ(device->distanceState, 0);
    EXPECT_EQ(device->acquired, 1);
    EXPECT_EQ(state.stableCount, count);
    EXPECT_EQ(state.lastPupilX, 200);
    EXPECT_TRUE(state.lastPupilValid);
}

}  // namespace
