// Segmentation plus every ISO/IEC 29794-6 figure (ixiso_judge, one reused
// context, so no allocation after the first frame) beside our decode of a
// 640 x 480 camera frame (IxMjpg_Reset + IxMjpg_Decode of the same kind of
// MJPEG frame bench_mjpg_decode times), alternating on every iteration so
// that load on the machine falls on both alike. "ratio" is the median time
// of ours over the median decode time. Eyes: synthetic ones of varied pose,
// lids, lashes and blur (tests/iso/synthetic_eye.h), 640 x 480 and, for the
// scale of the reduced searches, 1280 x 960.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <ixcam/ixiso.h>
#include <ixsim/ixsim.h>

#include "../tests/iso/synthetic_eye.h"
#include "../tests/support/mjpg_support.h"
#include "mjpg/decoder.h"

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void BM_JudgeBesideDecode(benchmark::State &state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<ixtest::iso::Eye> eyes;
    for (uint32_t s = 1; s <= 8; ++s) eyes.push_back(ixtest::iso::drawEye(ixtest::iso::variedEye(s, w, h)));
    // The camera's frame: 640 x 480 MJPEG at q75, as bench_mjpg_decode makes it.
    const std::vector<uint8_t> image = ixtest::mjpg::eyeImage(640, 480, 7);
    const std::vector<uint16_t> quant = ixtest::mjpg::quantForQuality(75);
    std::vector<uint8_t> frame(640 * 480 * 2 + 65536);
    frame.resize(ixsim_encode_mjpeg(image.data(), 640, 480, quant.data(), frame.data(), frame.size()));
    IX_MJPG *decoder = nullptr;
    ixiso_segmenter *ctx = nullptr;
    if (ixmjpg_Init(&decoder) != 0 || ixiso_segmenter_create(&ctx) != IXISO_OK) {
        state.SkipWithError("set-up failed");
        return;
    }
    std::vector<uint8_t> out(640 * 480 * 2);
    std::vector<double> ours, decode;
    size_t i = 0, found = 0;
    for (auto _ : state) {
        const ixtest::iso::Eye &e = eyes[i++ % eyes.size()];
        const auto t0 = std::chrono::steady_clock::now();
        ixiso_segmentation seg;
        ixiso_quality q;
        ixiso_judge(ctx, e.image.data(), e.image.size(), uint32_t(w), uint32_t(h), uint32_t(w), nullptr, &seg, &q);
        benchmark::DoNotOptimize(q.overall);
        const auto t1 = std::chrono::steady_clock::now();
        uint32_t fw, fh;
        IxMjpg_Reset(decoder, frame.data(), int32_t(frame.size()), &fw, &fh);
        IxMjpg_Decode(decoder, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        const auto t2 = std::chrono::steady_clock::now();
        found += seg.status == IXISO_SEG_FOUND;
        ours.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        decode.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    const double a = median(ours), b = median(decode);
    state.counters["judge_us"] = a;
    state.counters["decode_us"] = b;
    state.counters["ratio"] = b > 0 ? a / b : 0;
    state.counters["found"] = ours.empty() ? 0 : double(found) / double(ours.size());
    ixiso_segmenter_free(ctx);
    ixmjpg_Free(decoder);
}

}  // namespace

BENCHMARK(BM_JudgeBesideDecode)->Args({640, 480})->Args({1280, 960})->Unit(benchmark::kMicrosecond);
