// Helpers of the file-export tests: a scratch folder per test, file reading,
// UTF-16 names, and the count of open descriptors (a handle left open shows).
#ifndef IXCAM_TESTS_HOST_FILES_SUPPORT_H
#define IXCAM_TESTS_HOST_FILES_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace filestest {

namespace fs = std::filesystem;

inline std::vector<uint8_t> readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

inline size_t openDescriptors() {
    size_t n = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

inline uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// SimCamera for the trace and platform resets, plus an empty folder.
class FilesTest : public ixtest::SimCamera {
protected:
    fs::path dir;
    void SetUp() override {
        SimCamera::SetUp();
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char &c : name) if (c == '/') c = '_';
        dir = fs::temp_directory_path() / ("ixcam_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        SimCamera::TearDown();
    }
    std::string path(const std::string &leaf) const { return (dir / leaf).string(); }
};

}  // namespace filestest

#endif
