// Capture set-up and the quantisation block, against the simulated camera,
// looking into the device record: work buffers, what a start recorded, the
// window a still borrowed, and the block the camera received.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/device.h"
#include "controls/controls.h"
#include "sim_fixture.h"

namespace {

using ixtest::SimCamera;

// T.81 Tables K.1 and K.2 in zig-zag order, as printed in many codecs.
const uint16_t kZigZagK1K2[128] = {
    16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,
    26, 24, 22, 22, 24, 49, 35, 37, 29, 40, 58, 51, 61, 60, 57, 51,
    56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87,
    95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99,
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

// Common ground for the tests below. They change settings through the public control calls, then
// compare the device record, the simulated camera and the trace. The record helpers return the
// library's single device record, so the library is opened before a test relies on them.
class ControlsCore : public SimCamera {
protected:
    IX_DEVICE *device() { return ixDeviceRecord(); }
    IX_SOURCE *source0() { return &ixDeviceRecord()->source[0]; }
    // Checks the result code on every call and names the control on failure. It only records the
    // failure, so the test carries on.
    void set(uint32_t id, uint32_t value, uint32_t rc = IX_OK)
    {
        EXPECT_EQ(IxSetControlValue(id, value, 2), rc) << "control " << id << " <- " << value;
    }
    // The settings come first because starting the capture is the step that sizes the buffers from
    // them. Resolution 6 gives a 640 x 480 window. Mode 1 is the default, and mode 2 asks for a
    // still.
    void start640(uint16_t format, uint16_t compressedTx, uint16_t mode = 1)
    {
        set(IX_CTRL_RESOLUTION, 6);
        set(IX_CTRL_FORMAT, format);
        set(IX_CTRL_COMPRESSED_TX, compressedTx);
        set(IX_CTRL_CAPTURE, mode);
    }
};

// The parameter is the quality as the host sets it, including one value above the valid range.
class ControlsQuantBlock : public ControlsCore, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(ControlsQuantBlock, CameraReceivesTheScaledTables)
{
    open(IXSIM_WINUSB);
    const uint16_t quality = GetParam();
    // Values above 100 are accepted and stored as 100, so 250 must read back as 100 and give the
    // same tables.
    const uint32_t q = quality > 100 ? 100 : quality;
    ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSION_QUALITY, quality, 2), IX_OK);
    EXPECT_EQ(get16(IX_CTRL_COMPRESSION_QUALITY), q);

