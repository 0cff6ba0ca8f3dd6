/*
 * The decoder's life: creation, release, and the scan loop that decodes a
 * frame walked by IxMjpg_Reset into a YUY2 image.
 *
 * The loop runs MCU row by MCU row through one reused buffer: each block is
 * Huffman-decoded into its slot, transformed in place, and the row is then
 * packed into the output. The reader's state stays in locals for the whole
 * scan and goes back to the record at the end. Before anything is written the
 * loop checks that the geometry it follows fits the output (rowStride x
 * height bytes) and the working buffer, so a frame that left stale or foreign
 * geometry cannot make it write outside either.
 */
#include <cstring>

#include "mjpg/bit_reader.h"
#include "mjpg/mjpg.h"

uint32_t ixmjpg_Init(IX_MJPG **ppDecoder)
{
    IX_MJPG *d = static_cast<IX_MJPG *>(ixAlloc(sizeof(IX_MJPG)));
    *ppDecoder = d;
    if (d == nullptr) return 1;
    ixmjpg_BuildRangeLimit();
    d->readPos = int32_t(d->scanOffset);
    d->bitBuffer = 0;
    d->bitCount = 0;
    for (int32_t &p : d->dcPred) p = 0;
    d->pfnIdct = ixmjpg_IdctBlock;
    d->pfnWriteMcuRow = ixmjpg_WriteMcuRow;
    d->pfnWriteMcu = ixmjpg_WriteMcu422;
    d->bitsPerPixel = 16;
    return 0;
}

void ixmjpg_Free(IX_MJPG *d)
{
    if (d == nullptr) return;
    ixFree(d->pMcuRow);
    d->pMcuRow = nullptr;
    ixFree(d);
}

void ixmjpg_Reserve(IX_DEVICE *device, uint32_t width)
{
    if (device->pDecoder == nullptr) return;
    if (WaitForSingleObject(device->hDecoderMutex, IX_DECODER_WAIT_MS) != WAIT_OBJECT_0) return;
    ixmjpg_SizeMcuRow(device->pDecoder, (width + 15) / 16);
    ReleaseMutex(device->hDecoderMutex);
}

uint32_t IxMjpg_Decode(IX_MJPG *d, uint8_t *out, uint64_t outSize)
{
    if (d == nullptr) return 1;
    d->readPos = int32_t(d->scanOffset);
    d->bitBuffer = 0;
    d->bitCount = 0;
    for (int32_t &p : d->dcPred) p = 0;

    /* Every MCU row the scan carries; the last one, when the height is not a
     * multiple of 8, is written only as far as the image reaches. */
    const uint32_t rows = (d->height + 7) / 8;
    if (rows < 1) return 0;

    const uint32_t mcus = ixmjpg_McusCoded(d);
    const uint64_t area = uint64_t(d->rowStride) * d->height;
    const size_t used = size_t(mcus) * 512;
    if (area > outSize || out == nullptr) return 1;
    if (mcus == 0) return 0;
    if (d->pMcuRow == nullptr || uint64_t(d->mcuRowBufferSize) < used || d->mcusPerRow < 0 ||
        uint64_t(d->mcusPerRow) * 32 > d->rowStride || uint32_t(d->mcusPerRow) > mcus)
        return 1;

    /* The sampling is 2x1, 1x1, 1x1 (ReadSof0 takes nothing else): two
     * luminance blocks, then one of each chroma component. */
    static const int32_t kBlockComponent[4] = {0, 0, 1, 2};
    IX_MJPG_CODING coding[4];
    const uint16_t *quant[4];
    int32_t *pred[4];
    int32_t predictor[3] = {0, 0, 0};
    for (int32_t b = 0; b < 4; ++b) {
        const IX_MJPG_COMPONENT &c = d->component[kBlockComponent[b]];
        coding[b] = ixmjpg_CodingOf(c.dcTable != 0);
        quant[b] = d->quantTable[c.tq & 3];
        pred[b] = &predictor[kBlockComponent[b]];
    }
    /* The library's own transform: its fastest implementation directly, and
     * a block that holds DC alone, 64 equal samples, which the transform
     * would find itself, filled at once. */
    const bool knownIdct = d->pfnIdct == ixmjpg_IdctBlock;
    const IX_MJPG_IDCT idct = knownIdct ? ixmjpg_IdctFastest() : d->pfnIdct;

    IX_MJPG_BITS s = ixmjpg_LoadBits(d);
    for (uint32_t r = 0; r < rows; ++r) {
        std::memset(d->pMcuRow, 0, used);
        int16_t *slot = d->pMcuRow;
        for (uint32_t m = 0; m < mcus; ++m) {
            for (int32_t b = 0; b < 4; ++b, slot += 64) {
                const uint32_t last = ixmjpg_DecodeBlockBits(s, slot, coding[b], pred[b]);
                if (last == 0 && knownIdct)
                    ixmjpg_IdctDcOnly(slot, reinterpret_cast<uint8_t *>(slot), quant[b]);
                else
                    idct(slot, reinterpret_cast<uint8_t *>(slot), quant[b]);
            }
        }
        d->pfnWriteMcuRow(d, out, int32_t(r));
    }
    ixmjpg_StoreBits(d, s);
    for (int32_t i = 0; i < 3; ++i) d->dcPred[i] = predictor[i];
    return 0;
}
