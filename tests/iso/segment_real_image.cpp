// Segmentation of a real 640 x 480 near-infrared photograph
// (tests/data/open-iris/anonymized.png, MIT licence, see the README there).
// The reference is that repository's published pipeline output for the
// same picture: iris centre (324.7, 233.9), pupil centre (328.8, 233.4), the
// iris's bounding box 205.5..444.5 x 117.6..352.3 (radius about 118.5) and a
// pupil-to-iris diameter ratio of 0.543 (pupil radius about 64.4).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <png.h>

#include <ixcam/ixiso.h>

namespace {

std::vector<uint8_t> readGreyPng(const std::string &path, uint32_t &w, uint32_t &h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> px;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return px;
    image.format = PNG_FORMAT_GRAY;
    px.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) px.clear();
    w = image.width;
    h = image.height;
    return px;
}

TEST(SegmentRealImage, BoundariesNearThePublishedReference) {
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> img = readGreyPng(IXISO_TEST_DATA "/open-iris/anonymized.png", w, h);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    ixiso_segmentation seg;
    std::vector<uint8_t> mask(img.size());
    ASSERT_EQ(ixiso_segment(nullptr, img.data(), img.size(), w, h, w, nullptr, &seg, mask.data(), mask.size()),
              IXISO_OK);
    ASSERT_EQ(seg.status, IXISO_SEG_FOUND);
    EXPECT_LE(std::hypot(seg.pupil.x - 328.8, seg.pupil.y - 233.4), 2.0);
    EXPECT_NEAR(seg.pupil.r, 64.4, 2.0);
    EXPECT_LE(std::hypot(seg.iris.x - 324.7, seg.iris.y - 233.9), 3.0);
    EXPECT_NEAR(seg.iris.r, 118.5, 3.0);
    // The upper lid reaches into the iris (its middle near y = 153), the lower
    // one barely; lashes and the glint are masked.
    EXPECT_TRUE(seg.upper_lid.found);
    EXPECT_NEAR(seg.upper_lid.a, 153, 8);
    EXPECT_GT(seg.eyelash_pixels, 0u);
    EXPECT_GT(seg.reflection_pixels, 0u);
    const double usable = 100.0 * seg.usable_pixels / seg.iris_pixels;
    EXPECT_GT(usable, 65);
    EXPECT_LT(usable, 85);

    ixiso_quality q;
    ASSERT_EQ(ixiso_quality_figures(nullptr, img.data(), img.size(), w, h, w, &seg, mask.data(), mask.size(), &q),
              IXISO_OK);
    EXPECT_NEAR(q.value[IXISO_Q_PUPIL_DILATION], 54.3, 3);
    EXPECT_GT(q.value[IXISO_Q_IRIS_PUPIL_CONTRAST], 30);
    EXPECT_GT(q.value[IXISO_Q_IRIS_SCLERA_CONTRAST], 5);
    EXPECT_GT(q.value[IXISO_Q_CONCENTRICITY], 90);
    EXPECT_EQ(q.value[IXISO_Q_MARGIN_ADEQUACY], 100);
    EXPECT_GT(q.overall, 50);
}

}  // namespace
