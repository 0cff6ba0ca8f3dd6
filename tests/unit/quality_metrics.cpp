// Image quality figures of an iris image: saturation, grey-level spread,
// mean, contrast and the stand-ins for missing histogram shoulders.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "acquire/acquire.h"
#include "ipf/ipf.h"

namespace {

struct MetricsCase {
    const char *name;
    std::vector<uint8_t> values;  // repeated to fill a 64 x 32 image
    int32_t saturation, snRatio, avg, contrast;
};

class QualityMetrics : public ::testing::TestWithParam<MetricsCase> {};

TEST_P(QualityMetrics, Figures) {
    const MetricsCase &c = GetParam();
    std::vector<uint8_t> img(64 * 32);
    for (size_t i = 0; i < img.size(); ++i) img[i] = c.values[i % c.values.size()];
    int32_t result[IX_RES_WORDS] = {};
    result[IX_RES_QUALITY_FOCUS] = 77;
    result[IX_RES_QUALITY_OCCLUSION_PCT] = 9;
    Get_Image_Metrics(img.data(), 64, 32, result);
    EXPECT_EQ(result[IX_RES_QUALITY_SATURATION], c.saturation);
    EXPECT_EQ(result[IX_RES_QUALITY_SNRATIO], c.snRatio);
    EXPECT_EQ(result[IX_RES_QUALITY_AVG_GRAY_LEVEL], c.avg);
    EXPECT_EQ(result[IX_RES_QUALITY_CONTRAST], c.contrast);
    EXPECT_EQ(result[IX_RES_QUALITY_OCCLUSION_PCT], 0);
    EXPECT_EQ(result[IX_RES_QUALITY_FOCUS], 77) << "focus is not an image figure";
}

INSTANTIATE_TEST_SUITE_P(
    Images, QualityMetrics,
    ::testing::Values(MetricsCase{"AllBlack", {0}, 0, -48, 0, 248},
                      MetricsCase{"AllWhite", {255}, 100, -48, 255, 248},
                      MetricsCase{"Uniform128", {128}, 0, 0, 128, 248},
                      MetricsCase{"Both8And248", {8, 248}, 0, 45, 128, 240},
                      // 249 and 250: neither in the histogram nor saturated
                      MetricsCase{"Just Below Saturation", {249, 250, 251, 100}, 25, 0, 212, 148},
                      // dark shoulder above 100 stands in as 20
                      MetricsCase{"LowAbove100", {110, 200}, 0, 16, 155, 180},
                      // bright shoulder below 156 stands in as 248
                      MetricsCase{"HighBelow156", {50, 140}, 0, 16, 95, 198},
                      // a small population under a sixth of the peak is no shoulder
                      MetricsCase{"ThresholdIsASixthOfThePeak", {30, 60, 60, 60, 60, 60, 60, 60, 220, 220}, 0, 35, 88, 160}),
    [](const auto &info) {
        std::string n = info.param.name;
        n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
        return n;
    });

TEST(QualityMetrics, NoPupilChangesNothing) {
    std::vector<uint8_t> img(64 * 32, 200);
    int32_t result[IX_RES_WORDS] = {};
    result[IX_RES_STATUS] = 1;
    Get_Image_Metrics(img.data(), 64, 32, result);
    for (int i = IX_RES_QUALITY_FOCUS; i < IX_RES_WORDS; ++i) EXPECT_EQ(result[i], 0);
}

TEST(QualityMetrics, EmptyImageKeepsZero) {
    uint8_t px = 200;
    for (const auto &size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 2}}) {
        int32_t result[IX_RES_WORDS] = {};
        Get_Image_Metrics(&px, size.first, size.second, result);
        for (int i = IX_RES_QUALITY_FOCUS; i < IX_RES_WORDS; ++i) EXPECT_EQ(result[i], 0);
    }
    int32_t result[IX_RES_WORDS] = {};
    Get_Image_Metrics(nullptr, 64, 32, result);
    EXPECT_EQ(result[IX_RES_QUALITY_CONTRAST], 0);
}

}  // namespace
