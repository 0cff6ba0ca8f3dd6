// Pointers a host must supply and did not: once the state checks pass, the
// export answers 4 (the file exports ERROR_INVALID_PARAMETER) and does
// nothing: no frame is read, no decoder state changes, no file is created,
// nothing of the caller's is written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ixplatform/win32.h>

#include "grab_support.h"
#include "sim_fixture.h"

namespace {

using ixtest::BothFaces;

class BadCalls : public BothFaces {};

TEST_P(BadCalls, GrabWithoutBufferOrLengthReadsNoFrame)
{
    openFace();
    grabtest::startCapture(IX_FORMAT_RGB24, 0);
    std::vector<uint8_t> buffer(grabtest::kWidth * grabtest::kHeight * 3);
    uint32_t length = 0xDEADBEEF;
    const uint64_t before = ixsim_frames_delivered(cam);
    EXPECT_EQ(IxGetImage(nullptr, uint32_t(buffer.size()), &length), IX_ERROR_INVALID_VALUE);
    EXPECT_EQ(IxGetImage(buffer.data(), uint32_t(buffer.size()), nullptr), IX_ERROR_INVALID_VALUE);
    EXPECT_EQ(IxGetImage(nullptr, 0, nullptr), IX_ERROR_INVALID_VALUE);
    EXPECT_EQ(length, 0xDEADBEEFu);
    EXPECT_EQ(ixsim_frames_delivered(cam), before);
    // The state checks come first: a stopped capture still answers 1.
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2), IX_OK);
    EXPECT_EQ(IxGetImage(nullptr, 0, nullptr), IX_ERROR);
    // And the grab works as before once the host passes its memory.
    grabtest::startCapture(IX_FORMAT_RGB24, 0);
    EXPECT_EQ(IxGetImage(buffer.data(), uint32_t(buffer.size()), &length), IX_OK);
    EXPECT_EQ(length, buffer.size());
}

TEST_P(BadCalls, DecompressWithoutFrameOrBufferAnswers4)
{
    openFace();
    const auto frame = grabtest::encodeMjpeg(grabtest::smoothYuy2(64, 32), 64, 32);
    std::vector<uint8_t> out(64 * 32 * 4, 0xA5);
    for (uint32_t format : {IX_FORMAT_RGB24, IX_FORMAT_YUY2, IX_FORMAT_GRAY8}) {
        EXPECT_EQ(IxDecompressMjpg(out.data(), uint32_t(out.size()), nullptr, uint32_t(frame.size()), format),
                  IX_ERROR_INVALID_VALUE) << format;
        EXPECT_EQ(IxDecompressMjpg(nullptr, uint32_t(out.size()), frame.data(), uint32_t(frame.size()), format),
                  IX_ERROR_INVALID_VALUE) << format;
    }
    for (uint8_t b : out) ASSERT_EQ(b, 0xA5);
    // The decoder lock was given back each time.
    EXPECT_EQ(IxDecompressMjpg(out.data(), uint32_t(out.size()), frame.data(), uint32_t(frame.size()),
                               IX_FORMAT_RGB24), IX_OK);
}

TEST_P(BadCalls, IrisImageWithoutRecordOrPictureAnswers4)
{
    openFace();
    trace.clear();
    EXPECT_EQ(IxGetIrisImage(nullptr), IX_ERROR_INVALID_VALUE);
    IX_IRIS_IMAGE record;
    std::memset(&record, 0x5A, sizeof(record));
    record.pImage = nullptr;
    record.camImageWidth = 640;
    record.camImageHeight = 360;
    const IX_IRIS_IMAGE before = record;
    EXPECT_EQ(IxGetIrisImage(&record), IX_ERROR_INVALID_VALUE);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
    EXPECT_TRUE(trace.lines.empty());
}

TEST_P(BadCalls, ControlPointersAsDescribed)
{
    openFace();
    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlPValue(IX_CTRL_WINDOW_X, nullptr, 2), IX_ERROR_INVALID_VALUE);
    EXPECT_EQ(ixsim_log_size(cam), 0u);
    // pLength may be NULL: the value arrives, nothing else is stored.
    uint16_t value = 0;
    EXPECT_EQ(IxGetControlValue(IX_CTRL_VENDOR_ID, &value, 2, nullptr), IX_OK);
    EXPECT_NE(value, 0);
}

