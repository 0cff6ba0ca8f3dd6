// Preview frames of source 0 in formats 2 and 4 get their grey image for the
// iris search in the same pass as the colour bitmap. On one compressed eye
// frame, the overlay marks of every bitmap format must cover the same pixels
// as in format 6, where the search works on the delivered grey bitmap
// itself, and every other pixel must be the plain decode of the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sim_fixture.h"

namespace {

class GrabPreviewGrey : public ixtest::SimCamera {
protected:
    void start(uint32_t format) {
        ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, 6, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_ZOOM, 2, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_FORMAT, format, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, 1, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_OVERLAY, 1, 2), IX_OK);
        ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
    }
};

struct Box {
    int32_t left = 640, top = 480, right = -1, bottom = -1;
    bool operator==(const Box &o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

TEST_F(GrabPreviewGrey, MarksCoverTheSamePixelsInEveryBitmapFormat) {
    open(IXSIM_WINUSB);
    ixsim_eye eye;
    ixsim_get_eye(cam, &eye);
    ASSERT_EQ(eye.present, 1);
    eye.distance = 160;  // too far: a solid circle in every format
    ixsim_set_eye(cam, &eye);

    start(IX_FORMAT_MJPG);
    std::vector<uint8_t> camFrame(640 * 480 * 2);
    camFrame.resize(ixsim_render_frame(cam, camFrame.data(), camFrame.size()));
    ASSERT_GT(camFrame.size(), 0u);

    Box boxes[3];
    const uint32_t formats[3] = {IX_FORMAT_GRAY8, IX_FORMAT_RGB24, IX_FORMAT_RGB565};
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(formats[f]);
        const size_t bpp = formats[f] == IX_FORMAT_RGB24 ? 3 : formats[f] == IX_FORMAT_RGB565 ? 2 : 1;
        start(formats[f]);
        ASSERT_EQ(ixsim_queue_frame(cam, camFrame.data(), camFrame.size()), 0);
        std::vector<uint8_t> marked(640 * 480 * bpp), plain(marked.size());
        uint32_t length = 0;
        ASSERT_EQ(IxGetImage(marked.data(), uint32_t(marked.size()), &length), IX_OK);
        ASSERT_EQ(IxDecompressMjpg(plain.data(), uint32_t(plain.size()), camFrame.data(), uint32_t(camFrame.size()),
                                   formats[f]),
                  IX_OK);
        Box &b = boxes[f];
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x) {
                const size_t at = (size_t(y) * 640 + x) * bpp;
                if (std::equal(&marked[at], &marked[at] + bpp, &plain[at])) continue;
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
        // A circle: as wide as high, around the eye.
        EXPECT_GT(b.right - b.left, 20);
        EXPECT_EQ(b.right - b.left, b.bottom - b.top);
    }
    EXPECT_TRUE(boxes[1] == boxes[0]);
    EXPECT_TRUE(boxes[2] == boxes[0]);
}

}  // namespace
