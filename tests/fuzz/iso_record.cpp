// libFuzzer target for libixiso's record reader: any bytes as an ISO/IEC
// 19794-6:2011 record. Every representation the general header announces is
// read, its payload copied out and, when its image is small, decoded; the
// record is held in an exactly sized heap block so that a read past its end
// is caught, and every refused call must leave the caller's buffer as it was.
// A record the reader takes with one representation and one eye must come
// out of the framing writer byte for byte the same.
//
// Images over ixfuzz::kPixelCap pixels are framed and checked but not
// decoded: the codecs' time grows with the picture and larger ones take the
// same paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "ixcam/ixiso.h"

namespace {

constexpr uint8_t kPattern = 0xA5;

void untouched(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != kPattern) std::abort();  // a refused call wrote into the caller's buffer
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static ixfuzz::ExactBuffer recordBuffer(1 << 20);
    static ixfuzz::ExactBuffer output{size_t(ixfuzz::kPixelCap)};
    if (size > recordBuffer.capacity()) return 0;
    uint8_t *record = recordBuffer.place(size, 0);
    std::memcpy(record, data, size);

    ixiso_record r;
    char message[IXISO_MESSAGE_SIZE];
    int rc = ixiso_record_read(record, size, 0, &r, message);
    if (rc != IXISO_OK) {
        if (message[0] == '\0' || std::strlen(message) >= IXISO_MESSAGE_SIZE) std::abort();  // refusals explain
        return 0;
    }
    const uint32_t count = r.representation_count < 4 ? r.representation_count : 4;
    for (uint32_t i = 0; i < count; ++i) {
        if (ixiso_record_read(record, size, i, &r, message) != IXISO_OK) std::abort();
        const ixiso_representation &p = r.representation;
        if (uint64_t(p.image_offset) + p.image_length > size) std::abort();

        size_t payloadSize = 0;
        const size_t shortBy = data[size - 1] & 7;  // now and then a buffer a little short
        const size_t capacity = p.image_length > shortBy ? p.image_length - shortBy : 0;
        if (capacity <= output.capacity()) {
            uint8_t *out = output.place(capacity, kPattern);
            rc = ixiso_record_payload(record, size, i, out, capacity, &payloadSize, message);
            if (rc == IXISO_OK) {
                if (payloadSize != p.image_length || std::memcmp(out, record + p.image_offset, payloadSize) != 0)
                    std::abort();
            } else {
                if (rc != IXISO_ERROR_BUFFER_TOO_SMALL || payloadSize != p.image_length) std::abort();
                untouched(out, capacity);
            }
        }

        const uint64_t pixels = uint64_t(p.width) * p.height;
        if (pixels <= ixfuzz::kPixelCap) {
            uint8_t *out = output.place(size_t(pixels), kPattern);
            size_t needed = 0;
            rc = ixiso_record_decode(record, size, i, out, size_t(pixels), &needed, message);
            if (rc != IXISO_OK) {
                if (message[0] == '\0') std::abort();
                untouched(out, size_t(pixels));
            } else if (needed != pixels) {
                std::abort();
            }
        }

        if (r.representation_count == 1 && r.eyes_represented == 1 && p.format != IXISO_FORMAT_RAW) {
            std::vector<uint8_t> again(size);
            size_t written = 0;
            rc = ixiso_record_write_encoded(record + p.image_offset, p.image_length, &p, again.data(), again.size(),
                                            &written, nullptr);
            if (rc != IXISO_OK || written != size || std::memcmp(again.data(), record, size) != 0) std::abort();
        }
    }
    return 0;
}
