// Control writes through the exports against the simulated camera: what each
// write stores, what reaches the wire, and what is refused without a trace on
// the wire.
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

// Plain fixture for the scenarios that need several steps, injected failures or trace checks;
// single writes go through the parameterised fixture further down. gtest builds a new fixture
// object for each test, so no test may rely on controls set by another.
class ControlsWrite : public ixtest::SimCamera {};

std::vector<std::string> wire(const ixsim_camera *cam) { return ixtest::wireOf(cam); }

struct Write {
    uint32_t id;
    uint32_t value;
};

// One row of the table. Rows are filled by position, so a field added or moved here shifts the
// meaning of each existing row.
struct WriteCase {
    const char *name;
    std::vector<Write> setup;           // before the log is cleared
    Write write;
    // Compared as a bare number. Rows that repeat a scenario spelled out in the later tests show
    // the mapping: 3 is IX_ERROR_INVALID_ID, 4 is IX_ERROR_INVALID_VALUE and 7 is
    // IX_ERROR_WRONG_STATE.
    uint32_t rc;
    // The complete traffic in order, not a subset. An empty list therefore asserts that the write
    // sent nothing, whether it was refused or only stored.
    std::vector<std::string> onWire;
    // Signed so that -1 stays outside the 16-bit values a control can read back.
    int readBack;                       // -1: none, else the value control `write.id` reads afterwards
};
// gtest finds this overload by argument lookup, so it has to stay in the namespace of WriteCase.
// Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class ControlsWriteCase : public ixtest::SimCamera, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ControlsWriteCase, StoresSendsOrRefuses)
{
    const WriteCase &c = GetParam();
    open(IXSIM_WINUSB);
    // A setup write that fails ends the case at once, since the result of the write under test
    // would mean nothing from the wrong starting state.
    for (const Write &w : c.setup) ASSERT_EQ(IxSetControlValue(w.id, w.value, 2), IX_OK) << w.id;
    // Setup writes leave entries of their own, for example S1=0 from kAgcOff, and would otherwise
    // show up in the comparison with onWire.
    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlValue(c.write.id, c.write.value, 2), c.rc);
    EXPECT_EQ(wire(cam), c.onWire);
    // Read after the wire comparison, so nothing the read might do can affect the log being
    // checked. For refused writes the expected value is the old one, which shows that the refusal
    // left the setting alone.
    if (c.readBack >= 0) {
        EXPECT_EQ(get16(c.write.id), c.readBack);
    }
}

// Many rows need this first: with control 1 at its default, a write to 7 is stored but not sent,
// and writes to 42 and 129 are refused with 7.
const std::vector<Write> kAgcOff = {{1, 0}};
const std::vector<Write> kSource1 = {{49, 1}};
const std::vector<Write> k640 = {{30, 6}};
// The order matters: once control 8 is set, a write to 30 is refused with 7, so the resolution has
// to be chosen first.
const std::vector<Write> kCapturing = {{30, 6}, {8, 1}};

