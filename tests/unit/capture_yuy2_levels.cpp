// The converters at every level this machine runs (the portable kernels, and
// SSE2, AVX2 or NEON) against the portable kernels: every (Y, U, V), every
// row end, tiny frames, and guard bytes to show nothing outside the bitmap
// is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "capture/capture.h"
#include "capture/yuy2_rows.h"

namespace {

enum Kind { Rgb24, Rgb32, Rgb565, Gray8, Rgb24Gray8, Rgb565Gray8 };

struct Converter {
    Kind kind;
    const char *name;
    uint32_t bytesPerPixel;  // of the colour (or only) output
    bool withGrey;
};

const Converter kConverters[] = {
    {Rgb24, "Rgb24", 3, false},  {Rgb32, "Rgb32", 4, false},       {Rgb565, "Rgb565", 2, false},
    {Gray8, "Gray8", 1, false},  {Rgb24Gray8, "Rgb24Gray8", 3, true}, {Rgb565Gray8, "Rgb565Gray8", 2, true},
};

void PrintTo(const Converter &c, std::ostream *os) { *os << c.name; }

const struct {
    uint32_t level;
    const char *name;
} kLevels[] = {{IX_YUY2_SCALAR, "Scalar"}, {IX_YUY2_SSE2, "Sse2"}, {IX_YUY2_AVX2, "Avx2"}, {IX_YUY2_NEON, "Neon"}};

void run(Kind kind, uint8_t *out, uint8_t *grey, uint32_t width, uint32_t height, const uint8_t *in) {
    switch (kind) {
    case Rgb24: yuy2ToRgb24(out, width, height, in); break;
    case Rgb32: yuy2ToRgb32(out, width, height, in); break;
    case Rgb565: yuy2ToRgb565(out, width, height, in); break;
    case Gray8: yuy2ToGray8(out, width, height, in); break;
    case Rgb24Gray8: yuy2ToRgb24Gray8(out, grey, width, height, in); break;
    case Rgb565Gray8: yuy2ToRgb565Gray8(out, grey, width, height, in); break;
    }
}

// Outputs with kGuard bytes of a fill pattern on both sides; the bitmap
// itself starts filled too, so that pixels a converter leaves alone (the
// last one of an odd row) compare as well.
constexpr size_t kGuard = 64;
constexpr uint8_t kFill = 0xA5;

struct Outputs {
    std::vector<uint8_t> colour, grey;
    Outputs(const Converter &c, uint32_t width, uint32_t height)
        : colour(size_t(width) * height * c.bytesPerPixel + 2 * kGuard, kFill),
          grey(c.withGrey ? size_t(width) * height + 2 * kGuard : 0, kFill) {}
    void convert(const Converter &c, uint32_t width, uint32_t height, const uint8_t *in) {
        run(c.kind, colour.data() + kGuard, c.withGrey ? grey.data() + kGuard : nullptr, width, height, in);
    }
    bool guardsIntact() const {
        for (const std::vector<uint8_t> *v : {&colour, &grey})
            for (size_t k = 0; k < kGuard && !v->empty(); ++k)
                if ((*v)[k] != kFill || (*v)[v->size() - 1 - k] != kFill) return false;
        return true;
    }
};

// The converter and level of each case; the level in use before is put back.
class Yuy2Level : public ::testing::TestWithParam<std::tuple<Converter, uint32_t>> {
protected:
    void SetUp() override {
        before = yuy2Level();
        if (!yuy2LevelAvailable(level())) GTEST_SKIP() << "this machine does not run the level";
    }
    void TearDown() override { yuy2ForceLevel(before); }
    const Converter &converter() const { return std::get<0>(GetParam()); }
    uint32_t level() const { return std::get<1>(GetParam()); }

