// The preview search (ixIpf_Single) against the plain pixel-by-pixel search of
// ipf_reference.h: on eyes, noise, ramps and pupils with exact edges, at the
// preview sizes and at block widths that leave pixels outside any vector,
// the return value, every result word and the whole context (blocks, groups,
// ranked candidates) must be identical. A second test runs one context through
// a sequence of sizes, so that each search must leave nothing of the last.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ipf_images.h"
#include "ipf_reference.h"

using namespace ixtest;

namespace {

enum class Kind { Eye, Noise, Ramp, Rect, Flat, Glare };

// Skin with a vertical shading, a textured iris, a nearly flat pupil and the
// illuminator's reflection, all with noise; the eye's place depends on seed.
GreyImage makeImage(Kind kind, int32_t w, int32_t h, uint32_t seed) {
    GreyImage img(w, h, 128);
    std::mt19937 rng(seed);
    auto noise = [&](int32_t spread) { return static_cast<int32_t>(rng() % uint32_t(spread)) - spread / 2; };
    auto clamp = [](int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    const double cx = w * (0.42 + 0.16 * (seed % 7) / 6.0), cy = h * (0.44 + 0.12 * (seed % 5) / 4.0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double dx = x - cx, dy = y - cy, r = std::sqrt(dx * dx + dy * dy);
            int32_t v = 128;
            switch (kind) {
            case Kind::Eye:
                if (r < w / 320.0 + 1) v = 255;
                else if (r < w / 26.0) v = 18 + noise(4);
                else if (r < w / 10.0) v = 80 + int32_t(25 * std::sin(std::atan2(dy, dx) * 23 + r * 0.3)) + noise(16);
                else v = 140 + y * 17 / h + noise(16);
                break;
            case Kind::Noise: v = static_cast<int32_t>(rng() & 0xFF); break;
            case Kind::Ramp: v = x * 256 / w + noise(24); break;
            case Kind::Rect:  // a black pupil with straight edges on grey, a small spot
                v = std::fabs(dx) < w / 25.0 && std::fabs(dy) < w / 30.0 ? 0 : 200;
                if (std::fabs(dx) < 1.5 && std::fabs(dy) < 1.5) v = 255;
                break;
            case Kind::Flat: v = 128; break;
            case Kind::Glare:  // a dark disc under a large saturated patch
                v = r < w / 20.0 ? (r < w / 40.0 ? 255 : 10) : 200 + noise(40);
                break;
            }
            img.at(x, y) = clamp(v);
        }
    return img;
}

IX_IRIS_IMAGE sentinelRecord(const GreyImage &img) {
    IX_IRIS_IMAGE r = recordFor(img);
    for (int32_t *f = &r.status; f <= &r.quality_OcclusionPct; ++f) *f = -7;
    return r;
}

// Library and reference on one image; `lib` may hold an earlier search.
void expectSameSearch(IX_DEVICE *lib, const GreyImage &img, const std::string &what, bool *found = nullptr) {
    IX_IRIS_IMAGE mine = sentinelRecord(img), theirs = sentinelRecord(img);
    auto ref = std::make_unique<IX_IPF>();
    const uint32_t rcMine = ixIpf_Single(lib, &mine);
    const uint32_t rcRef = ref::ipfSingle(ref.get(), &theirs);
    EXPECT_EQ(rcMine, rcRef) << what;
    for (int32_t i = 0; i < IX_RES_WORDS; ++i)
        EXPECT_EQ(ixIrisResult(&mine)[i], ixIrisResult(&theirs)[i]) << what << ", result word " << i;

    const IX_IPF &a = *lib->pIpf, &b = *ref;
    EXPECT_EQ(a.blkCount, b.blkCount) << what;
    EXPECT_EQ(a.grpCount, b.grpCount) << what;
    EXPECT_EQ(a.candidateCount, b.candidateCount) << what;
    if (b.candidateCount > 0) {
        EXPECT_EQ(a.pupilHigh, b.pupilHigh) << what;  // set by each pupil scan
    }
    for (int32_t i = 0; i < IX_IPF_MAX_BLOCKS; ++i) {
        if (std::memcmp(&a.blocks[i], &b.blocks[i], sizeof a.blocks[i]) != 0) {
            ADD_FAILURE() << what << ": block " << i << " differs";
            break;
        }
    }
    for (int32_t i = 0; i < IX_IPF_MAX_BLOCKS; ++i) {
        if (std::memcmp(&a.groups[i], &b.groups[i], sizeof a.groups[i]) != 0) {
            ADD_FAILURE() << what << ": group " << i << " differs";
            break;
        }
    }
    // Ranked order and the zero entries behind the list.
    for (int32_t i = 0; i < IX_IPF_MAX_BLOCKS; ++i) {
        const IX_IPF_CANDIDATE &x = a.candidates[i], &y = b.candidates[i];
        if (x.grpIdx != y.grpIdx || x.darkMean != y.darkMean || x.pixelVal != y.pixelVal) {
            ADD_FAILURE() << what << ": candidate " << i << " differs";
            break;
        }
    }
    if (found) *found = rcRef == 0;
}

struct Case {
    Kind kind;
    int32_t w, h;
    uint32_t seed;
    bool found;  // what the reference reports, so that the table keeps eyes that are found
};

std::string nameOf(const Case &c) {
    static const char *const kinds[] = {"Eye", "Noise", "Ramp", "Rect", "Flat", "Glare"};
    return std::string(kinds[int(c.kind)]) + "_" + std::to_string(c.w) + "x" + std::to_string(c.h) + "_" +
           std::to_string(c.seed);
}

void PrintTo(const Case &c, std::ostream *os) { *os << nameOf(c); }

class IpfAgainstReference : public ::testing::TestWithParam<Case> {};

// Every vector level this processor runs, down to none, then the best again.
class SimdLevels {
  public:
    SimdLevels() : best_(ixIpf_SetSimdLevel(IX_IPF_SIMD_AVX2)) {}
    ~SimdLevels() { ixIpf_SetSimdLevel(best_); }
    std::vector<int32_t> all() const {
        std::vector<int32_t> levels;
        for (int32_t l = best_; l >= IX_IPF_SIMD_NONE; --l) levels.push_back(l);
        return levels;
    }

  private:
    int32_t best_;
};

TEST_P(IpfAgainstReference, SameContextAndResult) {
    const Case c = GetParam();
    const GreyImage img = makeImage(c.kind, c.w, c.h, c.seed);
    SimdLevels levels;
    for (int32_t level : levels.all()) {
        ASSERT_EQ(ixIpf_SetSimdLevel(level), level);
        IpfDevice d;
        bool found = false;
        expectSameSearch(d.dev(), img, nameOf(c) + " at vector level " + std::to_string(level), &found);
        EXPECT_EQ(found, c.found) << "the case no longer tests what it was chosen for";
    }
}

// 16-pixel blocks at 640, 32 at 1280, 8 at 320 (two rows per vector); 4 at
// 176 and 3 at 120 go pixel by pixel; 12 (480), 25 (1000: 16 + 8 + 1, odd
// rows) and 50 (2000) mix vectors with single pixels; 65 (2600) is wider
// than the blocks whose means may be divided in single precision. 664 gives
// 33 block columns, so AVX2's pairs leave the last block of a row alone; 200
// lines leave no block row for a group.
INSTANTIATE_TEST_SUITE_P(
    Frames, IpfAgainstReference,
    ::testing::Values(Case{Kind::Eye, 640, 480, 1, true}, Case{Kind::Eye, 640, 480, 12, true},
                      Case{Kind::Eye, 640, 360, 3, true}, Case{Kind::Eye, 1280, 960, 4, true},
                      Case{Kind::Eye, 1280, 720, 5, true}, Case{Kind::Eye, 320, 180, 6, true},
                      Case{Kind::Eye, 320, 240, 7, true}, Case{Kind::Eye, 1000, 700, 8, true},
                      Case{Kind::Eye, 480, 360, 9, true}, Case{Kind::Eye, 2000, 1000, 10, true},
                      Case{Kind::Eye, 2600, 1300, 11, true}, Case{Kind::Noise, 2600, 1300, 6, false},
                      Case{Kind::Rect, 640, 480, 2, true}, Case{Kind::Rect, 1280, 960, 3, true},
                      Case{Kind::Noise, 640, 480, 1, false}, Case{Kind::Noise, 1280, 960, 2, false},
                      Case{Kind::Noise, 320, 180, 3, false}, Case{Kind::Noise, 1000, 700, 4, false},
                      Case{Kind::Noise, 176, 144, 5, false}, Case{Kind::Ramp, 640, 360, 1, false},
                      Case{Kind::Ramp, 480, 360, 2, false}, Case{Kind::Ramp, 120, 120, 3, false},
                      Case{Kind::Flat, 640, 480, 1, false}, Case{Kind::Glare, 640, 480, 1, false},
                      Case{Kind::Glare, 1280, 960, 2, false}, Case{Kind::Eye, 664, 480, 13, true},
                      Case{Kind::Eye, 640, 200, 14, false}),
    [](const auto &info) { return nameOf(info.param); });

TEST(IpfAgainstReferenceSequence, EachSearchLeavesNothingOfTheLast) {
    SimdLevels levels;  // the best there is
    IpfDevice d;
    // The first fills all 1600 blocks, so the next must clear to the end.
    const Case order[] = {{Kind::Noise, 1280, 1887, 3, false}, {Kind::Eye, 1280, 960, 4, true},
                          {Kind::Eye, 640, 360, 3, true},      {Kind::Noise, 2000, 1000, 1, false},
                          {Kind::Eye, 320, 180, 6, true},      {Kind::Flat, 640, 480, 1, false},
                          {Kind::Eye, 640, 480, 1, true},      {Kind::Eye, 640, 480, 12, true},
                          {Kind::Ramp, 176, 144, 2, false}};
    for (const Case &c : order) expectSameSearch(d.dev(), makeImage(c.kind, c.w, c.h, c.seed), nameOf(c));
}

// Levels outside the range are clamped to none and to the best there is.
TEST(IpfSimdLevel, OutOfRangeLevelsAreClamped) {
    SimdLevels levels;
    const int32_t best = levels.all().front();
    EXPECT_EQ(ixIpf_SetSimdLevel(-3), IX_IPF_SIMD_NONE);
    EXPECT_EQ(ixIpf_SimdLevel(), IX_IPF_SIMD_NONE);
    EXPECT_EQ(ixIpf_SetSimdLevel(IX_IPF_SIMD_AVX2 + 5), best);
}

}  // namespace
