/*
 * The bit reader and the block decoder of the entropy-coded data, inline so
 * that the scan loop keeps the reader's state in registers.
 *
 * Bytes enter the 32-bit buffer one at a time, most significant bit first,
 * only when fewer bits are left than the next step may use (12 before a DC
 * code, 16 before an AC code, the value size before a value). 0xFF 0x00 is a
 * data byte 0xFF (T.81 F.1.2.3); 0xFF followed by anything else is a marker
 * and is dropped without realigning or resetting the predictors, so restart
 * markers and EOI simply vanish. Past the end of the data the reader adds
 * nothing: the bits that follow read as zeros and the bit count may go
 * negative. Codes are looked up four bits at a time in the Annex K trees.
 */
#ifndef IXCAM_MJPG_BIT_READER_H
#define IXCAM_MJPG_BIT_READER_H

#include <cstdint>

#include "mjpg/decoder.h"

/* The scan loop's inner routines must inline into it. */
#if defined(_MSC_VER)
#define IXMJPG_INLINE __forceinline
#else
#define IXMJPG_INLINE inline __attribute__((always_inline))
#endif

struct IX_MJPG_BITS {
    const uint8_t *data;
    int32_t length;
    int32_t pos;
    uint32_t buffer;
    int32_t count;
};

inline IX_MJPG_BITS ixmjpg_LoadBits(const IX_MJPG *d)
{
    return IX_MJPG_BITS{d->pData, d->pData != nullptr ? d->dataLength : 0, d->readPos, d->bitBuffer, d->bitCount};
}

inline void ixmjpg_StoreBits(IX_MJPG *d, const IX_MJPG_BITS &s)
{
    d->readPos = s.pos;
    d->bitBuffer = s.buffer;
    d->bitCount = s.count;
}

/* Refill to at least n bits while data lasts. */
IXMJPG_INLINE void ixmjpg_Refill(IX_MJPG_BITS &s, int32_t n)
{
    while (s.count < n && s.pos < s.length) {
        const uint32_t b = s.data[s.pos++];
        if (b == 0xFF) {
            /* A 0xFF that ends the data is the start of a marker cut off. */
            if (s.pos >= s.length || s.data[s.pos++] != 0x00) continue;
        }
        s.buffer |= b << (24 - s.count);
        s.count += 8;
    }
}

IXMJPG_INLINE void ixmjpg_Consume(IX_MJPG_BITS &s, uint32_t k)
{
    s.buffer <<= k;
    s.count -= int32_t(k);
}

/* EXTEND of T.81 F.2.2.1 on the next s bits (s from 1 to 15), consumed. */
IXMJPG_INLINE int32_t ixmjpg_Extend(IX_MJPG_BITS &s, uint32_t size)
{
    const uint32_t v = s.buffer >> (32 - size);
    /* Leading bit 0: subtract 2^s - 1, without a branch. */
    const uint32_t negative = (v >> (size - 1)) - 1;  /* all ones when the leading bit is 0 */
    ixmjpg_Consume(s, size);
    return int32_t(v + (negative & (1u - (1u << size))));
}

/* T.81 F.2.2.2 / F.2.2.3 for one 8x8 block: the DC difference added to the
 * predictor, then the run/size pairs until end of block or coefficient 63.
 * A run past 63 lands on 63 through the guard entries of the natural order;
 * ZRL (run 15, size 0) stores a zero and advances 16. */
IXMJPG_INLINE void ixmjpg_DecodeBlockBits(IX_MJPG_BITS &s, int16_t *coef, const IX_MJPG_HUFF_ENTRY *dcTree,
                                   const IX_MJPG_HUFF_ENTRY *acTree, int32_t *pred)
{
    ixmjpg_Refill(s, 12);
    const IX_MJPG_HUFF_ENTRY *e = &dcTree[s.buffer >> 28];
    if (e->link != 0) {
        e = &dcTree[e->link + ((s.buffer >> 24) & 15)];
        if (e->link != 0) e = &dcTree[e->link + ((s.buffer >> 20) & 15)];
    }
    ixmjpg_Consume(s, e->length);
    uint32_t size = e->value1;
    int32_t diff = 0;
    if (size != 0) {
        ixmjpg_Refill(s, int32_t(size));
        diff = ixmjpg_Extend(s, size);
    }
    *pred = int32_t(uint32_t(*pred) + uint32_t(diff));
    coef[0] = int16_t(*pred);

    uint32_t k = 1;
    do {
        ixmjpg_Refill(s, 16);
        const uint32_t bits = s.buffer;
        e = &acTree[bits >> 28];
        if (e->link != 0) {
            e = &acTree[e->link + ((bits >> 24) & 15)];
            if (e->link != 0) {
                e = &acTree[e->link + ((bits >> 20) & 15)];
                if (e->link != 0) e = &acTree[e->link + ((bits >> 16) & 15)];
            }
        }
        ixmjpg_Consume(s, e->length);
        const uint32_t run = e->value1;
        size = e->value2;
        if (size == 0) {
            if (run == 0) break; /* end of block */
            k += run + 1;        /* ZRL: the sixteenth zero is stored too */
            continue;
        }
        k += run;
        ixmjpg_Refill(s, int32_t(size));
        coef[ixmjpg_NaturalOrder[k]] = int16_t(ixmjpg_Extend(s, size));
        ++k;
    } while (k < 64);
}

#endif
