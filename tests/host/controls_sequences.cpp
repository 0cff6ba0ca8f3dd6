// Whole sequences on the wire: opening, switching sources, starting and
// stopping capture, the still that borrows the camera's window, and what the
// shutter base and the sensor size of the camera make of them.
#include <algorithm>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

class ControlsSequence : public ixtest::SimCamera {};

// A read appears here without the value the camera gave, as G14 and not G14=15000, so these
// sequences check the order of reads and the values of writes.
std::vector<std::string> wire(const ixsim_camera *cam) { return ixtest::wireOf(cam); }

// The part of `all` from the first occurrence of `first` on, `count` entries.
std::vector<std::string> from(const std::vector<std::string> &all, const std::string &first, size_t count)
{
    auto it = std::find(all.begin(), all.end(), first);
    std::vector<std::string> out(it, all.end());
    if (out.size() > count) out.resize(count);
    return out;
}

// A source's stored settings as ixInitCamHw sends them after the sensor size.
const std::vector<std::string> kSettingsTail = {
    "S48=0", "S4=125", "B25", "S7=125", "S9=1", "S15=0", "B13", "S17=0", "S19=0", "S20=0",
    "S26=125", "S35=125", "S36=125", "S2=1", "S21=0", "S46=0",
    "S58=1", "S63=148", "S52=0", "S56=400", "S53=2", "S54=0"};

// `a` is taken by value and extended as a copy, so the shared kSettingsTail stays unchanged
// wherever it is passed.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first write of the whole log has to be the choice of source, or the settings ahead of it
// would go to whichever source was selected. The sequence is then compared from that entry for the
// expected length, which leaves out the auto-acquire writes that follow.
TEST_F(ControlsSequence, OpenSelectsSource0BeforeAnySetting)
{
    plug(IXSIM_WINUSB);
    ASSERT_EQ(IxOpen(), IX_OK);
    const auto all = wire(cam);
    const auto firstSet = std::find_if(all.begin(), all.end(), [](const std::string &s) { return s[0] == 'S'; });
    ASSERT_NE(firstSet, all.end());
    EXPECT_EQ(*firstSet, "S38=0");

    const auto expected = join(join({"S38=0", "G33", "G34", "S1=0", "S5=128", "G14", "S37=250"}, kSettingsTail),
                               {"S50=0", "G61"});
    EXPECT_EQ(from(all, "S38=0", expected.size()), expected);
}

// The second switch selects the source already in use. The IR is dark by then, so the write to 49
// is left out and its count is 0. The return to source 0 sends no 49 either: with agc on, the
// light waits for a streaming start.
TEST_F(ControlsSequence, SwitchingSourcesResendsTheirSettings)
{
    open(IXSIM_WINUSB);
    ixsim_log_clear(cam);
    ASSERT_EQ(IxSetControlValue(49, 1, 2), IX_OK);
    // Source 1: agc is sent as it is, brightness goes to the camera, the raw
    // shutter is still refused, and the IR goes dark.
    EXPECT_EQ(wire(cam), join(join({"S38=1", "G33", "G34", "S1=1", "S5=125"}, kSettingsTail), {"S49=0"}));

    ixsim_log_clear(cam);
    ASSERT_EQ(IxSetControlValue(49, 1, 2), IX_OK);
    const auto again = wire(cam);
    EXPECT_EQ(std::count(again.begin(), again.end(), "S49=0"), 0);  // already dark

    ixsim_log_clear(cam);
    ASSERT_EQ(IxSetControlValue(49, 0, 2), IX_OK);
    EXPECT_EQ(wire(cam), join(join({"S38=0", "G33", "G34", "S1=0", "S5=128", "G14", "S37=250"}, kSettingsTail),
                              {"S50=0", "G61"}));
}

// Each value has to go out exactly once, wherever it stands in the sequence. 96 is the stored
// level 12 times 8, and S5=125 replaces the 128 that source 0 sends while agc is on.
TEST_F(ControlsSequence, SourceZeroWithoutAgcRestoresItsIrLevel)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(1, 0, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(129, 12, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(49, 1, 2), IX_OK);
    ixsim_log_clear(cam);
    ASSERT_EQ(IxSetControlValue(49, 0, 2), IX_OK);
    const auto all = wire(cam);
    EXPECT_EQ(std::count(all.begin(), all.end(), "S49=96"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "S1=0"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "S37=256"), 1);   // the stored raw shutter
    EXPECT_EQ(std::count(all.begin(), all.end(), "S5=125"), 1);
}