    // The block is 128 entries of 16 bits, low byte first: 64 for luminance and then 64 for
    // chrominance.
    uint8_t block[256];
    ASSERT_EQ(ixsim_get_block(cam, 25, block), 0);
    for (int i = 0; i < 128; ++i) {
        // Quality scales the tables linearly, from double at 0 to nothing at 100. At quality 75
        // the first entry is 2 * 16 * 25 / 100 = 8.
        uint32_t e = 2u * kZigZagK1K2[i] * (100 - q) / 100;
        // Truncation can reach zero, as in 2 * 16 * 1 / 100 at quality 99, and no entry sent may
        // be less than 1.
        if (e == 0) e = 1;
        EXPECT_EQ(block[2 * i] | (block[2 * i + 1] << 8), static_cast<int>(e)) << "entry " << i;
    }
    // At 50 the factor is one, so the tables arrive unscaled. Byte 128 is the low byte of entry
    // 64, the first chrominance entry.
    if (quality == 50) {
        EXPECT_EQ(block[0], 16);
        EXPECT_EQ(block[128], 17);
    }
    if (quality == 0) {
        EXPECT_EQ(block[0], 32);
    }
    if (quality >= 99) {
        // The largest table entry is 121, which at quality 99 gives 242 / 100 = 2. At 100 each
        // entry is raised from 0 to 1.
        for (int i = 0; i < 128; ++i) EXPECT_LE(block[2 * i], quality == 99 ? 2 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Qualities, ControlsQuantBlock, ::testing::Values(0, 50, 75, 99, 100, 250));

TEST_F(ControlsCore, OpenSendsQuality75AndTheDefaultToneCurve)
{
    open(IXSIM_WINUSB);
    uint8_t block[256];
    ASSERT_EQ(ixsim_get_block(cam, 25, block), 0);
    // The first six luminance entries at quality 75, each half the table value and truncated: 11
    // becomes 5.
    const uint8_t start[6] = {8, 5, 6, 7, 6, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(block[2 * i], start[i]);
    ASSERT_EQ(ixsim_get_block(cam, 13, block), 0);
    uint8_t expected[256];
    // The expected curve comes from the library's own builder, so this checks which parameters are
    // used at open and that the bytes arrive intact, not the shape of the curve.
    buildToneCurve(expected, 70, 0);
    EXPECT_EQ(std::memcmp(block, expected, 256), 0);
}

// Expected sizes for one format with compressed transfer off or on. The four sizes are multiplied
// by the pixel count, so 3 stands for 921600 bytes at 640 x 480.
struct BufferCase {
    uint16_t format, compressedTx;
    uint32_t mjpg, yuy2, read, output; // in units of pixels
};
void PrintTo(const BufferCase &c, std::ostream *os) { *os << "format " << c.format << " compressedTx " << c.compressedTx; }

class ControlsCaptureBuffers : public ControlsCore, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(ControlsCaptureBuffers, StartSizesWhatTheFormatNeeds)
{
    open(IXSIM_WINUSB);
    const BufferCase &c = GetParam();
    const uint32_t px = 640 * 480;
    start640(c.format, c.compressedTx);
    IX_DEVICE *d = device();
    EXPECT_EQ(d->capturing, 1u);
    EXPECT_EQ(d->mjpgBufferSize, c.mjpg * px);
    EXPECT_EQ(d->pMjpgBuffer != nullptr, c.mjpg != 0);
    EXPECT_EQ(d->YUY2BufferSize, c.yuy2 * px);
    EXPECT_EQ(d->pYUY2Buffer != nullptr, c.yuy2 != 0);
    // The grey buffer is one byte per pixel in every format tested, whatever the transfer.
    EXPECT_EQ(d->rgb8BufferSize, px);
    EXPECT_NE(d->pRGB8Buffer, nullptr);
    EXPECT_EQ(d->readLength, c.read * px);
    EXPECT_EQ(d->outputSize, c.output * px);
    // The size of an uncompressed frame is recorded even when the transfer is compressed.
    EXPECT_EQ(d->yuy2FrameSize, 2 * px);
    // The start keeps its own copy of the settings it ran with, and the stop below marks that copy
    // invalid.
    EXPECT_EQ(d->started.valid, 1u);
    EXPECT_EQ(d->started.source, 0);
    EXPECT_EQ(d->started.format, c.format);
    EXPECT_EQ(d->started.compressedTx, c.compressedTx);
    EXPECT_EQ(d->started.destWidth, 640);
    EXPECT_EQ(d->started.destHeight, 480);
    EXPECT_EQ(d->started.fullResStill, 0u);

    set(IX_CTRL_CAPTURE, 0);
    EXPECT_EQ(d->capturing, 0u);
    EXPECT_EQ(d->started.valid, 0u);
    // Stopping releases all three work buffers and clears pointers and sizes together, so that a
    // later start does not take an old size for a held buffer.
    EXPECT_EQ(d->pMjpgBuffer, nullptr);
    EXPECT_EQ(d->pYUY2Buffer, nullptr);
    EXPECT_EQ(d->pRGB8Buffer, nullptr);
    EXPECT_EQ(d->mjpgBufferSize + d->YUY2BufferSize + d->rgb8BufferSize, 0u);
}

// Compressed transfer adds a buffer of 3 bytes per pixel and reads up to that length. Format 19
// needs that buffer with the setting off too, and format 7 never holds a YUY2 buffer. Formats 11
// and 19 record an output size of 0.
INSTANTIATE_TEST_SUITE_P(Formats, ControlsCaptureBuffers,
                         ::testing::Values(BufferCase{2, 0, 0, 2, 2, 3}, BufferCase{2, 1, 3, 2, 3, 3},
                                           BufferCase{4, 0, 0, 2, 2, 2}, BufferCase{4, 1, 3, 2, 3, 2},
                                           BufferCase{6, 0, 0, 2, 2, 1}, BufferCase{6, 1, 3, 2, 3, 1},
                                           BufferCase{7, 0, 0, 0, 2, 2}, BufferCase{7, 1, 3, 0, 3, 2},
                                           BufferCase{11, 0, 0, 2, 3, 0}, BufferCase{11, 1, 3, 2, 3, 0},
                                           BufferCase{19, 0, 3, 2, 3, 0}, BufferCase{19, 1, 3, 2, 3, 0}));

TEST_F(ControlsCore, SecondStartWithTheSameSettingsAllocatesNothing)
{
    open(IXSIM_WINUSB);
    start640(IX_FORMAT_RGB24, 1);
    uint8_t *mjpg = device()->pMjpgBuffer, *yuy2 = device()->pYUY2Buffer, *grey = device()->pRGB8Buffer;
    // From here on any allocation would be refused, up to 1000 of them, so the restart can succeed
    // only by keeping the buffers it has.
    ixplat_fail_allocations(0, 1000);
    set(IX_CTRL_CAPTURE, 1);
    // Disarms the failure before anything else needs memory.
    ixplat_fail_allocations(0, 0);
    EXPECT_EQ(device()->capturing, 1u);
    // Equal pointers show that the buffers were kept in place and not released and obtained again.
    EXPECT_EQ(device()->pMjpgBuffer, mjpg);
    EXPECT_EQ(device()->pYUY2Buffer, yuy2);
    EXPECT_EQ(device()->pRGB8Buffer, grey);
}

// The number of allocations let through before one is refused. Buffers are obtained in the order
// MJPG, YUY2, RGB8, so it also selects the buffer that fails.
struct AllocCase {
    uint32_t skip;
    const char *message;
};
void PrintTo(const AllocCase &c, std::ostream *os) { *os << "allocation " << c.skip << " fails"; }

class ControlsCaptureAllocation : public ControlsCore, public ::testing::WithParamInterface<AllocCase> {};

TEST_P(ControlsCaptureAllocation, FailedBufferFailsTheStartAndSendsNoStart)
{
    // Taken before the library opens, so that the comparison after IxClose covers what opening
    // allocated as well as the capture buffers.
    const int64_t heldBeforeOpen = ixplat_live_allocations();
    open(IXSIM_WINUSB);
    set(IX_CTRL_RESOLUTION, 6);
    set(IX_CTRL_FORMAT, IX_FORMAT_RGB24);
    set(IX_CTRL_COMPRESSED_TX, 1);
    // The settings have already been sent. Clearing the log and the trace here leaves only what
    // the failing start does.
    ixsim_log_clear(cam);
    trace.clear();
    ixplat_fail_allocations(GetParam().skip, 1);
    EXPECT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, 1, 2), IX_ERROR);
    ixplat_fail_allocations(0, 0);
    // Nothing after the message: no shutter, no auto-acquire reset, no start.
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"ixSetCapture: compressedTx On\n", GetParam().message}));
    // One write, 16 to control 10, goes out before the buffers are obtained and is therefore the
    // only send seen.
    EXPECT_EQ(ixtest::setsOf(cam), (std::vector<std::pair<uint16_t, uint16_t>>{{10, 16}}));
    IX_DEVICE *d = device();
    EXPECT_EQ(d->capturing, 0u);
    EXPECT_EQ(d->started.valid, 0u);
    // Both arrays follow the allocation order, so the skip count indexes the buffer that was
    // refused. Buffers obtained before it may still be held at this point.
    uint8_t *const failed[3] = {d->pMjpgBuffer, d->pYUY2Buffer, d->pRGB8Buffer};
    const uint32_t sizes[3] = {d->mjpgBufferSize, d->YUY2BufferSize, d->rgb8BufferSize};
    EXPECT_EQ(failed[GetParam().skip], nullptr);
    EXPECT_EQ(sizes[GetParam().skip], 0u);
    // Control 6 is the one that starts the stream on the camera.
    for (const auto &s : sets()) EXPECT_NE(s.first, 6) << "a start reached the camera";
    EXPECT_EQ(get16(IX_CTRL_CAPTURE), 1);  // the mode is stored all the same

    // The grab refuses without buffers; stopping afterwards frees everything.
    uint8_t frame[16];
    uint32_t length = 0;
    EXPECT_EQ(IxGetImage(frame, sizeof(frame), &length), IX_ERROR);
    set(IX_CTRL_CAPTURE, 0);
    // With skip 2 the first two buffers had been obtained, so the stop must release them even
    // though the capture never ran.
    EXPECT_EQ(d->pMjpgBuffer, nullptr);
    EXPECT_EQ(d->pYUY2Buffer, nullptr);
    EXPECT_EQ(d->pRGB8Buffer, nullptr);
    IxClose();
    EXPECT_EQ(ixplat_live_allocations(), heldBeforeOpen);
}

