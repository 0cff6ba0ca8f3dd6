// IxSaveBmpA/W: the file read back field by field, replacing a file, a
// missing folder, and each write failing in turn.
#include <ixplatform/ixplatform.h>

#include <cstring>

#include "files_support.h"
#include "grab_support.h"

using namespace filestest;

namespace {

// Runs the two BMP save entry points on real files in a scratch folder and compares what lands on
// disk with sizes worked out by hand. The tests on SaveBmp go through save(), which picks the
// narrow or wide entry from the test parameter, so each runs for two image layouts and two kinds
// of name. The write-failure tests arm ixplat_fail_call before a save and disarm it afterwards,
// then check the result and the descriptor count, which shows a handle left open.
struct BmpCase {
    const char *name;
    uint32_t headerLength;  // information header plus colour table
    uint32_t pixelsLength;
    uint32_t fileSize;
    uint32_t pixelOffset;
};

// For Rgb24, 14 + 40 = 54 is the pixel offset and 54 + 921600 = 921654 the file size. Grey adds
// 1024 bytes, 256 table entries of 4 bytes, so its pixels start at 14 + 1064 = 1078.
const BmpCase kBmp[] = {
    {"Rgb24", 40, 640 * 480 * 3, 921654, 54},
    {"Grey", 40 + 1024, 640 * 480, 308278, 1078},
};

class SaveBmp : public FilesTest, public ::testing::WithParamInterface<std::tuple<BmpCase, bool>> {
protected:
    uint32_t save(const std::string &file, const void *pixels, uint32_t pixelsLength, const void *header,
                  uint32_t headerLength) {
        if (std::get<1>(GetParam())) return IxSaveBmpW(wide(file).c_str(), pixels, pixelsLength, header, headerLength);
        return IxSaveBmpA(file.c_str(), pixels, pixelsLength, header, headerLength);
    }
};

TEST_P(SaveBmp, WritesFileHeaderThenTheCallersBytes) {
    const BmpCase c = std::get<0>(GetParam());
    std::vector<uint8_t> header(c.headerLength), pixels(c.pixelsLength);
    // The two patterns start at 1 and 5 and step differently, so swapped or shifted blocks do not
    // match. The header is not a valid one: the save has to take its bytes as they are.
    for (size_t i = 0; i < header.size(); ++i) header[i] = uint8_t(i * 3 + 1);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + 5);

    const std::string file = path("image.bmp");
    ASSERT_EQ(save(file, pixels.data(), c.pixelsLength, header.data(), c.headerLength), 0u);
    const auto bytes = readFile(file);
    // Fatal, because the reads below index into bytes at fixed offsets.
    ASSERT_EQ(bytes.size(), c.fileSize);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(le32(bytes, 2), c.fileSize);
    EXPECT_EQ(le32(bytes, 6), 0u);  // both reserved words
    EXPECT_EQ(le32(bytes, 10), c.pixelOffset);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin() + 14));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), bytes.begin() + c.pixelOffset));
}

TEST_P(SaveBmp, ReplacesAnExistingFile) {
    // The old file holds 100000 bytes and the new one 70, so a tail left from the old content
    // would show in the size.
    const std::string file = path("old.bmp");
    { std::ofstream(file, std::ios::binary) << std::string(100000, 'x'); }
    const uint8_t header[40] = {40};
    const uint8_t pixels[16] = {1, 2, 3};
    ASSERT_EQ(save(file, pixels, sizeof pixels, header, sizeof header), 0u);
    EXPECT_EQ(readFile(file).size(), 14u + 40u + 16u);
}

TEST_P(SaveBmp, MissingFolderGivesPathNotFoundAndNoFile) {
    const std::string file = path("missing/image.bmp");
    const uint8_t header[40] = {40};
    EXPECT_EQ(save(file, header, 4, header, sizeof header), 3u);  // ERROR_PATH_NOT_FOUND
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // Fatal, as back() on an empty vector is undefined.
    ASSERT_FALSE(trace.lines.empty());
    EXPECT_EQ(trace.lines.back(), "IxSaveBmp: Error Creating File - 00000003\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveBmp, ::testing::Combine(::testing::ValuesIn(kBmp), ::testing::Bool()),
                         [](const auto &info) {
                             // Gives names such as Grey_W. gtest wants them unique and made of
                             // letters, digits and underscores.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_W" : "_A");
                         });

struct WriteFailure {
    uint32_t skip;  // writes that succeed first
    const char *message;
    size_t sizeLeft;
};

class SaveBmpWriteFails : public FilesTest, public ::testing::WithParamInterface<WriteFailure> {};

// The failed write's code comes back, the file is closed and stays truncated.
TEST_P(SaveBmpWriteFails, ReturnsTheCodeAndClosesTheFile) {
    const WriteFailure c = GetParam();
    const uint8_t header[40] = {40};
    const uint8_t pixels[32] = {9};
    const std::string file = path("fail.bmp");
    // The count includes the descriptor that lists the folder, but equally both times, so it
    // cancels out.
    const size_t before = openDescriptors();
    ixplat_fail_call("WriteFile", c.skip, 1, 112);  // ERROR_DISK_FULL
    EXPECT_EQ(IxSaveBmpA(file.c_str(), pixels, sizeof pixels, header, sizeof header), 112u);
    ixplat_fail_call("WriteFile", 0, 0, 0);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(trace.has(c.message));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), c.sizeLeft);
}

// Code 112 prints as 0x70. Letting one write pass leaves the 14-byte file header, and letting two
// pass leaves 14 + 40 = 54 bytes.
INSTANTIATE_TEST_SUITE_P(EachWrite, SaveBmpWriteFails,
                         ::testing::Values(WriteFailure{0, "IxSaveBmp: Error writing file header - 00000070\n", 0},
                                           WriteFailure{1, "IxSaveBmp: Error writing bmp header - 00000070\n", 14},
                                           WriteFailure{2, "IxSaveBmp: Error writing bmp data - 00000070\n", 54}));

// A write that fails without saying why still fails: ERROR_GEN_FAILURE.
TEST_F(FilesTest, WriteFailureWithoutACodeReportsAGeneralFailure) {
    const uint8_t header[40] = {40};
    const uint8_t pixels[32] = {9};
    const auto frame = grabtest::patternBytes(1000);
    const size_t before = openDescriptors();
    ixplat_fail_call("WriteFile", 0, 1, 0);
    EXPECT_EQ(IxSaveBmpA(path("nocode.bmp").c_str(), pixels, sizeof pixels, header, sizeof header), 31u);
    // Armed again, since the save above used up the single failure.
    ixplat_fail_call("WriteFile", 0, 1, 0);
    EXPECT_EQ(IxSaveJpgA(path("nocode.jpg").c_str(), frame.data(), uint32_t(frame.size())), 31u);
    ixplat_fail_call("WriteFile", 0, 0, 0);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FilesTest, SaveBmpWorksWithoutACamera) {
    const uint8_t header[40] = {40};
    const uint8_t pixels[12] = {};
    const std::string file = path("nocam.bmp");
    EXPECT_EQ(IxSaveBmpW(wide(file).c_str(), pixels, sizeof pixels, header, sizeof header), 0u);
    // 14 + 40 + 12 bytes; nothing in this test calls open().
    EXPECT_EQ(fs::file_size(file), 66u);
}

}  // namespace