// Source 0 is selected already, and selecting it again resends its settings. Once 146 has been
// written, they include a write to 18, which the plain open lacks: 5 goes into the high byte, 5 *
// 256 = 1280.
TEST_F(ControlsSequence, RangeIndicatorTakenOverIsResentOnSelection)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(146, 5, 2), IX_OK);
    ixsim_log_clear(cam);
    ASSERT_EQ(IxSetControlValue(49, 0, 2), IX_OK);
    const auto all = wire(cam);
    EXPECT_EQ(std::count(all.begin(), all.end(), "S18=1280"), 1);
}

// control10 is the value expected in the write to control 10: 16 for a compressed transfer, 0
// otherwise. Formats 2, 6 and 7 follow compressedTx, while 11 and 19 get 16 even with compressedTx
// at 0.
struct StartCase {
    uint16_t format, compressedTx, control10;
};
void PrintTo(const StartCase &c, std::ostream *os) { *os << "format " << c.format << " compressedTx " << c.compressedTx; }

class ControlsCaptureStart : public ixtest::SimCamera, public ::testing::WithParamInterface<StartCase> {};

// Transfer and shutter are set before S6=1, so the camera starts with both in place. With agc on,
// the start reads 14 afresh and sends the shutter again. No S49 appears because the IR is still
// lit from the open. The stop needs a single write, and a grab after it answers 1.
TEST_P(ControlsCaptureStart, ChoosesTheTransferAndStartsTheCamera)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(30, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(13, GetParam().format, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(9, GetParam().compressedTx, 2), IX_OK);
    ixsim_log_clear(cam);
    trace.clear();
    EXPECT_EQ(IxSetControlValue(8, 1, 2), IX_OK);
    const std::vector<std::string> expected = {"S10=" + std::to_string(GetParam().control10), "G14", "S37=250",
                                               "S6=1"};
    EXPECT_EQ(wire(cam), expected);
    EXPECT_EQ(get16(8), 1);
    std::vector<std::string> lines;
    if (GetParam().control10 == 16) lines.push_back("ixSetCapture: compressedTx On\n");
    lines.push_back("Reset_Auto_Acquire\n");
    EXPECT_EQ(trace.lines, lines);

    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlValue(8, 0, 2), IX_OK);
    EXPECT_EQ(wire(cam), std::vector<std::string>{"S6=0"});
    uint8_t frame[16];
    uint32_t length = 0;
    EXPECT_EQ(IxGetImage(frame, sizeof(frame), &length), IX_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Formats, ControlsCaptureStart,
                         ::testing::Values(StartCase{2, 0, 0}, StartCase{2, 1, 16}, StartCase{4, 0, 0},
                                           StartCase{6, 0, 0}, StartCase{6, 1, 16}, StartCase{7, 0, 0},
                                           StartCase{7, 1, 16}, StartCase{11, 0, 16}, StartCase{19, 0, 16}));

// The resolution is written after the switch because it is kept per source. Source 1 has agc
// stored as 1, so the missing G14 and S37 are due to the source and not to agc.
TEST_F(ControlsSequence, CaptureStartOnSource1TouchesNeitherShutterNorIr)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(49, 1, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(30, 6, 2), IX_OK);
    ixsim_log_clear(cam);
    trace.clear();
    EXPECT_EQ(IxSetControlValue(8, 1, 2), IX_OK);
    EXPECT_EQ(wire(cam), (std::vector<std::string>{"S10=0", "S6=1"}));
    EXPECT_TRUE(trace.lines.empty());  // the auto-acquire cycle belongs to source 0
}

// Together with the test before, this separates two conditions: the shutter is derived on source 0
// with agc on, while the auto-acquire reset happens on source 0 without agc too.
TEST_F(ControlsSequence, CaptureStartWithoutAgcLeavesTheShutterAlone)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(1, 0, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(30, 6, 2), IX_OK);
    ixsim_log_clear(cam);
    trace.clear();
    EXPECT_EQ(IxSetControlValue(8, 1, 2), IX_OK);
    EXPECT_EQ(wire(cam), (std::vector<std::string>{"S10=0", "S6=1"}));
    EXPECT_EQ(trace.lines, std::vector<std::string>{"Reset_Auto_Acquire\n"});
}