    // The same frame through the portable kernels and through the level.
    void expectSame(uint32_t width, uint32_t height, const std::vector<uint8_t> &in) {
        const Converter &c = converter();
        Outputs expected(c, width, height), actual(c, width, height);
        ASSERT_TRUE(yuy2ForceLevel(IX_YUY2_SCALAR));
        expected.convert(c, width, height, in.data());
        ASSERT_TRUE(yuy2ForceLevel(level()));
        actual.convert(c, width, height, in.data());
        EXPECT_TRUE(actual.guardsIntact()) << width << " x " << height;
        EXPECT_TRUE(expected.colour == actual.colour) << "colour, " << width << " x " << height;
        EXPECT_TRUE(expected.grey == actual.grey) << "grey, " << width << " x " << height;
    }

    uint32_t before = IX_YUY2_SCALAR;
};

// All 2^24 (Y, U, V): rows of 128 groups, group k of row r carrying lumas 2k
// and 2k + 1 and the chroma pair (r + 40503 k) mod 65536, so that each pair
// meets every luma exactly once over the 65536 rows while neighbouring groups
// differ in chroma. Worked in frames of 4096 rows.
TEST_P(Yuy2Level, EveryYuvGivesThePortableResult) {
    constexpr uint32_t kWidth = 256, kGroups = kWidth / 2, kRows = 4096;
    std::vector<uint8_t> in(size_t(kWidth) * 2 * kRows);
    for (uint32_t frame = 0; frame < 65536 / kRows; ++frame) {
        for (uint32_t row = 0; row < kRows; ++row)
            for (uint32_t k = 0; k < kGroups; ++k) {
                const uint32_t pair = (frame * kRows + row + 40503u * k) & 0xFFFF;
                uint8_t *g = &in[(size_t(row) * kGroups + k) * 4];
                g[0] = uint8_t(2 * k);
                g[1] = uint8_t(pair >> 8);
                g[2] = uint8_t(2 * k + 1);
                g[3] = uint8_t(pair);
            }
        SCOPED_TRACE("frame " + std::to_string(frame));
        expectSame(kWidth, kRows, in);
        if (HasFailure()) return;
    }
}

// Every row length up to a few blocks of the widest level, odd ones
// included, and frame sizes the camera uses; random pixels.
TEST_P(Yuy2Level, RowEndsAndTinyFramesGiveThePortableResult) {
    struct Size {
        uint32_t width, height;
    };
    std::vector<Size> sizes = {{1, 1}, {2, 1}, {3, 2}, {1, 3}, {2, 2}, {176, 3}, {240, 2}, {352, 2}, {160, 1},
                               {2, 0}, {0, 2}};
    for (uint32_t width = 4; width <= 200; ++width) sizes.push_back({width, 1 + width % 3});
    uint32_t seed = 99;
    for (const Size &s : sizes) {
        std::vector<uint8_t> in(size_t(s.width) * s.height * 2);
        for (uint8_t &b : in) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 16);
        }
        expectSame(s.width, s.height, in);
        if (HasFailure()) return;
    }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Converter, uint32_t>> &info) {
    for (const auto &l : kLevels)
        if (l.level == std::get<1>(info.param)) return std::string(std::get<0>(info.param).name) + "_" + l.name;
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(All, Yuy2Level,
                         ::testing::Combine(::testing::ValuesIn(kConverters),
                                            ::testing::Values(IX_YUY2_SCALAR, IX_YUY2_SSE2, IX_YUY2_AVX2,
                                                              IX_YUY2_NEON)),
                         caseName);

// The converters start at the widest level the machine runs; forcing one it
// does not run changes nothing.
TEST(Yuy2Levels, StartAtTheWidestAndRefuseWhatIsMissing) {
    uint32_t widest = IX_YUY2_SCALAR;
    for (uint32_t level : {IX_YUY2_NEON, IX_YUY2_SSE2, IX_YUY2_AVX2})
        if (yuy2LevelAvailable(level)) widest = level;
    const uint32_t start = yuy2Level();
    EXPECT_EQ(start, widest);
    EXPECT_TRUE(yuy2LevelAvailable(IX_YUY2_SCALAR));
    EXPECT_FALSE(yuy2ForceLevel(99));
    EXPECT_EQ(yuy2Level(), start);
}

}  // namespace
