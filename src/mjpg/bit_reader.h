/*
 * The bit reader and the block decoder of the entropy-coded data, inline so
 * that the scan loop keeps the reader's state in registers.
 *
 * Bytes enter a 64-bit buffer, most significant bit first, whole bytes at a
 * time, whenever fewer bits are left than the next step may use (22 before a
 * DC code and its value, 26 before an AC code and its value). Where the next
 * eight bytes hold no 0xFF they go in with one load; otherwise byte by byte:
 * 0xFF 0x00 is a data byte 0xFF (T.81 F.1.2.3), 0xFF followed by anything else
 * is a marker and is dropped without realigning or resetting the predictors,
 * so restart markers and EOI simply vanish. Past the end of the data the
 * reader adds nothing and the bits that follow read as zeros. The bit stream
 * is thus a function of the data alone, not of when the reader refills.
 *
 * The one-load path may leave the bits of one more byte below the counted
 * ones; that byte held no 0xFF, so it is data, and the next refill ORs the
 * same bits into the same place. Every bit below the count is therefore zero
 * or the data bit that belongs there.
 *
 * Codes are looked up by the top bits in the lookahead tables; the rare
 * longer ones walk the Annex K trees four bits at a time.
 */
#ifndef IXCAM_MJPG_BIT_READER_H
#define IXCAM_MJPG_BIT_READER_H

#include <cstdint>
#include <cstring>

#include "mjpg/decoder.h"

/* The scan loop's inner routines must inline into it. */
#if defined(_MSC_VER)
#define IXMJPG_INLINE __forceinline
#define IXMJPG_NOINLINE __declspec(noinline)
#define IXMJPG_UNLIKELY(x) (x)
#else
#define IXMJPG_INLINE inline __attribute__((always_inline))
#define IXMJPG_NOINLINE __attribute__((noinline))
#define IXMJPG_UNLIKELY(x) __builtin_expect(!!(x), 0)
#endif

struct IX_MJPG_BITS {
    const uint8_t *data;
    int32_t length;
    int32_t pos;
    uint64_t buffer;
    int32_t count;
};

/* Bits a DC code and its value, and an AC code and its value, may take. */
constexpr int32_t IXMJPG_DC_BITS = 22;
constexpr int32_t IXMJPG_AC_BITS = 26;

inline IX_MJPG_BITS ixmjpg_LoadBits(const IX_MJPG *d)
{
    const int32_t length = d->pData != nullptr && d->dataLength > 0 ? d->dataLength : 0;
    return IX_MJPG_BITS{d->pData, length, d->readPos, d->bitBuffer, d->bitCount};
}

inline void ixmjpg_StoreBits(IX_MJPG *d, const IX_MJPG_BITS &s)
{
    d->readPos = s.pos;
    d->bitBuffer = s.buffer;
    d->bitCount = s.count;
}

/* The reader's state as the byte-by-byte refill hands it back, by value, so
 * that the scan loop's copy can stay in registers. */
struct IX_MJPG_FILL {
    uint64_t buffer;
    int32_t pos;
    int32_t count;
};

/* Byte by byte to more than 56 bits, with the stuffing and marker rules; at
 * the end of the data the zeros that follow fill the buffer. */
IXMJPG_NOINLINE inline IX_MJPG_FILL ixmjpg_RefillBytes(const uint8_t *data, int32_t length, uint64_t buffer,
                                                        int32_t pos, int32_t count)
{
    while (count <= 56) {
        if (pos >= length) return IX_MJPG_FILL{buffer, pos, 64};
        const uint32_t b = data[pos++];
        if (b == 0xFF) {
            /* A 0xFF that ends the data is the start of a marker cut off. */
            if (pos >= length || data[pos++] != 0x00) continue;
        }
        buffer |= uint64_t(b) << (56 - count);
        count += 8;
    }
    return IX_MJPG_FILL{buffer, pos, count};
}

/* Refill to more than 56 bits (count below 57 on entry). */
IXMJPG_INLINE void ixmjpg_Refill(IX_MJPG_BITS &s)
{
    if (s.pos <= s.length - 8) {
        uint64_t w;
        std::memcpy(&w, s.data + s.pos, 8);
        /* The eight bytes as one big-endian value. */
#if defined(_MSC_VER)
        w = _byteswap_uint64(w);
#elif !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        w = __builtin_bswap64(w);
#endif
        /* No 0xFF byte: no byte of ~w is zero. */
        const uint64_t n = ~w;
        if (((n - 0x0101010101010101ull) & ~n & 0x8080808080808080ull) == 0) {
            const int32_t bytes = (64 - s.count) >> 3;
            s.buffer |= w >> s.count;
            s.pos += bytes;
            s.count += bytes * 8;
            return;
        }
    }
    const IX_MJPG_FILL f = ixmjpg_RefillBytes(s.data, s.length, s.buffer, s.pos, s.count);
    s.buffer = f.buffer;
    s.pos = f.pos;
    s.count = f.count;
}

IXMJPG_INLINE void ixmjpg_Consume(IX_MJPG_BITS &s, uint32_t k)
{
    s.buffer <<= k;
    s.count -= int32_t(k);
}

/* EXTEND of T.81 F.2.2.1 on a value's `size` bits v (size 0 to 15; size 0 is
 * the value 0). Branch-free: a leading 0 bit subtracts 2^size - 1. */
IXMJPG_INLINE int32_t ixmjpg_Extend(uint32_t v, uint32_t size)
{
    const uint32_t all = (1u << size) - 1;
    return int32_t(v - (all & (0u - uint32_t(v <= (all >> 1)))));
}

