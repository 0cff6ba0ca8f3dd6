// The auto-acquire step as a host sees it through the exports: what opening
// and starting a preview send and report, the sends and level-1 messages of
// each preview frame (shutter re-send, one exposure change, the distance read
// and the range indicator), the acquired flag with auto-acquire off, and the
// overlay marks drawn into 24- and 16-bit frames by distance.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

using Wire = std::vector<std::string>;

// Control writes ("S<control>=<value>"), reads ("G<control>") and frame
// reads ("F") of the wire log, in order.
Wire wire(const ixsim_camera *cam)
{
    Wire out;
    for (const ixsim_event &e : ixtest::eventsOf(cam)) {
        if (e.kind == IXSIM_EV_CTRL_SET) out.push_back("S" + std::to_string(e.control) + "=" + std::to_string(e.value));
        else if (e.kind == IXSIM_EV_CTRL_GET) out.push_back("G" + std::to_string(e.control));
        else if (e.kind == IXSIM_EV_FRAME_READ) out.push_back("F");
    }
    return out;
}

// The mean reported by "  avg = %d\n", or -1.
int32_t averageOf(const ixtest::TraceLog &trace)
{
    for (const std::string &l : trace.lines) {
        int v = 0;
        if (std::sscanf(l.c_str(), "  avg = %d\n", &v) == 1 && l == "  avg = " + std::to_string(v) + "\n") return v;
    }
    return -1;
}

// The illumination change of the exposure test by the measured mean.
int32_t illuminationStep(int32_t avg)
{
    if (avg >= 61 && avg <= 159) return 4;
    if ((avg >= 31 && avg <= 60) || (avg >= 160 && avg <= 219)) return 8;
    return 12;
}

class AcquirePreview : public ixtest::SimCamera {
protected:
    std::vector<uint8_t> frame;

    // 640 x 480 preview of the 1280 x 960 sensor window, where the simulated
    // eye is in view, in `format`, read uncompressed, overlay as given.
    void startPreview(uint32_t format, uint32_t overlay = 0) {
        ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 6, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_ZOOM, 2, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, format, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, 0, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_OVERLAY, overlay, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
        frame.assign(640 * 480 * (format == IX_FORMAT_RGB24 ? 3 : format == IX_FORMAT_RGB565 ? 2 : 1), 0);
    }
    // One frame; the wire log and the trace hold only what it did.
    void grab() {
        ixsim_log_clear(cam);
        trace.clear();
        uint32_t length = 0;
        ASSERT_EQ(IxGetImage(frame.data(), static_cast<uint32_t>(frame.size()), &length), IX_OK);
    }
    void setDistance(int32_t distance) {
        ixsim_eye eye;
        ixsim_get_eye(cam, &eye);
        eye.distance = distance;
        ixsim_set_eye(cam, &eye);
    }
};

TEST_F(AcquirePreview, OpenLightsTheIlluminationAndSetsTheGainLast)
{
    open(IXSIM_WINUSB);
    const Wire all = wire(cam);
    ASSERT_GE(all.size(), 6u);
    EXPECT_EQ(Wire(all.end() - 6, all.end()), (Wire{"G61", "S49=160", "S64=32", "S65=53", "S64=33", "S65=24"}));
    const long ir = trace.find("ixSetIrIllumination: 00A0, Illum: 20, IrMode: 0\n");
    ASSERT_GE(ir, 0);
    EXPECT_EQ(trace.find("IxOpen: 0\n"), ir + 1);
    EXPECT_EQ(trace.find("Init_Auto_Acquire\n"), -1);  // a detail message
    EXPECT_EQ(ixsim_get_sensor_register(cam, 53), 24);
}

TEST_F(AcquirePreview, CaptureStartResetsTheCycle)
{
    open(IXSIM_WINUSB);
    trace.clear();
    startPreview(IX_FORMAT_GRAY8);
    EXPECT_TRUE(trace.has("Reset_Auto_Acquire\n"));
    EXPECT_EQ(get16(IX_CTRL_ACQUIRED), 0);
}

