// libFuzzer target for the MJPEG decoder: any bytes as a frame through
// IxMjpg_Reset and, when accepted, IxMjpg_Decode into an image of the size the
// header gives (up to 64 MiB). The decoder must neither read past the frame
// nor write past the image, whatever the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mjpg/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static IX_MJPG *decoder = [] {
        IX_MJPG *d = nullptr;
        if (ixmjpg_Init(&d) != 0) std::abort();
        return d;
    }();
    if (size > 0x7FFFFFFF) return 0;
    // An exactly sized copy, so that a read past the frame is caught.
    std::vector<uint8_t> frame(data, data + size);
    uint32_t width = 0, height = 0;
    if (IxMjpg_Reset(decoder, frame.data(), int32_t(frame.size()), &width, &height) != 0) return 0;
    const uint64_t bytes = uint64_t(width) * height * 2;
    if (bytes > (uint64_t(64) << 20)) return 0;
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    IxMjpg_Decode(decoder, out.data(), out.size());
    return 0;
}
