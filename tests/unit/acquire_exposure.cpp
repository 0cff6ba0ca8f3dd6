// The exposure test and the start-up and reset of the auto-acquire state,
// on a device record of our own that is attached to nothing: what the test
// changes is read back from the record (gain, shutter position, illumination
// and the IR value it last sent). The sends themselves are checked against
// the simulated camera in acquire_wire.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <ixplatform/ixplatform.h>

#include "acquire/acquire.h"
#include "core/device.h"
#include "controls/controls.h"
#include "sim_fixture.h"

namespace {

// Runs single exposure steps and the life cycle of the auto-acquire state, comparing what they
// leave in the device record. A step test loads an Exposure into a Detached record, calls
// Test_Illumination with an average brightness and reads the same six values back. Detached owns
// its state and lends the device a raw pointer to it, so these tests do not go through Init or
// Uninit. The AutoAcquireState tests let Init allocate the state instead, and their teardown must
// hand it back through Uninit.
struct Detached {
    std::unique_ptr<IX_DEVICE> device = std::make_unique<IX_DEVICE>();
    std::unique_ptr<IX_AUTO_ACQUIRE> owned = std::make_unique<IX_AUTO_ACQUIRE>();
    // Bound to the object behind `owned`, so it has to be declared after it: members are
    // initialised in declaration order.
    IX_AUTO_ACQUIRE &state = *owned;

    Detached() {
        device->hDevice = INVALID_HANDLE_VALUE;
        ixSourceDefaults(&device->source[0]);
        ixSourceDefaults(&device->source[1]);
        // 15000 units per second: table positions 134..226 are shutters 107..15.
        device->source[0].shutterBase = 15000;
        // Comes after shutterBase is set, because the table positions used by the cases hold for
        // that base.
        buildShutterFrequencyTable(device.get());
        device->pAutoAcquire = owned.get();
    }
};

// What the exposure test reads and changes.
struct Exposure {
    // The cases show its limits: at 24 a dark image moves on to the shutter, at 4 a bright one has
    // nothing left to lower.
    int32_t gain;
    int32_t index;         // shutterFreqArrayIndex (134: shutter 107, 180: 60, 224: 17)
    int32_t illumination;  // quarter levels
    // Calls that pass without a judgement after a change. In the cases a gain or illumination step
    // sets 2 and a shutter step 3, unless the image is so far off that the next step follows at
    // once.
    int32_t waitFrames;
    // The shutter the last shutter step ended on. From index 180 to 179 it becomes 61; if it was
    // 61 already, the index still moves but no wait starts.
    int32_t lastShutter;
    // Twice the illumination in quarter levels throughout the cases, for example 84 gives 168.
    uint32_t irSent;       // last value for camera control 49
};

// EXPECT_EQ compares through this, so a field added to Exposure must be added here too or a
// difference in it passes unnoticed.
bool operator==(const Exposure &a, const Exposure &b) {
    return a.gain == b.gain && a.index == b.index && a.illumination == b.illumination &&
           a.waitFrames == b.waitFrames && a.lastShutter == b.lastShutter && a.irSent == b.irSent;
}
// Lets a failed comparison print the values by name instead of as raw bytes.
std::ostream &operator<<(std::ostream &os, const Exposure &e) {
    return os << "{gain " << e.gain << ", index " << e.index << ", illum " << e.illumination << ", wait "
              << e.waitFrames << ", lastShutter " << e.lastShutter << ", ir " << e.irSent << "}";
}

// The six values are spread over the state, the first source and the device; load and read must
// cover the same places.
void load(Detached &d, const Exposure &e) {
    d.state.gain = e.gain;
    d.device->source[0].shutterFreqArrayIndex = e.index;
    d.device->illumination = e.illumination;
    d.state.waitFrames = e.waitFrames;
    d.state.lastShutter = e.lastShutter;
    d.device->irIlluminationSent = e.irSent;
}

// Filled by position, in the field order of Exposure. The first five are all int32_t, so a swapped
// pair would still compile.
Exposure read(const Detached &d) {
    return {d.state.gain, d.device->source[0].shutterFreqArrayIndex, d.device->illumination, d.state.waitFrames,
            d.state.lastShutter, d.device->irIlluminationSent};
}

struct BranchCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char *name;
    Exposure before;
    int32_t avg;
    Exposure after;
};

