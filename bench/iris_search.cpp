// Speed of the preview iris search (ixIpf_Single) on eye-like grey frames of
// 640 x 480 and 1280 x 960, beside the library's own MJPEG decode of a frame
// of the same size: the search runs on every preview frame and must cost
// less than decoding it. Also the search on a frame without an eye, where
// every group fails the first test.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixsim/ixsim.h>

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

void BM_IpfSingle(benchmark::State &state) {
    ixplat_set_debug_sink(nullptr, nullptr);
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const auto frame = eyeFrame(w, h, state.range(2) != 0);
    Context ctx;
    IX_IRIS_IMAGE r{};
    r.pImage = frame.data();
    r.camImageWidth = r.irisImageWidth = w;
    r.camImageHeight = r.irisImageHeight = h;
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

// The same eye as the camera would send it: grey YUY2 through the simulated
// camera's encoder, decoded by the library's decoder into YUY2.
void BM_MjpgDecode(benchmark::State &state) {
    const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
    const auto grey = eyeFrame(static_cast<int32_t>(w), static_cast<int32_t>(h), true);
    std::vector<uint8_t> yuy2(static_cast<size_t>(w) * h * 2);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            yuy2[(static_cast<size_t>(y) * w + x) * 2] = grey[static_cast<size_t>(h - 1 - y) * w + x];
            yuy2[(static_cast<size_t>(y) * w + x) * 2 + 1] = 128;
        }
    std::vector<uint8_t> jpeg(yuy2.size() * 2);
    jpeg.resize(ixsim_encode_mjpeg(yuy2.data(), w, h, nullptr, jpeg.data(), jpeg.size()));
    IX_MJPG *decoder = nullptr;
    if (jpeg.empty() || ixmjpg_Init(&decoder) != 0) {
        state.SkipWithError("no frame or no decoder");
        return;
    }
    std::vector<uint8_t> out(yuy2.size());
    for (auto _ : state) {
        uint32_t dw = 0, dh = 0;
        if (IxMjpg_Reset(decoder, jpeg.data(), static_cast<int32_t>(jpeg.size()), &dw, &dh) != 0 ||
            IxMjpg_Decode(decoder, out.data(), out.size()) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    ixmjpg_Free(decoder);
    state.counters["frameBytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_MjpgDecode)->Name("IxMjpg_Decode/640x480")->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MjpgDecode)->Name("IxMjpg_Decode/1280x960")->Args({1280, 960})->Unit(benchmark::kMicrosecond);

}  // namespace
