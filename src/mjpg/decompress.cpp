/*
 * IxDecompressMjpg's body: one MJPEG frame held by the host into a bitmap.
 *
 * It shares the library's one decoder with the frame grab, so all of it runs
 * under hDecoderMutex. YUY2 is decoded straight into the caller's buffer;
 * every other format goes through a zero-filled scratch YUY2 image and one of
 * the converters, which store rows bottom-up. Sizes are computed in 64 bits so
 * that no frame geometry can wrap the buffer check.
 */
#include <cstddef>
#include <cstdint>

#include "core/trace.h"
#include "capture/capture.h"
#include "mjpg/decoder.h"
#include "mjpg/mjpg.h"

uint32_t ixDecompressMjpg(IX_DEVICE *device, uint8_t *buffer, uint32_t bufferSize, const uint8_t *frame,
                          uint32_t frameLength, uint32_t format)
{
    typedef void (*Converter)(uint8_t *, uint32_t, uint32_t, const uint8_t *);
    uint32_t bytesPerPixel;
    Converter convert = nullptr;
    switch (format) {
    case IX_FORMAT_RGB32: bytesPerPixel = 4; convert = yuy2ToRgb32; break;
    case IX_FORMAT_RGB24: bytesPerPixel = 3; convert = yuy2ToRgb24; break;
    case IX_FORMAT_RGB565: bytesPerPixel = 2; convert = yuy2ToRgb565; break;
    case IX_FORMAT_GRAY8: bytesPerPixel = 1; convert = yuy2ToGray8; break;
    case IX_FORMAT_YUY2: bytesPerPixel = 2; break;
    default: return IX_ERROR_INVALID_VALUE;
    }

    /* Only a time-out counts as not getting the decoder. Without an open
     * library there is neither mutex nor decoder: the wait then fails, and
     * the missing decoder is what gets reported. */
    if (WaitForSingleObject(device->hDecoderMutex, IX_DECODER_WAIT_MS) == WAIT_TIMEOUT) return IX_ERROR;
    IX_MJPG *decoder = device->pDecoder;
    if (decoder == nullptr) {
        IxDbg(1, IX_W("IX_GetImage: IxMjpg_Reset Error\n"));
        ReleaseMutex(device->hDecoderMutex);
        return IX_ERROR;
    }
    if (frame == nullptr || buffer == nullptr) {
        ReleaseMutex(device->hDecoderMutex);
        return IX_ERROR_INVALID_VALUE;
    }

    uint32_t width = 0, height = 0;
    /* The decoder takes a signed length; a frame beyond 2 GiB is read up to
     * that bound rather than handed over as a negative length. */
    const int32_t length = frameLength > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(frameLength);
    if (IxMjpg_Reset(decoder, frame, length, &width, &height) != 0) {
        IxDbg(1, IX_W("IX_GetImage: IxMjpg_Reset Error\n"));
        ReleaseMutex(device->hDecoderMutex);
        return IX_ERROR;
    }
    if (uint64_t(width) * height * bytesPerPixel > bufferSize) {
        ReleaseMutex(device->hDecoderMutex);
        return IX_ERROR_BUFFER_TOO_SMALL;
    }

    if (convert == nullptr) {
        IxMjpg_Decode(decoder, buffer, bufferSize);
        ReleaseMutex(device->hDecoderMutex);
        return IX_OK;
    }

    /* Never more than twice the caller's buffer, so it fits in size_t. */
    const uint64_t scratchSize = uint64_t(width) * height * 2;
    uint8_t *scratch = static_cast<uint8_t *>(ixAlloc(scratchSize != 0 ? size_t(scratchSize) : 1));
    if (scratch == nullptr) {
        IxDbg(1, IX_W("IxDecompressMjpg: memory allocation error\n"));
        ReleaseMutex(device->hDecoderMutex);
        return IX_ERROR;
    }
    IxMjpg_Decode(decoder, scratch, scratchSize);
    convert(buffer, width, height, scratch);
    ixFree(scratch);
    ReleaseMutex(device->hDecoderMutex);
    return IX_OK;
}