// Stored and sent values can differ. Control 129 sends eight times its level: 31 goes out as 248,
// and 32 is refused. Control 146 sends its low byte shifted up by eight: 3 becomes 768, and 0x1FF
// becomes 0xFF00 = 65280 while still reading back as 0x1FF. Control 14 clamps 300 to 255. Zoom 2
// at 640x480 doubles the source window to 1280x960; zoom 3 would need 1920x1440, beyond the
// 1280x1024 that the width and height rows accept.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ControlsWriteCase,
    ::testing::Values(
        WriteCase{"WindowXNotMultipleOf16", {}, {2, 24}, 4, {}, 0},
        WriteCase{"WindowX", {}, {2, 32}, 0, {"S31=32"}, 32},
        WriteCase{"WindowY", {}, {3, 7}, 0, {"S32=7"}, 7},
        WriteCase{"Camera48", {}, {5, 9}, 0, {"S48=9"}, 9},
        WriteCase{"Camera04", {}, {6, 10}, 0, {"S4=10"}, 10},
        WriteCase{"Camera07", {}, {11, 3}, 0, {"S7=3"}, 3},
        WriteCase{"Camera09", {}, {12, 4}, 0, {"S9=4"}, 4},
        WriteCase{"Camera15", {}, {17, 5}, 0, {"S15=5"}, 5},
        WriteCase{"Camera17", {}, {18, 1}, 0, {"S17=1"}, 1},
        WriteCase{"Camera19", {}, {23, 2}, 0, {"S19=2"}, 2},
        WriteCase{"Camera20", {}, {24, 3}, 0, {"S20=3"}, 3},
        WriteCase{"Camera23", {}, {25, 6}, 0, {"S23=6"}, 6},
        WriteCase{"Camera26", {}, {29, 7}, 0, {"S26=7"}, 7},
        WriteCase{"Camera35", {}, {38, 8}, 0, {"S35=8"}, 8},
        WriteCase{"Camera36", {}, {41, 9}, 0, {"S36=9"}, 9},
        WriteCase{"Camera02", {}, {46, 0}, 0, {"S2=0"}, 0},
        WriteCase{"Camera42SendOnly", {}, {15, 77}, 0, {"S42=77"}, -1},
        WriteCase{"SensorCommand", {}, {126, 5}, 0, {"S64=5"}, -1},
        WriteCase{"SensorData", {}, {127, 6}, 0, {"S65=6"}, -1},
        WriteCase{"BrightnessHeldBackByAgc", {}, {7, 200}, 0, {}, 200},
        WriteCase{"BrightnessWithoutAgc", kAgcOff, {7, 200}, 0, {"S5=200"}, 200},
        WriteCase{"BrightnessOnSource1", kSource1, {7, 99}, 0, {"S5=99"}, 99},
        WriteCase{"CompressedTxStoredOnly", {}, {9, 1}, 0, {}, 1},
        WriteCase{"FormatRefused", {}, {13, 3}, 5, {}, 4},
        WriteCase{"FormatStoredOnly", {}, {13, 19}, 0, {}, 19},
        WriteCase{"ShutterRefusedWithAgc", {}, {42, 100}, 7, {}, -1},
        WriteCase{"ShutterRefusedWithAgcOnSource1", kSource1, {42, 100}, 7, {}, -1},
        WriteCase{"ShutterWithoutAgc", kAgcOff, {42, 300}, 0, {"S37=300"}, 300},
        WriteCase{"AgcOff", {}, {1, 0}, 0, {"S1=0"}, 0},
        WriteCase{"AgcOnSource1SendsTheValue", kSource1, {1, 3}, 0, {"S1=3"}, 3},
        WriteCase{"AgcOnSource0SwitchesOn", kAgcOff, {1, 2}, 0, {"S1=0", "S5=128", "G14", "S37=250"}, 2},
        WriteCase{"ToneCurveClamped", {}, {14, 300}, 0, {"B13"}, 255},
        WriteCase{"ToneKnee", {}, {4, 10}, 0, {"B13"}, 10},
        WriteCase{"Quality", {}, {10, 50}, 0, {"B25"}, 50},
        WriteCase{"WidthAboveSensor", {}, {31, 1281}, 5, {}, 0},
        WriteCase{"HeightAboveSensor", {}, {32, 1025}, 5, {}, 0},
        WriteCase{"DestWidth", {}, {31, 640}, 0, {"S29=640"}, 640},
        WriteCase{"DestHeight", {}, {32, 1024}, 0, {"S30=1024"}, 1024},
        WriteCase{"SrcWidth", {}, {33, 1280}, 0, {"S27=1280"}, 1280},
        WriteCase{"SrcHeight", {}, {34, 480}, 0, {"S28=480"}, 480},
        WriteCase{"WindowWhileCapturing", kCapturing, {31, 320}, 7, {}, 640},
        WriteCase{"WindowXWhileCapturing", kCapturing, {2, 32}, 0, {"S31=32"}, 32},
        WriteCase{"Resolution640", {}, {30, 6}, 0, {"S29=640", "S30=480", "S27=640", "S28=480", "S31=0", "S32=0"}, 6},
        WriteCase{"ResolutionTooLarge", {}, {30, 11}, 5, {}, 1},
        WriteCase{"ResolutionNotInTable", {}, {30, 13}, 5, {}, 1},
        WriteCase{"ResolutionZero", {}, {30, 0}, 5, {}, 1},
        WriteCase{"ResolutionWhileCapturing", kCapturing, {30, 4}, 7, {}, 6},
        WriteCase{"Zoom2", k640, {47, 2}, 0, {"S29=640", "S30=480", "S27=1280", "S28=960", "S31=0", "S32=0"}, 2},
        WriteCase{"Zoom3", k640, {47, 3}, 4, {}, 1},
        WriteCase{"Zoom0", k640, {47, 0}, 4, {}, 1},
        WriteCase{"ZoomWhileCapturing", kCapturing, {47, 1}, 7, {}, 1},
        WriteCase{"SourceOutOfRange", {}, {49, 2}, 0, {}, 0},
        WriteCase{"AutoAcquire", {}, {128, 1}, 0, {"S52=1"}, 1},
        WriteCase{"IrRefusedWithAgc", {}, {129, 10}, 7, {}, 20},
        WriteCase{"IrRefusedOnSource1", {{49, 1}, {1, 0}}, {129, 10}, 7, {}, 0},
        WriteCase{"IrLevel31", kAgcOff, {129, 31}, 0, {"S49=248"}, 31},
        WriteCase{"IrLevel32", kAgcOff, {129, 32}, 4, {}, 0},
        WriteCase{"Overlay", {}, {130, 1}, 0, {"S50=0"}, 1},
        WriteCase{"OverlayOnSource1StoredYetRefused", kSource1, {130, 1}, 7, {}, 1},
        WriteCase{"Camera54", {}, {132, 3}, 0, {"S54=3"}, 3},
        WriteCase{"Camera53", {}, {133, 4}, 0, {"S53=4"}, 4},
        WriteCase{"AcquireTime", {}, {134, 500}, 0, {"S56=500"}, 500},
        WriteCase{"Camera58", {}, {137, 2}, 0, {"S58=2"}, 2},
        WriteCase{"Pulse58", {}, {138, 3}, 0, {"G58", "S58=896", "S58=1"}, -1},
        WriteCase{"RangeIndicatorFollowsSensor", {}, {146, 8}, 0, {}, 8},
        WriteCase{"RangeIndicator", {}, {146, 3}, 0, {"S18=768"}, 3},
        WriteCase{"RangeIndicatorKeepsTheLowByte", {}, {146, 0x1FF}, 0, {"S18=65280"}, 0x1FF},
        WriteCase{"RangeIndicatorOnSource1", kSource1, {146, 2}, 0, {"S18=512"}, 2},
        WriteCase{"OverlayOffSendsZero", {}, {130, 0}, 0, {"S50=0"}, 0},
        WriteCase{"ShutterOnSource1WithoutAgc", {{49, 1}, {1, 0}}, {42, 70}, 0, {"S37=70"}, 70},
        WriteCase{"WindowYHasNoCheck", {}, {3, 0x0F}, 0, {"S32=15"}, 15},
        WriteCase{"Camera63", {}, {149, 9}, 0, {"S63=9"}, 9},
        WriteCase{"NotWritable16", {}, {16, 1}, 3, {}, -1},
        WriteCase{"NotWritable19", {}, {19, 1}, 3, {}, -1},
        WriteCase{"NotWritable35", {}, {35, 1}, 3, {}, -1},
        WriteCase{"NotWritable48", {}, {48, 1}, 3, {}, -1},
        WriteCase{"NotWritable125", {}, {125, 1}, 3, {}, -1},
        WriteCase{"NotWritable131", {}, {131, 1}, 3, {}, -1},
        WriteCase{"NotWritable135", {}, {135, 1}, 3, {}, -1},
        WriteCase{"NotWritable200", {}, {200, 1}, 3, {}, -1},
        WriteCase{"NotWritable300", {}, {300, 1}, 3, {}, -1}),
    [](const ::testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

TEST_F(ControlsWrite, WindowWriteMakesResolutionRead255)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(30, 6, 2), IX_OK);
    EXPECT_EQ(get16(30), 6);
    // Resolution 6 had set the source width to 640. With 800 the window no longer matches that
    // entry, so control 30 answers 255 instead of a stale 6.
    ASSERT_EQ(IxSetControlValue(33, 800, 2), IX_OK);
    EXPECT_EQ(get16(30), 255);
}