INSTANTIATE_TEST_SUITE_P(Buffers, ControlsCaptureAllocation,
                         ::testing::Values(AllocCase{0, "ixSetCapture: MJPG Buffer Allocation Error\n"},
                                           AllocCase{1, "ixSetCapture: YUY2 Buffer Allocation Error\n"},
                                           AllocCase{2, "ixSetCapture: RGB8 Buffer Allocation Error\n"}));

// The first start runs uncompressed and so holds no MJPG buffer. Turning compression on makes that
// buffer the first allocation of the restart, which is the one refused. The running capture does
// not survive the failed restart.
TEST_F(ControlsCore, FailedRestartStopsCapturing)
{
    open(IXSIM_WINUSB);
    start640(IX_FORMAT_RGB24, 0);
    ASSERT_EQ(device()->capturing, 1u);
    set(IX_CTRL_COMPRESSED_TX, 1);       // the restart now needs the compressed buffer
    ixplat_fail_allocations(0, 1);
    EXPECT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, 1, 2), IX_ERROR);
    ixplat_fail_allocations(0, 0);
    EXPECT_EQ(device()->capturing, 0u);
    EXPECT_EQ(device()->started.valid, 0u);
}

// 65535 x 65535 is 4294836225, which still fits in 32 bits, so it is the factor of 2 or 3 bytes
// per pixel that overflows. At 65535 x 25000 the double is 3276750000 and fits, while the triple
// is 4915125000 and does not.
struct OverflowCase {
    uint16_t width, height, format, compressedTx;
    const char *message;
};
void PrintTo(const OverflowCase &c, std::ostream *os)
{
    *os << c.width << "x" << c.height << " format " << c.format << " compressedTx " << c.compressedTx;
}

