// MJPEG decode speed: the library's IxMjpg_Reset + IxMjpg_Decode against
// libjpeg-turbo's raw-data decode (accurate integer IDCT, no upsampling, no
// colour conversion) of the same frames, side by side in one run. Two kinds
// of frame at 640 x 480 and 1280 x 960, both q75: an eye as the camera sees
// it (mostly short codes, many empty blocks) and uniform noise (long codes,
// full blocks, the entropy decoder's worst case). BM_SideBySide alternates
// the two decoders on every iteration and reports the ratio of the median
// times per frame ("ratio"); BM_Ixcam's "vs_libjpeg" compares with the
// BM_Libjpeg run before it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <ixsim/ixsim.h>

#include "../tests/support/mjpg_support.h"
#include "mjpg/decoder.h"

namespace {

using namespace ixtest::mjpg;

enum Kind { kEye = 0, kNoise = 1 };

uint64_t keyOf(uint32_t width, uint32_t height, int64_t kind) { return uint64_t(kind) << 62 | uint64_t(width) << 31 | height; }

const std::vector<uint8_t> &frameOf(uint32_t width, uint32_t height, int64_t kind) {
    static std::map<uint64_t, std::vector<uint8_t>> frames;
    std::vector<uint8_t> &f = frames[keyOf(width, height, kind)];
    if (f.empty()) {
        const std::vector<uint8_t> image = kind == kNoise ? randomImage(width, height, 7) : eyeImage(width, height, 7);
        const std::vector<uint16_t> quant = quantForQuality(75);
        f.resize(size_t(width) * height * 2 + 65536);
        f.resize(ixsim_encode_mjpeg(image.data(), width, height, quant.data(), f.data(), f.size()));
    }
    return f;
}

void label(benchmark::State &state, const std::vector<uint8_t> &frame) {
    state.SetLabel(std::string(state.range(2) == kNoise ? "noise" : "eye") + " " + std::to_string(frame.size() / 1024) +
                   " KiB");
}

double perFrame(std::chrono::steady_clock::time_point start, int64_t iterations) {
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return iterations > 0 ? d.count() / double(iterations) : 0;
}

// Seconds per frame of libjpeg's last run at each size (it runs first).
std::map<uint64_t, double> &libjpegTimes() {
    static std::map<uint64_t, double> t;
    return t;
}

void BM_Libjpeg(benchmark::State &state) {
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    const std::vector<uint8_t> &frame = frameOf(w, h, state.range(2));
    label(state, frame);
    ReferenceDecoder dec;
    Planes planes;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!dec.decode(frame.data(), frame.size(), planes)) state.SkipWithError("libjpeg failed");
        benchmark::DoNotOptimize(planes.plane[0].data());
    }
    libjpegTimes()[keyOf(w, h, state.range(2))] = perFrame(start, state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 2);
}

void BM_Ixcam(benchmark::State &state) {
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    const std::vector<uint8_t> &frame = frameOf(w, h, state.range(2));
    label(state, frame);
    IX_MJPG *decoder = nullptr;
    if (ixmjpg_Init(&decoder) != 0) {
        state.SkipWithError("ixmjpg_Init failed");
        return;
    }
    std::vector<uint8_t> out(size_t(w) * h * 2);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        uint32_t width, height;
        if (IxMjpg_Reset(decoder, frame.data(), int32_t(frame.size()), &width, &height) != 0)
            state.SkipWithError("IxMjpg_Reset failed");
        IxMjpg_Decode(decoder, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    const double ours = perFrame(start, state.iterations());
    const auto lib = libjpegTimes().find(keyOf(w, h, state.range(2)));
    if (lib != libjpegTimes().end() && lib->second > 0) state.counters["vs_libjpeg"] = ours / lib->second;
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 2);
    ixmjpg_Free(decoder);
}

// Both decoders on the same frame in alternation, so that load on the machine
// falls on both alike; the counters give each one's time per frame and the
// ratio of ours to libjpeg's.
void BM_SideBySide(benchmark::State &state) {
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    const std::vector<uint8_t> &frame = frameOf(w, h, state.range(2));
    label(state, frame);
    IX_MJPG *decoder = nullptr;
    if (ixmjpg_Init(&decoder) != 0) {
        state.SkipWithError("ixmjpg_Init failed");
        return;
    }
    ReferenceDecoder libjpeg;
    Planes planes;
    std::vector<uint8_t> out(size_t(w) * h * 2);
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        uint32_t width, height;
        IxMjpg_Reset(decoder, frame.data(), int32_t(frame.size()), &width, &height);
        IxMjpg_Decode(decoder, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        const auto t1 = std::chrono::steady_clock::now();
        libjpeg.decode(frame.data(), frame.size(), planes);
        benchmark::DoNotOptimize(planes.plane[0].data());
        const auto t2 = std::chrono::steady_clock::now();
        ours.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        theirs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    // Medians: a stray preemption should not decide the ratio.
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double a = median(ours), b = median(theirs);
    state.counters["ixcam_us"] = a;
    state.counters["libjpeg_us"] = b;
    state.counters["ratio"] = b > 0 ? a / b : 0;
    ixmjpg_Free(decoder);
}

}  // namespace

// Arguments: width, height, kind (0 eye, 1 noise).
#define IXCAM_FRAMES ->Args({640, 480, kEye})->Args({640, 480, kNoise})->Args({1280, 960, kEye})->Args({1280, 960, kNoise})
BENCHMARK(BM_Libjpeg) IXCAM_FRAMES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ixcam) IXCAM_FRAMES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SideBySide) IXCAM_FRAMES->Unit(benchmark::kMicrosecond);
