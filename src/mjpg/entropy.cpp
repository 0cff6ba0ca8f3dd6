/*
 * Huffman decoding of one block (T.81 F.2.2) for callers outside the scan
 * loop. The work is done by the inline reader of bit_reader.h, which the scan
 * loop of decoder.cpp uses directly; this entry point loads the reader's state
 * from the record and stores it back afterwards.
 */
#include "mjpg/bit_reader.h"

void ixmjpg_DecodeBlock(IX_MJPG *d, int16_t *coef, int32_t component)
{
    const uint32_t i = uint32_t(component) % 3;
    /* The DC selector alone picks the table pair; acTable is not consulted. */
    const bool chroma = d->component[i].dcTable != 0;
    IX_MJPG_BITS s = ixmjpg_LoadBits(d);
    ixmjpg_DecodeBlockBits(s, coef, ixmjpg_CodingOf(chroma), &d->dcPred[i]);
    ixmjpg_StoreBits(d, s);
}
