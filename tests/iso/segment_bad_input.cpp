// Bad input to the segmentation and the figures: NULL pointers, sizes out of
// range (empty, 1 x 1, 100000 x 1), short buffers and strides, pictures with
// nothing to find (black, white, noise); each gets its error or a no-eye
// status, leaves the caller's mask alone on errors, and never reads past the
// buffer (the sanitizer build checks). And the preview promise: judging
// frames of one size allocates nothing after the first.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include <ixcam/ixiso.h>

#include "synthetic_eye.h"

namespace {

std::atomic<uint64_t> allocations{0};

}  // namespace

// Counts every allocation of the process, the library's included (malloc
// underneath, so free is the matching release).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(size_t n) {
    ++allocations;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept {
    ++allocations;
    return std::malloc(n ? n : 1);
}
void *operator new[](size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

namespace {

struct SizeCase {
    uint32_t width, height;
    int result;
};

TEST(SegmentBadInput, SizesOutsideTheAcceptedRange) {
    const SizeCase cases[] = {{0, 0, IXISO_ERROR_IMAGE_SIZE},      {1, 1, IXISO_ERROR_IMAGE_SIZE},
                              {100000, 1, IXISO_ERROR_IMAGE_SIZE}, {319, 240, IXISO_ERROR_IMAGE_SIZE},
                              {320, 239, IXISO_ERROR_IMAGE_SIZE},  {1281, 960, IXISO_ERROR_IMAGE_SIZE},
                              {1280, 961, IXISO_ERROR_IMAGE_SIZE}, {320, 240, IXISO_OK},
                              {1280, 960, IXISO_OK}};
    for (const SizeCase &c : cases) {
        std::vector<uint8_t> img(std::max<size_t>(1, size_t(c.width) * c.height), 128);
        std::vector<uint8_t> mask(img.size(), 9);
        ixiso_segmentation seg;
        seg.status = 77;
        EXPECT_EQ(ixiso_segment(nullptr, img.data(), img.size(), c.width, c.height, c.width, nullptr, &seg,
                                mask.data(), mask.size()),
                  c.result)
            << c.width << " x " << c.height;
        EXPECT_EQ(seg.status, IXISO_SEG_NO_EYE);
        if (c.result != IXISO_OK) {
            EXPECT_EQ(mask[0], 9);
        }
    }
}

TEST(SegmentBadInput, PointersBuffersAndStrides) {
    std::vector<uint8_t> img(640 * 480, 128), mask(640 * 480);
    ixiso_segmentation seg;
    EXPECT_EQ(ixiso_segment(nullptr, nullptr, img.size(), 640, 480, 640, nullptr, &seg, nullptr, 0), IXISO_ERROR_ARGUMENT);
    EXPECT_EQ(ixiso_segment(nullptr, img.data(), img.size(), 640, 480, 640, nullptr, nullptr, nullptr, 0),
              IXISO_ERROR_ARGUMENT);
    EXPECT_EQ(ixiso_segment(nullptr, img.data(), img.size() - 1, 640, 480, 640, nullptr, &seg, nullptr, 0),
              IXISO_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(ixiso_segment(nullptr, img.data(), img.size(), 640, 480, 639, nullptr, &seg, nullptr, 0),
              IXISO_ERROR_ARGUMENT);
    EXPECT_EQ(ixiso_segment(nullptr, img.data(), img.size(), 640, 480, 641, nullptr, &seg, nullptr, 0),
              IXISO_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(ixiso_segment(nullptr, img.data(), img.size(), 640, 480, 640, nullptr, &seg, mask.data(), mask.size() - 1),
              IXISO_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(ixiso_segment(nullptr, img.data(), img.size(), 640, 480, 640, nullptr, &seg, nullptr, 5),
              IXISO_ERROR_ARGUMENT);
    // A wider stride: the last row needs only its width.
    std::vector<uint8_t> wide(700 * 479 + 640, 128);
    EXPECT_EQ(ixiso_segment(nullptr, wide.data(), wide.size(), 640, 480, 700, nullptr, &seg, nullptr, 0), IXISO_OK);
    ixiso_segmenter *ctx = nullptr;
    EXPECT_EQ(ixiso_segmenter_create(nullptr), IXISO_ERROR_ARGUMENT);
    ASSERT_EQ(ixiso_segmenter_create(&ctx), IXISO_OK);
    ixiso_quality q;
    EXPECT_EQ(ixiso_judge(nullptr, img.data(), img.size(), 640, 480, 640, nullptr, &seg, &q), IXISO_ERROR_ARGUMENT);
    EXPECT_EQ(ixiso_judge(ctx, img.data(), img.size(), 640, 480, 640, nullptr, nullptr, &q), IXISO_ERROR_ARGUMENT);
    // Figures need a found eye and a whole mask; absurd circles are refused.
    seg = {};
    seg.status = IXISO_SEG_NO_EYE;
    EXPECT_EQ(ixiso_quality_figures(ctx, img.data(), img.size(), 640, 480, 640, &seg, mask.data(), mask.size(), &q),
              IXISO_ERROR_ARGUMENT);
    seg.status = IXISO_SEG_FOUND;
    seg.pupil = {320, 240, 40};
    seg.iris = {320, 240, 100};
    EXPECT_EQ(ixiso_quality_figures(ctx, img.data(), img.size(), 640, 480, 640, &seg, mask.data(), 10, &q),
              IXISO_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(ixiso_quality_figures(ctx, img.data(), img.size(), 640, 480, 640, &seg, nullptr, 0, &q),
              IXISO_ERROR_ARGUMENT);
    seg.iris.r = std::nan("");
    EXPECT_EQ(ixiso_quality_figures(ctx, img.data(), img.size(), 640, 480, 640, &seg, mask.data(), mask.size(), &q),
              IXISO_ERROR_ARGUMENT);
    seg.iris.r = 1e12;
    EXPECT_EQ(ixiso_quality_figures(ctx, img.data(), img.size(), 640, 480, 640, &seg, mask.data(), mask.size(), &q),
              IXISO_ERROR_ARGUMENT);
    seg.iris.r = 30;  // inside the pupil
    EXPECT_EQ(ixiso_quality_figures(ctx, img.data(), img.size(), 640, 480, 640, &seg, mask.data(), mask.size(), &q),
              IXISO_ERROR_ARGUMENT);
    ixiso_segmenter_free(ctx);
    ixiso_segmenter_free(nullptr);
}

TEST(SegmentBadInput, PicturesWithNothingToFind) {
    std::mt19937 rng(5);
    std::vector<std::vector<uint8_t>> pictures = {std::vector<uint8_t>(640 * 480, 0),
                                                  std::vector<uint8_t>(640 * 480, 255),
                                                  std::vector<uint8_t>(640 * 480, 128)};
    std::vector<uint8_t> noise(640 * 480);
    for (uint8_t &v : noise) v = uint8_t(rng());
    pictures.push_back(noise);
    std::vector<uint8_t> ramp(640 * 480);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i % 640 * 255 / 639);
    pictures.push_back(ramp);
    for (size_t k = 0; k < pictures.size(); ++k) {
        ixiso_segmentation seg;
        std::vector<uint8_t> mask(640 * 480, 1);
        ASSERT_EQ(ixiso_segment(nullptr, pictures[k].data(), pictures[k].size(), 640, 480, 640, nullptr, &seg,
                                mask.data(), mask.size()),
                  IXISO_OK);
        EXPECT_EQ(seg.status, IXISO_SEG_NO_EYE) << "picture " << k;
        EXPECT_EQ(mask[1000], 0);
    }
}

TEST(SegmentBadInput, JudgingPreviewFramesAllocatesNothingAfterTheFirst) {
    ixiso_segmenter *ctx = nullptr;
    ASSERT_EQ(ixiso_segmenter_create(&ctx), IXISO_OK);
    std::vector<ixtest::iso::Eye> frames;
    for (uint32_t s = 1; s <= 6; ++s) frames.push_back(ixtest::iso::drawEye(ixtest::iso::variedEye(s)));
    ixiso_segmentation seg;
    ixiso_quality q;
    for (const auto &f : frames)  // the first round sizes the scratch
        ASSERT_EQ(ixiso_judge(ctx, f.image.data(), f.image.size(), 640, 480, 640, nullptr, &seg, &q), IXISO_OK);
    const uint64_t before = allocations.load();
    for (const auto &f : frames) {
        ASSERT_EQ(ixiso_judge(ctx, f.image.data(), f.image.size(), 640, 480, 640, nullptr, &seg, &q), IXISO_OK);
        EXPECT_EQ(seg.status, IXISO_SEG_FOUND);
    }
    EXPECT_EQ(allocations.load(), before);
    ixiso_segmenter_free(ctx);
}

}  // namespace
