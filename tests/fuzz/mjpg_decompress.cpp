// libFuzzer target for IxDecompressMjpg: any bytes as a stored frame, decoded
// by the open library's one decoder into each output format, with the
// caller's buffer sized around what the frame needs.
//   byte 0: output format (1, 2, 4, 6, 7, and now and then one the call refuses)
//   byte 1: caller's buffer: 0-127 the full size, 128-254 a fraction of it,
//           255 no buffer at all
//   rest:   the frame
// The frame is an exactly sized heap block and the buffer ends exactly where
// the caller's memory ends, so that a read past the one or a write past the
// other is caught. The buffer is filled with a pattern first: every failure
// must leave it as it was.
//
// Most frames are held to small pictures (ixfuzz::kPixelCap pixels); one
// larger frame in 16 (by the input's hash) gets a buffer of its size, up to
// 64 MiB, and every other one a 4 KiB buffer, which the call must refuse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixsim/ixsim.h>

#include "fuzz_support.h"
#include "ixcam/ixcam.h"
#include "mjpg/mjpg.h"

namespace {

struct Format { uint32_t code, bytesPerPixel; };
const Format kFormats[] = {{IX_FORMAT_RGB32, 4}, {IX_FORMAT_RGB24, 3}, {IX_FORMAT_RGB565, 2}, {IX_FORMAT_GRAY8, 1},
                           {IX_FORMAT_YUY2, 2},  {IX_FORMAT_RGB32, 4}, {IX_FORMAT_RGB24, 3}, {IX_FORMAT_GRAY8, 1},
                           {IX_FORMAT_YUY2, 2},  {3, 2},               {IX_FORMAT_MJPG, 2},  {IX_FORMAT_JPEG, 2}};
constexpr uint8_t kPattern = 0xA5;
constexpr uint64_t kSmallBuffer = 4096;

ixsim_camera *camera = nullptr;
IX_MJPG *peek = nullptr;  // a decoder of our own, to learn the frame's size

void closeAll() {
    IxClose();
    if (camera) ixsim_destroy(camera);
    camera = nullptr;
    ixmjpg_Free(peek);
    peek = nullptr;
}

void openOnce() {
    static bool done = [] {
        ixplat_set_debug_sink(nullptr, nullptr);
        camera = ixsim_create(1);
        if (camera == nullptr || ixsim_plug(camera, IXSIM_WINUSB) != 0 || IxOpen() != IX_OK) std::abort();
        if (ixmjpg_Init(&peek) != 0) std::abort();
        std::atexit(closeAll);
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 0x7FFFFFFF) return 0;
    openOnce();
    static ixfuzz::ExactBuffer reused(size_t(ixfuzz::kPixelCap) * 4);
    const Format format = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
    std::vector<uint8_t> frame(data + 2, data + size);

    uint32_t width = 0, height = 0;
    uint64_t full = 64;
    bool small = true;
    if (IxMjpg_Reset(peek, frame.data(), int32_t(frame.size()), &width, &height) == 0) {
        full = uint64_t(width) * height * format.bytesPerPixel;
        small = uint64_t(width) * height <= ixfuzz::kPixelCap;
    }
    if (!small && !ixfuzz::rarely(data, size, 16)) full = kSmallBuffer;
    if (full > (uint64_t(64) << 20)) return 0;
    const uint64_t bufferSize = data[1] < 128 ? full : full * (data[1] - 127) / 128;
    const bool noBuffer = data[1] == 255;

    std::vector<uint8_t> large;
    uint8_t *buffer;
    if (bufferSize <= reused.capacity()) {
        buffer = reused.place(size_t(bufferSize), kPattern);
    } else {
        large.assign(size_t(bufferSize), kPattern);
        buffer = large.data();
    }
    const uint32_t rc = IxDecompressMjpg(noBuffer ? nullptr : buffer, uint32_t(bufferSize),
                                         frame.empty() ? nullptr : frame.data(), uint32_t(frame.size()),
                                         format.code);
    if (rc != IX_OK) {
        for (uint64_t i = 0; i < bufferSize; ++i)
            if (buffer[i] != kPattern) std::abort();  // a refused call wrote into the caller's buffer
    }
    return 0;
}