TEST_P(BadCalls, NullPointersHostsCanPass)
{
    openFace();
    ixsim_log_clear(cam);
    // An extended write without a value stores and sends nothing.
    EXPECT_EQ(IxSetControlPValue(IX_CTRL_OVERLAY, nullptr, 2), IX_ERROR_INVALID_VALUE);
    EXPECT_EQ(IxSetControlPValue(IX_CTRL_RANGE_INDICATOR, nullptr, 2), IX_ERROR_INVALID_VALUE);
    EXPECT_EQ(get16(IX_CTRL_OVERLAY), 0);
    // A frame length with no memory behind it.
    uint32_t length = 77;
    EXPECT_EQ(IxGetControlValue(IX_CTRL_FRAME_LENGTH, nullptr, 4, &length), IX_ERROR);
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(ixsim_log_size(cam), 0u);

    // Strings and unknown identifiers answer as usual without pLength.
    char text[64];
    char16_t wide[64];
    EXPECT_EQ(IxGetControlValue(IX_CTRL_PRODUCT_A, text, 0, nullptr), IX_OK);
    EXPECT_EQ(IxGetControlValue(IX_CTRL_PRODUCT_A, text, sizeof text, nullptr), IX_OK);
    EXPECT_GT(std::strlen(text), 0u);
    EXPECT_EQ(IxGetControlValue(IX_CTRL_PRODUCT_A, text, 1, nullptr), IX_ERROR);  // no room for the text
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(IxGetControlValue(IX_CTRL_PRODUCT_W, wide, 0, nullptr), IX_OK);
    EXPECT_EQ(IxGetControlValue(IX_CTRL_PRODUCT_W, wide, sizeof wide, nullptr), IX_OK);
    EXPECT_NE(wide[0], 0);
    EXPECT_EQ(IxGetControlValue(IX_CTRL_PRODUCT_W, wide, 4, nullptr), IX_OK);  // cut short
    EXPECT_EQ(wide[1], 0);
    uint16_t value = 0x5A5A;
    EXPECT_EQ(IxGetControlValue(19, &value, 2, nullptr), IX_ERROR_INVALID_ID);
    EXPECT_EQ(IxGetControlValue(136, &value, 2, nullptr), IX_ERROR_INVALID_ID);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(IxGetControlValue(IX_CTRL_AUTO_ACQUIRE, &value, 2, nullptr), IX_OK);
}

IXTEST_BOTH_FACES(BadCalls);

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TEST(BadFileCalls, MissingNameOrDataAnswersInvalidParameterAndCreatesNothing)
{
    uint8_t header[40] = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0};
    uint8_t pixels[4] = {1, 2, 0, 0};
    std::vector<uint8_t> frame(200, 0x11);
    const std::string name = ::testing::TempDir() + "bad_calls_file";
    const std::u16string wide(name.begin(), name.end());
    std::remove(name.c_str());

    EXPECT_EQ(IxSaveBmpA(nullptr, pixels, 4, header, 40), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(IxSaveBmpW(nullptr, pixels, 4, header, 40), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(IxSaveBmpA(name.c_str(), nullptr, 4, header, 40), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(IxSaveBmpW(wide.c_str(), pixels, 4, nullptr, 40), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(IxSaveBmpA(name.c_str(), pixels, 4, nullptr, 40), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(IxSaveBmpW(wide.c_str(), nullptr, 4, header, 40), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(IxSaveJpgA(nullptr, frame.data(), uint32_t(frame.size())), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(IxSaveJpgW(nullptr, frame.data(), uint32_t(frame.size())), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(IxSaveJpgA(name.c_str(), nullptr, 200), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(IxSaveJpgW(wide.c_str(), nullptr, 0), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(exists(name));
    // A frame too short for its lead-in stays invalid data.
    EXPECT_EQ(IxSaveJpgA(name.c_str(), frame.data(), 75), ERROR_INVALID_DATA);
    EXPECT_FALSE(exists(name));
}

}  // namespace
