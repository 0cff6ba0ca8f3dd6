// libFuzzer target for the iris search. The input draws a grey picture (a
// background, a dark disc with a bright spot in it, and the remaining bytes
// pasted in as a patch) and chooses the geometry; the picture then goes
// either through IxGetIrisImage, with whatever sizes a host might pass, or
// through ixIpf_Single, with the preview sizes the frame grab uses.
//   byte 0:      bit 0 entry point (0 IxGetIrisImage, 1 ixIpf_Single),
//                bits 1-2 image width for IxGetIrisImage (320, 640, 1280, other)
//   bytes 1-2:   height (or, for ixIpf_Single, byte 1 the resolution)
//   bytes 3-6:   iris image width and height, 16 bits each, signed
//   bytes 7-14:  scene: background, disc x, y, radius, level, spot size,
//                spot level, patch width
//   bytes 15-16: patch position
//   rest:        patch bytes, row by row
// Every buffer ends exactly where its memory ends: the grey image holds
// width x height bytes and the iris image irisWidth x irisHeight, so a read or
// write past either is caught. Both are reused from input to input.
//
// The search's time grows with the picture: pictures and iris images beyond
// kLarge pixels are searched for one input in 16 (by the input's hash); the
// others are searched at 320 x 240 (320 x 180 for IxGetIrisImage) with the
// iris image cut to 640 x 400 at most.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixsim/ixsim.h>

#include "core/device.h"
#include "fuzz_support.h"
#include "ipf/ipf.h"
#include "ixcam/ixcam.h"

namespace {

struct Size { uint32_t width, height; };
const Size kPreviewSizes[] = {{160, 120},  {176, 144},  {240, 180},   {320, 240},   {352, 288},
                              {640, 480},  {800, 600},  {1024, 768},  {1280, 960},  {1280, 1024},
                              {1600, 1200}, {2048, 1536}, {2560, 1920}};
const int32_t kWidths[] = {320, 640, 1280};
constexpr uint64_t kLarge = uint64_t(256) << 10;

ixsim_camera *camera = nullptr;

void closeAll() {
    IxClose();
    if (camera) ixsim_destroy(camera);
    camera = nullptr;
}

void openOnce() {
    static bool done = [] {
        ixplat_set_debug_sink(nullptr, nullptr);
        camera = ixsim_create(1);
        if (camera == nullptr || ixsim_plug(camera, IXSIM_WINUSB) != 0 || IxOpen() != IX_OK) std::abort();
        std::atexit(closeAll);
        return true;
    }();
    (void)done;
}

int32_t s16(const uint8_t *p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// Picture coordinates from the top-left; rows stored bottom-up.
void drawScene(uint8_t *image, size_t bytes, int32_t w, int32_t h, const uint8_t *d, const uint8_t *patch,
               size_t patchSize) {
    std::fill(image, image + bytes, d[7]);
    auto at = [&](int32_t x, int32_t y) -> uint8_t & { return image[size_t(h - 1 - y) * w + x]; };
    const int32_t cx = d[8] * w / 256, cy = d[9] * h / 256, r = d[10] * std::max(w, h) / 1024;
    const int32_t spot = d[12] & 31;
    for (int32_t y = std::max(0, cy - r); y < std::min(h, cy + r + 1); ++y)
        for (int32_t x = std::max(0, cx - r); x < std::min(w, cx + r + 1); ++x) {
            const int32_t dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy <= r * r) at(x, y) = d[11];
            if (std::abs(dx) <= spot / 2 && std::abs(dy) <= spot / 2 && spot) at(x, y) = d[13];
        }
    const int32_t pw = std::max<int32_t>(1, d[14] * w / 256);
    const int32_t px = d[15] * w / 256, py = d[16] * h / 256;
    for (size_t i = 0; i < patchSize; ++i) {
        const int32_t x = px + int32_t(i % pw), y = py + int32_t(i / pw);
        if (x >= w || y >= h) continue;
        at(x, y) = patch[i];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 17) return 0;
    openOnce();

    const bool single = data[0] & 1;
    int32_t width, height;
    if (single) {
        const Size s = kPreviewSizes[data[1] % (sizeof kPreviewSizes / sizeof kPreviewSizes[0])];
        width = int32_t(s.width);
        height = int32_t(s.height);
    } else {
        const uint32_t pick = (data[0] >> 1) & 3;
        width = pick < 3 ? kWidths[pick] : 40 + (data[1] | (data[2] << 8)) % 2600;
        const int32_t nominal = width == 320 ? 180 : width == 640 ? 360 : 720;
        // Mostly the accepted height; sometimes any height up to 4096 rows.
        height = (data[2] & 0x80) ? 1 + ((data[1] | (data[2] << 8)) & 0xFFF) : nominal + (data[1] & 0x7F) * 8 * (width == 1280);
    }
    int32_t irisW = single ? width : s16(data + 3);
    int32_t irisH = single ? height : s16(data + 5);
    const bool rare = ixfuzz::rarely(data, size, 16);
    if (!rare && uint64_t(width) * uint64_t(height) > kLarge) {
        width = 320;
        height = single ? 240 : 180;
        if (single) irisW = width, irisH = height;
    }
    if (!rare && !single) {
        irisW = std::min(irisW, 640);
        irisH = std::min(irisH, 400);
    }

    const size_t irisBytes = irisW > 0 && irisH > 0 ? size_t(irisW) * size_t(irisH) : 0;
    if (irisBytes > (size_t(64) << 20)) return 0;
    static ixfuzz::ExactBuffer reusedImage(kLarge), reusedIris(kLarge);
    const size_t imageBytes = size_t(width) * size_t(height);
    std::vector<uint8_t> largeImage, largeIris;
    uint8_t *image = nullptr, *iris = nullptr;
    if (imageBytes <= reusedImage.capacity()) {
        image = reusedImage.place(imageBytes, 0);
    } else {
        largeImage.resize(imageBytes);
        image = largeImage.data();
    }
    if (std::max<size_t>(irisBytes, 1) <= reusedIris.capacity()) {
        iris = reusedIris.place(std::max<size_t>(irisBytes, 1), 0);
    } else {
        largeIris.resize(irisBytes);
        iris = largeIris.data();
    }
    drawScene(image, imageBytes, width, height, data, data + 17, size - 17);

    IX_IRIS_IMAGE record{};
    record.pImage = image;
    record.camImageWidth = width;
    record.camImageHeight = height;
    record.pIrisImage = single ? nullptr : iris;
    record.irisImageWidth = irisW;
    record.irisImageHeight = irisH;
    if (single) ixIpf_Single(ixDeviceRecord(), &record);
    else IxGetIrisImage(&record);
    return 0;
}