// From the open-time exposure (gain 24, shutter 250, illumination 80) the
// simulated eye is too bright: the first frame re-sends the shutter and lowers
// the illumination one step, the next two only wait, the fourth acts again.
TEST_F(AcquirePreview, EachFrameSendsItsExposureStepThenReadsTheDistance)
{
    open(IXSIM_WINUSB);
    startPreview(IX_FORMAT_GRAY8);

    grab();
    const int32_t avg = averageOf(trace);
    ASSERT_GE(avg, 126) << "the scene is expected to start too bright";
    ASSERT_LE(avg, 180) << "a moderate mean, so that a wait follows";
    const int32_t illum = 80 - illuminationStep(avg);
    const std::string ir = std::to_string((illum / 4) * 8);
    EXPECT_EQ(wire(cam), (Wire{"F", "S37=250", "S49=" + ir, "G60", "S18=512"}));
    char irLine[80];
    std::snprintf(irLine, sizeof irLine, "ixSetIrIllumination: %04X, Illum: %d, IrMode: 0\n", (illum / 4) * 8, illum / 4);
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"Test_Auto_Acquire_Single+\n",
                                                     "  avg = " + std::to_string(avg) + "\n", irLine}));

    for (int n = 2; n <= 3; ++n) {
        grab();
        EXPECT_EQ(wire(cam), (Wire{"F", "G60", "S18=512"})) << "frame " << n;
        ASSERT_EQ(trace.lines.size(), 2u) << "frame " << n;
        EXPECT_EQ(trace.lines[0], "Test_Auto_Acquire_Single+\n");
    }
    grab();
    const Wire fourth = wire(cam);
    ASSERT_GE(fourth.size(), 2u);
    EXPECT_EQ(fourth[1], "S37=250");
}

struct FrameCase {
    const char *name;
    int32_t distance;         // what camera control 60 reads
    uint32_t agc;
    uint16_t rangeIndicator;  // control 146
    bool failDistanceRead;
    Wire afterExposure;       // the frame's sends once the exposure step is done
};

class AcquirePreviewFrame : public AcquirePreview, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(AcquirePreviewFrame, DistanceAndIndicator)
{
    const FrameCase &c = GetParam();
    open(IXSIM_WINUSB);
    setDistance(c.distance);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_AGC, c.agc, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_RANGE_INDICATOR, c.rangeIndicator, 2), IX_OK);
    startPreview(IX_FORMAT_GRAY8);
    if (c.failDistanceRead) ixsim_fail(cam, IXSIM_EV_CTRL_GET, 1);
    grab();

    Wire sends = wire(cam);
    ASSERT_FALSE(sends.empty());
    EXPECT_EQ(sends.front(), "F");
    Wire exposure, rest;
    bool inExposure = true;
    for (size_t i = 1; i < sends.size(); ++i) {
        if (sends[i] == "G60") inExposure = false;
        (inExposure ? exposure : rest).push_back(sends[i]);
    }
    if (c.agc == 0)
        EXPECT_TRUE(exposure.empty()) << ::testing::PrintToString(exposure);
    else
        EXPECT_EQ(exposure.empty() ? "" : exposure.front(), "S37=250");
    EXPECT_EQ(rest, c.afterExposure);
}

INSTANTIATE_TEST_SUITE_P(
    Nominal128, AcquirePreviewFrame,
    ::testing::Values(FrameCase{"BelowRange", 115, 1, 8, false, {"G60", "S18=256"}},
                      FrameCase{"LowEdge", 116, 1, 8, false, {"G60", "S18=512"}},
                      FrameCase{"HighEdge", 140, 1, 8, false, {"G60", "S18=512"}},
                      FrameCase{"AboveRange", 141, 1, 8, false, {"G60", "S18=1024"}},
                      FrameCase{"FailedReadIsBelowRange", 128, 1, 8, true, {"G60", "S18=256"}},
                      FrameCase{"HostOwnsTheIndicator", 141, 1, 5, false, {"G60"}},
                      FrameCase{"AgcOffSendsNoExposure", 128, 0, 8, false, {"G60", "S18=512"}}),
    [](const ::testing::TestParamInfo<FrameCase> &info) { return info.param.name; });

