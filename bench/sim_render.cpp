// The simulated camera's frame rendering: the near-infrared eye in YUY2 and
// as MJPEG (libjpeg's encoder included) at the sizes the library asks for,
// and the colour source. Each iteration renders the frame the camera would
// deliver next, so the eye's texture cache is warm after the first. The
// realistic scene's rows (BM_RealisticYuy2) sit beside the plain eye's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <ixsim/ixsim.h>

namespace {

void renderFrames(benchmark::State &state, int source, bool mjpeg, const char *scene = "plain") {
    const auto width = static_cast<uint16_t>(state.range(0)), height = static_cast<uint16_t>(state.range(1));
    ixsim_camera *cam = ixsim_create(1);
    ixsim_set_scene(cam, scene);
    ixsim_set_register(cam, 0, 38, static_cast<uint16_t>(source));
    const uint16_t window = source == 0 ? 1280 : 640, windowHeight = source == 0 ? 960 : 480;
    const uint16_t regs[][2] = {{29, width}, {30, height}, {27, window}, {28, windowHeight}, {31, 0}, {32, 0},
                                {37, 250},   {49, 160},    {6, 1},       {10, uint16_t(mjpeg ? 16 : 0)}};
    for (const auto &r : regs) ixsim_set_register(cam, source, r[0], r[1]);
    ixsim_set_sensor_register(cam, source, 53, 24);
    std::vector<uint8_t> frame(size_t{width} * height * 3 + 65536);
    size_t length = 0;
    for (auto _ : state) {
        length = ixsim_render_frame(cam, frame.data(), frame.size());
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["bytes"] = static_cast<double>(length);
    ixsim_destroy(cam);
}

void BM_NirYuy2(benchmark::State &state) { renderFrames(state, 0, false); }
void BM_NirMjpeg(benchmark::State &state) { renderFrames(state, 0, true); }
void BM_ColourYuy2(benchmark::State &state) { renderFrames(state, 1, false); }
void BM_RealisticYuy2(benchmark::State &state) { renderFrames(state, 0, false, "hold"); }

BENCHMARK(BM_NirYuy2)->Args({640, 480})->Args({1280, 960})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NirMjpeg)->Args({640, 480})->Args({1280, 960})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticYuy2)->Args({640, 480})->Args({1280, 960})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourYuy2)->Args({640, 480})->Unit(benchmark::kMillisecond);

}  // namespace
