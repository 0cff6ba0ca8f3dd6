// The camera's whole side of opening and of a source switch, request by
// request on both faces, with the debugger lines that go with them; the data
// blocks of the quality and tone settings as the camera receives them.
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

// "S<control>=<value>" for a write, "G<control>=<value read>" for a read,
// "B<control>" for a data block; descriptor and device-information reads are
// left out (they depend on the face).
std::vector<std::string> requests(const ixsim_camera *cam)
{
    // The kinds exclude each other, so an event gives at most one entry, and log order is kept. A
    // block entry carries no value; its bytes are checked through ixsim_get_block.
    std::vector<std::string> out;
    for (const ixsim_event &e : ixtest::eventsOf(cam)) {
        const std::string cv = std::to_string(e.control) + "=" + std::to_string(e.value);
        if (e.kind == IXSIM_EV_CTRL_SET) out.push_back("S" + cv);
        if (e.kind == IXSIM_EV_CTRL_GET) out.push_back("G" + cv);
        if (e.kind == IXSIM_EV_DATA_BLOCK) out.push_back("B" + std::to_string(e.control));
    }
    return out;
}

// The lines of `trace` from the first equal to `first`, `count` of them.
std::vector<std::string> linesFrom(const ixtest::TraceLog &trace, const std::string &first, size_t count)
{
    // The index is signed because a negative one means that no line matched. The empty vector
    // returned then makes the caller's comparison fail and print both sides.
    const long at = trace.find(first);
    if (at < 0) return {};
    std::vector<std::string> out(trace.lines.begin() + at, trace.lines.end());
    if (out.size() > count) out.resize(count);
    return out;
}

class ControlsOpenWire : public ixtest::BothFaces {};

// The log is not cleared after the open, so a control request ahead of the source selection fails
// the test too. The comparison covers order as well as content: a setting added to the open or
// moved within it has to follow here.
TEST_P(ControlsOpenWire, OpenSendsExactlyThisSequence)
{
    openFace();
    // Some values follow from others: 15000 and 250 stand in the ratio 60 to 1, and S49=160 is the
    // IR level 20 times 8, which the trace shows as 00A0. Of the last four writes, 53 and 24 go
    // out through 65, and the camera ends with 24 in its sensor register 53.
    const std::vector<std::string> expected = {
        // the two register reads of the open
        "G16=0", "G8=0",
        // source 0 selected, sensor size read
        "S38=0", "G33=1280", "G34=1024",
        // the stored settings: agc switches the exposure control on (brightness
        // held back), quality and tone curve as data blocks, raw shutter refused
        "S1=0", "S5=128", "G14=15000", "S37=250",
        "S48=0", "S4=125", "B25", "S7=125", "S9=1", "S15=0", "B13", "S17=0", "S19=0", "S20=0",
        "S26=125", "S35=125", "S36=125", "S2=1", "S21=0", "S46=0",
        // illumination and acquisition settings; no IR (agc on), no range
        // indicator (it follows the sensor), nominal distance read
        "S58=1", "S63=148", "S52=0", "S56=400", "S53=2", "S54=0", "S50=0", "G61=128",
        // auto-acquire state: IR level 20, then sensor gain 24
        "S49=160", "S64=32", "S65=53", "S64=33", "S65=24"};
    EXPECT_EQ(requests(cam), expected);

    EXPECT_EQ(linesFrom(trace, "ixSetVideoSource: 0\n", 3),
              (std::vector<std::string>{"ixSetVideoSource: 0\n", "ixInitCamHw: ResMax - 000A, 1280 x 1024\n",
                                        "Nominal Distance: 128\n"}));
    EXPECT_EQ(linesFrom(trace, "ixSetIrIllumination: 00A0, Illum: 20, IrMode: 0\n", 2),
              (std::vector<std::string>{"ixSetIrIllumination: 00A0, Illum: 20, IrMode: 0\n", "IxOpen: 0\n"}));
    EXPECT_EQ(ixsim_get_sensor_register(cam, 53), 24);
}

