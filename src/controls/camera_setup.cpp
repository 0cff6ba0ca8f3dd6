/*
 * Camera start-up, resolution and capture set-up: the resolution table,
 * ixInitCamHw, ixSetRes and ixSetCapture.
 *
 * ixSetCapture carries the weight here. A start decides the transfer, sizes
 * the three work buffers for the current format and output size (in 64 bits,
 * so that no size wraps), records what it sized them for, and on source 0
 * hands the shutter and the auto-acquire state a fresh start. The 640 x 480
 * still on source 0 borrows the camera's window for one capture; the window is
 * put back and sent again at the next start or stop.
 */
#include <climits>
#include <cstddef>

#include "acquire/acquire.h"
#include "core/trace.h"
#include "controls/controls.h"
#include "controls/controls_local.h"
#include "mjpg/mjpg.h"

const IX_RESOLUTION ixResolutionTable[14] = {
    {160, 120, 1, IX_W("160x120")},      {176, 144, 2, IX_W("176x144")},
    {240, 180, 3, IX_W("240x180")},      {320, 240, 4, IX_W("320x240")},
    {352, 288, 5, IX_W("352x288")},      {640, 480, 6, IX_W("640x480")},
    {800, 600, 7, IX_W("800x600")},      {1024, 768, 8, IX_W("1024x768")},
    {1280, 960, 9, IX_W("1280x960")},    {1280, 1024, 10, IX_W("1280x1024")},
    {1600, 1200, 11, IX_W("1600x1200")}, {2048, 1536, 12, IX_W("2048x1536")},
    {2560, 1920, 14, IX_W("2560x1920")}, {0, 0, 0, IX_W("")},
};

namespace {

/* The settings ixInitCamHw sends again, in this order. Control 1 leads so
 * that the exposure control holds back brightness and refuses the raw shutter
 * exactly as it does for a host's write. */
struct IX_RESEND_ROW {
    uint8_t id;
    uint32_t offset;
};
#define SRC(field) static_cast<uint32_t>(offsetof(IX_SOURCE, field))
const IX_RESEND_ROW kResend[] = {
    {1, SRC(agc)},           {7, SRC(brightness)},        {5, SRC(camera48)},  {6, SRC(camera04)},
    {9, SRC(compressedTx)},  {10, SRC(compressionQuality)}, {11, SRC(camera07)}, {12, SRC(camera09)},
    {17, SRC(camera15)},     {14, SRC(toneCurve)},        {18, SRC(camera17)}, {23, SRC(camera19)},
    {24, SRC(camera20)},     {29, SRC(camera26)},         {38, SRC(camera35)}, {41, SRC(camera36)},
    {42, SRC(shutter)},      {46, SRC(camera02)},
};
#undef SRC

void releaseBuffer(uint8_t **buffer, uint32_t *size)
{
    ixFree(*buffer);
    *buffer = nullptr;
    *size = 0;
}

/* Keep a buffer whose size matches, else resize it. A size beyond 32 bits or
 * a refused allocation frees the buffer and fails. A zero size still gets a
 * block, as the Windows heap gives one. */
bool sizeBuffer(uint8_t **buffer, uint32_t *size, uint64_t want)
{
    if (want > UINT32_MAX) {
        releaseBuffer(buffer, size);
        return false;
    }
    if (*buffer != nullptr && *size == want) return true;
    void *grown = ixRealloc(*buffer, want != 0 ? static_cast<size_t>(want) : 1);
    if (grown == nullptr) {
        releaseBuffer(buffer, size);
        return false;
    }
    *buffer = static_cast<uint8_t *>(grown);
    *size = static_cast<uint32_t>(want);
    return true;
}

void saveWindow(IX_DEVICE *device, const IX_SOURCE *source)
{
    IX_SAVED_WINDOW &saved = device->savedWindow;
    saved.pending = 1;
    saved.source = device->videoSource;
    saved.destWidth = source->destWidth;
    saved.destHeight = source->destHeight;
    saved.srcWidth = source->srcWidth;
    saved.srcHeight = source->srcHeight;
    saved.windowX = source->windowX;
    saved.windowY = source->windowY;
}

/* A start that cannot size its buffers: nothing is sent, nothing captures. */
uint32_t failStart(IX_DEVICE *device, const WCHAR *message)
{
    IxDbg(1, message);
    device->capturing = 0;
    device->started.valid = 0;
    return IX_ERROR;
}

}  // namespace

void ixSendWindow(IX_DEVICE *device, uint16_t destW, uint16_t destH, uint16_t srcW, uint16_t srcH, uint16_t x,
                  uint16_t y)
{
    ixSend(device, 29, destW);
    ixSend(device, 30, destH);
    ixSend(device, 27, srcW);
    ixSend(device, 28, srcH);
    ixSend(device, 31, x);
    ixSend(device, 32, y);
}

