// The auto-acquire cycle closed over the simulated camera: a preview with
// the library's exposure control, auto-acquire and overlay on, from the
// open-time settings (an eye in view, a little too bright) until the
// acquired flag rises and the exposure has settled in the dead band.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

class AcquireClosedLoop : public ixtest::SimCamera {
protected:
    static int64_t now;  // milliseconds, advanced one frame time per grab
    static int64_t counter(void *) { return now; }
};
int64_t AcquireClosedLoop::now = 0;

// The mean the library measured on the last frame ("  avg = %d\n"), or -1.
int32_t lastAverage(const ixtest::TraceLog &trace) {
    for (auto it = trace.lines.rbegin(); it != trace.lines.rend(); ++it) {
        int v = 0;
        if (std::sscanf(it->c_str(), "  avg = %d\n", &v) == 1) return v;
    }
    return -1;
}

TEST_F(AcquireClosedLoop, SettlesAndAcquires)
{
    constexpr int kFrames = 200;
    constexpr int32_t kBandLow = 107, kBandHigh = 125;  // brightness 125: target 106
    ixplat_set_clock(&counter, 1000, nullptr);           // 30 frames per second
    open(IXSIM_WINUSB);

    ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_ZOOM, 2, 2), IX_OK);
    EXPECT_EQ(get16(IX_CTRL_ZOOM), 2);
    EXPECT_EQ(ixsim_get_register(cam, 0, 27), 1280);
    EXPECT_EQ(ixsim_get_register(cam, 0, 28), 960);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, IX_FORMAT_RGB24, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, 1, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_AUTO_ACQUIRE, 1, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_OVERLAY, 1, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);

    std::vector<uint8_t> frame(640 * 480 * 3);
    std::vector<int32_t> averages;
    int acquiredAt = -1;
    for (int n = 1; n <= kFrames; ++n) {
        trace.clear();
        uint32_t length = 0;
        ASSERT_EQ(IxGetImage(frame.data(), static_cast<uint32_t>(frame.size()), &length), IX_OK) << "frame " << n;
        ASSERT_EQ(length, frame.size());
        averages.push_back(lastAverage(trace));
        if (acquiredAt < 0 && get16(IX_CTRL_ACQUIRED) == 1) acquiredAt = n;
        now += 33;
    }

    // The last frame again without the overlay, measured here: the eye's
    // picture (320, 256) with the library's window around it, from half the
    // window radius 64 above the centre to its full radius below.
    ASSERT_EQ(IxSetControlValue(IX_CTRL_OVERLAY, 0, 2), IX_OK);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(frame.data(), static_cast<uint32_t>(frame.size()), &length), IX_OK);
    int64_t sum = 0, count = 0;
    for (int y = 256 - 32; y < 256 + 64; ++y)
        for (int x = 320 - 128; x < 320 + 128; ++x) {
            const uint8_t *p = &frame[(size_t(479 - y) * 640 + x) * 3];
            sum += (p[0] + p[1] + p[2]) / 3;
            ++count;
        }
    const int32_t hostMean = static_cast<int32_t>(sum / count);

    // Settled: the first frame from which every measured mean stays in the band.
    int settledAt = -1;
    for (int n = kFrames; n >= 1 && averages[n - 1] >= kBandLow && averages[n - 1] <= kBandHigh; --n) settledAt = n;

    std::string means;
    for (int n = 0; n < kFrames && n < 40; ++n) means += std::to_string(averages[n]) + " ";
    std::printf("closed loop: acquired at frame %d, settled at frame %d, last mean %d (measured here %d)\n"
                "  IR %u (control 49), shutter %u (control 37), gain %u (sensor 53)\n  first means: %s\n",
                acquiredAt, settledAt, averages.back(), hostMean, unsigned(ixsim_get_register(cam, 0, 49)),
                unsigned(ixsim_get_register(cam, 0, 37)), unsigned(ixsim_get_sensor_register(cam, 53)), means.c_str());
    RecordProperty("framesToAcquire", acquiredAt);
    RecordProperty("framesToSettle", settledAt);

    EXPECT_EQ(ixsim_get_register(cam, 0, 18), 0x200);  // range indicator: in range
    EXPECT_GT(acquiredAt, 0) << "control 143 never read 1 in " << kFrames << " frames";
    EXPECT_GE(averages.back(), kBandLow);
    EXPECT_LE(averages.back(), kBandHigh);
    EXPECT_GT(settledAt, 0);
    EXPECT_GE(hostMean, kBandLow);
    EXPECT_LE(hostMean, kBandHigh);
}

}  // namespace
