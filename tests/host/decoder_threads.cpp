// The one decoder shared by two threads: the frame grab on the host's thread
// and IxDecompressMjpg on another. Their header walks and scans never
// interleave, so every output is exactly what a single-threaded decode
// gives; and a caller that finds the decoder held for more than 3000 ms gets
// result 1 and nothing else, while the holder finishes cleanly.
//
// The two threads' frames differ in size and in quantisation tables, so a
// decode that ran on the other frame's header state would show at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ixplatform/ixplatform.h>

#include "grab_support.h"
#include "sim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kGrabW = 320, kGrabH = 240;  // the grabbed stream
constexpr uint32_t kOwnW = 192, kOwnH = 128;    // the host's stored frame

// Debugger output from any thread.
struct LockedLog {
    std::mutex lock;
    std::vector<std::string> lines;
    static void sink(const char16_t *text, void *context) {
        auto *log = static_cast<LockedLog *>(context);
        std::lock_guard<std::mutex> guard(log->lock);
        log->lines.push_back(ixtest::narrow(text));
    }
    size_t size() {
        std::lock_guard<std::mutex> guard(lock);
        return lines.size();
    }
};

class DecoderThreads : public ixtest::SimCamera {
protected:
    LockedLog messages;
    std::vector<Bytes> grabFrames;   // quality-75 tables
    Bytes ownFrame;                  // fine tables of its own
    std::vector<Bytes> grabReference;
    Bytes ownReference[2];           // YUY2 and RGB565

    static constexpr uint32_t kOwnFormats[2] = {IX_FORMAT_YUY2, IX_FORMAT_RGB565};

    void SetUp() override {
        SimCamera::SetUp();
        ixplat_set_debug_sink(&LockedLog::sink, &messages);
        plug(IXSIM_WINUSB);
        ASSERT_EQ(IxOpen(), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 4, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, IX_FORMAT_RGB24, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, 1, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_OVERLAY, 0, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);

        Bytes textured = grabtest::patternBytes(size_t(kGrabW) * kGrabH * 2, 3);
        grabFrames = {grabtest::encodeMjpeg(grabtest::smoothYuy2(kGrabW, kGrabH), kGrabW, kGrabH),
                      grabtest::encodeMjpeg(textured, kGrabW, kGrabH)};
        uint16_t fine[128];
        for (int i = 0; i < 128; ++i) fine[i] = uint16_t(i < 64 ? 1 + i / 16 : 2 + i / 32);
        const Bytes noise = grabtest::patternBytes(size_t(kOwnW) * kOwnH * 2, 9);
        ownFrame.resize(noise.size() * 3);
        ownFrame.resize(ixsim_encode_mjpeg(noise.data(), kOwnW, kOwnH, fine, ownFrame.data(), ownFrame.size()));
        ASSERT_GT(ownFrame.size(), 76u);

        // Single-threaded references: the grab of each stream frame (which
        // is what IxDecompressMjpg gives in RGB24 too), and the host's frame.
        for (const Bytes &f : grabFrames) {
            Bytes viaDecompress(size_t(kGrabW) * kGrabH * 3);
            ASSERT_EQ(decompress(viaDecompress, f, IX_FORMAT_RGB24), IX_OK);
            Bytes grabbed;
            ASSERT_EQ(grab(f, grabbed), IX_OK);
            ASSERT_EQ(grabbed, viaDecompress);
            grabReference.push_back(grabbed);
        }
        for (int k = 0; k < 2; ++k) {
            ownReference[k].resize(size_t(kOwnW) * kOwnH * 2);
            ASSERT_EQ(decompress(ownReference[k], ownFrame, kOwnFormats[k]), IX_OK);
        }
        ASSERT_NE(ownReference[0], ownReference[1]);
    }

    static uint32_t decompress(Bytes &out, const Bytes &frame, uint32_t format) {
        return IxDecompressMjpg(out.data(), uint32_t(out.size()), frame.data(), uint32_t(frame.size()), format);
    }
    // Queues the frame and grabs it into out (resized to the bitmap).
    uint32_t grab(const Bytes &frame, Bytes &out, uint32_t *pLength = nullptr) {
        EXPECT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
        return grabQueued(out, pLength);
    }
    static uint32_t grabQueued(Bytes &out, uint32_t *pLength = nullptr) {
        out.assign(size_t(kGrabW) * kGrabH * 3, 0xEE);
        uint32_t length = 0;
        return IxGetImage(out.data(), uint32_t(out.size()), pLength ? pLength : &length);
    }
};