class ExposureBranch : public ::testing::TestWithParam<BranchCase> {};

// The whole record is compared, so a step that also touches a second quantity fails. With gain 24,
// index 180 and average 100, only the shutter group may change: index 179, wait 3, last shutter
// 61.
TEST_P(ExposureBranch, TakesOneStep)
{
    Detached d;
    load(d, GetParam().before);
    Test_Illumination(d.device.get(), GetParam().avg);
    EXPECT_EQ(read(d), GetParam().after);
}

// Brightness 125: target 106, too dark 20..106, dead band 107..125, too bright from 126.
INSTANTIATE_TEST_SUITE_P(
    Brightness125, ExposureBranch,
    ::testing::Values(
        // Too dark: gain, then a longer shutter, then more light.
        BranchCase{"DarkRaisesGain", {20, 180, 80, 0, 0, 160}, 100, {21, 180, 80, 2, 0, 160}},
        BranchCase{"DarkAt106RaisesGain", {20, 180, 80, 0, 0, 160}, 106, {21, 180, 80, 2, 0, 160}},
        BranchCase{"FarTooDarkGainNoWait", {20, 180, 80, 0, 0, 160}, 30, {21, 180, 80, 0, 0, 160}},
        BranchCase{"DarkLengthensShutter", {24, 180, 80, 0, 0, 160}, 100, {24, 179, 80, 3, 61, 160}},
        BranchCase{"DarkShutterNoWaitBelow60", {24, 180, 80, 0, 0, 160}, 50, {24, 176, 80, 0, 64, 160}},
        BranchCase{"DarkRaisesIllumination", {24, 134, 80, 0, 0, 160}, 100, {24, 134, 84, 2, 0, 168}},
        BranchCase{"DarkIlluminationHeldAt100", {24, 134, 96, 0, 0, 192}, 100, {24, 134, 100, 2, 0, 200}},
        BranchCase{"DarkNothingLeftToRaise", {24, 134, 100, 0, 0, 200}, 100, {24, 134, 100, 0, 0, 200}},
        // The illumination step grows with the distance from mid-grey; below
        // 40 nothing waits for it.
        BranchCase{"DarkAt45RaisesIlluminationBy8", {24, 134, 80, 0, 0, 160}, 45, {24, 134, 88, 2, 0, 176}},
        BranchCase{"DarkAt35RaisesIlluminationBy8NoWait", {24, 134, 80, 0, 0, 160}, 35, {24, 134, 88, 0, 0, 176}},
        BranchCase{"DarkAt25RaisesIlluminationBy12NoWait", {24, 134, 80, 0, 0, 160}, 25, {24, 134, 92, 0, 0, 184}},
        BranchCase{"DarkIlluminationClampedAt100", {24, 134, 96, 0, 0, 192}, 45, {24, 134, 100, 2, 0, 200}},
        // A shutter step that ends on the shutter already set starts no wait.
        BranchCase{"DarkShutterAlreadySet", {24, 180, 80, 0, 61, 160}, 100, {24, 179, 80, 0, 61, 160}},
        // Too bright: less light, then a shorter shutter, then gain.
        BranchCase{"BrightAt126LowersIllumination", {20, 180, 80, 0, 0, 160}, 126, {20, 180, 76, 2, 0, 152}},
        BranchCase{"BrightIlluminationHeldAt48", {20, 180, 52, 0, 0, 104}, 230, {20, 180, 48, 0, 0, 96}},
        BranchCase{"BrightShortensShutter", {20, 180, 48, 0, 0, 96}, 150, {20, 182, 48, 3, 59, 96}},
        BranchCase{"BrightShutterAlreadySet", {20, 180, 48, 0, 59, 96}, 150, {20, 182, 48, 0, 59, 96}},
        BranchCase{"BrightAt190ShortensShutterNoWait", {20, 180, 48, 0, 0, 96}, 190, {20, 184, 48, 0, 57, 96}},
        BranchCase{"BrightAt170LowersIlluminationBy8", {20, 180, 80, 0, 0, 160}, 170, {20, 180, 72, 2, 0, 144}},
        BranchCase{"BrightLowersGain", {10, 224, 48, 0, 0, 96}, 150, {9, 224, 48, 2, 0, 96}},
        BranchCase{"Bright220GainNoWait", {10, 224, 48, 0, 0, 96}, 220, {9, 224, 48, 0, 0, 96}},
        BranchCase{"BrightNothingLeftToLower", {4, 224, 48, 0, 0, 96}, 150, {4, 224, 48, 0, 0, 96}},
        // Nothing changes in the dead band, below 20, or while waiting.
        BranchCase{"DeadBandLow", {20, 180, 80, 0, 0, 160}, 107, {20, 180, 80, 0, 0, 160}},
        BranchCase{"DeadBandHigh", {20, 180, 80, 0, 0, 160}, 125, {20, 180, 80, 0, 0, 160}},
        BranchCase{"TooDarkToJudge", {20, 180, 80, 0, 0, 160}, 19, {20, 180, 80, 0, 0, 160}},
        BranchCase{"WaitCountsDown", {20, 180, 80, 2, 0, 160}, 100, {20, 180, 80, 1, 0, 160}}),
    [](const ::testing::TestParamInfo<BranchCase> &info) { return info.param.name; });

