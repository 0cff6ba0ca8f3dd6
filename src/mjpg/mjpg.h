/* The MJPEG decoder (baseline, 4:2:2, Annex K Huffman tables) and IxDecompressMjpg. */
#ifndef IXCAM_MJPG_MJPG_H
#define IXCAM_MJPG_MJPG_H

#include <cstdint>

#include "core/device.h"

/* How long a caller waits for hDecoderMutex, which the frame grab and
 * IxDecompressMjpg share, before it gives up. */
constexpr uint32_t IX_DECODER_WAIT_MS = 3000;

/* Create the decoder (zero-filled); 1 with NULL stored when allocation fails. */
uint32_t ixmjpg_Init(IX_MJPG **ppDecoder);
/* Free the MCU-row buffer, then the decoder. NULL is allowed. */
void ixmjpg_Free(IX_MJPG *decoder);
/* Walk the headers up to SOS: 0 with width and height, or 1. */
int32_t IxMjpg_Reset(IX_MJPG *decoder, const uint8_t *data, int32_t length, uint32_t *pWidth, uint32_t *pHeight);
/* Decode the scan as YUY2 into out (outSize bytes; refuses with 1 when the
 * image, rowStride x height bytes, would not fit). Every line is written,
 * and every full 16-pixel MCU of a line. 1 when decoder is NULL. */
uint32_t IxMjpg_Decode(IX_MJPG *decoder, uint8_t *out, uint64_t outSize);

/* Sizes the decoder's working buffer for frames `width` samples wide ahead of
 * the first of them, under the decoder lock, so that a capture start rather
 * than a grab allocates it. A busy decoder or a failed allocation leaves the
 * work to IxMjpg_Reset, which reports it with the frame. */
void ixmjpg_Reserve(IX_DEVICE *device, uint32_t width);

uint32_t ixDecompressMjpg(IX_DEVICE *device, uint8_t *buffer, uint32_t bufferSize, const uint8_t *frame,
                          uint32_t frameLength, uint32_t format);

#endif