// Both directions share the run from S48 to S54 and differ around it. Source 0 with agc on sends
// S1=0 and S5=128 and derives the shutter from G14; source 1 sends S1=1 and S5=125, reads neither
// 14 nor 61, and needs S49=0 because the open left the IR at 160.
TEST_P(ControlsOpenWire, SourceSwitchResendsTheSourceAndDarkensTheIr)
{
    openFace();
    ixsim_log_clear(cam);
    trace.clear();
    ASSERT_EQ(IxSetControlValue(49, 1, 2), IX_OK);
    // Source 1 (a 640 x 480 sensor): agc goes to the camera as it is, brightness is sent, the raw
    // shutter is still refused, no nominal distance, the IR goes dark.
    EXPECT_EQ(requests(cam), (std::vector<std::string>{
                                 "S38=1", "G33=640", "G34=480", "S1=1", "S5=125", "S48=0", "S4=125", "B25",
                                 "S7=125", "S9=1", "S15=0", "B13", "S17=0", "S19=0", "S20=0", "S26=125", "S35=125",
                                 "S36=125", "S2=1", "S21=0", "S46=0", "S58=1", "S63=148", "S52=0", "S56=400",
                                 "S53=2", "S54=0", "S49=0"}));
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"ixSetVideoSource: 1\n",
                                                     "ixInitCamHw: ResMax - 0006, 640 x 480\n",
                                                     "ixSetIrIllumination: 0000, Illum: 0, IrMode: 0\n"}));

    ixsim_log_clear(cam);
    trace.clear();
    ASSERT_EQ(IxSetControlValue(49, 0, 2), IX_OK);
    // Back on source 0 the exposure control owns the IR: nothing is sent to 49.
    EXPECT_EQ(requests(cam), (std::vector<std::string>{
                                 "S38=0", "G33=1280", "G34=1024", "S1=0", "S5=128", "G14=15000", "S37=250",
                                 "S48=0", "S4=125", "B25", "S7=125", "S9=1", "S15=0", "B13", "S17=0", "S19=0",
                                 "S20=0", "S26=125", "S35=125", "S36=125", "S2=1", "S21=0", "S46=0", "S58=1",
                                 "S63=148", "S52=0", "S56=400", "S53=2", "S54=0", "S50=0", "G61=128"}));
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"ixSetVideoSource: 0\n",
                                                     "ixInitCamHw: ResMax - 000A, 1280 x 1024\n",
                                                     "Nominal Distance: 128\n"}));
}

