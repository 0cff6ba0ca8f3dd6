// The shutter frequency table and the automatic shutter step, on a device
// record of our own that is not attached to anything.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/device.h"
#include "controls/controls.h"

namespace {

// Builds a record marked closed and without a usable handle, so the shutter code can run on memory
// alone. The base is set after the defaults so that they cannot replace it. Only source 0 gets the
// base, and the tests look only at that block.
std::unique_ptr<IX_DEVICE> detachedDevice(uint16_t shutterBase)
{
    auto device = std::make_unique<IX_DEVICE>();
    device->isOpen = 0;
    device->accessMode = 0;
    device->hDevice = INVALID_HANDLE_VALUE;
    ixSourceDefaults(&device->source[0]);
    ixSourceDefaults(&device->source[1]);
    device->source[0].shutterBase = shutterBase;
    return device;
}

// Copies just the counted entries. What an earlier, longer table left behind them is not part of
// the result.
std::vector<int32_t> tableOf(const IX_SOURCE &s)
{
    return std::vector<int32_t>(s.shutterFreqArray, s.shutterFreqArray + s.shutterFreqCount);
}

// Both ends are included, so range(4, 34) has 31 entries.
std::vector<int32_t> range(int32_t from, int32_t to)
{
    std::vector<int32_t> v;
    for (int32_t f = from; f <= to; ++f) v.push_back(f);
    return v;
}

std::vector<int32_t> concat(std::vector<int32_t> a, const std::vector<int32_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The base divided by a frequency gives the shutter in units; a table lists frequencies in rising
// order.
struct TableCase {
    uint16_t shutterBase;
    std::vector<int32_t> expected;
};
void PrintTo(const TableCase &c, std::ostream *os) { *os << "shutterBase " << c.shutterBase; }

class ControlsShutterTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(ControlsShutterTable, ListsTheFrequencies)
{
    auto device = detachedDevice(GetParam().shutterBase);
    buildShutterFrequencyTable(device.get());
    EXPECT_EQ(tableOf(device->source[0]), GetParam().expected);
}

// The lists fit a quotient rounded to the nearest unit. With base 100, 12 Hz gives 8 units and 13
// Hz gives 8 again, so single hertz steps end at 12. From there each smaller unit gives one entry:
// 100/7 is 14, 100/6 is 17, down to 100/1. With base 3, both 4 and 5 Hz round to 1 unit, which
// leaves only 4.
INSTANTIATE_TEST_SUITE_P(
    Bases, ControlsShutterTable,
    ::testing::Values(
        TableCase{100, {4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 17, 20, 25, 33, 50, 100}},
        TableCase{900, concat(range(4, 34), {36, 38, 39, 41, 43, 45, 47, 50, 53, 56, 60, 64, 69, 75, 82, 90, 100,
                                              113, 129, 150, 180, 225, 300, 450, 900})},
        TableCase{2, {4, 5}}, TableCase{3, {4}}, TableCase{1, {}}, TableCase{0, {}}));

TEST(ControlsShutterTable, DefaultCameraBasePutsTheWindowAtShutters107To15)
{
    auto device = detachedDevice(15000);
    buildShutterFrequencyTable(device.get());
    const IX_SOURCE &s = device->source[0];
    // 127 entries for 4 to 130 Hz plus one for each of the 114 remaining units. In that second
    // part entry i stands for 241 - i units.
    ASSERT_EQ(s.shutterFreqCount, 241);
    for (int32_t i = 1; i < s.shutterFreqCount; ++i) ASSERT_LT(s.shutterFreqArray[i - 1], s.shutterFreqArray[i]) << i;
    EXPECT_EQ(s.shutterFreqArray[0], 4);
    // One hertz at a time up to 130 Hz (131 gives the shutter of 130 again),
    // then one shutter unit at a time from 114 units down.
    for (int32_t i = 0; i <= 126; ++i) ASSERT_EQ(s.shutterFreqArray[i], 4 + i) << i;
    // 15000 divided by 114, 113, 112 and 111, rounded.
    EXPECT_EQ(std::vector<int32_t>(s.shutterFreqArray + 127, s.shutterFreqArray + 131),
              (std::vector<int32_t>{132, 133, 134, 135}));
    EXPECT_EQ(s.shutterFreqArray[56], 60);
    EXPECT_EQ(s.shutterFreqArray[134], 140);
    EXPECT_EQ(s.shutterFreqArray[226], 1000);
    EXPECT_EQ(std::vector<int32_t>(s.shutterFreqArray + 236, s.shutterFreqArray + 241),
              (std::vector<int32_t>{3000, 3750, 5000, 7500, 15000}));
    // The automatic step keeps to positions 134 to 226. This ties those positions to shutters of
    // 107 and 15 units; a change in how the table is built would shift them.
    EXPECT_EQ(15000 / s.shutterFreqArray[134], 107);
    EXPECT_EQ(15000 / s.shutterFreqArray[226], 15);
}

TEST(ControlsShutterTable, LargestBaseStaysInsideTheArray)
{
    auto device = detachedDevice(65535);
    buildShutterFrequencyTable(device.get());
    EXPECT_LE(device->source[0].shutterFreqCount, 512);
    // The last entry stands for one unit and so equals the base. Finding it intact shows that the
    // table was not cut short to fit.
    EXPECT_EQ(device->source[0].shutterFreqArray[device->source[0].shutterFreqCount - 1], 65535);
}

TEST(ControlsShutterTable, RebuildKeepsEntriesBeyondTheNewCount)
{
    auto device = detachedDevice(900);
    buildShutterFrequencyTable(device.get());
    device->source[0].shutterBase = 100;
    buildShutterFrequencyTable(device.get());
    // Nine single hertz steps (4 to 12) and seven units make 16 entries, so index 16 is the first
    // one the rebuild leaves alone.
    EXPECT_EQ(device->source[0].shutterFreqCount, 16);
    EXPECT_EQ(device->source[0].shutterFreqArray[16], 20); /* the 900 table's entry 16 */
}

struct StepCase {
    int32_t average;
    int32_t step;
};
void PrintTo(const StepCase &c, std::ostream *os) { *os << "average " << c.average; }

class ControlsAgcShutterStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(ControlsAgcShutterStep, MovesByTheStepOfTheAverage)
{
    auto device = detachedDevice(15000);
    buildShutterFrequencyTable(device.get());
    IX_SOURCE &s = device->source[0];
    // Far enough inside the window of 134 to 226 that even a step of 8 is not clamped, so the
    // index shows the bare step.
    s.shutterFreqArrayIndex = 180;
    int32_t sent = ixSetAgcShutter(device.get(), GetParam().average, 1, 0);
    EXPECT_EQ(s.shutterFreqArrayIndex, 180 + GetParam().step);
    // The call returns the shutter and not the frequency. A step of 8 lands on entry 188, which is
    // 283 Hz, and 15000 / 283 gives 53.
    EXPECT_EQ(sent, 15000 / s.shutterFreqArray[180 + GetParam().step]);
    // With the flags swapped the same average must move down by the same amount, back to the
    // start.
    ixSetAgcShutter(device.get(), GetParam().average, 0, 1);
    EXPECT_EQ(s.shutterFreqArrayIndex, 180);
}

// Covers both edges of each band. The step is 1 from 81 to 139 and grows to 2, 4 and 8 on either
// side, so 60 and 160 both give 4.
INSTANTIATE_TEST_SUITE_P(Averages, ControlsAgcShutterStep,
                         ::testing::Values(StepCase{0, 8}, StepCase{40, 8}, StepCase{200, 8}, StepCase{255, 8},
                                           StepCase{41, 4}, StepCase{60, 4}, StepCase{160, 4}, StepCase{199, 4},
                                           StepCase{61, 2}, StepCase{80, 2}, StepCase{140, 2}, StepCase{159, 2},
                                           StepCase{81, 1}, StepCase{110, 1}, StepCase{139, 1}));

struct ClampCase {
    int32_t count;
    int32_t from;
    // Too bright moves the index up, to a higher frequency and a shorter shutter; too dark moves
    // it down.
    uint8_t tooBright, tooDark;
    // Only selects the step size here; the direction comes from the flags.
    int32_t average;
    int32_t to;
};
void PrintTo(const ClampCase &c, std::ostream *os)
{
    *os << "count " << c.count << " from " << c.from << (c.tooBright ? " bright" : "") << (c.tooDark ? " dark" : "");
}

class ControlsAgcShutterClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ControlsAgcShutterClamp, StaysInsideTheWindowOnTheSideItMoves)
{
    const ClampCase &c = GetParam();
    auto device = detachedDevice(15000);
    buildShutterFrequencyTable(device.get());
    IX_SOURCE &s = device->source[0];
    // The count is replaced after the build, so the upper limit can be tested with any count while
    // the entries stay filled.
    s.shutterFreqCount = c.count;
    s.shutterFreqArrayIndex = c.from;
    ixSetAgcShutter(device.get(), c.average, c.tooBright, c.tooDark);
    EXPECT_EQ(s.shutterFreqArrayIndex, c.to);
}

// Moving up checks only the top of the window and moving down only the bottom. That is why 100 may
// rise to 108, still below 134, while a too dark picture at 5 ends up higher, at 134.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlsAgcShutterClamp,
    ::testing::Values(ClampCase{240, 200, 1, 0, 40, 208},  // step 8
                      ClampCase{240, 230, 1, 0, 40, 226},  // 238, clamped
                      ClampCase{240, 235, 1, 0, 40, 226},  // 235 > 240 - 8 - 1: unmoved, clamped
                      ClampCase{240, 231, 1, 0, 40, 226},  // 231 = 240 - 8 - 1: moves to 239, clamped
                      ClampCase{240, 100, 1, 0, 40, 108},  // below the window, may stay below it
                      ClampCase{240, 56, 0, 1, 110, 134},  // 55, clamped up
                      ClampCase{240, 5, 0, 1, 40, 134},    // smaller than the step: unmoved, clamped
                      ClampCase{240, 200, 1, 1, 110, 201}, // too bright wins
                      ClampCase{240, 200, 0, 0, 40, 200},  // neither flag
                      ClampCase{0, 0, 1, 0, 40, 0}));      // empty table never moves up

TEST(ControlsAgcShutter, EmptyEntryAtTheIndexSendsNothing)
{
    auto device = detachedDevice(100);
    buildShutterFrequencyTable(device.get());
    device->source[0].shutterFreqArrayIndex = 15;
    // Too dark from a short table lands on position 134, which was never filled.
    EXPECT_EQ(ixSetAgcShutter(device.get(), 110, 0, 1), 0);
    EXPECT_EQ(device->source[0].shutterFreqArrayIndex, 134);
}

TEST(ControlsAgcShutter, EntryAtTheIndexGivesTheShutter)
{
    auto device = detachedDevice(100);
    buildShutterFrequencyTable(device.get());
    device->source[0].shutterFreqArrayIndex = 14;
    // Neither flag is set, so the index stays at 14, where the base 100 table holds 50.
    EXPECT_EQ(ixSetAgcShutter(device.get(), 110, 0, 0), 2);  // 100 / 50
}

}  // namespace
