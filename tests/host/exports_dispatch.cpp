// The exports' own rules: the open test comes first, identifiers of 256 and
// above are refused before any reader or writer runs, and without a camera
// nothing of the caller's is touched.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace {

using ixtest::SimCamera;

TEST_F(SimCamera, DeviceExportsBeforeOpenReturnOneAndTouchNothing)
{
    plug(IXSIM_WINUSB);   // a camera is there, but nobody opened it
    std::vector<uint8_t> buffer(4096, 0xA5);
    uint32_t length = 0xDEADBEEF;
    EXPECT_EQ(IxGetImage(buffer.data(), uint32_t(buffer.size()), &length), IX_ERROR);
    for (uint32_t id : {1u, 20u, 128u, 143u, 255u, 256u, 1000u}) {
        EXPECT_EQ(IxGetControlValue(id, buffer.data(), uint32_t(buffer.size()), &length), IX_ERROR) << id;
        EXPECT_EQ(IxSetControlValue(id, 1, 2), IX_ERROR) << id;
        EXPECT_EQ(IxSetControlPValue(id, buffer.data(), 2), IX_ERROR) << id;
    }
    IX_IRIS_IMAGE record;
    std::memset(&record, 0x5A, sizeof(record));
    IX_IRIS_IMAGE before = record;
    EXPECT_EQ(IxGetIrisImage(&record), IX_ERROR);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
    EXPECT_EQ(IxDecompressMjpg(buffer.data(), uint32_t(buffer.size()), buffer.data(), 64, IX_FORMAT_RGB24),
              IX_ERROR);

    for (uint8_t b : buffer) ASSERT_EQ(b, 0xA5);
    EXPECT_EQ(length, 0xDEADBEEFu);
    EXPECT_EQ(ixsim_log_size(cam), 0u);
    EXPECT_EQ(IxClose(), IX_OK);
    EXPECT_EQ(ixsim_log_size(cam), 0u);
}

TEST_F(SimCamera, IdentifiersFrom256AreInvalidOnceOpen)
{
    open(IXSIM_WINUSB);
    ixsim_log_clear(cam);
    uint16_t v = 0x5A5A;
    uint32_t length = 77;
    EXPECT_EQ(IxGetControlValue(256, &v, 2, &length), IX_ERROR_INVALID_ID);
    EXPECT_EQ(IxGetControlValue(0xFFFFFFFFu, &v, 2, &length), IX_ERROR_INVALID_ID);
    EXPECT_EQ(IxSetControlValue(300, 1, 2), IX_ERROR_INVALID_ID);
    EXPECT_EQ(IxSetControlPValue(256, &v, 2), IX_ERROR_INVALID_ID);
    EXPECT_EQ(v, 0x5A5A);
    EXPECT_EQ(length, 77u);
    EXPECT_EQ(ixsim_log_size(cam), 0u);
    // 255 reaches the extended reader and writer, which know no such control.
    EXPECT_EQ(IxGetControlValue(255, &v, 2, &length), IX_ERROR_INVALID_ID);
    EXPECT_EQ(IxSetControlValue(255, 1, 2), IX_ERROR_INVALID_ID);
}

TEST_F(SimCamera, PValueWritesTheFirstSixteenBits)
{
    open(IXSIM_DRIVER);
    uint32_t value = 0x00010020u;   // low half 32, high half 1
    ASSERT_EQ(IxSetControlPValue(IX_CTRL_WINDOW_X, &value, 4), IX_OK);
    EXPECT_EQ(get16(IX_CTRL_WINDOW_X), 32);
    EXPECT_EQ(ixsim_get_register(cam, 0, 31), 32);
}

TEST_F(SimCamera, FileExportsNeedNoCamera)
{
    // A bitmap header of a 2 x 1 grey image: written without any IxOpen.
    uint8_t header[40] = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0};
    uint8_t pixels[4] = {1, 2, 0, 0};
    std::string name = ::testing::TempDir() + "exports_no_camera.bmp";
    std::u16string wide(name.begin(), name.end());
    EXPECT_EQ(IxSaveBmpW(wide.c_str(), pixels, sizeof(pixels), header, sizeof(header)), 0u);
    EXPECT_EQ(IxSaveBmpA("/nonexistent-folder/x.bmp", pixels, sizeof(pixels), header, sizeof(header)), 3u);
    std::remove(name.c_str());
}

}  // namespace