// The round trip through source 1 leaves the IR dark, which the return to source 0 does not
// change. Resolution 4 keeps the still from borrowing a window, so the two starts differ in the
// light and in the value sent to 6. Level 20 goes out as 20 * 8 = 160, ahead of the shutter and
// the start.
TEST_F(ControlsSequence, StreamingStartRelightsTheIrFromTheExposureLevel)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(30, 4, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(49, 1, 2), IX_OK);  // IR dark
    ASSERT_EQ(IxSetControlValue(49, 0, 2), IX_OK);
    ixsim_log_clear(cam);
    trace.clear();
    // A still does not light it; streaming sets illumination / 4 = 20.
    EXPECT_EQ(IxSetControlValue(8, 2, 2), IX_OK);
    EXPECT_EQ(wire(cam), (std::vector<std::string>{"S10=0", "G14", "S37=250", "S6=2"}));
    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlValue(8, 1, 2), IX_OK);
    EXPECT_EQ(wire(cam), (std::vector<std::string>{"S10=0", "S49=160", "G14", "S37=250", "S6=1"}));
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"Reset_Auto_Acquire\n",
                                                     "ixSetIrIllumination: 00A0, Illum: 20, IrMode: 0\n",
                                                     "Reset_Auto_Acquire\n"}));
}

// Uncompressed grey at 640 x 480 is the case in which the still takes over the output size as
// well. 31 and 34 read the borrowed 1280 x 960 while it lasts, and the next write to 8, here a
// stop, puts 640 x 480 back before S6=0 goes out.
TEST_F(ControlsSequence, FullResolutionStillRestoresTheWindowAtTheNextCapture)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(30, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(13, 6, 2), IX_OK);
    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlValue(8, 2, 2), IX_OK);
    EXPECT_EQ(wire(cam), (std::vector<std::string>{"S29=1280", "S30=960", "S27=1280", "S28=960", "S31=0", "S32=0",
                                                   "S10=0", "G14", "S37=250", "S6=2"}));
    EXPECT_EQ(get16(31), 1280);
    EXPECT_EQ(get16(34), 960);
    EXPECT_EQ(ixsim_get_register(cam, 0, 29), 1280);
    // The host still gets its picture at 640 x 480: 307200 bytes are enough, a quarter of the
    // borrowed 1280 x 960.
    std::vector<uint8_t> still(640 * 480);
    uint32_t length = 0;
    EXPECT_EQ(IxGetImage(still.data(), static_cast<uint32_t>(still.size()), &length), IX_OK);

    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlValue(8, 0, 2), IX_OK);
    EXPECT_EQ(wire(cam), (std::vector<std::string>{"S29=640", "S30=480", "S27=640", "S28=480", "S31=0", "S32=0",
                                                   "S6=0"}));
    EXPECT_EQ(get16(31), 640);
    EXPECT_EQ(get16(32), 480);
    EXPECT_EQ(get16(33), 640);
    EXPECT_EQ(get16(34), 480);
    EXPECT_EQ(ixsim_get_register(cam, 0, 29), 640);
    EXPECT_EQ(ixsim_get_register(cam, 0, 27), 640);

    // Nothing is pending any more: the next start sends no window. The still
    // frame turned the IR off; streaming lights it again.
    ASSERT_EQ(IxSetControlValue(13, 2, 2), IX_OK);
    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlValue(8, 1, 2), IX_OK);
    EXPECT_EQ(wire(cam), (std::vector<std::string>{"S10=0", "S49=160", "G14", "S37=250", "S6=1"}));
}

// Format 2 is scaled: 29 and 30 are not sent, and 31 and 33 go on reading 640. The camera's window
// has changed all the same, so the next start sends all six window values. No S49 follows this
// time, as no still frame was grabbed and the IR is still lit.
TEST_F(ControlsSequence, ScaledStillResendsTheStoredWindowAtTheNextCapture)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(30, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(13, 2, 2), IX_OK);
    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlValue(8, 2, 2), IX_OK);
    EXPECT_EQ(wire(cam), (std::vector<std::string>{"S27=1280", "S28=960", "S31=320", "S32=240", "S10=0", "G14",
                                                   "S37=250", "S6=2"}));
    EXPECT_EQ(get16(31), 640);
    EXPECT_EQ(get16(33), 640);

    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlValue(8, 1, 2), IX_OK);
    EXPECT_EQ(wire(cam), (std::vector<std::string>{"S29=640", "S30=480", "S27=640", "S28=480", "S31=0", "S32=0",
                                                   "S10=0", "G14", "S37=250", "S6=1"}));
}

