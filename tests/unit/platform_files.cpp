// Real files through CreateFileA/W, ReadFile and WriteFile, and the Windows
// error codes of the common failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <ixplatform/win32.h>

namespace {

class PlatformFiles : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char pattern[] = "/tmp/ixplat-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }
};

TEST_F(PlatformFiles, WriteThenReadBack) {
    std::string path = dir + "/out.bin";
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "hello, file", 11, &written, nullptr));
    EXPECT_EQ(written, 11u);
    DWORD read = 0;
    char tmp[4];
    EXPECT_FALSE(ReadFile(h, tmp, sizeof tmp, &read, nullptr));  // opened for writing only
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(h));

    h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buffer[32] = {};
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "hello, file");
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr));  // end of file: TRUE, 0 bytes
    EXPECT_EQ(read, 0u);
    EXPECT_FALSE(DeviceIoControl(h, 0x22E000, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_TRUE(CloseHandle(h));

    // CREATE_ALWAYS over an existing file truncates it and says so.
    h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(h));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(PlatformFiles, WideNamesBecomeUtf8) {
    std::u16string name = wide(dir) + u"/caf\u00E9-\U0001F600.bin";
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    struct stat st;
    EXPECT_EQ(stat((dir + "/caf\xC3\xA9-\xF0\x9F\x98\x80.bin").c_str(), &st), 0);

    std::u16string lone = wide(dir) + u"/bad";
    lone += static_cast<char16_t>(0xD800);
    EXPECT_EQ(CreateFileW(lone.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(PlatformFiles, ErrorCodes) {
    struct Case {
        std::string path;
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {dir + "/missing/out.bmp", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {dir + "/missing/out.bmp", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {dir + "/absent.bmp", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {dir, OPEN_EXISTING, ERROR_ACCESS_DENIED},  // a folder
        {dir + "/" + std::string(300, 'n'), CREATE_ALWAYS, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CreateFileA(c.path.c_str(), GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    struct stat st;
    EXPECT_NE(stat((dir + "/missing").c_str(), &st), 0);  // nothing created

    std::string path = dir + "/once.bin";
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    EXPECT_FALSE(WriteFile(reinterpret_cast<HANDLE>(0x1234), "x", 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
