// IxSaveJpgA/W: the file is the template plus the frame from byte 76, the
// same bytes as a format-19 grab, and a JPEG that libjpeg reads; short
// frames, missing folders and failing writes.
#include <ixplatform/ixplatform.h>

#include "files_support.h"
#include "grab_support.h"
#include "mjpg_support.h"

using namespace filestest;

namespace {

// Saves frames as JPEG files through the narrow or wide entry, chosen by the bool parameter in
// save(), and checks them against the grab path and against libjpeg. The size sums rest on a
// 452-byte template taking the place of the frame's first 76 bytes, so a file is 376 bytes longer
// than its frame. The write-failure tests call the narrow entry directly, with one failing
// WriteFile armed around it.
class SaveJpg : public FilesTest, public ::testing::WithParamInterface<bool> {
protected:
    uint32_t save(const std::string &file, const std::vector<uint8_t> &frame) {
        if (GetParam()) return IxSaveJpgW(wide(file).c_str(), frame.data(), uint32_t(frame.size()));
        return IxSaveJpgA(file.c_str(), frame.data(), uint32_t(frame.size()));
    }
};

TEST_P(SaveJpg, EqualsTheFormat19GrabOfTheSameFrame) {
    const auto frame = grabtest::patternBytes(10000, 3);
    const std::string file = path("frame.jpg");
    ASSERT_EQ(save(file, frame), 0u);
    const auto bytes = readFile(file);
    // 452 + (10000 - 76) = 10376. Fatal, because the comparison below reads up to that length.
    ASSERT_EQ(bytes.size(), 10376u);
    EXPECT_TRUE(std::equal(frame.begin() + 76, frame.end(), bytes.begin() + 452));

    // The camera is opened after the save, so the save does not depend on this call.
    open(IXSIM_WINUSB);
    grabtest::startCapture(IX_FORMAT_JPEG, 0);
    ASSERT_EQ(ixsim_queue_frame(cam, frame.data(), frame.size()), 0);
    std::vector<uint8_t> image(20000);
    uint32_t length = 0;
    ASSERT_EQ(IxGetImage(image.data(), uint32_t(image.size()), &length), IX_OK);
    // Cut to the reported length, so that the comparison covers the length as well as the bytes.
    image.resize(length);
    EXPECT_EQ(image, bytes);
}

// A camera frame saved as a file decodes with libjpeg back to its picture.
TEST_P(SaveJpg, CameraFrameBecomesAJpegFile) {
    const uint32_t width = 160, height = 120;
    const auto yuy2 = grabtest::smoothYuy2(width, height);
    const auto frame = grabtest::encodeMjpeg(yuy2, width, height);
    const std::string file = path("camera.jpg");
    ASSERT_EQ(save(file, frame), 0u);
    const auto bytes = readFile(file);
    ASSERT_EQ(bytes.size(), frame.size() + 376);

    ixtest::mjpg::ReferenceDecoder libjpeg;
    ixtest::mjpg::Planes planes;
    ASSERT_TRUE(libjpeg.decode(bytes.data(), bytes.size(), planes));
    EXPECT_TRUE(libjpeg.cinfo.saw_JFIF_marker);
    EXPECT_EQ(libjpeg.cinfo.JFIF_major_version, 1);
    EXPECT_EQ(libjpeg.cinfo.JFIF_minor_version, 1);
    ASSERT_EQ(planes.width, width);
    ASSERT_EQ(planes.height, height);
    // libjpeg carries on through damaged data with warnings, so a true result from decode() alone
    // would not be enough.
    EXPECT_EQ(libjpeg.err.pub.num_warnings, 0);
    // JPEG is lossy, so the picture is held to a mean error and not to equality.
    EXPECT_LT(ixtest::mjpg::meanLumaError(planes, yuy2), 3);
}

TEST_P(SaveJpg, FrameWithoutItsLeadInIsRefusedAndNoFileMade) {
    const std::string file = path("short.jpg");
    // 75 bytes is one short of the 76 that the template replaces.
    EXPECT_EQ(save(file, grabtest::patternBytes(75)), 13u);  // ERROR_INVALID_DATA
    EXPECT_FALSE(fs::exists(file));
}

TEST_P(SaveJpg, MissingFolderGivesPathNotFoundAndNoFile) {
    const std::string file = path("missing/frame.jpg");
    // The frame is long enough to pass the lead-in check, so the folder is what makes the save
    // fail.
    EXPECT_EQ(save(file, grabtest::patternBytes(1000)), 3u);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(trace.has("IxSaveJpg: Error Creating File - 00000003\n"));
}

INSTANTIATE_TEST_SUITE_P(Names, SaveJpg, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "W" : "A"); });

struct JpgWriteFailure {
    uint32_t skip;
    const char *message;
    size_t sizeLeft;
};

class SaveJpgWriteFails : public FilesTest, public ::testing::WithParamInterface<JpgWriteFailure> {};

TEST_P(SaveJpgWriteFails, ReturnsTheCodeAndClosesTheFile) {
    const JpgWriteFailure c = GetParam();
    const auto frame = grabtest::patternBytes(1000);
    const std::string file = path("fail.jpg");
    const size_t before = openDescriptors();
    ixplat_fail_call("WriteFile", c.skip, 1, 29);  // ERROR_WRITE_FAULT
    EXPECT_EQ(IxSaveJpgA(file.c_str(), frame.data(), uint32_t(frame.size())), 29u);
    ixplat_fail_call("WriteFile", 0, 0, 0);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(trace.has(c.message));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), c.sizeLeft);
}

// Code 29 prints as 0x1D. If the first write fails the file is empty; if the second fails, the 452
// template bytes stay.
INSTANTIATE_TEST_SUITE_P(EachWrite, SaveJpgWriteFails,
                         ::testing::Values(JpgWriteFailure{0, "IxSaveJpg: Error writing jfif header - 0000001D\n", 0},
                                           JpgWriteFailure{1, "IxSaveJpg: Error writing jpg data - 0000001D\n", 452}));

}  // namespace