// The window to put back belongs to the source on which the still was started. Source 1 runs with
// its own 320 x 240, and a start and a stop there do not clear what is pending. Back on source 0,
// 31 still reads the borrowed 1280 until the next start restores 640 x 480.
TEST_F(ControlsSequence, StillWindowWaitsForItsOwnSourceToBePutBack)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(30, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(13, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(8, 2, 2), IX_OK);  // borrows 1280 x 960 on source 0
    ASSERT_EQ(IxSetControlValue(49, 1, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(30, 4, 2), IX_OK);
    ixsim_log_clear(cam);
    // Source 1 starts with its own window; source 0's is not sent meanwhile.
    EXPECT_EQ(IxSetControlValue(8, 1, 2), IX_OK);
    EXPECT_EQ(wire(cam), (std::vector<std::string>{"S10=0", "S6=1"}));
    EXPECT_EQ(get16(31), 320);
    EXPECT_EQ(IxSetControlValue(8, 0, 2), IX_OK);

    ASSERT_EQ(IxSetControlValue(49, 0, 2), IX_OK);
    EXPECT_EQ(get16(31), 1280);
    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlValue(8, 1, 2), IX_OK);
    const auto sent = wire(cam);
    EXPECT_EQ(from(sent, "S29=640", 6),
              (std::vector<std::string>{"S29=640", "S30=480", "S27=640", "S28=480", "S31=0", "S32=0"}));
    EXPECT_EQ(get16(31), 640);
    EXPECT_EQ(get16(34), 480);
}

// A still on source 0 borrows the camera's window only at a 640 x 480
// output; grey with compressed transfer is scaled from 1280 x 960 like the
// other formats, and any other output size starts as it is.
struct StillCase {
    const char *name;
    uint16_t height, format, compressedTx;
    std::vector<std::string> wire;
    uint16_t destWidth;  // read back while the still runs
};
void PrintTo(const StillCase &c, std::ostream *os) { *os << c.name; }

class ControlsStillWindow : public ixtest::SimCamera, public ::testing::WithParamInterface<StillCase> {};

