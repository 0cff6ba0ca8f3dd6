// Speed of the preview iris search (ixIpf_Single) beside the decode of its own
// frame. The search runs on every preview frame after the decode, so its cost
// is measured against it: BM_SearchVsDecode takes an eye frame, codes it as
// the camera would (grey YUY2 through the simulated camera's encoder, libjpeg
// quality 75), and on every iteration decodes it with the library's decoder,
// decodes it with libjpeg (raw data, accurate integer IDCT), and searches the
// grey plane of our decode. The counters give the median time of each per
// frame and the ratios of the search to our decode ("ratio") and to
// libjpeg's ("ratio_libjpeg"). Two frames: "eye", where the search finds the
// pupil (every pass and the pupil scans run), and "camera", the eye of the
// decoder benchmark, whose large reflection stops the search before the
// scans. BM_IpfSingle gives the search alone, with and without an eye.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixsim/ixsim.h>

#include "../tests/support/mjpg_support.h"
#include "core/device.h"
#include "ipf/ipf.h"
#include "mjpg/mjpg.h"

namespace {

// Skin, sclera, a textured iris, a dark pupil and the illuminator's
// reflection, with noise; rows bottom-up like every grey frame the search gets.
std::vector<uint8_t> eyeFrame(int32_t w, int32_t h, bool eye) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    const double cx = w * 0.53, cy = h * 0.48;
    const double pupil = w / 26.0, iris = w / 10.0, sclera = w / 4.0, spot = w / 320.0 + 1;
    uint32_t s = 2024;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            s = s * 1103515245u + 12345u;
            const double dx = x - cx, dy = y - cy, r = std::sqrt(dx * dx + dy * dy);
            // The pupil is nearly flat; elsewhere the noise is stronger.
            const int32_t noise = eye && r < pupil ? static_cast<int32_t>((s >> 16) & 3) - 2
                                                   : static_cast<int32_t>((s >> 16) & 15) - 8;
            int32_t v = 140 + (y * 17 / h);
            if (eye) {
                if (r < spot) v = 255;
                else if (r < pupil) v = 18;
                else if (r < iris) v = 80 + static_cast<int32_t>(25 * std::sin(std::atan2(dy, dx) * 23 + r * 0.3));
                else if (std::fabs(dy) < sclera * 0.45 && std::fabs(dx) < sclera) v = 185;
            }
            v += v == 255 ? 0 : noise;
            px[static_cast<size_t>(h - 1 - y) * w + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    return px;
}

struct Context {
    IX_DEVICE *device;
    Context() {
        device = static_cast<IX_DEVICE *>(ixAlloc(sizeof(IX_DEVICE)));
        device->pIpf = static_cast<IX_IPF *>(ixAlloc(ixIpf_ContextSize()));
    }
    ~Context() {
        ixFree(device->pIpf);
        ixFree(device);
    }
};

IX_IRIS_IMAGE recordOf(const std::vector<uint8_t> &grey, int32_t w, int32_t h) {
    IX_IRIS_IMAGE r{};
    r.pImage = grey.data();
    r.camImageWidth = r.irisImageWidth = w;
    r.camImageHeight = r.irisImageHeight = h;
    return r;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void BM_IpfSingle(benchmark::State &state) {
    ixplat_set_debug_sink(nullptr, nullptr);
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const auto frame = eyeFrame(w, h, state.range(2) != 0);
    Context ctx;
    IX_IRIS_IMAGE r = recordOf(frame, w, h);
    uint32_t found = 0;
    for (auto _ : state) {
        found = ixIpf_Single(ctx.device, &r);
        benchmark::DoNotOptimize(r);
    }
    state.counters["found"] = found == 0 ? 1 : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}
BENCHMARK(BM_IpfSingle)->Name("ixIpf_Single/640x480/eye")->Args({640, 480, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IpfSingle)->Name("ixIpf_Single/640x480/no-eye")->Args({640, 480, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IpfSingle)->Name("ixIpf_Single/1280x960/eye")->Args({1280, 960, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IpfSingle)->Name("ixIpf_Single/1280x960/no-eye")->Args({1280, 960, 0})->Unit(benchmark::kMicrosecond);

// The search against the decode of its frame, all three in alternation so
// that load on the machine falls on each alike.
void BM_SearchVsDecode(benchmark::State &state) {
    ixplat_set_debug_sink(nullptr, nullptr);
    const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
    std::vector<uint8_t> yuy2;
    if (state.range(2) != 0) {
        const auto grey = eyeFrame(static_cast<int32_t>(w), static_cast<int32_t>(h), true);
        yuy2.resize(size_t(w) * h * 2);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                yuy2[(size_t(y) * w + x) * 2] = grey[size_t(h - 1 - y) * w + x];
                yuy2[(size_t(y) * w + x) * 2 + 1] = 128;
            }
    } else {
        yuy2 = ixtest::mjpg::eyeImage(w, h, 7);
    }
    const std::vector<uint16_t> quant = ixtest::mjpg::quantForQuality(75);
    std::vector<uint8_t> jpeg(yuy2.size() + 65536);
    jpeg.resize(ixsim_encode_mjpeg(yuy2.data(), w, h, quant.data(), jpeg.data(), jpeg.size()));
    IX_MJPG *decoder = nullptr;
    if (jpeg.empty() || ixmjpg_Init(&decoder) != 0) {
        state.SkipWithError("no frame or no decoder");
        return;
    }
    ixtest::mjpg::ReferenceDecoder libjpeg;
    ixtest::mjpg::Planes planes;
    std::vector<uint8_t> out(yuy2.size()), grey(size_t(w) * h);
    Context ctx;
    IX_IRIS_IMAGE r = recordOf(grey, int32_t(w), int32_t(h));
    std::vector<double> search, ours, theirs;
    uint32_t found = 1;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        uint32_t dw = 0, dh = 0;
        if (IxMjpg_Reset(decoder, jpeg.data(), int32_t(jpeg.size()), &dw, &dh) != 0 ||
            IxMjpg_Decode(decoder, out.data(), out.size()) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        const auto t1 = std::chrono::steady_clock::now();
        libjpeg.decode(jpeg.data(), jpeg.size(), planes);
        benchmark::DoNotOptimize(planes.plane[0].data());
        // The grey plane of our decode, bottom-up, as the frame grab hands it
        // to the search; not timed.
        const auto t2 = std::chrono::steady_clock::now();
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) grey[size_t(h - 1 - y) * w + x] = out[(size_t(y) * w + x) * 2];
        const auto t3 = std::chrono::steady_clock::now();
        found = ixIpf_Single(ctx.device, &r);
        benchmark::DoNotOptimize(r);
        const auto t4 = std::chrono::steady_clock::now();
        ours.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        theirs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        search.push_back(std::chrono::duration<double, std::micro>(t4 - t3).count());
    }
    ixmjpg_Free(decoder);
    const double a = median(search), b = median(ours), c = median(theirs);
    state.counters["search_us"] = a;
    state.counters["ixcam_decode_us"] = b;
    state.counters["libjpeg_us"] = c;
    state.counters["ratio"] = b > 0 ? a / b : 0;
    state.counters["ratio_libjpeg"] = c > 0 ? a / c : 0;
    state.counters["found"] = found == 0 ? 1 : 0;
    state.counters["frameBytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_SearchVsDecode)->Name("SearchVsDecode/640x480/eye")->Args({640, 480, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchVsDecode)->Name("SearchVsDecode/640x480/camera")->Args({640, 480, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchVsDecode)->Name("SearchVsDecode/1280x960/eye")->Args({1280, 960, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchVsDecode)->Name("SearchVsDecode/1280x960/camera")->Args({1280, 960, 0})->Unit(benchmark::kMicrosecond);

}  // namespace
