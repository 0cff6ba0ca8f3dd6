// Auto-acquire on the realistic eye: a person approaching into range is
// acquired within about as many frames after entering it as the plain eye
// (in range from the first frame) after the start, and a blinking eye is
// never reported acquired while a blink is under way.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "sim_fixture.h"

namespace {

class AcquireRealistic : public ixtest::SimCamera {
protected:
    static int64_t now;   // milliseconds, advanced one frame time per grab
    static int64_t counter(void *) { return now; }
    void start() {
        now = 0;
        ixplat_set_clock(&counter, 1000, nullptr);   // 30 frames per second
        open(IXSIM_WINUSB);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 6, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_ZOOM, 2, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, IX_FORMAT_RGB24, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, 1, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_AUTO_ACQUIRE, 1, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
    }
    // Grab frames; per frame whether control 143 read 1, and the truth's blink flag.
    std::vector<int> distances;
    void run(int frames, std::vector<int> &acquired, std::vector<int> &blinking) {
        std::vector<uint8_t> frame(640 * 480 * 3);
        for (int n = 0; n < frames; ++n) {
            uint32_t length = 0;
            ASSERT_EQ(IxGetImage(frame.data(), static_cast<uint32_t>(frame.size()), &length), IX_OK);
            ixsim_truth t{};
            ASSERT_EQ(ixsim_get_truth(cam, IXSIM_TRUTH_FRAME, &t), 0);
            acquired.push_back(get16(IX_CTRL_ACQUIRED) == 1);
            blinking.push_back(t.blinking);
            distances.push_back(t.distance);
            now += 33;
        }
    }
    static int firstAcquired(const std::vector<int> &a) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i]) return static_cast<int>(i) + 1;
        return -1;
    }
};
int64_t AcquireRealistic::now = 0;

TEST_F(AcquireRealistic, ApproachIsAcquiredAboutAsSoonAsThePlainEye) {
    std::vector<int> plain, approach, blinks;
    start();
    run(150, plain, blinks);
    IxClose();
    ixsim_destroy(cam);
    cam = ixsim_create(1);
    ASSERT_EQ(ixsim_set_scene(cam, "approach"), 0);
    start();
    distances.clear();
    run(150, approach, blinks);
    int entered = 0;
    while (entered < 150 && (distances[size_t(entered)] < 128 - 12 || distances[size_t(entered)] > 128 + 12)) ++entered;
    ASSERT_GT(entered, 10);   // it did start too far away
    const int p = firstAcquired(plain), a = firstAcquired(approach) - entered;
    std::printf("acquired at frame %d on the plain eye, %d frames after the approach entered the range (frame %d)\n",
                p, a, entered);
    ASSERT_GT(p, 0);
    ASSERT_GT(a, 0);
    EXPECT_GE(2 * a, p);
    EXPECT_LE(2 * a, 3 * p);
}

TEST_F(AcquireRealistic, NeverAcquiredDuringABlink) {
    ASSERT_EQ(ixsim_set_scene(cam, "blink"), 0);
    std::vector<int> acquired, blinking;
    start();
    run(200, acquired, blinking);
    int blinks = 0, acquiredFrames = 0;
    for (size_t i = 0; i < acquired.size(); ++i) {
        blinks += blinking[i];
        acquiredFrames += acquired[i];
        EXPECT_FALSE(acquired[i] && blinking[i]) << "frame " << i + 1;
    }
    EXPECT_GT(blinks, 30);
    EXPECT_GT(acquiredFrames, 20);   // between the blinks the eye is acquired
}

}  // namespace