// With agc off, source 0 gets its own stored values back: S5=125 in place of 128, the raw shutter
// S37=256 without a read of 14, the IR level as 12 * 8 = 96 and the range indicator as 5 * 256 =
// 1280.
TEST_P(ControlsOpenWire, SourceZeroWithoutAgcSendsItsIrAndRangeIndicator)
{
    openFace();
    ASSERT_EQ(IxSetControlValue(1, 0, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(129, 12, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(146, 5, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(49, 1, 2), IX_OK);
    ixsim_log_clear(cam);
    trace.clear();
    ASSERT_EQ(IxSetControlValue(49, 0, 2), IX_OK);
    EXPECT_EQ(requests(cam), (std::vector<std::string>{
                                 "S38=0", "G33=1280", "G34=1024", "S1=0", "S5=125", "S48=0", "S4=125", "B25",
                                 "S7=125", "S9=1", "S15=0", "B13", "S17=0", "S19=0", "S20=0", "S26=125", "S35=125",
                                 "S36=125", "S37=256", "S2=1", "S21=0", "S46=0", "S58=1", "S63=148", "S52=0",
                                 "S56=400", "S53=2", "S54=0", "S49=96", "S50=0", "S18=1280", "G61=128"}));
    EXPECT_EQ(trace.lines,
              (std::vector<std::string>{"ixSetVideoSource: 0\n", "ixInitCamHw: ResMax - 000A, 1280 x 1024\n",
                                        "IX_CTRL_IR_ILLUMINATION: 12\n",
                                        "ixSetIrIllumination: 0060, Illum: 12, IrMode: 0\n",
                                        "Nominal Distance: 128\n"}));
}

IXTEST_BOTH_FACES(ControlsOpenWire);

// One write to resolution or zoom and all it may cause. An empty onWire means that nothing may
// reach the camera, as in each refused case below; `lines` is the complete trace of the write.
struct WindowCase {
    const char *name;
    bool capturing;         // a streaming start at 640 x 480 first
    uint32_t id, value;     // 30 (resolution) or 47 (zoom)
    uint32_t rc;
    std::vector<std::string> onWire, lines;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type; without it a failed case would be shown as raw bytes.
void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

class ControlsWindowWrite : public ixtest::SimCamera, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ControlsWindowWrite, SendsTheWindowOrRefusesWithItsTrace)
{
    const WindowCase &c = GetParam();
    open(IXSIM_WINUSB);
    // Resolution 6 gives the 640 x 480 output that the zoom cases multiply. It has to come before
    // the capture, since a resolution write during capture answers 7, and before the logs are
    // cleared, since it sends a window of its own.
    ASSERT_EQ(IxSetControlValue(30, 6, 2), IX_OK);
    if (c.capturing) {
        ASSERT_EQ(IxSetControlValue(8, 1, 2), IX_OK);
    }
    ixsim_log_clear(cam);
    trace.clear();
    EXPECT_EQ(IxSetControlValue(c.id, c.value, 2), c.rc);
    EXPECT_EQ(requests(cam), c.onWire);
    EXPECT_EQ(trace.lines, c.lines);
}

// Zoom keeps the output in 29 and 30 and enlarges 27 and 28: 640 x 480 at zoom 2 takes 1280 x 960.
// Zoom 3 would need 1920 x 1440 from a 1280 x 1024 sensor. The capturing cases use values that
// would fit otherwise, so their 7 comes from the running capture, and the missing "Max res" line
// shows that the resolution write is refused before that step.
INSTANTIATE_TEST_SUITE_P(
    Writes, ControlsWindowWrite,
    ::testing::Values(
        WindowCase{"Res320", false, 30, 4, 0, {"S29=320", "S30=240", "S27=320", "S28=240", "S31=0", "S32=0"},
                   {"ixSetRes: 4\n", "ixSetRes: Max res 1280 x 1024\n"}},
        WindowCase{"Res1280x1024", false, 30, 10, 0, {"S29=1280", "S30=1024", "S27=1280", "S28=1024", "S31=0", "S32=0"},
                   {"ixSetRes: 10\n", "ixSetRes: Max res 1280 x 1024\n"}},
        WindowCase{"ResTooLarge", false, 30, 11, 5, {}, {"ixSetRes: 11\n", "ixSetRes: Max res 1280 x 1024\n"}},
        WindowCase{"ResWhileCapturing", true, 30, 4, 7, {}, {"ixSetRes: 4\n"}},
        WindowCase{"Zoom2", false, 47, 2, 0, {"S29=640", "S30=480", "S27=1280", "S28=960", "S31=0", "S32=0"},
                   {"ixSetZoom: 2\n"}},
        WindowCase{"Zoom3", false, 47, 3, 4, {}, {"ixSetZoom: 3\n"}},
        WindowCase{"Zoom0", false, 47, 0, 4, {}, {"ixSetZoom: 0\n"}},
        WindowCase{"ZoomWhileCapturing", true, 47, 1, 7, {}, {"ixSetZoom: 1\n"}}),
    [](const ::testing::TestParamInfo<WindowCase> &info) { return std::string(info.param.name); });

class ControlsDataBlocks : public ixtest::SimCamera {
protected:
    // Builds 128 entries of 16 bits from 256 bytes, low byte first whatever the host's byte order.
    // Entries 0 to 63 are luminance, the rest chrominance. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    std::vector<int> quantBlock()
    {
        uint8_t block[256];
        EXPECT_EQ(ixsim_get_block(cam, 25, block), 0);
        std::vector<int> out(128);
        for (int i = 0; i < 128; ++i) out[i] = block[2 * i] | (block[2 * i + 1] << 8);
        return out;
    }
    std::vector<int> toneBlock()
    {
        uint8_t block[256];
        EXPECT_EQ(ixsim_get_block(cam, 13, block), 0);
        return std::vector<int>(block, block + 256);
    }
};

struct QualityCase {
    uint16_t written, stored;
    std::vector<int> first6;  // luminance entries 0..5
    int entry64;              // first chrominance entry
};
void PrintTo(const QualityCase &c, std::ostream *os) { *os << "quality " << c.written; }

class ControlsQualityBlock : public ControlsDataBlocks, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(ControlsQualityBlock, ScalesTheAnnexKTables)
{
    open(IXSIM_WINUSB);
    const QualityCase &c = GetParam();
    ixsim_log_clear(cam);
    ASSERT_EQ(IxSetControlValue(10, c.written, 2), IX_OK);
    EXPECT_EQ(requests(cam), std::vector<std::string>{"B25"});
    EXPECT_EQ(get16(10), c.stored);
    const std::vector<int> q = quantBlock();
    EXPECT_EQ(std::vector<int>(q.begin(), q.begin() + 6), c.first6);
    EXPECT_EQ(q[64], c.entry64);
    // JPEG has no use for a quantiser step of 0, so an entry that scales down to 0 has to come out
    // as 1. At quality 99 the scale is 2 percent: 16 * 2 / 100 gives 0 and is raised to 1.
    for (int i = 0; i < 128; ++i) {
        EXPECT_GE(q[i], 1) << i;
        if (c.stored >= 99) {
            EXPECT_LE(q[i], c.stored == 99 ? 2 : 1) << i;
        }
    }
}

// The listed numbers fit entry * (200 - 2 * quality) / 100, rounded down: quality 0 doubles the
// table (11 to 22), 50 leaves it as it is, and 75 halves it, so 11 becomes 5 and 17 becomes 8. A
// quality of 250 is stored and used as 100.
INSTANTIATE_TEST_SUITE_P(Qualities, ControlsQualityBlock,
                         ::testing::Values(QualityCase{0, 0, {32, 22, 24, 28, 24, 20}, 34},
                                           QualityCase{50, 50, {16, 11, 12, 14, 12, 10}, 17},
                                           QualityCase{75, 75, {8, 5, 6, 7, 6, 5}, 8},
                                           QualityCase{99, 99, {1, 1, 1, 1, 1, 1}, 1},
                                           QualityCase{100, 100, {1, 1, 1, 1, 1, 1}, 1},
                                           QualityCase{250, 100, {1, 1, 1, 1, 1, 1}, 1}));

struct ToneCase {
    uint16_t curve, knee;              // written to controls 14 and 4
    uint16_t storedCurve, storedKnee;  // what they read back
    std::vector<std::pair<int, int>> levels;  // (sensor level, output level)
};
void PrintTo(const ToneCase &c, std::ostream *os) { *os << "curve " << c.curve << " knee " << c.knee; }

class ControlsToneBlock : public ControlsDataBlocks, public ::testing::WithParamInterface<ToneCase> {};

// Curve and knee share one block, so each write sends it again in full, even when the value is
// already stored, as with curve 70 and knee 0. The levels are read after the second write and show
// both settings together.
TEST_P(ControlsToneBlock, CameraReceivesTheCurve)
{
    open(IXSIM_WINUSB);
    const ToneCase &c = GetParam();
    ixsim_log_clear(cam);
    ASSERT_EQ(IxSetControlValue(14, c.curve, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(4, c.knee, 2), IX_OK);
    EXPECT_EQ(requests(cam), (std::vector<std::string>{"B13", "B13"}));
    EXPECT_EQ(get16(14), c.storedCurve);
    EXPECT_EQ(get16(4), c.storedKnee);
    const std::vector<int> tone = toneBlock();
    for (const auto &[level, output] : c.levels) EXPECT_EQ(tone[level], output) << "level " << level;
    for (int i = 1; i < 256; ++i) EXPECT_LE(tone[i - 1], tone[i]) << i;
}

std::vector<std::pair<int, int>> identity()
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < 256; ++i) out.emplace_back(i, i);
    return out;
}

// The numbers for curve 70 fit a linear step between curves 64 and 128, rounded down. It lies 6/64
// of the way: level 6 gives 15 + 23 * 6 / 64 = 17, and level 64 gives 102 + 30 * 6 / 64 = 104.
INSTANTIATE_TEST_SUITE_P(
    Curves, ControlsToneBlock,
    ::testing::Values(
        ToneCase{0, 0, 0, 0, identity()},
        // T0 through its telling levels
        ToneCase{64, 0, 64, 0, {{0, 0}, {1, 3}, {2, 6}, {3, 9}, {4, 13}, {5, 14}, {6, 15}, {7, 16}, {8, 18},
                                {16, 35}, {32, 62}, {64, 102}, {128, 163}, {192, 213}, {254, 254}, {255, 255}}},
        ToneCase{128, 0, 128, 0, {{6, 38}, {64, 132}, {128, 183}, {192, 222}}},
        ToneCase{192, 0, 192, 0, {{6, 64}, {64, 155}, {128, 199}, {192, 230}}},
        ToneCase{0, 255, 0, 255, {{0, 0}, {63, 188}, {64, 191}, {254, 255}, {255, 255}}},
        ToneCase{70, 0, 70, 0, {{6, 17}, {7, 18}, {8, 20}, {64, 104}}},
        // values above 255 act as 255 and are stored so
        ToneCase{300, 300, 255, 255, {{0, 0}, {255, 255}}}));

// The open builds both blocks from the defaults, quality 75 and curve 70 with knee 0, so these
// numbers repeat those cases above and change with the defaults.
TEST_F(ControlsDataBlocks, OpenSendsTheDefaultTables)
{
    open(IXSIM_WINUSB);
    const std::vector<int> q = quantBlock();
    EXPECT_EQ(std::vector<int>(q.begin(), q.begin() + 6), (std::vector<int>{8, 5, 6, 7, 6, 5}));
    const std::vector<int> tone = toneBlock();
    EXPECT_EQ(tone[6], 17);
    EXPECT_EQ(tone[7], 18);
    EXPECT_EQ(tone[8], 20);
    EXPECT_EQ(tone[64], 104);
}

}  // namespace