class ControlsCaptureOverflow : public ControlsCore, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(ControlsCaptureOverflow, SizeBeyond32BitsFailsTheStart)
{
    open(IXSIM_WINUSB);
    const OverflowCase &c = GetParam();
    start640(c.format, c.compressedTx);  // buffers held from a running start
    IX_SOURCE *s = source0();
    // The window is written straight into the record, after start640 because that call selects 640
    // x 480 itself.
    s->destWidth = c.width;
    s->destHeight = c.height;
    trace.clear();
    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, 1, 2), IX_ERROR);
    EXPECT_TRUE(trace.has(c.message));
    // The reset of the auto-acquire step belongs to a start that got its buffers, so its trace
    // line must be absent.
    EXPECT_FALSE(trace.has("Reset_Auto_Acquire\n"));
    for (const auto &sent : sets()) EXPECT_NE(sent.first, 6) << "a start reached the camera";
    IX_DEVICE *d = device();
    EXPECT_EQ(d->capturing, 0u);
    EXPECT_EQ(d->started.valid, 0u);
    // The buffer the size belongs to is given up, as after a refused allocation.
    const bool mjpg = std::string(c.message).find("MJPG") != std::string::npos;
    // The message names the buffer at fault. It was held from the first start, so a null pointer
    // here means it was released and not merely never obtained.
    EXPECT_EQ(mjpg ? d->pMjpgBuffer : d->pYUY2Buffer, nullptr);
    EXPECT_EQ(mjpg ? d->mjpgBufferSize : d->YUY2BufferSize, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ControlsCaptureOverflow,
    ::testing::Values(OverflowCase{65535, 65535, 2, 1, "ixSetCapture: MJPG Buffer Allocation Error\n"},
                      // format 11 reads the frame into the caller's buffer: no compressed buffer
                      OverflowCase{65535, 65535, 11, 0, "ixSetCapture: YUY2 Buffer Allocation Error\n"},
                      OverflowCase{65535, 65535, 19, 0, "ixSetCapture: MJPG Buffer Allocation Error\n"},
                      OverflowCase{65535, 65535, 4, 0, "ixSetCapture: YUY2 Buffer Allocation Error\n"},
                      // w x h x 2 fits, the 24-bit output of w x h x 3 does not
                      OverflowCase{65535, 25000, 2, 0, "ixSetCapture: YUY2 Buffer Allocation Error\n"}));