// The same start and average raise the gain to 21 when agc is on, so the switch alone explains the
// unchanged record.
TEST(Exposure, AgcOffLeavesEverything)
{
    Detached d;
    d.device->source[0].agc = 0;
    const Exposure before{20, 180, 80, 0, 0, 160};
    load(d, before);
    Test_Illumination(d.device.get(), 100);
    EXPECT_EQ(read(d), before);
}

TEST(Exposure, AfterAGainChangeTwoFramesWait)
{
    Detached d;
    load(d, {20, 180, 80, 0, 0, 160});
    // The first call raises the gain and sets the wait to 2, the next two count it down to 0, and
    // the fourth judges the image again.
    const int32_t gains[] = {21, 21, 21, 22};
    for (int32_t expected : gains) {
        Test_Illumination(d.device.get(), 100);
        EXPECT_EQ(d.state.gain, expected);
    }
}

TEST(Exposure, IlluminationStopsAt100)
{
    Detached d;
    load(d, {24, 134, 96, 0, 0, 192});
    Test_Illumination(d.device.get(), 100);  // step 4: 100, level 25
    // Without this the second call would only count the wait down and never reach the limit. The
    // final wait of 0 shows that an illumination already at 100 starts no new wait.
    d.state.waitFrames = 0;
    Test_Illumination(d.device.get(), 100);
    EXPECT_EQ(read(d), (Exposure{24, 134, 100, 0, 0, 200}));
}

class AutoAcquireState : public ::testing::Test {
protected:
    ixtest::TraceLog trace;
    std::unique_ptr<IX_DEVICE> device = std::make_unique<IX_DEVICE>();
    // Static because the clock hook is a plain function without access to the fixture, so its
    // value carries over between tests.
    static int64_t now;
    static int64_t counter(void *) { return now; }

    void SetUp() override {
        ixplat_reset();
        // Installed after the reset, which would otherwise remove it again.
        ixplat_set_debug_sink(&ixtest::TraceLog::sink, &trace);
        device->hDevice = INVALID_HANDLE_VALUE;
        ixSourceDefaults(&device->source[0]);
        ixSourceDefaults(&device->source[1]);
    }
    void TearDown() override {
        // The pointer is null where Init failed or the test already called Uninit. The reset
        // follows last and detaches the sink before `trace` is destroyed.
        if (device->pAutoAcquire != nullptr) Uninit_Auto_Acquire(device.get());
        ixplat_reset();
    }
};
int64_t AutoAcquireState::now = 0;