constexpr uint32_t DecoderThreads::kOwnFormats[2];

TEST_F(DecoderThreads, GrabAndDecompressNeverInterleave) {
    constexpr int kGrabs = 60, kMinDecodes = 200;
    std::atomic<bool> grabbing{true};
    std::atomic<int> decodes{0}, wrongDecodes{0};
    std::thread other([&] {
        Bytes out(ownReference[0].size());
        for (int i = 0; grabbing || i < kMinDecodes; ++i) {
            const int k = i & 1;
            if (decompress(out, ownFrame, kOwnFormats[k]) != IX_OK || out != ownReference[k]) ++wrongDecodes;
            ++decodes;
        }
    });
    int wrongGrabs = 0;
    Bytes out;
    for (int i = 0; i < kGrabs; ++i) {
        const size_t f = size_t(i) % grabFrames.size();
        if (grab(grabFrames[f], out) != IX_OK || out != grabReference[f]) ++wrongGrabs;
    }
    grabbing = false;
    other.join();
    EXPECT_EQ(wrongGrabs, 0);
    EXPECT_EQ(wrongDecodes, 0) << "of " << decodes;
}

// One caller holds the decoder (stalled just before it lets go of the
// lock); the other waits its 3000 ms, answers 1 and reports nothing. Then
// the holder goes on and both paths work again.
struct Holder {
    const char *name;
    bool grabHolds;
};

class HeldDecoder : public DecoderThreads, public ::testing::WithParamInterface<Holder> {};

TEST_P(HeldDecoder, TheOtherCallerAnswers1AfterItsWait) {
    const bool grabHolds = GetParam().grabHolds;
    const uint32_t frameLength = grabtest::frameLengthControl();
    ixplat_stall_call("ReleaseMutex", 0);
    uint32_t holderResult = IX_ERROR;
    Bytes holderOut(ownReference[1].size());
    if (grabHolds) {
        ASSERT_EQ(ixsim_queue_frame(cam, grabFrames[1].data(), grabFrames[1].size()), 0);
    }
    std::thread holder([&] {
        holderResult = grabHolds ? grabQueued(holderOut) : decompress(holderOut, ownFrame, IX_FORMAT_RGB565);
    });
    ASSERT_EQ(ixplat_wait_stalled(60000), 1);

    const size_t linesBefore = messages.size();
    if (grabHolds) {
        Bytes out(ownReference[0].size(), 0x5A);
        EXPECT_EQ(decompress(out, ownFrame, IX_FORMAT_YUY2), IX_ERROR);
        EXPECT_EQ(out, Bytes(out.size(), 0x5A));
    } else {
        Bytes out;
        uint32_t length = 0xCAFE;
        EXPECT_EQ(grab(grabFrames[0], out, &length), IX_ERROR);  // this frame is dropped
        EXPECT_EQ(out, Bytes(out.size(), 0xEE));
        EXPECT_EQ(length, 0xCAFEu);
    }
    EXPECT_EQ(messages.size(), linesBefore);

    ixplat_release_stall();
    holder.join();
    EXPECT_EQ(holderResult, IX_OK);
    EXPECT_EQ(holderOut, grabHolds ? grabReference[1] : ownReference[1]);
    if (!grabHolds) {
        EXPECT_EQ(grabtest::frameLengthControl(), frameLength) << "the dropped frame left no length";
    }

    Bytes out(ownReference[0].size());
    EXPECT_EQ(decompress(out, ownFrame, IX_FORMAT_YUY2), IX_OK);
    EXPECT_EQ(out, ownReference[0]);
    EXPECT_EQ(grab(grabFrames[0], out), IX_OK);
    EXPECT_EQ(out, grabReference[0]);
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldDecoder,
                         ::testing::Values(Holder{"DecompressHolds", false}, Holder{"GrabHolds", true}),
                         [](const ::testing::TestParamInfo<Holder> &i) { return std::string(i.param.name); });

}  // namespace
