// libFuzzer target for the frame grab: the simulated camera delivers the
// input as its next frame and IxGetImage turns it into what the capture
// format asks for. The first four bytes choose the set-up, the rest is the
// frame, exactly as it arrives on the bulk pipe (or from the driver):
//   byte 0: capture format (bitmap, YUY2, MJPEG or JPEG file image)
//   byte 1: bit 0 compressed transfer, bit 1 still capture, bit 2 overlay,
//           bit 3 auto-acquire, bit 4 driver face instead of WinUSB
//   byte 2: resolution (the small sizes of the table, so that runs stay fast;
//           640 x 480, which the full-resolution still turns into 1280 x 960,
//           for one input in 16 that ask for it, by the input's hash, and
//           160 x 120 for the others)
//   byte 3: caller's buffer: 0-127 the full size, else a fraction of it
// The library is opened once and reconfigured only when the set-up changes;
// the caller's buffer ends exactly where its memory ends, so that a write
// past it is caught. The preview's search, auto-acquire step and overlay run
// on frames that hold a findable eye (seeded at 240 x 180 and 320 x 240; the
// search needs at least 240 columns to tell a pupil's edge).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixsim/ixsim.h>

#include "fuzz_support.h"
#include "ixcam/ixcam.h"

namespace {

const uint32_t kFormats[] = {IX_FORMAT_RGB24, IX_FORMAT_RGB565, IX_FORMAT_GRAY8,
                             IX_FORMAT_YUY2,  IX_FORMAT_MJPG,   IX_FORMAT_JPEG};
struct Size { uint32_t id, width, height; };
const Size kSizes[] = {{1, 160, 120}, {2, 176, 144}, {3, 240, 180}, {4, 320, 240}, {6, 640, 480}};

struct Setup {
    uint32_t format = 0, compressed = 0, mode = 0, overlay = 0, autoAcquire = 0, face = 0;
    Size size{};
    bool operator==(const Setup &o) const {
        return format == o.format && compressed == o.compressed && mode == o.mode && overlay == o.overlay &&
               autoAcquire == o.autoAcquire && face == o.face && size.id == o.size.id;
    }
};

ixsim_camera *camera = nullptr;
Setup current;
bool started = false;

void closeAll() {
    IxClose();
    if (camera) ixsim_destroy(camera);
    camera = nullptr;
    started = false;
}

bool openWith(const Setup &s) {
    if (camera == nullptr || s.face != current.face) {
        closeAll();
        camera = ixsim_create(1);
        if (camera == nullptr || ixsim_plug(camera, int(s.face)) != 0) std::abort();
        if (IxOpen() != IX_OK) std::abort();
    }
    IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2);
    started = IxSetControlValue(IX_CTRL_RESOLUTION, s.size.id, 2) == IX_OK &&
              IxSetControlValue(IX_CTRL_FORMAT, s.format, 2) == IX_OK &&
              IxSetControlValue(IX_CTRL_COMPRESSED_TX, s.compressed, 2) == IX_OK &&
              IxSetControlValue(IX_CTRL_OVERLAY, s.overlay, 2) == IX_OK &&
              IxSetControlValue(IX_CTRL_AUTO_ACQUIRE, s.autoAcquire, 2) == IX_OK &&
              IxSetControlValue(IX_CTRL_CAPTURE, s.mode, 2) == IX_OK;
    current = s;
    return started;
}

void quiet() {
    static bool done = [] {
        ixplat_set_debug_sink(nullptr, nullptr);
        std::atexit(closeAll);
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet();
    if (size < 4) return 0;
    Setup s;
    s.format = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
    s.compressed = data[1] & 1;
    s.mode = (data[1] & 2) ? IX_CAPTURE_STILL : IX_CAPTURE_STREAM;
    s.overlay = (data[1] >> 2) & 1;
    s.autoAcquire = (data[1] >> 3) & 1;
    s.face = (data[1] & 16) ? IXSIM_DRIVER : IXSIM_WINUSB;
    s.size = kSizes[data[2] % (sizeof kSizes / sizeof kSizes[0])];
    if (s.size.width == 640 && !ixfuzz::rarely(data, size, 16)) s.size = kSizes[0];

    // A still capture takes one frame; it is started afresh every time.
    const bool ready = camera != nullptr && started && s == current && s.mode == IX_CAPTURE_STREAM;
    if (!ready && !openWith(s)) return 0;

    const uint64_t full = uint64_t(s.size.width) * s.size.height * 3 + 1024;
    const uint64_t bufferSize = data[3] < 128 ? full : full * (data[3] - 127) / 129;
    static ixfuzz::ExactBuffer buffer(640 * 480 * 3 + 1024);

    // A buffer too small for the picture is refused before any frame is
    // read: the frame is then not queued, so that it cannot wait for the next
    // input and cost a fresh camera.
    const uint64_t pixels = uint64_t(s.size.width) * s.size.height;
    const bool fullResStill = s.mode == IX_CAPTURE_STILL && s.format == IX_FORMAT_GRAY8 && !s.compressed &&
                              s.size.width == 640 && s.size.height == 480;
    uint64_t required = 0;
    if (s.format == IX_FORMAT_RGB24) required = pixels * 3;
    if (s.format == IX_FORMAT_RGB565 || (s.format == IX_FORMAT_YUY2 && s.compressed)) required = pixels * 2;
    if (s.format == IX_FORMAT_GRAY8) required = fullResStill ? 640 * 480 : pixels;

    ixsim_log_clear(camera);
    if (bufferSize >= required) ixsim_queue_frame(camera, data + 4, size - 4);
    uint32_t length = 0;
    IxGetImage(buffer.place(size_t(bufferSize), 0), uint32_t(bufferSize), &length);

    // A grab that stopped before reading all the same leaves the frame
    // queued; start from a fresh camera so that it cannot reach the next input.
    bool read = bufferSize < required;
    for (size_t i = 0, n = ixsim_log_size(camera); i < n; ++i) {
        ixsim_event e;
        if (ixsim_log_get(camera, i, &e) == 0 && e.kind == IXSIM_EV_FRAME_READ) read = true;
    }
    if (!read) closeAll();
    return 0;
}
