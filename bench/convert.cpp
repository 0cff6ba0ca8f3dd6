// Speed of the YUY2 converters beside libyuv's fastest route to the same
// bytes, and of one whole preview grab beside libjpeg decoding the same
// frame, side by side in one run.
//
// Each side-by-side benchmark alternates ours and the anchor on every
// iteration, so that load on the shared machine falls on both alike, and
// reports the median time per frame of each ("ixcam_us", "libyuv_us" or
// "libjpeg_us") and their ratio ("ratio", ours over the anchor's).
//
//   converters  at 640 x 480 and 1280 x 960, at every level the machine
//               runs (the library picks the widest): 32-bit against
//               YUY2ToARGB; 24-bit against YUY2ToARGB + ARGBToRGB24 and
//               5-6-5 against YUY2ToARGB + ARGBToRGB565, both in strips of 16
//               rows so that the ARGB rows stay in cache; grey against
//               YUY2ToY. Each pair runs twice: with libyuv writing top-down
//               (its natural order), and "-bottom-up" with libyuv asked for
//               the same bottom-up rows as ours (a negative height), which for
//               grey must be our bitmap byte for byte.
//   one pass    24-bit and 5-6-5 colour with the grey image in one pass,
//               against the colour converter followed by the grey one
//               ("ixcam_us" the one pass, "twopass_us" the two; "ratio" = one
//               pass over two passes).
//   grab        IxGetImage of a preview frame (source 0 streaming, format 2,
//               compressed transfer, overlay on, the simulated eye in view;
//               the camera's frame is queued so its rendering is not
//               counted) against libjpeg decoding the same frame to B, G, R.
//               The grab's parts are timed in the same loop: "decode_us"
//               (IxMjpg_Reset + IxMjpg_Decode), "convert_us" (24-bit and grey
//               in one pass), "search_us" (ixIpf_Single on that grey image);
//               the rest is the read, the auto-acquire step and the overlay.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <libyuv.h>

#include <ixplatform/ixplatform.h>
#include <ixsim/ixsim.h>

#include "capture/capture.h"
#include "capture/yuy2_rows.h"
#include "core/device.h"
#include "ipf/ipf.h"
#include "ixcam/ixcam.h"
#include "mjpg/mjpg.h"

namespace {

// A camera-like frame: a slow gradient with noise in every byte.
std::vector<uint8_t> testFrame(uint32_t width, uint32_t height) {
    std::vector<uint8_t> v(size_t(width) * height * 2);
    uint32_t s = 12345;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width * 2; ++x) {
            s = s * 1103515245u + 12345u;
            v[size_t(y) * width * 2 + x] = uint8_t((x / 2 + y) / 5 + ((s >> 16) & 15));
        }
    return v;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

double microseconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// ours() and anchor() in alternation; medians and their ratio as counters.
void sideBySide(benchmark::State &state, const char *anchorName, const std::function<void()> &ours,
                const std::function<void()> &anchor) {
    std::vector<double> a, b;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ours();
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        anchor();
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        a.push_back(microseconds(t0, t1));
        b.push_back(microseconds(t1, t2));
    }
    const double x = median(a), y = median(b);
    state.counters["ixcam_us"] = x;
    state.counters[anchorName] = y;
    state.counters["ratio"] = y > 0 ? x / y : 0;
}

// Forces the level of range(2) for one benchmark, and restores the choice.
struct Level {
    uint32_t before;
    bool ok;
    explicit Level(benchmark::State &state) : before(yuy2Level()), ok(yuy2ForceLevel(uint32_t(state.range(2)))) {
        if (!ok) state.SkipWithError("level not available on this machine");
    }
    ~Level() { yuy2ForceLevel(before); }
};

constexpr uint32_t kStrip = 16;

enum Conv { Rgb32, Rgb24, Rgb565, Gray8 };