void ixRestoreSavedWindow(IX_DEVICE *device)
{
    IX_SAVED_WINDOW &saved = device->savedWindow;
    if (!saved.pending || saved.source != device->videoSource) return;
    IX_SOURCE *source = &device->source[saved.source & 1];
    source->destWidth = saved.destWidth;
    source->destHeight = saved.destHeight;
    source->srcWidth = saved.srcWidth;
    source->srcHeight = saved.srcHeight;
    source->windowX = saved.windowX;
    source->windowY = saved.windowY;
    saved.pending = 0;
    ixSendWindow(device, source->destWidth, source->destHeight, source->srcWidth, source->srcHeight,
                 source->windowX, source->windowY);
}

uint32_t ixInitCamHw(IX_DEVICE *device)
{
    IX_SOURCE *source = ixCurrentSource(device);

    ixReadInto(device, 33, &source->maxWidth);
    ixReadInto(device, 34, &source->maxHeight);

    /* resMax names the last of the leading entries that fit the sensor. */
    for (const IX_RESOLUTION *entry = ixResolutionTable; entry->width != 0; ++entry) {
        if (entry->width > source->maxWidth || entry->height > source->maxHeight) break;
        source->resMax = entry->id;
    }
    IxDbg(1, IX_W("ixInitCamHw: ResMax - %04X, %d x %d\n"), static_cast<int>(source->resMax),
          static_cast<int>(source->maxWidth), static_cast<int>(source->maxHeight));

    for (const IX_RESEND_ROW &row : kResend) {
        uint16_t value;
        std::memcpy(&value, reinterpret_cast<const uint8_t *>(source) + row.offset, sizeof(value));
        (void)ixSetControlBase(device, row.id, &value, 2);
    }

    ixSend(device, 21, 0);
    ixSend(device, 46, 0);
    return IX_OK;
}

uint32_t ixSetRes(IX_DEVICE *device, uint16_t value)
{
    IX_SOURCE *source = ixCurrentSource(device);

    IxDbg(1, IX_W("ixSetRes: %d\n"), static_cast<int>(value));
    if (source->capture != 0) return IX_ERROR_WRONG_STATE;
    IxDbg(1, IX_W("ixSetRes: Max res %d x %d\n"), static_cast<int>(source->maxWidth),
          static_cast<int>(source->maxHeight));

    const IX_RESOLUTION *found = nullptr;
    for (const IX_RESOLUTION *entry = ixResolutionTable; entry->width != 0; ++entry) {
        if (entry->id == value && entry->width <= source->maxWidth && entry->height <= source->maxHeight) {
            found = entry;
            break;
        }
    }
    if (found == nullptr) return IX_ERROR_NOT_SUPPORTED;
    IxDbg(0, IX_W("ixSetRes: %d x %d\n"), static_cast<int>(found->width), static_cast<int>(found->height));

    source->zoom = 1;
    source->destWidth = source->srcWidth = found->width;
    source->destHeight = source->srcHeight = found->height;
    source->windowX = source->windowY = 0;
    source->resolution = value; /* control 30 reads back what was chosen */
    ixSendWindow(device, found->width, found->height, found->width, found->height, 0, 0);
    return IX_OK;
}

