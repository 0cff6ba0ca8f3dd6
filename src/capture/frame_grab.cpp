/*
 * The frame grab: one frame from the camera per call, delivered in the
 * capture format, with the iris work of source 0 plugged in behind it.
 *
 * Its complexity is the routing. The capture format and the transfer decide
 * where the frame is read (straight into the caller's buffer, the compressed
 * buffer or the YUY2 buffer), whether it is wrapped into a JPEG file image,
 * decoded under the decoder lock or converted; then, on source 0, a preview
 * frame goes through the iris search, the auto-acquire step and the overlay,
 * and a full-resolution still is cut down to a 640 x 480 grey image.
 *
 * Everything is taken from what the capture start recorded (format, transfer,
 * size, source), because that is what the work buffers were sized for; a
 * setting changed since then takes effect at the next start. Every write into
 * a buffer is measured against that buffer first, and nothing is allocated.
 */
#include "capture/capture.h"

#include <cstring>

#include <ixplatform/win32.h>

#include "acquire/acquire.h"
#include "core/trace.h"
#include "controls/controls.h"
#include "io/transport.h"
#include "ipf/ipf.h"
#include "mjpg/mjpg.h"
#include "overlay/overlay.h"

namespace {

constexpr uint32_t kFrameLeadIn = IX_FRAME_LEAD_IN;
constexpr uint32_t kJpegGrowth = sizeof IX_JFIF_HEADER - kFrameLeadIn; /* 376 */

/* The grey still cut from a full-resolution frame. */
constexpr uint32_t kStillWidth = 640;
constexpr uint32_t kStillHeight = 480;

uint32_t bytesPerPixel(uint32_t format)
{
    switch (format) {
    case IX_FORMAT_RGB24: return 3;
    case IX_FORMAT_RGB565: return 2;
    case IX_FORMAT_GRAY8: return 1;
    default: return 0;
    }
}

bool isBitmapFormat(uint32_t format) { return bytesPerPixel(format) != 0; }

/* Level 1 for the JPEG file image, where the message has always been
 * reported; the checks we added before converting (bitmaps, compressed YUY2,
 * the still) keep it a detail message, so hosts see only the result 8. */
uint32_t tooSmall(int32_t level = 1)
{
    IxDbg(level, IX_W("ixGetImage: Error - Buffer too small\n"));
    return IX_ERROR_BUFFER_TOO_SMALL;
}

/* The bitmap in the caller's buffer; with grey (formats 2 and 4 of a preview
 * frame) the grey image for the iris search too, in the same pass over the
 * YUY2 frame. */
void convertFrame(uint32_t format, uint8_t *out, uint8_t *grey, uint32_t width, uint32_t height, const uint8_t *yuy2)
{
    switch (format) {
    case IX_FORMAT_RGB24:
        if (grey != nullptr) yuy2ToRgb24Gray8(out, grey, width, height, yuy2);
        else yuy2ToRgb24(out, width, height, yuy2);
        break;
    case IX_FORMAT_RGB565:
        if (grey != nullptr) yuy2ToRgb565Gray8(out, grey, width, height, yuy2);
        else yuy2ToRgb565(out, width, height, yuy2);
        break;
    case IX_FORMAT_GRAY8: yuy2ToGray8(out, width, height, yuy2); break;
    default: break;
    }
}

/* Parse and decode the compressed frame under the decoder lock, as YUY2 into
 * target. 0, 1 (lock, decoder or header) or 8 (does not fit). */
uint32_t decodeFrame(IX_DEVICE *device, uint32_t bytesRead, uint8_t *target, uint64_t targetSize)
{
    /* Any outcome but a time-out counts as holding the lock. */
    if (WaitForSingleObject(device->hDecoderMutex, IX_DECODER_WAIT_MS) == WAIT_TIMEOUT) return IX_ERROR;

    uint32_t width = 0, height = 0;
    if (device->pDecoder == nullptr ||
        IxMjpg_Reset(device->pDecoder, device->pMjpgBuffer, static_cast<int32_t>(bytesRead), &width, &height) != 0) {
        IxDbg(1, IX_W("ixGetImage: IxMjpg_Reset Error\n"));
        ReleaseMutex(device->hDecoderMutex);
        return IX_ERROR;
    }
    IxDbg(0, IX_W("ixGetImage: IxMjpg_Reset OK\n"));

    if (static_cast<uint64_t>(width) * height * 2 > targetSize) {
        ReleaseMutex(device->hDecoderMutex);
        return IX_ERROR_BUFFER_TOO_SMALL;
    }
    const uint32_t decoded = IxMjpg_Decode(device->pDecoder, target, targetSize);
    ReleaseMutex(device->hDecoderMutex);
    /* The decoder refuses only what the bound above already excludes; should
     * it refuse anyway, the target holds no frame and must not be delivered. */
    return decoded == 0 ? IX_OK : IX_ERROR;
}

/* Iris search, auto-acquire step and overlay of one preview frame, on its
 * grey image (the caller's buffer in format 6, else the grey work buffer
 * that the conversion filled). */
void previewFrame(IX_DEVICE *device, const IX_CAPTURE_SETUP &setup, uint8_t *buffer, const uint8_t *grey)
{
    const uint32_t width = setup.destWidth, height = setup.destHeight;

    /* Zeroed, so that the quality figures the preview search leaves alone
     * (and prints for 1280-wide frames) have a defined value. */
    IX_IRIS_IMAGE record;
    std::memset(&record, 0, sizeof record);
    record.pImage = grey;
    record.camImageWidth = record.irisImageWidth = static_cast<int32_t>(width);
    record.camImageHeight = record.irisImageHeight = static_cast<int32_t>(height);

    ixIpf_Single(device, &record);
    Test_Auto_Acquire_Single(device, &record);

    if (ixCurrentSource(device)->overlay == 1) {
        IxDbg(0, IX_W("drawOverlay: %d\n"), device->distanceState);
        if (record.status == 0)
            drawOverlay(buffer, static_cast<int32_t>(width), static_cast<int32_t>(height), &record.status,
                        static_cast<int32_t>(setup.format), device->distanceState);
    }
}

/* The 640 x 480 grey still: the iris image around the eye, or else the
 * centre of the frame (a cut, not a scaling; rows stay bottom-up). */
void stillFrame(IX_DEVICE *device, const IX_CAPTURE_SETUP &setup, uint8_t *buffer)
{
    const uint32_t width = setup.destWidth, height = setup.destHeight;
    yuy2ToGray8(device->pRGB8Buffer, width, height, device->pYUY2Buffer);

    IX_IRIS_IMAGE record;
    std::memset(&record, 0, sizeof record);
    record.pImage = device->pRGB8Buffer;
    record.camImageWidth = static_cast<int32_t>(width);
    record.camImageHeight = static_cast<int32_t>(height);
    record.pIrisImage = buffer;
    record.irisImageWidth = kStillWidth;
    record.irisImageHeight = kStillHeight;

    if (ixGetSingleIrisImage(device, &record) != 0 || record.status != 0) {
        const size_t left = (width - kStillWidth) / 2, top = (height - kStillHeight) / 2;
        const uint8_t *in = device->pRGB8Buffer + top * width + left;
        for (uint32_t row = 0; row < kStillHeight; ++row)
            std::memcpy(buffer + static_cast<size_t>(row) * kStillWidth, in + static_cast<size_t>(row) * width,
                        kStillWidth);
    }
}

}  // namespace