// Flipped: libyuv asked for the same bottom-up rows as ours (a negative
// height turns its output upside down); otherwise it writes top-down.
template <Conv C, bool Flipped = false>
void BM_Converter(benchmark::State &state) {
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    const Level level(state);
    if (!level.ok) return;
    const auto in = testFrame(w, h);
    const uint32_t bpp = C == Rgb32 ? 4 : C == Rgb24 ? 3 : C == Rgb565 ? 2 : 1;
    std::vector<uint8_t> ours(size_t(w) * h * bpp), theirs(ours.size()), argb(size_t(w) * kStrip * 4);
    const int inStride = int(w * 2), outStride = int(w * bpp), argbStride = int(w * 4);
    // libyuv's route through ARGB strips for the formats it has no direct
    // YUY2 converter for.
    auto viaArgb = [&](int (*fromArgb)(const uint8_t *, int, uint8_t *, int, int, int)) {
        for (uint32_t row = 0; row < h; row += kStrip) {
            const int rows = int(std::min(kStrip, h - row));
            libyuv::YUY2ToARGB(in.data() + size_t(row) * inStride, inStride, argb.data(), argbStride, int(w), rows);
            if (Flipped)
                fromArgb(argb.data(), argbStride, theirs.data() + size_t(h - row - uint32_t(rows)) * outStride, outStride,
                         int(w), -rows);
            else
                fromArgb(argb.data(), argbStride, theirs.data() + size_t(row) * outStride, outStride, int(w), rows);
        }
    };
    sideBySide(
        state, "libyuv_us",
        [&] {
            switch (C) {
            case Rgb32: yuy2ToRgb32(ours.data(), w, h, in.data()); break;
            case Rgb24: yuy2ToRgb24(ours.data(), w, h, in.data()); break;
            case Rgb565: yuy2ToRgb565(ours.data(), w, h, in.data()); break;
            case Gray8: yuy2ToGray8(ours.data(), w, h, in.data()); break;
            }
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            switch (C) {
            case Rgb32:
                libyuv::YUY2ToARGB(in.data(), inStride, theirs.data(), outStride, int(w), Flipped ? -int(h) : int(h));
                break;
            case Rgb24: viaArgb(libyuv::ARGBToRGB24); break;
            case Rgb565: viaArgb(libyuv::ARGBToRGB565); break;
            case Gray8:
                libyuv::YUY2ToY(in.data(), inStride, theirs.data(), outStride, int(w), Flipped ? -int(h) : int(h));
                break;
            }
            benchmark::DoNotOptimize(theirs.data());
        });
    // The grey output is libyuv's luma byte for byte: the flipped route must
    // give exactly our bitmap.
    if (C == Gray8 && Flipped && ours != theirs) state.SkipWithError("libyuv's bottom-up grey differs from ours");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// Both sizes at every level this machine runs (level: 0 portable, 1 SSE2,
// 2 AVX2, 3 NEON); the library itself uses the highest x86 level, or NEON.
void sizesAndLevels(benchmark::internal::Benchmark *b) {
    for (int64_t level : {int64_t(IX_YUY2_SCALAR), int64_t(IX_YUY2_SSE2), int64_t(IX_YUY2_AVX2),
                          int64_t(IX_YUY2_NEON)})
        if (yuy2LevelAvailable(uint32_t(level)))
            for (auto size : {std::pair<int64_t, int64_t>{640, 480}, {1280, 960}})
                b->Args({size.first, size.second, level});
    b->ArgNames({"w", "h", "level"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Converter<Rgb32>)->Name("yuy2ToRgb32-vs-YUY2ToARGB")->Apply(sizesAndLevels);
BENCHMARK(BM_Converter<Rgb24>)->Name("yuy2ToRgb24-vs-YUY2ToARGB+ARGBToRGB24")->Apply(sizesAndLevels);
BENCHMARK(BM_Converter<Rgb565>)->Name("yuy2ToRgb565-vs-YUY2ToARGB+ARGBToRGB565")->Apply(sizesAndLevels);
BENCHMARK(BM_Converter<Gray8>)->Name("yuy2ToGray8-vs-YUY2ToY")->Apply(sizesAndLevels);
BENCHMARK(BM_Converter<Rgb32, true>)->Name("yuy2ToRgb32-vs-YUY2ToARGB-bottom-up")->Apply(sizesAndLevels);
BENCHMARK(BM_Converter<Rgb24, true>)->Name("yuy2ToRgb24-vs-YUY2ToARGB+ARGBToRGB24-bottom-up")->Apply(sizesAndLevels);
BENCHMARK(BM_Converter<Rgb565, true>)->Name("yuy2ToRgb565-vs-YUY2ToARGB+ARGBToRGB565-bottom-up")->Apply(sizesAndLevels);
BENCHMARK(BM_Converter<Gray8, true>)->Name("yuy2ToGray8-vs-YUY2ToY-bottom-up")->Apply(sizesAndLevels);

// Colour and grey in one pass against the two converters one after the other.
template <bool Rgb24Out>
void BM_OnePass(benchmark::State &state) {
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    const Level level(state);
    if (!level.ok) return;
    const auto in = testFrame(w, h);
    std::vector<uint8_t> colour(size_t(w) * h * (Rgb24Out ? 3 : 2)), grey(size_t(w) * h);
    // "ixcam_us" is the one pass, "twopass_us" the two converters.
    sideBySide(
        state, "twopass_us",
        [&] {
            if (Rgb24Out) yuy2ToRgb24Gray8(colour.data(), grey.data(), w, h, in.data());
            else yuy2ToRgb565Gray8(colour.data(), grey.data(), w, h, in.data());
        },
        [&] {
            if (Rgb24Out) yuy2ToRgb24(colour.data(), w, h, in.data());
            else yuy2ToRgb565(colour.data(), w, h, in.data());
            yuy2ToGray8(grey.data(), w, h, in.data());
        });
}
BENCHMARK(BM_OnePass<true>)->Name("yuy2ToRgb24Gray8-vs-two-passes")->Apply(sizesAndLevels);
BENCHMARK(BM_OnePass<false>)->Name("yuy2ToRgb565Gray8-vs-two-passes")->Apply(sizesAndLevels);

// libjpeg's decode of a frame to B, G, R rows, bottom-up as our bitmaps.
void libjpegBgr(const std::vector<uint8_t> &frame, std::vector<uint8_t> &out, uint32_t w, uint32_t h) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, frame.data(), frame.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height && cinfo.output_scanline < h) {
        JSAMPROW row = &out[size_t(h - 1 - cinfo.output_scanline) * w * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

// The iris search's own context, as the library keeps it.
struct SearchContext {
    IX_DEVICE *device;
    SearchContext() {
        device = static_cast<IX_DEVICE *>(ixAlloc(sizeof(IX_DEVICE)));
        device->pIpf = static_cast<IX_IPF *>(ixAlloc(ixIpf_ContextSize()));
    }
    ~SearchContext() {
        ixFree(device->pIpf);
        ixFree(device);
    }
};

void BM_Grab(benchmark::State &state) {
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    ixplat_set_debug_sink(nullptr, nullptr);
    ixsim_camera *cam = ixsim_create(1);
    ixsim_eye eye;
    ixsim_get_eye(cam, &eye);
    if (ixsim_plug(cam, IXSIM_WINUSB) != 0 || IxOpen() != IX_OK || !eye.present) {
        state.SkipWithError("no simulated camera with an eye in view");
        ixsim_destroy(cam);
        return;
    }
    IxSetControlValue(IX_CTRL_RESOLUTION, w == 640 ? 6 : 9, 2);
    IxSetControlValue(IX_CTRL_ZOOM, w == 640 ? 2 : 1, 2);
    IxSetControlValue(IX_CTRL_FORMAT, IX_FORMAT_RGB24, 2);
    IxSetControlValue(IX_CTRL_COMPRESSED_TX, 1, 2);
    IxSetControlValue(IX_CTRL_OVERLAY, 1, 2);
    IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2);

    std::vector<uint8_t> frame(size_t(w) * h * 3);
    frame.resize(ixsim_render_frame(cam, frame.data(), frame.size()));
    std::vector<uint8_t> ours(size_t(w) * h * 3), theirs(ours.size()), yuy2(size_t(w) * h * 2), grey(size_t(w) * h);
    IX_MJPG *decoder = nullptr;
    if (frame.empty() || ixmjpg_Init(&decoder) != 0) {
        state.SkipWithError("no camera frame or no decoder");
        IxClose();
        ixsim_destroy(cam);
        return;
    }
    SearchContext search;
    IX_IRIS_IMAGE record{};
    record.pImage = grey.data();
    record.camImageWidth = record.irisImageWidth = int32_t(w);
    record.camImageHeight = record.irisImageHeight = int32_t(h);

    std::vector<double> grab, anchor, decode, convert, find;
    uint32_t found = 1;
    for (auto _ : state) {
        ixsim_queue_frame(cam, frame.data(), frame.size());
        uint32_t length = 0;
        const auto t0 = std::chrono::steady_clock::now();
        if (IxGetImage(ours.data(), uint32_t(ours.size()), &length) != IX_OK) {
            state.SkipWithError("grab failed");
            break;
        }
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        libjpegBgr(frame, theirs, w, h);
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        uint32_t dw = 0, dh = 0;
        IxMjpg_Reset(decoder, frame.data(), int32_t(frame.size()), &dw, &dh);
        IxMjpg_Decode(decoder, yuy2.data(), yuy2.size());
        benchmark::ClobberMemory();
        const auto t3 = std::chrono::steady_clock::now();
        yuy2ToRgb24Gray8(ours.data(), grey.data(), w, h, yuy2.data());
        benchmark::ClobberMemory();
        const auto t4 = std::chrono::steady_clock::now();
        found = ixIpf_Single(search.device, &record);
        benchmark::ClobberMemory();
        const auto t5 = std::chrono::steady_clock::now();
        grab.push_back(microseconds(t0, t1));
        anchor.push_back(microseconds(t1, t2));
        decode.push_back(microseconds(t2, t3));
        convert.push_back(microseconds(t3, t4));
        find.push_back(microseconds(t4, t5));
    }
    const double a = median(grab), b = median(anchor);
    state.counters["ixcam_us"] = a;
    state.counters["libjpeg_us"] = b;
    state.counters["ratio"] = b > 0 ? a / b : 0;
    state.counters["decode_us"] = median(decode);
    state.counters["convert_us"] = median(convert);
    state.counters["search_us"] = median(find);
    state.counters["eye_found"] = found == 0 ? 1 : 0;
    state.counters["frame_bytes"] = double(frame.size());
    ixmjpg_Free(decoder);
    IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2);
    IxClose();
    ixsim_destroy(cam);
}
BENCHMARK(BM_Grab)
    ->Name("IxGetImage-preview-rgb24-vs-libjpeg-bgr")
    ->Args({640, 480})
    ->Args({1280, 960})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