TEST_F(ControlsWrite, PointerWriteUsesTheFirst16Bits)
{
    open(IXSIM_WINUSB);
    // The low half is 0x0020 = 32, a multiple of 16 as control 2 requires. The high half is set so
    // that using all 32 bits would show, even though the size passed is 4.
    const uint32_t value = 0x00010020;
    EXPECT_EQ(IxSetControlPValue(2, &value, 4), IX_OK);
    EXPECT_EQ(get16(2), 32);
    EXPECT_EQ(IxSetControlPValue(2, nullptr, 2), IX_ERROR_INVALID_VALUE);
    // Control 19 is not writable and the pointer is null as well; the answer shows that the id is
    // checked before the pointer.
    EXPECT_EQ(IxSetControlPValue(19, nullptr, 2), IX_ERROR_INVALID_ID);
}

TEST_F(ControlsWrite, FailedSendStillSucceedsAndUpdatesTheCache)
{
    open(IXSIM_WINUSB);
    ixsim_fail(cam, IXSIM_EV_CTRL_SET, 1);
    EXPECT_EQ(IxSetControlValue(11, 3, 2), IX_OK);
    EXPECT_EQ(get16(11), 3);
    // Control 11 is sent to register 7. This proves that the send really failed and that the 3
    // read above came from the cache, not from the camera.
    EXPECT_NE(ixsim_get_register(cam, 0, 7), 3);

    ixsim_unplug(cam);
    EXPECT_EQ(IxSetControlValue(12, 9, 2), IX_OK);
    EXPECT_EQ(get16(12), 9);
    EXPECT_EQ(IxSetControlValue(146, 2, 2), IX_OK);
    EXPECT_EQ(get16(146), 2);
}