TEST_P(ControlsStillWindow, BorrowsOrKeepsTheWindow)
{
    const StillCase &c = GetParam();
    open(IXSIM_WINUSB);
    // Resolution 6 sets width and height together, so the height of the case has to be written
    // after it, or 480 would replace it.
    ASSERT_EQ(IxSetControlValue(30, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(32, c.height, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(13, c.format, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(9, c.compressedTx, 2), IX_OK);
    ixsim_log_clear(cam);
    trace.clear();
    EXPECT_EQ(IxSetControlValue(8, 2, 2), IX_OK);
    EXPECT_EQ(wire(cam), c.wire);
    EXPECT_EQ(get16(31), c.destWidth);
    EXPECT_EQ(get16(32), c.height);
}

// The first row differs from the borrowing grey still in control 9 alone. With a height of 360
// neither format sends a window, and the stored output size reads back unchanged in all three
// rows.
INSTANTIATE_TEST_SUITE_P(
    Stills, ControlsStillWindow,
    ::testing::Values(StillCase{"GreyCompressedIsScaled", 480, 6, 1,
                                {"S27=1280", "S28=960", "S31=320", "S32=240", "S10=16", "G14", "S37=250", "S6=2"},
                                640},
                      StillCase{"Height360KeepsTheWindow", 360, 6, 0, {"S10=0", "G14", "S37=250", "S6=2"}, 640},
                      StillCase{"Height360Rgb24KeepsTheWindow", 360, 2, 0, {"S10=0", "G14", "S37=250", "S6=2"}, 640}),
    [](const ::testing::TestParamInfo<StillCase> &i) { return std::string(i.param.name); });

// Resolution and zoom on a sensor of 1280 x 900: a size whose width fits but
// whose height does not is refused, and nothing reaches the camera.
TEST_F(ControlsSequence, HeightBeyondTheSensorIsRefused)
{
    // The sensor size is read while opening (G33 and G34), so the registers have to hold it before
    // open().
    ixsim_set_register(cam, 0, 33, 1280);
    ixsim_set_register(cam, 0, 34, 900);
    open(IXSIM_WINUSB);
    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlValue(30, 9, 2), IX_ERROR_NOT_SUPPORTED);  // 1280 x 960
    EXPECT_EQ(IxSetControlValue(30, 6, 2), IX_OK);
    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlValue(47, 2, 2), IX_ERROR_INVALID_VALUE);  // 1280 x 960 window
    EXPECT_TRUE(wire(cam).empty());
    // A refused zoom must leave the stored state alone: zoom 1 and 640 x 480, not the 1280 x 960
    // it asked for.
    EXPECT_EQ(get16(47), 1);
    EXPECT_EQ(get16(33), 640);
    EXPECT_EQ(get16(34), 480);
}

struct BaseCase {
    uint16_t shutterBase;
    std::vector<std::string> atOpen;   // what the switch-on sends after reading control 14
    std::vector<std::string> atStart;  // a streaming start on source 0
};
void PrintTo(const BaseCase &c, std::ostream *os) { *os << "shutterBase " << c.shutterBase; }

class ControlsShutterBase : public ixtest::SimCamera, public ::testing::WithParamInterface<BaseCase> {};

// The base has to be in register 14 before the open reads it. The first G14 in the log is
// therefore the open's, and the entry behind it is the shutter derived from it. The start is then
// measured on a cleared log, at a resolution that sends no window.
TEST_P(ControlsShutterBase, SwitchOnAndStartFollowTheTable)
{
    ixsim_set_register(cam, 0, 14, GetParam().shutterBase);
    plug(IXSIM_WINUSB);
    ASSERT_EQ(IxOpen(), IX_OK);
    EXPECT_EQ(from(wire(cam), "G14", 2), GetParam().atOpen);
    ASSERT_EQ(IxSetControlValue(30, 4, 2), IX_OK);
    ixsim_log_clear(cam);
    ASSERT_EQ(IxSetControlValue(8, 1, 2), IX_OK);
    EXPECT_EQ(wire(cam), GetParam().atStart);
}

// The shutter fits base / 60 rounded down: 100 gives 1, 900 gives 15, 15000 gives 250. Bases 0 to
// 3 give 0, and there the two paths differ: the open sends S37=0, while the streaming start leaves
// the write out.
INSTANTIATE_TEST_SUITE_P(
    Bases, ControlsShutterBase,
    ::testing::Values(BaseCase{0, {"G14", "S37=0"}, {"S10=0", "G14", "S6=1"}},
                      BaseCase{1, {"G14", "S37=0"}, {"S10=0", "G14", "S6=1"}},
                      BaseCase{2, {"G14", "S37=0"}, {"S10=0", "G14", "S6=1"}},
                      BaseCase{3, {"G14", "S37=0"}, {"S10=0", "G14", "S6=1"}},
                      BaseCase{100, {"G14", "S37=1"}, {"S10=0", "G14", "S37=1", "S6=1"}},
                      BaseCase{900, {"G14", "S37=15"}, {"S10=0", "G14", "S37=15", "S6=1"}},
                      BaseCase{15000, {"G14", "S37=250"}, {"S10=0", "G14", "S37=250", "S6=1"}}));

struct SensorCase {
    uint16_t width, height, resMax;
};
void PrintTo(const SensorCase &c, std::ostream *os) { *os << c.width << "x" << c.height; }

class ControlsSensorSize : public ixtest::SimCamera, public ::testing::WithParamInterface<SensorCase> {};

// 35 reports the highest resolution identifier that fits in both directions, and 0 when none does.
// One pixel is enough to lose it: 176 x 120 gives 1, but 159 x 120 and 160 x 119 give 0. 36 and 37
// return the sensor size as read, even when nothing fits.
TEST_P(ControlsSensorSize, LargestFittingResolution)
{
    ixsim_set_register(cam, 0, 33, GetParam().width);
    ixsim_set_register(cam, 0, 34, GetParam().height);
    open(IXSIM_WINUSB);
    EXPECT_EQ(get16(35), GetParam().resMax);
    EXPECT_EQ(get16(36), GetParam().width);
    EXPECT_EQ(get16(37), GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Sensors, ControlsSensorSize,
                         ::testing::Values(SensorCase{1280, 1024, 10}, SensorCase{1280, 960, 9},
                                           SensorCase{1600, 1200, 11}, SensorCase{2560, 1920, 14},
                                           SensorCase{159, 120, 0}, SensorCase{160, 119, 0},
                                           SensorCase{0, 0, 0}, SensorCase{176, 120, 1},
                                           SensorCase{1024, 960, 8}));

// This sensor's largest identifier is 14, so a plain comparison with the maximum would let 13
// through; it has to be refused for itself. The 14 accepted next shows that the sensor is large
// enough.
TEST_F(ControlsSequence, LargestSensorRefusesTheMissingIdentifier13)
{
    ixsim_set_register(cam, 0, 33, 2560);
    ixsim_set_register(cam, 0, 34, 1920);
    open(IXSIM_WINUSB);
    EXPECT_EQ(IxSetControlValue(30, 13, 2), IX_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(IxSetControlValue(30, 14, 2), IX_OK);
    EXPECT_EQ(get16(31), 2560);
}

struct OversizedCase {
    uint16_t format, compressedTx;
    const char *message;
};
void PrintTo(const OversizedCase &c, std::ostream *os) { *os << "format " << c.format << " compressedTx " << c.compressedTx; }

class ControlsOversizedStart : public ixtest::SimCamera, public ::testing::WithParamInterface<OversizedCase> {};

// A 65535 x 65535 output cannot be sized in the record's 32-bit fields: the
// start names the buffer that would have to hold it, answers 1 and never
// reaches the camera; the grab then refuses.
TEST_P(ControlsOversizedStart, NamesTheBufferThatCannotFit)
{
    const OversizedCase &c = GetParam();
    ixsim_set_register(cam, 0, 33, 65535);
    ixsim_set_register(cam, 0, 34, 65535);
    open(IXSIM_WINUSB);
    // Width and height are written one by one here, not through a resolution identifier. 65535 *
    // 65535 = 4294836225 still fits in 32 bits, but the two bytes of a YUY2 pixel double it to
    // 8589672450, which does not.
    ASSERT_EQ(IxSetControlValue(31, 65535, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(32, 65535, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(13, c.format, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(9, c.compressedTx, 2), IX_OK);
    ixsim_log_clear(cam);
    trace.clear();
    EXPECT_EQ(IxSetControlValue(8, 1, 2), IX_ERROR);
    const char *all[] = {"ixSetCapture: MJPG Buffer Allocation Error\n", "ixSetCapture: YUY2 Buffer Allocation Error\n",
                         "ixSetCapture: RGB8 Buffer Allocation Error\n"};
    // Each message has to be present exactly when it is the expected one, so the test also fails
    // when a second buffer is named.
    for (const char *m : all) EXPECT_EQ(trace.has(m), std::string(m) == c.message) << m;
    for (const std::string &w : wire(cam)) EXPECT_NE(w.rfind("S6=", 0), 0u) << "a start reached the camera: " << w;
    uint8_t frame[64];
    uint32_t length = 0;
    EXPECT_EQ(IxGetImage(frame, sizeof(frame), &length), IX_ERROR);
}

// Format 11 names the YUY2 or the MJPG buffer depending on control 9, while 19 names the MJPG one
// with control 9 at 0.
INSTANTIATE_TEST_SUITE_P(Formats, ControlsOversizedStart,
                         ::testing::Values(OversizedCase{11, 0, "ixSetCapture: YUY2 Buffer Allocation Error\n"},
                                           OversizedCase{11, 1, "ixSetCapture: MJPG Buffer Allocation Error\n"},
                                           OversizedCase{19, 0, "ixSetCapture: MJPG Buffer Allocation Error\n"},
                                           OversizedCase{2, 0, "ixSetCapture: YUY2 Buffer Allocation Error\n"},
                                           OversizedCase{7, 1, "ixSetCapture: MJPG Buffer Allocation Error\n"}));

// The log belongs to the simulated camera and can still be read after IxClose. The whole list is
// compared, so the close may send nothing else. 18 is cleared although this test never wrote a
// range indicator, and the running stream is stopped with S6=0.
TEST_F(ControlsSequence, CloseStopsTheCameraAndClearsItsRegisters)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(30, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(8, 1, 2), IX_OK);
    ixsim_log_clear(cam);
    IxClose();
    const auto all = wire(cam);
    EXPECT_EQ(all, (std::vector<std::string>{"S18=0", "S6=0", "S23=0"}));
}

}  // namespace

namespace {

class ControlsTrace : public ixtest::SimCamera {};

// has() tests for the presence of a line and says nothing about order. The trace is cleared after
// the open so that its lines cannot satisfy the later checks.
TEST_F(ControlsTrace, OpenReportsSensorAndNominalDistance)
{
    open(IXSIM_WINUSB);
    EXPECT_TRUE(trace.has("ixSetVideoSource: 0\n"));
    EXPECT_TRUE(trace.has("ixInitCamHw: ResMax - 000A, 1280 x 1024\n"));
    EXPECT_TRUE(trace.has("Nominal Distance: 128\n"));
    trace.clear();
    ASSERT_EQ(IxSetControlValue(30, 6, 2), IX_OK);
    EXPECT_TRUE(trace.has("ixSetRes: 6\n"));
    EXPECT_TRUE(trace.has("ixSetRes: Max res 1280 x 1024\n"));
    ASSERT_EQ(IxSetControlValue(47, 2, 2), IX_OK);
    EXPECT_TRUE(trace.has("ixSetZoom: 2\n"));
    ASSERT_EQ(IxSetControlValue(47, 1, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(9, 1, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(8, 1, 2), IX_OK);
    EXPECT_TRUE(trace.has("ixSetCapture: compressedTx On\n"));
    ASSERT_EQ(IxSetControlValue(8, 0, 2), IX_OK);
    // Agc is switched off first so that the level written is the one used and not the exposure
    // control's: 7 * 8 = 56, shown as 0038 in the trace.
    ASSERT_EQ(IxSetControlValue(1, 0, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(129, 7, 2), IX_OK);
    EXPECT_TRUE(trace.has("IX_CTRL_IR_ILLUMINATION: 7\n"));
    EXPECT_TRUE(trace.has("ixSetIrIllumination: 0038, Illum: 7, IrMode: 0\n"));
}

struct GrabCase {
    uint16_t format, compressedTx;
    uint32_t length;  // 0: a compressed frame of its own length
};
void PrintTo(const GrabCase &c, std::ostream *os) { *os << "format " << c.format << " compressedTx " << c.compressedTx; }

class ControlsCaptureGrab : public ixtest::SimCamera, public ::testing::WithParamInterface<GrabCase> {};

// The length depends on the format and not on the transfer: at 640 x 480, format 2 gives 921600
// bytes, 4 and 7 give 614400 and 6 gives 307200, and where compressedTx is 1 as well the length
// stays the same.
TEST_P(ControlsCaptureGrab, StartedCaptureDeliversFramesOfTheFormat)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(30, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(13, GetParam().format, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(9, GetParam().compressedTx, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(8, 1, 2), IX_OK);
    std::vector<uint8_t> buffer(640 * 480 * 3 + 1024);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(buffer.data(), static_cast<uint32_t>(buffer.size()), &length), IX_OK);
    if (GetParam().length != 0) {
        EXPECT_EQ(length, GetParam().length);
    } else {
        // A compressed frame has no length known beforehand, so it is checked by a lower bound and
        // by the bytes FF D8, the JPEG start-of-image marker.
        EXPECT_GT(length, 76u);
        EXPECT_EQ(buffer[0], 0xFF);
        EXPECT_EQ(buffer[1], 0xD8);
    }
    // The frame length needs a 4-byte buffer and reads 0 until a frame has been read, so it is
    // asked for after the grab.
    uint32_t frameLength = 0;
    ASSERT_EQ(IxGetControlValue(48, &frameLength, 4, nullptr), IX_OK);
    EXPECT_GT(frameLength, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ControlsCaptureGrab,
                         ::testing::Values(GrabCase{2, 0, 640 * 480 * 3}, GrabCase{2, 1, 640 * 480 * 3},
                                           GrabCase{4, 0, 640 * 480 * 2}, GrabCase{6, 0, 640 * 480},
                                           GrabCase{6, 1, 640 * 480}, GrabCase{7, 0, 640 * 480 * 2},
                                           GrabCase{7, 1, 640 * 480 * 2}, GrabCase{11, 0, 0},
                                           GrabCase{19, 0, 0}));

}  // namespace
