// One 614,400-byte frame over the real libusb from the emulated camera
// (umockdev): through IxGetImage in format 11 (the library, the platform's
// WinUSB layer and libusb), beside a plain libusb_bulk_transfer of the same
// size on the same device. The camera hands out queued frames, so both sides
// pay the same device cost and the difference is what the library adds.
#include <benchmark/benchmark.h>

#include <libusb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixsim/ixsim.h>

#include "emulated_camera.h"
#include "ixcam/ixcam.h"

namespace {

constexpr uint32_t kFrame = 640 * 480 * 2;
ixsim_camera *camera = nullptr;
std::vector<uint8_t> frameBytes;

void queueFrame(benchmark::State &state) {
    state.PauseTiming();
    ixsim_queue_frame(camera, frameBytes.data(), frameBytes.size());
    state.ResumeTiming();
}

void BM_IxGetImageFormat11(benchmark::State &state) {
    if (IxOpen() != IX_OK || IxSetControlValue(IX_CTRL_FORMAT, IX_FORMAT_MJPG, 2) != IX_OK ||
        IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2) != IX_OK) {
        state.SkipWithError("the library cannot open the emulated camera");
        IxClose();
        return;
    }
    std::vector<uint8_t> buffer(kFrame);
    for (auto _ : state) {
        queueFrame(state);
        uint32_t length = 0;
        if (IxGetImage(buffer.data(), kFrame, &length) != IX_OK || length != kFrame) {
            state.SkipWithError("grab failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
    IxClose();
}

void BM_PlainLibusbBulkTransfer(benchmark::State &state) {
    libusb_context *ctx = nullptr;
    libusb_device_handle *handle = nullptr;
    if (libusb_init(&ctx) != 0 || !(handle = libusb_open_device_with_vid_pid(ctx, 0x1209, 0x0001)) ||
        libusb_claim_interface(handle, 0) != 0) {
        state.SkipWithError("libusb cannot open the emulated camera");
        if (handle) libusb_close(handle);
        if (ctx) libusb_exit(ctx);
        return;
    }
    ixsim_set_register(camera, 0, 6, 1);  // streaming, as the library's capture start leaves it
    std::vector<uint8_t> buffer(kFrame);
    for (auto _ : state) {
        queueFrame(state);
        int actual = 0;
        if (libusb_bulk_transfer(handle, 0x81, buffer.data(), static_cast<int>(kFrame), &actual, 5000) != 0 ||
            actual != static_cast<int>(kFrame)) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
    ixsim_set_register(camera, 0, 6, 0);
    libusb_release_interface(handle, 0);
    libusb_close(handle);
    libusb_exit(ctx);
}

BENCHMARK(BM_PlainLibusbBulkTransfer)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IxGetImageFormat11)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainLibusbBulkTransfer)->Unit(benchmark::kMicrosecond)->UseRealTime()->Name("BM_PlainLibusbBulkTransfer/again");

}  // namespace

int main(int argc, char **argv) {
    if (!usbemu::runUnderUmockdev(argc, argv)) {
        std::fprintf(stderr, "bench_usb_grab: umockdev cannot run here\n");
        return 1;
    }
    setenv("IXCAM_USB_DEVICES", "1209:0001", 1);
    camera = ixsim_create(1);
    ixplat_set_usb_discovery(1);
    frameBytes.resize(kFrame);
    for (size_t i = 0; i < frameBytes.size(); ++i) frameBytes[i] = static_cast<uint8_t>(i * 31 + 7);
    usbemu::EmulatedCamera usb(camera);
    usb.plug();
    for (int i = 0; i < 500 && ixplat_usb_list(nullptr, 0) < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    /* The machine's load drifts over a run: both sides interleaved, repeated,
     * medians compared (a flag given on the command line still wins). */
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char repetitions[] = "--benchmark_repetitions=6";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {interleave, repetitions, aggregates});
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    usb.unplug();
    ixsim_destroy(camera);
    return 0;
}