TEST_F(AutoAcquireState, InitStartsGainAndIllumination)
{
    ASSERT_EQ(Init_Auto_Acquire(device.get()), 0u);
    ASSERT_NE(device->pAutoAcquire, nullptr);
    EXPECT_EQ(device->pAutoAcquire->gain, 24);
    EXPECT_EQ(device->pAutoAcquire->waitFrames, 0);
    EXPECT_EQ(device->pAutoAcquire->lastShutter, 0);
    EXPECT_EQ(device->illumination, 80);
    EXPECT_EQ(device->irIlluminationSent, 160u);
    // 80 quarter levels are level 20, and the value sent is 160, or 00A0 in hex.
    EXPECT_TRUE(trace.has("ixSetIrIllumination: 00A0, Illum: 20, IrMode: 0\n"));
}

TEST_F(AutoAcquireState, InitSendsNoIlluminationAlreadySent)
{
    // Equal to the value Init arrives at, so it has nothing new to send and the trace line stays
    // away.
    device->irIlluminationSent = 160;
    ASSERT_EQ(Init_Auto_Acquire(device.get()), 0u);
    EXPECT_EQ(trace.find("ixSetIrIllumination: 00A0, Illum: 20, IrMode: 0\n"), -1);
}

TEST_F(AutoAcquireState, InitFailsWithoutMemory)
{
    ixplat_fail_allocations(0, 1);
    EXPECT_EQ(Init_Auto_Acquire(device.get()), 1u);
    EXPECT_EQ(device->pAutoAcquire, nullptr);
}

TEST_F(AutoAcquireState, UninitFreesTheState)
{
    // Taken before Init and compared as a difference, so allocations made elsewhere do not matter.
    const int64_t live = ixplat_live_allocations();
    ASSERT_EQ(Init_Auto_Acquire(device.get()), 0u);
    Uninit_Auto_Acquire(device.get());
    EXPECT_EQ(device->pAutoAcquire, nullptr);
    EXPECT_EQ(ixplat_live_allocations(), live);
}

TEST_F(AutoAcquireState, ResetClearsTheCycleAndKeepsTheExposure)
{
    ASSERT_EQ(Init_Auto_Acquire(device.get()), 0u);
    IX_AUTO_ACQUIRE *s = device->pAutoAcquire;
    // The seeded values differ from what Init leaves, so the checks below can tell a cleared field
    // from an untouched one, and a kept gain of 17 from a restart at 24.
    s->gain = 17;
    s->stableMsec = 5;
    s->stableCount = 4;
    s->waitFrames = 2;
    s->lastShutter = 60;
    s->lastPupilX = 11;
    s->lastPupilY = 12;
    s->lastPupilValid = true;
    device->illumination = 64;
    device->acquired = 1;
    device->distanceState = 2;
    now = 123456;
    // Set only after Init, so the start time and frequency checked below must have been read by
    // Reset itself.
    ixplat_set_clock(&counter, 1000, nullptr);

    Reset_Auto_Acquire(device.get());
    EXPECT_TRUE(trace.has("Reset_Auto_Acquire\n"));
    EXPECT_EQ(device->acquired, 0);
    EXPECT_EQ(device->distanceState, 0);
    EXPECT_EQ(s->stableMsec, 0);
    EXPECT_EQ(s->stableCount, 0);
    EXPECT_EQ(s->waitFrames, 0);
    EXPECT_EQ(s->lastShutter, 0);
    EXPECT_EQ(s->timerStart, 123456);
    EXPECT_EQ(s->timerFrequency, 1000);
    EXPECT_EQ(s->gain, 17);
    EXPECT_EQ(device->illumination, 64);
    EXPECT_EQ(s->lastPupilX, 11);
    EXPECT_EQ(s->lastPupilY, 12);
    EXPECT_TRUE(s->lastPupilValid);

    ixplat_set_clock(&counter, 0, nullptr);  // no performance counter
    // The frequency was 1000 after the first reset, so a 0 here proves that the old one is
    // overwritten and not kept.
    Reset_Auto_Acquire(device.get());
    EXPECT_EQ(s->timerFrequency, 0);
}

}  // namespace