uint32_t ixGetImage(IX_DEVICE *device, uint8_t *buffer, uint32_t bufferSize, uint32_t *pLength)
{
    IxDbg(0, IX_W("ixGetImage+\n"));

    const IX_CAPTURE_SETUP setup = device->started;
    if (device->capturing != 1 || setup.valid != 1) return IX_ERROR;
    IX_SOURCE *source = ixCurrentSource(device);
    if (device->videoSource != setup.source || source->capture == 0) return IX_ERROR_WRONG_STATE;
    /* Every path writes the caller's buffer and the delivered length. */
    if (buffer == nullptr || pLength == nullptr) return IX_ERROR_INVALID_VALUE;

    const uint32_t format = setup.format;
    const bool compressed = setup.compressedTx == 1;
    const bool fullResStill = setup.fullResStill == 1;
    const uint64_t pixels = static_cast<uint64_t>(setup.destWidth) * setup.destHeight;

    /* Where the frame is read. */
    const bool readIntoCaller = format == IX_FORMAT_MJPG || (format == IX_FORMAT_YUY2 && !compressed);
    uint8_t *target;
    uint32_t readLength;
    if (readIntoCaller) {
        target = buffer;
        readLength = bufferSize;
    } else if (compressed || format == IX_FORMAT_JPEG) {
        target = device->pMjpgBuffer;
        readLength = device->readLength < device->mjpgBufferSize ? device->readLength : device->mjpgBufferSize;
    } else {
        target = device->pYUY2Buffer;
        readLength = device->readLength < device->YUY2BufferSize ? device->readLength : device->YUY2BufferSize;
    }
    if (target == nullptr && !readIntoCaller) return IX_ERROR;

    /* What the frame will need, measured before anything is read or written:
     * the caller's bitmap, and the work buffers the conversion walks. */
    const bool convertsYuy2 = isBitmapFormat(format);
    if (convertsYuy2) {
        if (device->pYUY2Buffer == nullptr || device->YUY2BufferSize < pixels * 2) return IX_ERROR;
        if (fullResStill) {
            if (setup.destWidth < kStillWidth || setup.destHeight < kStillHeight || device->pRGB8Buffer == nullptr ||
                device->rgb8BufferSize < pixels)
                return IX_ERROR;
            if (bufferSize < kStillWidth * kStillHeight) return tooSmall(0);
        } else if (bufferSize < device->outputSize || bufferSize < pixels * bytesPerPixel(format)) {
            return tooSmall(0);
        }
    } else if (format == IX_FORMAT_YUY2 && compressed && bufferSize < device->outputSize) {
        return tooSmall(0);
    }

    IxDbg(0, IX_W("ixGetImage: pReadBuffer - %08X, readLen - %d\n"),
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target)), static_cast<int32_t>(readLength));

    uint32_t bytesRead = 0;
    if (ixio_GetImage(device, target, readLength, &bytesRead) != 0) {
        IxDbg(1, IX_W("ixGetImage: ixio_GetImage Error\n"));
        return IX_ERROR;
    }

    if (readIntoCaller) {
        *pLength = bytesRead;
    } else if (format == IX_FORMAT_JPEG) {
        /* The template replaces the frame's lead-in; a frame without one
         * holds nothing to keep. */
        if (bytesRead < kFrameLeadIn) return IX_ERROR;
        if (static_cast<uint64_t>(bufferSize) < static_cast<uint64_t>(bytesRead) + kJpegGrowth) return tooSmall();
        std::memcpy(buffer, IX_JFIF_HEADER, sizeof IX_JFIF_HEADER);
        std::memcpy(buffer + sizeof IX_JFIF_HEADER, target + kFrameLeadIn, bytesRead - kFrameLeadIn);
        *pLength = bytesRead + kJpegGrowth;
    } else if (compressed) {
        const bool intoCaller = format == IX_FORMAT_YUY2;
        const uint32_t result = decodeFrame(device, bytesRead, intoCaller ? buffer : device->pYUY2Buffer,
                                            intoCaller ? bufferSize : device->YUY2BufferSize);
        if (result != IX_OK) return result;
        if (intoCaller) *pLength = device->outputSize;
    } else if (bytesRead < device->yuy2FrameSize) {
        /* A short YUY2 frame would convert rows that never arrived. */
        return IX_ERROR;
    }

    if (convertsYuy2 && fullResStill) {
        stillFrame(device, setup, buffer);
        /* The still is always 640 x 480 bytes; the caller is told so. */
        *pLength = kStillWidth * kStillHeight;
    } else if (convertsYuy2) {
        /* A preview frame of source 0 also needs the grey image for the iris
         * search; without a grey work buffer that holds it, the frame is
         * delivered without the search, as before. */
        const bool preview = setup.source == 0 && source->capture == IX_CAPTURE_STREAM;
        const bool greyFits = device->pRGB8Buffer != nullptr && device->rgb8BufferSize >= pixels;
        uint8_t *grey = preview && format != IX_FORMAT_GRAY8 && greyFits ? device->pRGB8Buffer : nullptr;
        convertFrame(format, buffer, grey, setup.destWidth, setup.destHeight, device->pYUY2Buffer);
        *pLength = device->outputSize;
        if (preview && format == IX_FORMAT_GRAY8) previewFrame(device, setup, buffer, buffer);
        else if (grey != nullptr) previewFrame(device, setup, buffer, grey);
    }

    if (setup.source == 0 && source->capture == IX_CAPTURE_STILL) ixSetIrIllumination(device, 0, source->irMode);

    device->frameLength = bytesRead;
    IxDbg(0, IX_W("ixGetImage: retCode - %d\n"), 0);
    return IX_OK;
}
