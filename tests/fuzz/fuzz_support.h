// Shared pieces of the fuzz targets: a reused output buffer that still ends
// exactly where the caller's memory ends, and a stable choice by input hash
// for the rare slow paths.
#ifndef IXCAM_TESTS_FUZZ_FUZZ_SUPPORT_H
#define IXCAM_TESTS_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sanitizer/asan_interface.h>

namespace ixfuzz {

// Geometry most inputs are held to: decoding is linear in the picture's size,
// and frames beyond this are no different to the decoder, only slower.
constexpr uint64_t kPixelCap = uint64_t(64) << 10;

// One heap block of `capacity` bytes, reused from input to input. place(n)
// hands out its last n bytes and poisons the rest, so that a write past the
// end lands in the allocator's red zone and one before the start in the
// poisoned part, as with a block of exactly n bytes, without an allocation
// per input.
class ExactBuffer {
public:
    explicit ExactBuffer(size_t capacity) : capacity_(capacity) {
        base_ = static_cast<uint8_t *>(std::malloc(capacity_ != 0 ? capacity_ : 1));
        if (base_ == nullptr) std::abort();
    }
    ExactBuffer(const ExactBuffer &) = delete;
    ExactBuffer &operator=(const ExactBuffer &) = delete;
    size_t capacity() const { return capacity_; }
    uint8_t *place(size_t n, uint8_t fill) {
        uint8_t *p = placeUnfilled(n);
        std::memset(p, fill, n);
        return p;
    }
    // The same without the fill, for a caller that writes every byte.
    uint8_t *placeUnfilled(size_t n) {
        if (n > capacity_) std::abort();
        uint8_t *p = base_ + (capacity_ - n);
        // The same size as the last time leaves the poisoning as it is:
        // redoing it costs a write over the whole block's shadow.
        if (n != placed_) {
            ASAN_UNPOISON_MEMORY_REGION(base_, capacity_);
            ASAN_POISON_MEMORY_REGION(base_, capacity_ - n);
            placed_ = n;
        }
        return p;
    }

private:
    size_t capacity_;
    size_t placed_ = SIZE_MAX;
    uint8_t *base_;
};

// FNV-1a over the input: the same input always takes the same path, and
// libFuzzer's mutations spread evenly over the choices.
inline uint32_t inputHash(const uint8_t *data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

// One input in `oneIn` goes down the slow path.
inline bool rarely(const uint8_t *data, size_t size, uint32_t oneIn) { return inputHash(data, size) % oneIn == 0; }

}  // namespace ixfuzz

#endif