uint32_t ixSetCapture(IX_DEVICE *device, uint16_t mode)
{
    IX_SOURCE *source = ixCurrentSource(device);

    source->capture = mode;
    ixRestoreSavedWindow(device);
    device->started.valid = 0;

    if (mode == 0) {
        ixSend(device, 6, 0);
        releaseBuffer(&device->pMjpgBuffer, &device->mjpgBufferSize);
        releaseBuffer(&device->pYUY2Buffer, &device->YUY2BufferSize);
        releaseBuffer(&device->pRGB8Buffer, &device->rgb8BufferSize);
        device->capturing = 0;
        return IX_OK;
    }

    /* Until this start has its buffers, no frame may be read. */
    device->capturing = 0;
    IxDbg(0, IX_W("ixSetCapture: Dest - %dx%d, Src - %dx%d\n"), static_cast<int>(source->destWidth),
          static_cast<int>(source->destHeight), static_cast<int>(source->srcWidth),
          static_cast<int>(source->srcHeight));
    device->fullResStill = 0;

    /* The 640 x 480 still on source 0 is taken from a 1280 x 960 window. */
    if (mode == 2 && device->videoSource == 0 && source->destWidth == 640 && source->destHeight == 480) {
        saveWindow(device, source);
        if (source->format == IX_FORMAT_GRAY8 && source->compressedTx == 0) {
            device->fullResStill = 1;
            source->destWidth = source->srcWidth = 1280;
            source->destHeight = source->srcHeight = 960;
            ixSendWindow(device, 1280, 960, 1280, 960, 0, 0);
        } else {
            ixSend(device, 27, 1280);
            ixSend(device, 28, 960);
            ixSend(device, 31, 320);
            ixSend(device, 32, 240);
        }
    }

    const uint16_t format = source->format;
    const uint64_t pixels = static_cast<uint64_t>(source->destWidth) * source->destHeight;
    const bool compressed = format == IX_FORMAT_MJPG || format == IX_FORMAT_JPEG || source->compressedTx == 1;

    uint64_t readLength;
    if (compressed) {
        IxDbg(1, IX_W("ixSetCapture: compressedTx On\n"));
        ixSend(device, 10, 16);
        readLength = pixels * 3;
    } else {
        ixSend(device, 10, 0);
        readLength = pixels * 2;
    }

    uint64_t outputSize = 0;
    switch (format) {
    case IX_FORMAT_RGB24: outputSize = pixels * 3; break;
    case IX_FORMAT_RGB565: outputSize = pixels * 2; break;
    case IX_FORMAT_GRAY8: outputSize = pixels; break;
    case IX_FORMAT_YUY2: outputSize = pixels * 2; break;
    default: outputSize = 0; break;
    }
    const uint64_t yuy2FrameSize = pixels * 2;

    /* Sizes that do not fit the record's 32-bit fields fail as an allocation
     * of the buffer they belong to would: its message, the buffer freed. The
     * compressed buffer is only involved when it is sized at all; a compressed
     * frame read straight into the caller's buffer (format 11 without
     * compressed transfer) leaves the YUY2 buffer as the one that cannot fit. */
    const WCHAR *mjpgError = IX_W("ixSetCapture: MJPG Buffer Allocation Error\n");
    const WCHAR *yuy2Error = IX_W("ixSetCapture: YUY2 Buffer Allocation Error\n");
    const WCHAR *rgb8Error = IX_W("ixSetCapture: RGB8 Buffer Allocation Error\n");
    const bool mjpgBuffer = source->compressedTx == 1 || format == IX_FORMAT_JPEG;
    if (readLength > UINT32_MAX && mjpgBuffer) {
        releaseBuffer(&device->pMjpgBuffer, &device->mjpgBufferSize);
        return failStart(device, mjpgError);
    }
    if (readLength > UINT32_MAX || outputSize > UINT32_MAX || yuy2FrameSize > UINT32_MAX) {
        releaseBuffer(&device->pYUY2Buffer, &device->YUY2BufferSize);
        return failStart(device, yuy2Error);
    }

    device->readLength = static_cast<uint32_t>(readLength);
    device->outputSize = static_cast<uint32_t>(outputSize);
    device->yuy2FrameSize = static_cast<uint32_t>(yuy2FrameSize);

    if (mjpgBuffer) {
        if (!sizeBuffer(&device->pMjpgBuffer, &device->mjpgBufferSize, device->readLength))
            return failStart(device, mjpgError);
    }
    if (format != IX_FORMAT_YUY2) {
        const bool resize = device->pYUY2Buffer == nullptr || device->YUY2BufferSize != device->yuy2FrameSize;
        if (!sizeBuffer(&device->pYUY2Buffer, &device->YUY2BufferSize, device->yuy2FrameSize))
            return failStart(device, yuy2Error);
        if (resize)
            IxDbg(0, IX_W("ixSetCapture: pYUY2Buffer - %08X, YUY2BufferSize - %d\n"),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(device->pYUY2Buffer) & 0xFFFFFFFFu),
                  static_cast<int>(device->YUY2BufferSize));
    }
    if (!sizeBuffer(&device->pRGB8Buffer, &device->rgb8BufferSize, pixels)) return failStart(device, rgb8Error);
    /* Grabs decode every frame: the decoder's row buffer is sized now, so
     * that no grab allocates. */
    if (source->compressedTx == 1) ixmjpg_Reserve(device, source->destWidth);

    if (device->videoSource == 0) {
        if (source->agc != 0) {
            if (mode == 1) {
                ixSetIrIllumination(device, static_cast<uint32_t>(device->illumination / 4), source->irMode);
                buildShutterFrequencyTable(device);
            }
            const int32_t index = source->shutterFreqArrayIndex;
            const int32_t frequency =
                (index >= 0 && index < source->shutterFreqCount && index < 512) ? source->shutterFreqArray[index] : 0;
            ixReadInto(device, 14, &source->shutterBase);
            if (frequency != 0) ixSend(device, 37, static_cast<uint16_t>(source->shutterBase / frequency));
        }
        Reset_Auto_Acquire(device);
    }

    ixSend(device, 6, mode);
    device->capturing = 1;
    IX_CAPTURE_SETUP &started = device->started;
    started.source = device->videoSource;
    started.format = format;
    started.compressedTx = source->compressedTx;
    started.destWidth = source->destWidth;
    started.destHeight = source->destHeight;
    started.fullResStill = device->fullResStill;
    started.valid = 1;
    return IX_OK;
}
