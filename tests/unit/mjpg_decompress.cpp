// ixDecompressMjpg: formats and buffer sizes, row order, the decoder mutex on
// every path, and its messages. The device record's decoder and mutex are set
// up here as IxOpen would.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixplatform/win32.h>
#include <ixsim/ixsim.h>

#include "core/device.h"
#include "mjpg/decoder.h"
#include "mjpg_support.h"
#include "sim_fixture.h"

namespace {

using namespace ixtest::mjpg;

class MjpgDecompress : public testing::Test {
protected:
    IX_DEVICE *dev = nullptr;
    ixtest::TraceLog trace;

    void SetUp() override {
        ixplat_reset();
        ixplat_set_debug_sink(&ixtest::TraceLog::sink, &trace);
        dev = ixDeviceRecord();
        ASSERT_EQ(ixmjpg_Init(&dev->pDecoder), 0u);
        dev->hDecoderMutex = CreateMutexW(nullptr, FALSE, nullptr);
        ASSERT_NE(dev->hDecoderMutex, nullptr);
    }
    void TearDown() override {
        ixmjpg_Free(dev->pDecoder);
        dev->pDecoder = nullptr;
        CloseHandle(dev->hDecoderMutex);
        dev->hDecoderMutex = nullptr;
        ixplat_reset();
    }
    // Whether another thread can take the mutex at once (nobody holds it).
    bool mutexFree() {
        DWORD got = WAIT_FAILED;
        HANDLE h = dev->hDecoderMutex;
        std::thread t([&] {
            got = WaitForSingleObject(h, 0);
            if (got == WAIT_OBJECT_0) ReleaseMutex(h);
        });
        t.join();
        return got == WAIT_OBJECT_0;
    }
    uint32_t call(std::vector<uint8_t> &out, const std::vector<uint8_t> &frame, uint32_t format) {
        return ixDecompressMjpg(dev, out.data(), uint32_t(out.size()), frame.data(), uint32_t(frame.size()), format);
    }
};

// A 640 x 480 frame from libjpeg: a vertical ramp, so that row order shows.
std::vector<uint8_t> rampFrame(uint32_t w = 640, uint32_t h = 480) {
    std::vector<uint8_t> yuy2(size_t(w) * h * 2);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            yuy2[(size_t(y) * w + x) * 2] = uint8_t(16 + y * 200 / h);
            yuy2[(size_t(y) * w + x) * 2 + 1] = 128;
        }
    std::vector<uint8_t> frame(yuy2.size() + 65536);
    frame.resize(ixsim_encode_mjpeg(yuy2.data(), w, h, nullptr, frame.data(), frame.size()));
    return frame;
}

TEST_F(MjpgDecompress, FormatsOutsideTheTableReturn4WithoutTheMutex) {
    // A wait would time out here, so a result of 4 shows it never happened.
    ixplat_fail_call("WaitForSingleObject", 0, 100, 0);
    const std::vector<uint8_t> frame = rampFrame(32, 16);
    std::vector<uint8_t> out(32 * 16 * 4, 0x5A);
    for (uint32_t format : {0u, 3u, 5u, 8u, 11u, 19u, 0xFFFFFFFFu}) EXPECT_EQ(call(out, frame, format), 4u) << format;
    EXPECT_EQ(out[0], 0x5A);
    ixplat_fail_call("WaitForSingleObject", 0, 0, 0);
    EXPECT_TRUE(trace.lines.empty());
}

TEST_F(MjpgDecompress, BufferSizePerFormat) {
    const std::vector<uint8_t> frame = rampFrame();
    struct { uint32_t format, bytes; } cases[] = {
        {IX_FORMAT_RGB32, 1228800}, {IX_FORMAT_RGB24, 921600}, {IX_FORMAT_RGB565, 614400},
        {IX_FORMAT_GRAY8, 307200},  {IX_FORMAT_YUY2, 614400},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> out(c.bytes - 1, 0x5A);
        EXPECT_EQ(call(out, frame, c.format), 8u) << c.format;
        for (uint8_t b : out) ASSERT_EQ(b, 0x5A);
        out.assign(c.bytes, 0x5A);
        EXPECT_EQ(call(out, frame, c.format), 0u) << c.format;
        EXPECT_TRUE(mutexFree()) << c.format;
    }
    EXPECT_TRUE(trace.lines.empty());
}

TEST_F(MjpgDecompress, YuyvTopRowFirstOthersBottomRowFirst) {
    const std::vector<uint8_t> frame = rampFrame();
    std::vector<uint8_t> yuy2(640 * 480 * 2), grey(640 * 480), rgb(640 * 480 * 3);
    ASSERT_EQ(call(yuy2, frame, IX_FORMAT_YUY2), 0u);
    ASSERT_EQ(call(grey, frame, IX_FORMAT_GRAY8), 0u);
    ASSERT_EQ(call(rgb, frame, IX_FORMAT_RGB24), 0u);
    EXPECT_LT(yuy2[0], yuy2[479 * 1280]);  // the ramp rises downwards
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; x += 37) {
            ASSERT_EQ(grey[(479 - y) * 640 + x], yuy2[(y * 640 + x) * 2]) << x << "," << y;
            ASSERT_EQ(rgb[((479 - y) * 640 + x) * 3 + 1], yuy2[(y * 640 + x) * 2]);  // neutral chroma: G = Y
        }
}