TEST_F(ControlsCore, FullResolutionStillBorrowsTheWindowUntilTheNextCapture)
{
    open(IXSIM_WINUSB);
    start640(IX_FORMAT_GRAY8, 0, 2);
    IX_DEVICE *d = device();
    IX_SOURCE *s = source0();
    // A still on source 0 widens the window to the full 1280 x 960 for the capture, and the
    // buffers are sized for that, not for the selected 640 x 480.
    EXPECT_EQ(d->fullResStill, 1u);
    EXPECT_EQ(s->destWidth, 1280);
    EXPECT_EQ(s->srcHeight, 960);
    EXPECT_EQ(d->started.fullResStill, 1u);
    EXPECT_EQ(d->started.destWidth, 1280);
    EXPECT_EQ(d->started.destHeight, 960);
    EXPECT_EQ(d->rgb8BufferSize, 1280u * 960);
    EXPECT_EQ(d->YUY2BufferSize, 1280u * 960 * 2);
    // Pending means that the host's own window is stored and has yet to be put back.
    EXPECT_EQ(d->savedWindow.pending, 1u);

    // Restarting the still restores first, so it borrows from 640 x 480 again.
    set(IX_CTRL_CAPTURE, 2);
    EXPECT_EQ(d->fullResStill, 1u);
    // Had the second still saved the window without restoring it first, this would be 1280 and the
    // host's window would be lost.
    EXPECT_EQ(d->savedWindow.destWidth, 640);

    set(IX_CTRL_CAPTURE, 0);
    // The stop puts back both the source and the destination size and clears the pending mark.
    EXPECT_EQ(d->savedWindow.pending, 0u);
    EXPECT_EQ(s->destWidth, 640);
    EXPECT_EQ(s->destHeight, 480);
    EXPECT_EQ(s->srcWidth, 640);
    EXPECT_EQ(s->srcHeight, 480);
}

TEST_F(ControlsCore, StillOnSourceOneUsesTheOutputAsIs)
{
    open(IXSIM_WINUSB);
    set(IX_CTRL_VIDEO_SOURCE, 1);
    // The source is chosen beforehand so that resolution, format and start apply to source 1,
    // where mode 2 borrows no window.
    start640(IX_FORMAT_GRAY8, 0, 2);
    EXPECT_EQ(device()->fullResStill, 0u);
    EXPECT_EQ(device()->savedWindow.pending, 0u);
    EXPECT_EQ(device()->started.source, 1);
    EXPECT_EQ(device()->rgb8BufferSize, 640u * 480);
}

TEST_F(ControlsCore, AgcSwitchOnFindsTheNominalFrequency)
{
    open(IXSIM_WINUSB);
    IX_SOURCE *s = source0();
    EXPECT_EQ(s->shutterBase, 15000);
    EXPECT_EQ(s->shutterFreqCount, 241);
    // Entry 56 of the 241 filled ones holds 60, and 15000 / 60 gives the shutter value 250.
    EXPECT_EQ(s->shutterFreqArrayIndex, 56);
    EXPECT_EQ(s->shutterFreqArray[56], 60);
}

