// Ownership over many sessions: a thousand rounds of open (on either face in
// turn), capture in several formats, grabs, stop and close, counted through
// the platform heap. Every round gives back all it took, and once capture
// runs a grab allocates nothing, not even the first decoded frame of a
// session.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <ixplatform/ixplatform.h>

#include "sim_fixture.h"

namespace {

using ixtest::SimCamera;

struct Setting {
    uint32_t format, compressedTx;
};

// Every round decodes: one compressed setting and one other.
const Setting kCompressed[] = {
    {IX_FORMAT_RGB24, 1}, {IX_FORMAT_RGB565, 1}, {IX_FORMAT_GRAY8, 1}, {IX_FORMAT_YUY2, 1},
};
const Setting kOther[] = {
    {IX_FORMAT_MJPG, 0}, {IX_FORMAT_JPEG, 0}, {IX_FORMAT_RGB24, 0}, {IX_FORMAT_RGB565, 0},
    {IX_FORMAT_GRAY8, 0}, {IX_FORMAT_YUY2, 0},
};

TEST_F(SimCamera, AThousandSessionsGiveBackEverything) {
    constexpr int kRounds = 1000;
    constexpr int kGrabs = 2;
    plug(IXSIM_WINUSB | IXSIM_DRIVER);
    ixplat_set_debug_sink(nullptr, nullptr);  // a thousand opens' worth of messages
    std::vector<uint8_t> buffer(160 * 120 * 3 + 4096);
    const int64_t baseline = ixplat_live_allocations();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ixsim_set_busy(cam, IXSIM_WINUSB, round & 1);  // odd rounds: the driver face
        ASSERT_EQ(IxOpen(), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 1, 2), IX_OK);  // 160 x 120
        ASSERT_EQ(IxSetControlValue(IX_CTRL_OVERLAY, (round >> 1) & 1, 2), IX_OK);
        const Setting settings[] = {kCompressed[round % 4], kOther[round % 6]};
        for (const Setting &s : settings) {
            ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, s.format, 2), IX_OK);
            ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, s.compressedTx, 2), IX_OK);
            ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
            for (int i = 0; i < kGrabs; ++i) {
                const uint64_t before = ixplat_allocation_count();
                uint32_t length = 0;
                ASSERT_EQ(IxGetImage(buffer.data(), uint32_t(buffer.size()), &length), IX_OK)
                    << "format " << s.format;
                const uint64_t made = ixplat_allocation_count() - before;
                ASSERT_EQ(made, 0u) << "format " << s.format << " compressed " << s.compressedTx;
            }
            ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), IX_OK);
        }
        ASSERT_EQ(IxClose(), IX_OK);
        ASSERT_EQ(ixplat_live_allocations(), baseline);
    }
}

}  // namespace
