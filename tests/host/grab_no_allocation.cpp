// Once capture runs, a grab allocates nothing: every frame is read, decoded,
// converted, searched and marked in buffers sized at the capture start.
#include <vector>

#include "sim_fixture.h"

namespace {

class GrabNoAllocation : public ixtest::BothFaces {};

TEST_P(GrabNoAllocation, EveryFormatGrabsWithTheHeapRefusing) {
    struct Case { uint32_t format, compressedTx, mode; } cases[] = {
        {IX_FORMAT_RGB24, 1, 1}, {IX_FORMAT_RGB565, 1, 1}, {IX_FORMAT_GRAY8, 1, 1}, {IX_FORMAT_YUY2, 1, 1},
        {IX_FORMAT_RGB24, 0, 1}, {IX_FORMAT_GRAY8, 0, 1}, {IX_FORMAT_YUY2, 0, 1}, {IX_FORMAT_MJPG, 0, 1},
        {IX_FORMAT_JPEG, 0, 1}, {IX_FORMAT_GRAY8, 0, 2},  // the last: the full-resolution still
    };
    openFace();
    // 640 x 480 from a 1280 x 960 window: the eye is in view, so the preview
    // runs the whole search, the exposure step and the overlay.
    ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 6, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_ZOOM, 2, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_OVERLAY, 1, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_AUTO_ACQUIRE, 1, 2), IX_OK);
    std::vector<uint8_t> buffer(640 * 480 * 3 + 4096);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " compressed " << c.compressedTx << " mode " << c.mode);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, 0, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, c.format, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, c.compressedTx, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, c.mode, 2), IX_OK);
        // From the first frame on: the decoder's row buffer came with the start.
        uint32_t length = 0;
        const int64_t live = ixplat_live_allocations();
        ixplat_fail_allocations(0, 1000000);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(IxGetImage(buffer.data(), static_cast<uint32_t>(buffer.size()), &length), IX_OK);
        ixplat_fail_allocations(0, 0);
        EXPECT_EQ(ixplat_live_allocations(), live);
    }
}

// A decoder lock that cannot be had at the start leaves the row buffer to
// the first frame: the start succeeds, and that first grab sizes it.
TEST_P(GrabNoAllocation, BusyDecoderAtTheStartLeavesTheRowBufferToTheFirstFrame) {
    openFace();
    ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 4, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, IX_FORMAT_RGB24, 2), IX_OK);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, 1, 2), IX_OK);
    ixplat_fail_call("WaitForSingleObject", 0, 1, 0);  // answers WAIT_TIMEOUT
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, 1, 2), IX_OK);
    ixplat_fail_call(nullptr, 0, 0, 0);
    std::vector<uint8_t> buffer(320 * 240 * 3);
    uint32_t length = 0;
    const uint64_t before = ixplat_allocation_count();
    ASSERT_EQ(IxGetImage(buffer.data(), static_cast<uint32_t>(buffer.size()), &length), IX_OK);
    EXPECT_EQ(length, 320u * 240 * 3);
    EXPECT_GT(ixplat_allocation_count(), before);
    const uint64_t after = ixplat_allocation_count();
    ASSERT_EQ(IxGetImage(buffer.data(), static_cast<uint32_t>(buffer.size()), &length), IX_OK);
    EXPECT_EQ(ixplat_allocation_count(), after);
}

IXTEST_BOTH_FACES(GrabNoAllocation);

}  // namespace