TEST_F(MjpgDecompress, RefusedFrameAndMissingDecoderReport) {
    // A JPEG file image with Huffman tables, as the JPEG format writes it.
    FrameBuilder jfif;
    jfif.soi().segment(0xE0, {'J', 'F', 'I', 'F', 0}).segment(0xC4, std::vector<uint8_t>(29, 0)).sof0(16, 8).sos();
    std::vector<uint8_t> out(16 * 8 * 3, 0x5A);
    EXPECT_EQ(call(out, jfif.bytes, IX_FORMAT_RGB24), 1u);
    EXPECT_TRUE(trace.has("IX_GetImage: IxMjpg_Reset Error\n"));
    EXPECT_TRUE(mutexFree());
    EXPECT_EQ(out[0], 0x5A);

    trace.clear();
    IX_MJPG *saved = dev->pDecoder;
    dev->pDecoder = nullptr;
    EXPECT_EQ(call(out, rampFrame(16, 8), IX_FORMAT_RGB24), 1u);
    EXPECT_EQ(trace.lines, std::vector<std::string>{"IX_GetImage: IxMjpg_Reset Error\n"});
    EXPECT_TRUE(mutexFree());
    // Before open there is no mutex either.
    HANDLE mutex = dev->hDecoderMutex;
    dev->hDecoderMutex = nullptr;
    trace.clear();
    EXPECT_EQ(call(out, rampFrame(16, 8), IX_FORMAT_YUY2), 1u);
    EXPECT_EQ(trace.lines, std::vector<std::string>{"IX_GetImage: IxMjpg_Reset Error\n"});
    dev->hDecoderMutex = mutex;
    dev->pDecoder = saved;
}

TEST_F(MjpgDecompress, MutexTimeoutAndScratchAllocationFailure) {
    const std::vector<uint8_t> frame = rampFrame(64, 32);
    std::vector<uint8_t> out(64 * 32 * 3, 0x5A);
    ixplat_fail_call("WaitForSingleObject", 0, 1, 0);
    EXPECT_EQ(call(out, frame, IX_FORMAT_RGB24), 1u);
    EXPECT_TRUE(trace.lines.empty());

    // Reset sizes the working buffer first; the next allocation is the scratch image.
    ASSERT_EQ(call(out, frame, IX_FORMAT_RGB24), 0u);
    ixplat_fail_allocations(0, 1);
    EXPECT_EQ(call(out, frame, IX_FORMAT_GRAY8), 1u);
    ixplat_fail_allocations(0, 0);
    EXPECT_EQ(trace.lines, std::vector<std::string>{"IxDecompressMjpg: memory allocation error\n"});
    EXPECT_TRUE(mutexFree());
    // YUY2 needs no allocation.
    ixplat_fail_allocations(0, 1);
    std::vector<uint8_t> yuy2(64 * 32 * 2);
    EXPECT_EQ(call(yuy2, frame, IX_FORMAT_YUY2), 0u);
    ixplat_fail_allocations(0, 0);
}

TEST_F(MjpgDecompress, HugeFrameSizeDoesNotWrapTheBufferCheck) {
    // 65535 x 65535 x 4 wraps 32 bits; it must still be too large.
    FrameBuilder b;
    b.soi().sof0(65535, 65535).sos();
    std::vector<uint8_t> out(4096, 0x5A);
    for (uint32_t format : {IX_FORMAT_RGB32, IX_FORMAT_RGB24, IX_FORMAT_GRAY8, IX_FORMAT_YUY2})
        EXPECT_EQ(call(out, b.bytes, format), 8u) << format;
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_TRUE(mutexFree());
}

TEST_F(MjpgDecompress, OutsideTheDecodedAreaYuy2KeepsTheBufferOthersConvertZeroScratch) {
    // 20 x 12: pixels 16 to 19 are not decoded; lines 8 to 11 are.
    const std::vector<uint8_t> frame = rampFrame(20, 12);
    std::vector<uint8_t> yuy2(20 * 12 * 2, 0x5A), grey(20 * 12, 0x5A);
    ASSERT_EQ(call(yuy2, frame, IX_FORMAT_YUY2), 0u);
    ASSERT_EQ(call(grey, frame, IX_FORMAT_GRAY8), 0u);
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 20; ++x) {
            const bool outside = x >= 16;
            const uint8_t g = grey[(11 - y) * 20 + x];
            if (outside) {
                ASSERT_EQ(yuy2[(y * 20 + x) * 2], 0x5A) << x << "," << y;
                ASSERT_EQ(yuy2[(y * 20 + x) * 2 + 1], 0x5A) << x << "," << y;
                ASSERT_EQ(g, 0) << x << "," << y;
            } else {
                ASSERT_EQ(g, yuy2[(y * 20 + x) * 2]) << x << "," << y;
            }
        }
}

TEST_F(MjpgDecompress, OnlyATimeOutOfTheWaitRefuses) {
    // A wait that fails outright (here: no mutex) is no time-out; with a
    // decoder present the frame is decoded.
    HANDLE mutex = dev->hDecoderMutex;
    dev->hDecoderMutex = nullptr;
    const std::vector<uint8_t> frame = rampFrame(32, 16);
    std::vector<uint8_t> out(32 * 16 * 2, 0x5A);
    EXPECT_EQ(call(out, frame, IX_FORMAT_YUY2), 0u);
    EXPECT_NE(out[0], 0x5A);
    dev->hDecoderMutex = mutex;
    EXPECT_TRUE(trace.lines.empty());
}

}  // namespace