TEST_F(ControlsCore, AgcShutterStepSendsTheShutterOfItsEntry)
{
    open(IXSIM_WINUSB);
    IX_SOURCE *s = source0();
    ASSERT_EQ(s->shutterFreqArrayIndex, 56);
    ixsim_log_clear(cam);
    trace.clear();
    // The return value is the shutter sent, the base divided by the frequency and truncated: 15000
    // / 61 gives 245.
    EXPECT_EQ(ixSetAgcShutter(device(), 110, 1, 0), 15000 / 61);  // 56 -> 57, below the window
    EXPECT_EQ(s->shutterFreqArrayIndex, 57);
    // The earlier call left index 57 alone although it lies under 134. This one, with the last
    // argument set, raises the index to 134, whose entry of 140 gives 107.
    EXPECT_EQ(ixSetAgcShutter(device(), 40, 0, 1), 15000 / 140);  // 49, clamped to 134
    EXPECT_EQ(s->shutterFreqArrayIndex, 134);
    EXPECT_EQ(ixtest::setsOf(cam), (std::vector<std::pair<uint16_t, uint16_t>>{{37, 245}, {37, 107}}));
    // A shutter that is sent leaves no trace line, so a line means that no frequency was found.
    EXPECT_TRUE(trace.lines.empty());

    // Beyond the filled entries: nothing is sent, and the debugger is told.
    s->shutterFreqArrayIndex = 300;
    ixsim_log_clear(cam);
    // Index 300 lies past the 241 filled entries, where the frequency reads as 0. The call then
    // returns 0 and leaves the camera alone.
    EXPECT_EQ(ixSetAgcShutter(device(), 110, 0, 0), 0);
    EXPECT_TRUE(ixtest::setsOf(cam).empty());
    EXPECT_EQ(trace.lines,
              std::vector<std::string>{"ixSetAgcShutter: ShutterFreq - 0, ShutterFreqArrayIndex - 300\n"});
}

TEST_F(ControlsCore, SensorGainIsFourSendsWhileOpen)
{
    open(IXSIM_WINUSB);
    ixsim_log_clear(cam);
    EXPECT_EQ(ixSetSensorGain(device(), 53, 17), IX_OK);
    // Control 64 announces what the next write to control 65 carries: after 32 it is the register
    // number, after 33 the value.
    EXPECT_EQ(ixtest::setsOf(cam),
              (std::vector<std::pair<uint16_t, uint16_t>>{{64, 32}, {65, 53}, {64, 33}, {65, 17}}));
    EXPECT_EQ(ixsim_get_sensor_register(cam, 53), 17);
    IxClose();
    ixsim_log_clear(cam);
    // On a closed library the call still reports success but must not touch the camera. The log
    // size counts every event, so a read would show up too.
    EXPECT_EQ(ixSetSensorGain(device(), 53, 9), IX_OK);
    EXPECT_EQ(ixsim_log_size(cam), 0u);
}

TEST_F(ControlsCore, PulseWithAFailedReadPutsBackTheStoredSetting)
{
    open(IXSIM_WINUSB);
    set(IX_CTRL_CAMERA_58, 5);
    // The camera's register is made to differ from the stored 5, so the value written back shows
    // which of the two was used.
    ixsim_set_register(cam, 0, 58, 9);
    ixsim_log_clear(cam);
    // Exactly one control read fails, the one the pulse uses to learn the present setting.
    ixsim_fail(cam, IXSIM_EV_CTRL_GET, 1);
    set(IX_CTRL_CAMERA_58_PULSE, 3);
    // The second write ends the pulse with the stored 5. A 9 here would mean the camera's own
    // value had been read after all.
    std::vector<std::pair<uint16_t, uint16_t>> expected = {{58, 896}, {58, 5}};
    EXPECT_EQ(sets(), expected);
}

}  // namespace