// With auto-acquire off the flag never rises; switched off after it rose, the
// flag keeps its value while the distance still follows the sensor.
TEST_F(AcquirePreview, AutoAcquireOffLeavesTheFlag)
{
    static int64_t now = 0;
    ixplat_set_clock([](void *) { return now; }, 1000, nullptr);
    open(IXSIM_WINUSB);
    startPreview(IX_FORMAT_GRAY8);
    for (int n = 0; n < 40; ++n, now += 33) {
        grab();
        ASSERT_EQ(get16(IX_CTRL_ACQUIRED), 0) << "frame " << n;
    }

    ASSERT_EQ(IxSetControlValue(IX_CTRL_AUTO_ACQUIRE, 1, 2), IX_OK);
    int n = 0;
    for (; n < 60 && get16(IX_CTRL_ACQUIRED) == 0; ++n, now += 33) grab();
    ASSERT_EQ(get16(IX_CTRL_ACQUIRED), 1) << "never acquired";

    ASSERT_EQ(IxSetControlValue(IX_CTRL_AUTO_ACQUIRE, 0, 2), IX_OK);
    setDistance(60);
    grab();
    EXPECT_EQ(wire(cam).back(), "S18=256");
    EXPECT_EQ(get16(IX_CTRL_ACQUIRED), 1);
}

struct OverlayCase {
    const char *name;
    uint32_t format;
    int32_t distance;
    std::vector<uint8_t> circle;  // pixel bytes in memory order
};

class AcquirePreviewOverlay : public AcquirePreview, public ::testing::WithParamInterface<OverlayCase> {};

// The cross in the guide grey, 2r long from cx - r and cy - r, and the
// circle of radius r = 80 (iris radius 64 at width 640) in the state's colour
// at both ends of each bar.
TEST_P(AcquirePreviewOverlay, CrossAndCircleByDistance)
{
    const OverlayCase &c = GetParam();
    const int32_t bpp = c.format == IX_FORMAT_RGB24 ? 3 : 2;
    const std::vector<uint8_t> grey =
        bpp == 3 ? std::vector<uint8_t>{192, 192, 192} : std::vector<uint8_t>{0x18, 0xC6};
    open(IXSIM_WINUSB);
    setDistance(c.distance);
    startPreview(c.format, 1);
    grab();

    auto pixel = [&](int32_t x, int32_t y) {
        const uint8_t *p = &frame[(size_t(479 - y) * 640 + x) * bpp];
        return std::vector<uint8_t>(p, p + bpp);
    };
    // The horizontal bar: the longest run of guide grey in any line.
    int32_t cy = -1, start = -1, length = 0;
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0, run = 0; x < 640; ++x) {
            run = pixel(x, y) == grey ? run + 1 : 0;
            if (run > length) { length = run; cy = y; start = x - run + 1; }
        }
    const int32_t r = 80;
    ASSERT_EQ(length, 2 * r - 1) << "the circle covers the bar's first pixel";
    const int32_t cx = start + r - 1;
    EXPECT_EQ(pixel(cx - r, cy), c.circle);
    EXPECT_EQ(pixel(cx + r, cy), c.circle);
    for (int32_t y = cy - r + 1; y < cy + r; ++y) EXPECT_EQ(pixel(cx, y), grey) << "line " << y;
    EXPECT_EQ(pixel(cx, cy - r), c.circle);
    EXPECT_EQ(pixel(cx, cy + r), c.circle);
}

INSTANTIATE_TEST_SUITE_P(
    States, AcquirePreviewOverlay,
    ::testing::Values(OverlayCase{"Rgb24Below", IX_FORMAT_RGB24, 100, {0, 0, 255}},
                      OverlayCase{"Rgb24InRange", IX_FORMAT_RGB24, 128, {0, 255, 0}},
                      OverlayCase{"Rgb24Above", IX_FORMAT_RGB24, 160, {255, 0, 0}},
                      OverlayCase{"Rgb565Below", IX_FORMAT_RGB565, 100, {0x00, 0xF1}},
                      OverlayCase{"Rgb565InRange", IX_FORMAT_RGB565, 128, {0xE0, 0x07}},
                      OverlayCase{"Rgb565Above", IX_FORMAT_RGB565, 160, {0x1F, 0x00}}),
    [](const ::testing::TestParamInfo<OverlayCase> &info) { return info.param.name; });

}  // namespace
