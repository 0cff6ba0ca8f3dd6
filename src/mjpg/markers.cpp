/*
 * The per-frame header walk: SOI, then DQT, SOF0, APP0, APP1 and COM segments
 * in any order, up to SOS (T.81 Annex B). Everything else before SOS refuses
 * the frame.
 *
 * The walk is deliberately forgiving about segment contents: an SOF0 that is
 * not an 8-bit, three-component header is ignored as a whole (one with
 * sampling other than 4:2:2 or a table above 3 refuses the frame), and an SOS of unexpected shape leaves the selectors it does not match as
 * they were, so such a frame decodes with what earlier frames left. It is
 * strict about the frame's extent: no byte past the frame's length is read,
 * and a segment cut off by the end of the frame refuses the frame.
 */
#include "mjpg/decoder.h"

namespace {

constexpr uint32_t kSOF0 = 0xFFC0, kSOS = 0xFFDA, kDQT = 0xFFDB;
constexpr uint32_t kAPP0 = 0xFFE0, kAPP1 = 0xFFE1, kCOM = 0xFFFE;

inline uint32_t be16(const uint8_t *p) { return (uint32_t(p[0]) << 8) | p[1]; }

/* Bytes [pos, pos + count) lie inside the frame. */
inline bool inFrame(const IX_MJPG *d, uint32_t pos, uint32_t count)
{
    return d->pData != nullptr && d->dataLength >= 0 && uint64_t(pos) + count <= uint64_t(d->dataLength);
}

} // namespace

