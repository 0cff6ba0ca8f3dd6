// libFuzzer target for the MJPEG decoder: any bytes as a frame through
// IxMjpg_Reset and, when accepted, IxMjpg_Decode. The decoder must neither
// read past the frame (libFuzzer hands over an exactly sized copy) nor write
// past the image, whatever the input.
//
// Decoding time grows with the picture, not with the input, so most inputs
// are held to small pictures: up to ixfuzz::kPixelCap pixels every frame is
// decoded into an image of exactly its size; one larger frame in 16 (chosen
// by the input's hash) is decoded in full up to 64 MiB; every other larger
// frame is offered a 4 KiB image, which it must refuse without writing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "mjpg/mjpg.h"

namespace {

constexpr size_t kSmallImage = 4096;
constexpr uint8_t kPattern = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static IX_MJPG *decoder = [] {
        IX_MJPG *d = nullptr;
        if (ixmjpg_Init(&d) != 0) std::abort();
        return d;
    }();
    static ixfuzz::ExactBuffer image(size_t(ixfuzz::kPixelCap) * 2);
    if (size > 0x7FFFFFFF) return 0;
    uint32_t width = 0, height = 0;
    if (IxMjpg_Reset(decoder, data, int32_t(size), &width, &height) != 0) return 0;
    const uint64_t pixels = uint64_t(width) * height, bytes = pixels * 2;

    if (pixels <= ixfuzz::kPixelCap) {
        IxMjpg_Decode(decoder, image.place(size_t(bytes), kPattern), bytes);
        return 0;
    }
    if (ixfuzz::rarely(data, size, 16) && bytes <= (uint64_t(64) << 20)) {
        std::vector<uint8_t> large(static_cast<size_t>(bytes));
        IxMjpg_Decode(decoder, large.data(), large.size());
        return 0;
    }
    uint8_t *small = image.place(kSmallImage, kPattern);
    if (IxMjpg_Decode(decoder, small, kSmallImage) != 0) {
        for (size_t i = 0; i < kSmallImage; ++i)
            if (small[i] != kPattern) std::abort();  // a refused decode wrote into the image
    }
    return 0;
}