// Unlike the single-register sends, a failed data block is reported to the caller, yet the new
// value is kept. The failure is armed again before each write, covering the B25 block of control
// 10 and the B13 block that controls 14 and 4 both trigger.
TEST_F(ControlsWrite, FailedDataBlockAnswers1AndKeepsTheNewSetting)
{
    open(IXSIM_WINUSB);
    ixsim_fail(cam, IXSIM_EV_DATA_BLOCK, 1);
    EXPECT_EQ(IxSetControlValue(10, 60, 2), IX_ERROR);
    EXPECT_EQ(get16(10), 60);
    ixsim_fail(cam, IXSIM_EV_DATA_BLOCK, 1);
    EXPECT_EQ(IxSetControlValue(14, 90, 2), IX_ERROR);
    EXPECT_EQ(get16(14), 90);
    ixsim_fail(cam, IXSIM_EV_DATA_BLOCK, 1);
    EXPECT_EQ(IxSetControlValue(4, 40, 2), IX_ERROR);
    EXPECT_EQ(get16(4), 40);
}

TEST_F(ControlsWrite, IrLevelIsSentOnlyWhenItChanges)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(1, 0, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(129, 12, 2), IX_OK);
    ixsim_log_clear(cam);
    // The level is already 12, so nothing goes out. The first 0 is a change and sends S49=0, and
    // the second 0 is again no change, which leaves exactly one entry.
    EXPECT_EQ(IxSetControlValue(129, 12, 2), IX_OK);
    EXPECT_EQ(IxSetControlValue(129, 0, 2), IX_OK);
    EXPECT_EQ(IxSetControlValue(129, 0, 2), IX_OK);
    std::vector<std::string> expected = {"S49=0"};
    EXPECT_EQ(wire(cam), expected);
}