/* T.81 Figure A.6, then 16 guard entries. */
const uint32_t ixmjpg_NaturalOrder[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

uint32_t ixmjpg_ReadDqt(IX_MJPG *d, uint32_t pos)
{
    if (!inFrame(d, pos, 2)) return 1;
    const uint8_t *seg = d->pData + pos;
    const uint32_t length = be16(seg);
    if (length <= 2) return 0;
    /* T.81 B.2.4.1: Pq Tq, then 64 entries in zig-zag order. A table always
     * takes its 64 entries, even past the segment's end, but never past the
     * frame's. */
    uint32_t i = 2;
    while (i < length) {
        if (!inFrame(d, pos + i, 1)) return 1;
        const uint32_t pqtq = seg[i++];
        const uint32_t t = pqtq & 3;
        const bool wide = (pqtq >> 4) != 0;
        if (!inFrame(d, pos + i, wide ? 128 : 64)) return 1;
        uint16_t *table = d->quantTable[t];
        if (wide) {
            for (uint32_t k = 0; k < 64; ++k, i += 2) table[ixmjpg_NaturalOrder[k]] = uint16_t(be16(seg + i));
        } else {
            for (uint32_t k = 0; k < 64; ++k, ++i) table[ixmjpg_NaturalOrder[k]] = seg[i];
        }
    }
    return 0;
}

uint32_t ixmjpg_ReadSof0(IX_MJPG *d, uint32_t pos)
{
    /* T.81 B.2.2. Only a 17-byte, 8-bit, three-component header is read; any
     * other is ignored. Of those, only the camera's sampling (2x1, 1x1, 1x1)
     * with tables 0 to 3 is taken, and then whole: any other sampling would
     * leave the scan loop's four-block MCU, and a larger table number the
     * four tables, so such a header refuses the frame and changes nothing. */
    if (!inFrame(d, pos, 2)) return 1;
    const uint8_t *seg = d->pData + pos;
    if (be16(seg) != 17) return 0;
    if (!inFrame(d, pos, 17)) return 1;
    if (seg[2] != 8 || seg[7] != 3) return 0;
    static const uint32_t kH[3] = {2, 1, 1};
    IX_MJPG_COMPONENT c[3];
    uint32_t hSum = 0;
    for (uint32_t n = 0; n < 3; ++n) {
        const uint8_t *p = seg + 8 + 3 * n;
        c[n] = d->component[n];
        c[n].id = p[0];
        c[n].h = p[1] >> 4;
        c[n].v = p[1] & 15;
        c[n].tq = p[2];
        if (c[n].h != kH[n] || c[n].v != 1 || c[n].tq > 3) return 1;
        hSum += c[n].h;
    }
    if (hSum == 0) return 1;
    d->precision = seg[2];
    d->lines = be16(seg + 3);
    d->samplesPerLine = be16(seg + 5);
    d->componentCount = seg[7];
    for (uint32_t n = 0; n < 3; ++n) d->component[n] = c[n];
    d->width = d->samplesPerLine;
    d->height = d->lines;
    d->mcusPerRow = int32_t(((2 * d->samplesPerLine) / 8) / hSum);
    return 0;
}

uint32_t ixmjpg_SizeMcuRow(IX_MJPG *d, uint32_t mcus)
{
    const uint32_t needed = mcus * 512;
    if (needed == 0 || (d->pMcuRow != nullptr && uint32_t(d->mcuRowBufferSize) >= needed)) return 0;
    ixFree(d->pMcuRow);
    d->pMcuRow = static_cast<int16_t *>(ixAlloc(needed));
    if (d->pMcuRow == nullptr) return 1;
    d->mcuRowBufferSize = int32_t(needed);
    return 0;
}

int32_t IxMjpg_Reset(IX_MJPG *d, const uint8_t *data, int32_t length, uint32_t *pWidth, uint32_t *pHeight)
{
    if (d == nullptr) return 1;
    d->pData = data;
    d->dataLength = (data != nullptr && length > 0) ? length : 0;
    d->sosOffset = 0;

    if (!inFrame(d, 0, 4) || data[0] != 0xFF || data[1] != 0xD8) return 1;
    uint32_t marker = be16(data + 2);
    uint32_t pos = 4;
    for (;;) {
        if (marker < 0xFFC0 || marker > 0xFFFE) return 1;
        if (!inFrame(d, pos, 2)) return 1;
        const uint32_t segLength = be16(data + pos);
        if (!inFrame(d, pos, segLength)) return 1;
        switch (marker) {
        case kSOF0:
            if (ixmjpg_ReadSof0(d, pos) != 0) return 1;
            break;
        case kDQT:
            if (ixmjpg_ReadDqt(d, pos) != 0) return 1;
            break;
        case kSOS: {
            /* T.81 B.2.3; only the camera's three-component scan is recognised. */
            const uint8_t *seg = data + pos;
            d->sosOffset = pos;
            if (segLength == 12) {
                d->scanOffset = pos + 12;
                if (int32_t(seg[2]) == d->componentCount && seg[3] == 1 && seg[4] == 0x00) {
                    d->component[0].dcTable = d->component[0].acTable = 0;
                    if (seg[5] == 2 && seg[6] == 0x11) {
                        d->component[1].dcTable = d->component[1].acTable = 1;
                        if (seg[7] == 3 && seg[8] == 0x11) d->component[2].dcTable = d->component[2].acTable = 1;
                    }
                }
            }
            break;
        }
        case kAPP0:
        case kAPP1:
        case kCOM:
            break;
        default:
            return 1;
        }
        if (d->sosOffset != 0) break;
        const uint32_t next = pos + segLength;
        if (!inFrame(d, next, 2)) return 1;
        marker = be16(data + next);
        pos = next + 2;
    }

    d->rowStride = uint32_t(int32_t(d->samplesPerLine * d->bitsPerPixel) / 8);

    /* Working buffer: every MCU the scan carries in one MCU row, four blocks
     * of 64 16-bit values each, the partial one at the right edge included. */
    if (ixmjpg_SizeMcuRow(d, ixmjpg_McusCoded(d)) != 0) return 1;

    /* Written only once the frame is accepted, so that a refused frame leaves
     * the caller's values alone. */
    if (pWidth != nullptr) *pWidth = d->width;
    if (pHeight != nullptr) *pHeight = d->height;
    return 0;
}
