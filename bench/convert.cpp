// Speed of the YUY2 converters at 640 x 480, and of one whole grab of a
// compressed 640 x 480 frame into RGB24 (read, decode, convert, preview
// search) against the simulated camera, beside libjpeg decoding the same
// frame to RGB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <jpeglib.h>

#include <ixplatform/ixplatform.h>
#include <ixsim/ixsim.h>

#include "capture/capture.h"
#include "ixcam/ixcam.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

std::vector<uint8_t> testFrame() {
    std::vector<uint8_t> v(kWidth * kHeight * 2);
    uint32_t s = 12345;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth * 2; ++x) {
            s = s * 1103515245u + 12345u;
            v[y * kWidth * 2 + x] = uint8_t((x / 2 + y) / 5 + ((s >> 16) & 15));
        }
    return v;
}

template <void (*Convert)(uint8_t *, uint32_t, uint32_t, const uint8_t *), uint32_t BytesPerPixel>
void BM_Convert(benchmark::State &state) {
    const auto in = testFrame();
    std::vector<uint8_t> out(kWidth * kHeight * BytesPerPixel);
    for (auto _ : state) {
        Convert(out.data(), kWidth, kHeight, in.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_Convert<yuy2ToRgb24, 3>)->Name("yuy2ToRgb24/640x480");
BENCHMARK(BM_Convert<yuy2ToRgb32, 4>)->Name("yuy2ToRgb32/640x480");
BENCHMARK(BM_Convert<yuy2ToRgb565, 2>)->Name("yuy2ToRgb565/640x480");
BENCHMARK(BM_Convert<yuy2ToGray8, 1>)->Name("yuy2ToGray8/640x480");

std::vector<uint8_t> compressedFrame() {
    std::vector<uint8_t> out(kWidth * kHeight * 3);
    out.resize(ixsim_encode_mjpeg(testFrame().data(), kWidth, kHeight, nullptr, out.data(), out.size()));
    return out;
}

// IxGetImage in format 2 with compressed transfer; each iteration queues the
// same camera frame, so the sim's rendering is not measured.
void BM_GrabCompressedRgb24(benchmark::State &state) {
    ixplat_set_debug_sink(nullptr, nullptr);
    ixsim_camera *cam = ixsim_create(1);
    const auto frame = compressedFrame();
    if (frame.empty() || ixsim_plug(cam, IXSIM_WINUSB) != 0 || IxOpen() != IX_OK) {
        state.SkipWithError("no simulated camera");
        ixsim_destroy(cam);
        return;
    }
    IxSetControlValue(IX_CTRL_RESOLUTION, 6, 2);
    IxSetControlValue(IX_CTRL_FORMAT, IX_FORMAT_RGB24, 2);
    IxSetControlValue(IX_CTRL_COMPRESSED_TX, 1, 2);
    IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2);
    std::vector<uint8_t> out(kWidth * kHeight * 3);
    uint32_t length = 0;
    for (auto _ : state) {
        ixsim_queue_frame(cam, frame.data(), frame.size());
        if (IxGetImage(out.data(), uint32_t(out.size()), &length) != IX_OK) {
            state.SkipWithError("grab failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    IxClose();
    ixsim_destroy(cam);
}
BENCHMARK(BM_GrabCompressedRgb24)->Name("IxGetImage/mjpg-to-rgb24/640x480")->Unit(benchmark::kMillisecond);

// libjpeg decoding the same frame to RGB (its default Annex K tables).
void BM_LibjpegRgb24(benchmark::State &state) {
    const auto frame = compressedFrame();
    std::vector<uint8_t> out(kWidth * kHeight * 3);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, frame.data(), frame.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = &out[(kHeight - 1 - cinfo.output_scanline) * kWidth * 3];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LibjpegRgb24)->Name("libjpeg/mjpg-to-bgr24/640x480")->Unit(benchmark::kMillisecond);

}  // namespace
