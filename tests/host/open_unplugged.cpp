// A cable pulled in the middle of IxOpen: every later request fails, which the
// open sequence tolerates (only attachment and allocation failures stop it);
// the library ends open on a dead device, answers reads with 0, and IxClose
// still releases everything.
#include <vector>

#include "sim_fixture.h"

namespace {

struct PullAfter {
    ixtest::TraceLog *log = nullptr;
    ixsim_camera *cam = nullptr;
    const char *line = nullptr;   // the trace line after which the cable goes
    bool pulled = false;
};

void pullingSink(const char16_t *text, void *context) {
    auto *p = static_cast<PullAfter *>(context);
    ixtest::TraceLog::sink(text, p->log);
    if (!p->pulled && p->log->lines.back() == p->line) {
        ixsim_unplug(p->cam);
        p->pulled = true;
    }
}

// The sink's context belongs to the fixture, so that it outlives the test
// body: TearDown's IxClose still traces through it.
class OpenUnplugged : public ixtest::BothFaces {
protected:
    PullAfter pull;
};

TEST_P(OpenUnplugged, CablePulledAfterAttachment) {
    plug(face());
    pull = PullAfter{&trace, cam, "ixio_Open: 0\n"};
    ixplat_set_debug_sink(&pullingSink, &pull);
    const int64_t before = ixplat_live_allocations();

    EXPECT_EQ(IxOpen(), IX_OK);
    ASSERT_TRUE(pull.pulled);
    EXPECT_EQ(trace.lines.back(), "IxOpen: 0\n");

    // Camera reads of the base range give 0 with result 0; cached ones answer as usual.
    uint16_t v = 0xFFFF;
    EXPECT_EQ(IxGetControlValue(IX_CTRL_SHUTTER, &v, 2, nullptr), IX_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(IxGetControlValue(IX_CTRL_BRIGHTNESS, &v, 2, nullptr), IX_OK);
    EXPECT_EQ(v, 125);
    EXPECT_EQ(IxGetControlValue(IX_CTRL_DISTANCE, &v, 2, nullptr), IX_ERROR);

    // The sensor size was never read, so no resolution fits; capture still
    // starts (its sends fail silently) but no frame can be read.
    EXPECT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 6, 2), IX_ERROR_NOT_SUPPORTED);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, 1, 2), IX_OK);
    std::vector<uint8_t> frame(640 * 480 * 2);
    uint32_t length = 0;
    EXPECT_EQ(IxGetImage(frame.data(), static_cast<uint32_t>(frame.size()), &length), IX_ERROR);
    EXPECT_TRUE(trace.has("ixGetImage: ixio_GetImage Error\n"));

    EXPECT_EQ(IxClose(), IX_OK);
    EXPECT_EQ(ixplat_live_allocations(), before);
    EXPECT_EQ(IxGetControlValue(IX_CTRL_BRIGHTNESS, &v, 2, nullptr), IX_ERROR);
}

IXTEST_BOTH_FACES(OpenUnplugged);

}  // namespace