/* A code and the value bits after it, `total` bits in all, taken in one
 * shift: the value is the last `size` of them, extended. */
IXMJPG_INLINE int32_t ixmjpg_TakeValue(IX_MJPG_BITS &s, uint32_t total, uint32_t size)
{
    const uint32_t v = uint32_t((s.buffer >> (63 - total)) >> 1) & ((1u << size) - 1);
    ixmjpg_Consume(s, total);
    return ixmjpg_Extend(v, size);
}

/* The tree walk for codes the lookahead leaves open. */
IXMJPG_INLINE const IX_MJPG_HUFF_ENTRY *ixmjpg_WalkDc(const IX_MJPG_HUFF_ENTRY *tree, uint64_t buffer)
{
    const uint32_t bits = uint32_t(buffer >> 48);
    const IX_MJPG_HUFF_ENTRY *e = &tree[bits >> 12];
    if (e->link != 0) {
        e = &tree[e->link + ((bits >> 8) & 15)];
        if (e->link != 0) e = &tree[e->link + ((bits >> 4) & 15)];
    }
    return e;
}

IXMJPG_NOINLINE inline uint32_t ixmjpg_WalkAc(const IX_MJPG_HUFF_ENTRY *tree, uint64_t buffer)
{
    const uint32_t bits = uint32_t(buffer >> 48);
    const IX_MJPG_HUFF_ENTRY *e = &tree[bits >> 12];
    if (e->link != 0) {
        e = &tree[e->link + ((bits >> 8) & 15)];
        if (e->link != 0) {
            e = &tree[e->link + ((bits >> 4) & 15)];
            if (e->link != 0) e = &tree[e->link + (bits & 15)];
        }
    }
    return uint32_t(e->length + e->value2) | uint32_t(e->value1) << 8 | uint32_t(e->value2) << 12 |
           (e->value2 == 0 ? IXMJPG_AC_NONE : 0u);
}

/* The tables one component's blocks decode with. */
struct IX_MJPG_CODING {
    const uint16_t *dcLook;
    const uint32_t *acLook;
    const IX_MJPG_HUFF_ENTRY *dcTree;
    const IX_MJPG_HUFF_ENTRY *acTree;
};

inline IX_MJPG_CODING ixmjpg_CodingOf(bool chroma)
{
    return chroma ? IX_MJPG_CODING{ixmjpg_DcChromaLook.data(), ixmjpg_AcChromaLook.data(), ixmjpg_DcChromaTree.data(),
                                   ixmjpg_AcChromaTree.data()}
                  : IX_MJPG_CODING{ixmjpg_DcLumaLook.data(), ixmjpg_AcLumaLook.data(), ixmjpg_DcLumaTree.data(),
                                   ixmjpg_AcLumaTree.data()};
}

/* T.81 F.2.2.2 / F.2.2.3 for one 8x8 block (coef all zero on entry): the DC
 * difference added to the predictor, then the run/size pairs until end of
 * block or coefficient 63. A run past 63 lands on 63 through the guard
 * entries of the natural order; ZRL (run 15, size 0) stores a zero and
 * advances 16. Gives the zig-zag index of the last AC value stored, 0 when
 * the block holds DC alone. */
IXMJPG_INLINE uint32_t ixmjpg_DecodeBlockBits(IX_MJPG_BITS &s, int16_t *coef, const IX_MJPG_CODING &t, int32_t *pred)
{
    if (s.count < IXMJPG_DC_BITS) ixmjpg_Refill(s);
    uint32_t dc = t.dcLook[s.buffer >> (64 - IXMJPG_DC_LOOK_BITS)];
    if (IXMJPG_UNLIKELY(dc == 0)) {
        const IX_MJPG_HUFF_ENTRY *e = ixmjpg_WalkDc(t.dcTree, s.buffer);
        dc = uint32_t(e->length + e->value1) | uint32_t(e->value1) << 8;
    }
    const int32_t diff = ixmjpg_TakeValue(s, dc & 0xFF, dc >> 8);
    *pred = int32_t(uint32_t(*pred) + uint32_t(diff));
    coef[0] = int16_t(*pred);

    uint32_t k = 1, last = 0;
    do {
        if (s.count < IXMJPG_AC_BITS) ixmjpg_Refill(s);
        uint32_t e = t.acLook[s.buffer >> (64 - IXMJPG_AC_LOOK_BITS)];
        if (e & IXMJPG_AC_VALUE) {
            /* Code and value in one: the common short case. */
            ixmjpg_Consume(s, e & 31);
            k += (e >> 8) & 15;
            coef[ixmjpg_NaturalOrder[k]] = int16_t(int32_t(e) >> 16);
            last = k++;
            continue;
        }
        if (IXMJPG_UNLIKELY(e == 0)) e = ixmjpg_WalkAc(t.acTree, s.buffer);
        const uint32_t run = (e >> 8) & 15;
        if (IXMJPG_UNLIKELY(e & IXMJPG_AC_NONE)) {
            ixmjpg_Consume(s, e & 31);
            if (run == 0) break; /* end of block */
            k += run + 1;        /* ZRL: the sixteenth zero is stored too */
            continue;
        }
        k += run;
        coef[ixmjpg_NaturalOrder[k]] = int16_t(ixmjpg_TakeValue(s, e & 31, (e >> 12) & 15));
        last = k++;
    } while (k < 64);
    return last;
}

#endif