TEST_F(ControlsWrite, IrLevelWriteReportsTheLevelBeforeSettingIt)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(1, 0, 2), IX_OK);
    trace.clear();
    ASSERT_EQ(IxSetControlValue(129, 0x10007, 2), IX_OK);  // the high half does not count
    // The traced 0038 is hexadecimal for 56, the level 7 times eight, the same scaling as in the
    // IrLevel31 row.
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"IX_CTRL_IR_ILLUMINATION: 7\n",
                                                     "ixSetIrIllumination: 0038, Illum: 7, IrMode: 0\n"}));
    trace.clear();
    EXPECT_EQ(IxSetControlValue(129, 32, 2), IX_ERROR_INVALID_VALUE);
    EXPECT_EQ(trace.lines, std::vector<std::string>{});
    // Control 1 is switched back on so that the valid level 5 is refused for the state and not for
    // its value.
    ASSERT_EQ(IxSetControlValue(1, 1, 2), IX_OK);
    trace.clear();
    EXPECT_EQ(IxSetControlValue(129, 5, 2), IX_ERROR_WRONG_STATE);
    EXPECT_EQ(trace.lines, std::vector<std::string>{});  // refused levels are not reported
}

TEST_F(ControlsWrite, VideoSourceSelectionReportsFirst)
{
    open(IXSIM_WINUSB);
    trace.clear();
    ixsim_log_clear(cam);
    // Source 2 does not exist, yet the call answers IX_OK. It is traced, but nothing is sent and
    // the selection stays at 0, so callers cannot detect a bad source from the result.
    EXPECT_EQ(IxSetControlValue(49, 2, 2), IX_OK);
    EXPECT_EQ(trace.lines, std::vector<std::string>{"ixSetVideoSource: 2\n"});
    EXPECT_EQ(wire(cam), std::vector<std::string>{});
    EXPECT_EQ(get16(49), 0);

    trace.clear();
    EXPECT_EQ(IxSetControlValue(49, 0x10001, 2), IX_OK);
    ASSERT_FALSE(trace.lines.empty());
    EXPECT_EQ(trace.lines[0], "ixSetVideoSource: 1\n");
    const auto all = wire(cam);
    ASSERT_FALSE(all.empty());
    // Only the first entry is pinned: S38 must precede whatever else the switch sends.
    EXPECT_EQ(all.front(), "S38=1");
    EXPECT_EQ(get16(49), 1);
    // Control 131 refuses writes, but it reads 1 here after the switch to source 1.
    EXPECT_EQ(get16(131), 1);
}

// Control 11 is kept per source while control 25 is shared. Source 0 gets 33 and 44; on source 1
// only the 44 is still visible, and going back to source 0 brings the 33 back.
TEST_F(ControlsWrite, SourcesKeepTheirOwnSettings)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(11, 33, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(25, 44, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(49, 1, 2), IX_OK);
    EXPECT_EQ(get16(11), 125);        // source 1's default
    EXPECT_EQ(get16(25), 44);         // one value for the device
    EXPECT_EQ(get16(36), 640);        // source 1's sensor
    EXPECT_EQ(get16(37), 480);
    EXPECT_EQ(get16(35), 6);
    ASSERT_EQ(IxSetControlValue(49, 0, 2), IX_OK);
    EXPECT_EQ(get16(11), 33);
}

}  // namespace
