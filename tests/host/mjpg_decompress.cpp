// IxDecompressMjpg through the export on an open library: results, debugger
// messages and the caller's buffer for accepted and refused frames, every
// line of frames whose height is not a multiple of 8, the decoder's tables
// carried from one frame to the next, and no camera traffic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "grab_support.h"
#include "mjpg_support.h"
#include "sim_fixture.h"

namespace {

using ixtest::SimCamera;
using ixtest::mjpg::Coder;
using ixtest::mjpg::FrameBuilder;

// A 32 x 16 frame of flat MCUs: luminance DC d (sample 128 + d·q/8).
std::vector<uint8_t> flatFrame(bool withDqt, uint8_t q, uint8_t hv0 = 0x21, uint8_t tq1 = 1) {
    FrameBuilder b;
    b.soi().segment(0xE0, {'A', 'V', 'I', '1', 0});
    if (withDqt) b.dqtFlat(0, q).dqtFlat(1, q);
    b.sof0(32, 16, hv0, 0x11, 0x11, 0, tq1, tq1).sos();
    Coder c;
    for (int n = 0; n < 4; ++n) {
        c.dcBlock(0, 16);
        c.dcBlock(0, 16);
        c.dcBlock(1, 0);
        c.dcBlock(2, 0);
    }
    b.raw(c.finish()).eoi();
    return b.bytes;
}

TEST_F(SimCamera, DecompressMjpgResultsMessagesAndUntouchedBuffers) {
    open(IXSIM_WINUSB);
    trace.clear();
    ixsim_log_clear(cam);
    const std::string resetError = "IX_GetImage: IxMjpg_Reset Error\n";
    FrameBuilder dht;
    dht.soi().segment(0xC4, std::vector<uint8_t>(29, 0)).sof0(32, 16).sos();
    struct Case {
        const char *name;
        std::vector<uint8_t> frame;
        uint32_t format, bufferSize, rc;
        std::vector<std::string> lines;
    } cases[] = {
        {"YUY2", flatFrame(true, 8), IX_FORMAT_YUY2, 32 * 16 * 2, IX_OK, {}},
        {"RGB32", flatFrame(true, 8), IX_FORMAT_RGB32, 32 * 16 * 4, IX_OK, {}},
        {"GRAY8, exact size", flatFrame(true, 8), IX_FORMAT_GRAY8, 32 * 16, IX_OK, {}},
        {"RGB24, one byte short", flatFrame(true, 8), IX_FORMAT_RGB24, 32 * 16 * 3 - 1, IX_ERROR_BUFFER_TOO_SMALL, {}},
        {"format 11", flatFrame(true, 8), IX_FORMAT_MJPG, 32 * 16 * 4, IX_ERROR_INVALID_VALUE, {}},
        {"format 3", flatFrame(true, 8), 3, 32 * 16 * 4, IX_ERROR_INVALID_VALUE, {}},
        {"DHT", dht.bytes, IX_FORMAT_RGB24, 32 * 16 * 3, IX_ERROR, {resetError}},
        {"sampling 4:2:0", flatFrame(true, 8, 0x22), IX_FORMAT_YUY2, 32 * 16 * 2, IX_ERROR, {resetError}},
        {"horizontal factor 0", flatFrame(true, 8, 0x01), IX_FORMAT_YUY2, 32 * 16 * 2, IX_ERROR, {resetError}},
        {"tq 4", flatFrame(true, 8, 0x21, 4), IX_FORMAT_YUY2, 32 * 16 * 2, IX_ERROR, {resetError}},
    };
    for (const auto &c : cases) {
        trace.clear();
        std::vector<uint8_t> out(c.bufferSize, 0x5A);
        EXPECT_EQ(IxDecompressMjpg(out.data(), uint32_t(out.size()), c.frame.data(), uint32_t(c.frame.size()), c.format),
                  c.rc)
            << c.name;
        EXPECT_EQ(trace.lines, c.lines) << c.name;
        size_t changed = 0;
        for (uint8_t v : out) changed += v != 0x5A;
        if (c.rc != IX_OK) EXPECT_EQ(changed, 0u) << c.name;
        else EXPECT_GT(changed, 0u) << c.name;
    }
    EXPECT_EQ(ixsim_log_size(cam), 0u);
}

// Heights that end in a partial MCU row: every line is libjpeg's decode of the
// frame; only the pixels right of the last full 16-pixel MCU (at width 40,
// pixels 32 to 39) are not decoded.
TEST_F(SimCamera, DecompressMjpgDecodesEveryLineAsLibjpegDoes) {
    open(IXSIM_WINUSB);
    const struct { uint32_t w, h; } sizes[] = {{240, 180}, {96, 70}, {40, 20}};
    for (const auto &sz : sizes) {
        const std::vector<uint8_t> image = ixtest::mjpg::eyeImage(sz.w, sz.h, sz.h);
        std::vector<uint8_t> frame(image.size() * 2 + 4096);
        frame.resize(ixsim_encode_mjpeg(image.data(), sz.w, sz.h, nullptr, frame.data(), frame.size()));
        const std::vector<uint8_t> reference = grabtest::libjpegYuy2(frame);
        const uint32_t decodedWidth = sz.w / 16 * 16;
        for (uint32_t format : {IX_FORMAT_YUY2, IX_FORMAT_GRAY8, IX_FORMAT_RGB24}) {
            const uint32_t bpp = grabtest::bytesPerPixel(format);
            std::vector<uint8_t> out(size_t(sz.w) * sz.h * bpp, 0x5A);
            ASSERT_EQ(IxDecompressMjpg(out.data(), uint32_t(out.size()), frame.data(), uint32_t(frame.size()), format),
                      IX_OK);
            const std::vector<uint8_t> expected =
                format == IX_FORMAT_YUY2 ? reference : grabtest::referenceBitmap(reference, sz.w, sz.h, format);
            size_t wrong = 0, touched = 0;
            for (uint32_t y = 0; y < sz.h; ++y)
                for (uint32_t x = 0; x < sz.w; ++x)
                    for (uint32_t i = 0; i < bpp; ++i) {
                        const size_t at = (size_t(y) * sz.w + x) * bpp + i;
                        if (x < decodedWidth) wrong += out[at] != expected[at];
                        else if (format == IX_FORMAT_YUY2) touched += out[at] != 0x5A;
                    }
            EXPECT_EQ(wrong, 0u) << sz.w << "x" << sz.h << " format " << format;
            EXPECT_EQ(touched, 0u) << sz.w << "x" << sz.h << " format " << format;
        }
    }
}

TEST_F(SimCamera, DecompressMjpgKeepsTheTablesOfTheLastFrameWithDqt) {
    open(IXSIM_WINUSB);
    std::vector<uint8_t> out(32 * 16 * 2);
    auto firstY = [&](const std::vector<uint8_t> &frame) {
        EXPECT_EQ(IxDecompressMjpg(out.data(), uint32_t(out.size()), frame.data(), uint32_t(frame.size()),
                                   IX_FORMAT_YUY2),
                  IX_OK);
        return out[0];
    };
    EXPECT_EQ(firstY(flatFrame(true, 8)), 128 + 16);
    EXPECT_EQ(firstY(flatFrame(false, 0)), 128 + 16);
    EXPECT_EQ(firstY(flatFrame(true, 4)), 128 + 8);
    // A refused frame's DQT before the refused header still counts.
    const std::vector<uint8_t> refused = flatFrame(true, 2, 0x22);
    EXPECT_EQ(IxDecompressMjpg(out.data(), uint32_t(out.size()), refused.data(), uint32_t(refused.size()),
                               IX_FORMAT_YUY2),
              IX_ERROR);
    EXPECT_EQ(firstY(flatFrame(false, 0)), 128 + 4);
    // A DQT segment with no table in it changes none.
    std::vector<uint8_t> empty = flatFrame(false, 0);
    const std::vector<uint8_t> noTable = {0xFF, 0xDB, 0x00, 0x02};
    empty.insert(empty.begin() + 2, noTable.begin(), noTable.end());
    EXPECT_EQ(firstY(empty), 128 + 4);

    IxClose();
    trace.clear();
    const std::vector<uint8_t> frame = flatFrame(true, 8);
    EXPECT_EQ(IxDecompressMjpg(out.data(), uint32_t(out.size()), frame.data(), uint32_t(frame.size()), IX_FORMAT_YUY2),
              IX_ERROR);
    EXPECT_EQ(trace.lines, std::vector<std::string>{"IX_GetImage: IxMjpg_Reset Error\n"});
}

// A 12-byte scan header that does not name the camera's three components
// in order, each on its tables, leaves the table choice where the last frame
// put it: on a fresh library the chroma blocks are then read with the luma
// tables, after a camera frame exactly as that frame read them.
TEST_F(SimCamera, DecompressMjpgOddScanHeaderKeepsTheLastTableChoice) {
    struct Odd {
        const char *name;
        std::vector<uint8_t> sos;
    } odd[] = {
        {"one component", {1, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}},
        {"first selector 2", {3, 2, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}},
        {"first on table 1", {3, 1, 0x11, 2, 0x11, 3, 0x11, 0, 63, 0}},
        {"second selector 3", {3, 1, 0x00, 3, 0x11, 3, 0x11, 0, 63, 0}},
        {"second on table 0", {3, 1, 0x00, 2, 0x00, 3, 0x11, 0, 63, 0}},
        {"third selector 2", {3, 1, 0x00, 2, 0x11, 2, 0x11, 0, 63, 0}},
        {"third on table 0", {3, 1, 0x00, 2, 0x11, 3, 0x00, 0, 63, 0}},
    };
    plug(IXSIM_WINUSB);
    const std::vector<uint8_t> good = flatFrame(true, 8);
    auto decode = [](const std::vector<uint8_t> &frame) {
        std::vector<uint8_t> out(32 * 16 * 2, 0x5A);
        EXPECT_EQ(IxDecompressMjpg(out.data(), uint32_t(out.size()), frame.data(), uint32_t(frame.size()),
                                   IX_FORMAT_YUY2),
                  IX_OK);
        return out;
    };
    for (const Odd &o : odd) {
        // The camera's frame with its scan header replaced: same length, same scan.
        std::vector<uint8_t> frame = good;
        size_t at = 0;
        while (!(frame[at] == 0xFF && frame[at + 1] == 0xDA)) ++at;
        std::copy(o.sos.begin(), o.sos.end(), frame.begin() + long(at) + 4);
        ASSERT_EQ(IxOpen(), IX_OK);
        const std::vector<uint8_t> fresh = decode(frame);
        const std::vector<uint8_t> expected = decode(good);
        EXPECT_NE(fresh, expected) << o.name;
        EXPECT_EQ(decode(frame), expected) << o.name;
        IxClose();
    }
}

// A frame of no lines or no samples decodes to nothing in every format.
TEST_F(SimCamera, DecompressMjpgEmptyFrameWritesNothing) {
    open(IXSIM_WINUSB);
    for (const auto &size : {std::pair<uint16_t, uint16_t>{0, 16}, {32, 0}, {0, 0}}) {
        FrameBuilder b;
        b.soi().dqtFlat(0, 8).dqtFlat(1, 8).sof0(size.first, size.second).sos().eoi();
        for (uint32_t format : {IX_FORMAT_RGB32, IX_FORMAT_RGB24, IX_FORMAT_RGB565, IX_FORMAT_GRAY8, IX_FORMAT_YUY2}) {
            std::vector<uint8_t> out(64, 0x5A);
            EXPECT_EQ(IxDecompressMjpg(out.data(), uint32_t(out.size()), b.bytes.data(), uint32_t(b.bytes.size()), format),
                      IX_OK)
                << size.first << "x" << size.second << " format " << format;
            EXPECT_EQ(std::count(out.begin(), out.end(), 0x5A), 64) << size.first << "x" << size.second;
        }
    }
}

}  // namespace
