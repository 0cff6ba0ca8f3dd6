/*
 * The two writers: identifiers 1..127 and 128..255.
 *
 * Most writes store the value in the current source's settings block and send
 * it to one camera control; those rows are a table. The rest either refuse a
 * value or a state (and then store and send nothing, the overlay on source 1
 * excepted) or hand over to the routines of capture set-up, exposure,
 * illumination and the data blocks. A send that fails on the wire is only
 * traced by the transport: the write still succeeds.
 */
#include <cstddef>

#include "core/trace.h"
#include "controls/controls.h"
#include "controls/controls_local.h"

namespace {

constexpr uint32_t kDevice23 = 0xFFFFFFFFu; /* control 25 lives in the device record */

struct IX_STORE_SEND_ROW {
    uint8_t id;
    uint8_t cameraControl;
    uint32_t offset; /* u16 field of IX_SOURCE */
};

#define SRC(field) static_cast<uint32_t>(offsetof(IX_SOURCE, field))

/* Store the value, send it to one camera control. */
const IX_STORE_SEND_ROW kStoreSend[] = {
    {3, 32, SRC(windowY)},   {5, 48, SRC(camera48)},   {6, 4, SRC(camera04)},   {11, 7, SRC(camera07)},
    {12, 9, SRC(camera09)},  {17, 15, SRC(camera15)},  {18, 17, SRC(camera17)}, {23, 19, SRC(camera19)},
    {24, 20, SRC(camera20)}, {25, 23, kDevice23},      {29, 26, SRC(camera26)}, {38, 35, SRC(camera35)},
    {41, 36, SRC(camera36)}, {46, 2, SRC(camera02)},
    {128, 52, SRC(autoAcquire)}, {132, 54, SRC(camera54)}, {133, 53, SRC(camera53)},
    {134, 56, SRC(acquireTime)}, {137, 58, SRC(camera58)}, {149, 63, SRC(camera63)},
};

#undef SRC

const IX_STORE_SEND_ROW *findStoreSend(uint32_t id)
{
    for (const IX_STORE_SEND_ROW &row : kStoreSend)
        if (row.id == id) return &row;
    return nullptr;
}

void storeAndSend(IX_DEVICE *device, const IX_STORE_SEND_ROW &row, uint16_t value)
{
    if (row.offset == kDevice23) {
        device->camera23 = value;
    } else {
        uint8_t *field = reinterpret_cast<uint8_t *>(ixCurrentSource(device)) + row.offset;
        std::memcpy(field, &value, sizeof(value));
    }
    ixSend(device, row.cameraControl, value);
}

/* Window writes 31..34: field and camera control. */
uint16_t *windowField(IX_SOURCE *source, uint32_t id, uint16_t *cameraControl, uint16_t *limit)
{
    switch (id) {
    case 31: *cameraControl = 29; *limit = source->maxWidth; return &source->destWidth;
    case 32: *cameraControl = 30; *limit = source->maxHeight; return &source->destHeight;
    case 33: *cameraControl = 27; *limit = source->maxWidth; return &source->srcWidth;
    default: *cameraControl = 28; *limit = source->maxHeight; return &source->srcHeight;
    }
}

bool isFormatCode(uint16_t v) { return v == 2 || v == 4 || v == 6 || v == 7 || v == 11 || v == 19; }

/* Writers that refuse an identifier check it before reading the value. */
bool ixBaseWritable(uint32_t id)
{
    if (id >= 1 && id <= 15) return true;
    switch (id) {
    case 17: case 18: case 23: case 24: case 25: case 29: case 30: case 31: case 32: case 33: case 34:
    case 38: case 41: case 42: case 46: case 47: case 49: case 126: case 127:
        return true;
    default:
        return false;
    }
}

bool ixExtWritable(uint32_t id)
{
    switch (id) {
    case 128: case 129: case 130: case 132: case 133: case 134: case 137: case 138: case 146: case 149:
        return true;
    default:
        return false;
    }
}

}  // namespace

uint32_t ixSetControlBase(IX_DEVICE *device, uint32_t id, const void *pValue, uint32_t length)
{
    (void)length; /* passed along by the entries, never looked at */
    if (!ixBaseWritable(id)) return IX_ERROR_INVALID_ID;
    /* A missing value is refused rather than read. */
    if (pValue == nullptr) return IX_ERROR_INVALID_VALUE;

    const uint16_t value = ixValue16(pValue);
    IX_SOURCE *source = ixCurrentSource(device);

    if (const IX_STORE_SEND_ROW *row = findStoreSend(id)) {
        storeAndSend(device, *row, value);
        return IX_OK;
    }

    switch (id) {
    case 1:
        source->agc = value;
        if (device->videoSource == 0 && value != 0)
            ixAgcSwitchOn(device);
        else
            ixSend(device, 1, value);
        return IX_OK;
    case 2:
        if ((value & 0x0F) != 0) return IX_ERROR_INVALID_VALUE;
        source->windowX = value;
        ixSend(device, 31, value);
        return IX_OK;
    case 4:
        return ixSetToneCurve(device, source->toneCurve, value);
    case 14:
        return ixSetToneCurve(device, value, source->toneKnee);
    case 7:
        source->brightness = value;
        /* With the library's exposure control on source 0 this is its target. */
        if (!(device->videoSource == 0 && source->agc != 0)) ixSend(device, 5, value);
        return IX_OK;
    case 8:
        return ixSetCapture(device, value);
    case 9:
        source->compressedTx = value;
        return IX_OK;
    case 10:
        return setCompressionQuality(device, value);
    case 13:
        if (!isFormatCode(value)) return IX_ERROR_NOT_SUPPORTED;
        source->format = value;
        return IX_OK;
    case 15:
        ixSend(device, 42, value);
        return IX_OK;
    case 126:
        ixSend(device, 64, value);
        return IX_OK;
    case 127:
        ixSend(device, 65, value);
        return IX_OK;
    case 30:
        return ixSetRes(device, value);
    case 31: case 32: case 33: case 34: {
        if (source->capture != 0) return IX_ERROR_WRONG_STATE;
        uint16_t cameraControl = 0, limit = 0;
        uint16_t *field = windowField(source, id, &cameraControl, &limit);
        if (value > limit) return IX_ERROR_NOT_SUPPORTED;
        *field = value;
        source->resolution = 255; /* a window of the host's own */
        ixSend(device, cameraControl, value);
        return IX_OK;
    }
    case 42:
        if (source->agc != 0) return IX_ERROR_WRONG_STATE;
        source->shutter = value;
        ixSend(device, 37, value);
        IxDbg(0, IX_W("SetShutter: %d\n"), static_cast<int>(source->shutter));
        return IX_OK;
    case 47:
        return ixSetZoom(device, value);
    case 49:
        return ixSetVideoSource(device, value);
    default:
        return IX_ERROR_INVALID_ID;
    }
}

uint32_t ixSetControlExt(IX_DEVICE *device, uint32_t id, const void *pValue, uint32_t length)
{
    (void)length;
    if (!ixExtWritable(id)) return IX_ERROR_INVALID_ID;
    if (pValue == nullptr) return IX_ERROR_INVALID_VALUE;

    const uint16_t value = ixValue16(pValue);
    IX_SOURCE *source = ixCurrentSource(device);

    if (const IX_STORE_SEND_ROW *row = findStoreSend(id)) {
        storeAndSend(device, *row, value);
        return IX_OK;
    }

    switch (id) {
    case 129:
        /* The host sets the level only where the exposure control does not. */
        if (!(device->videoSource == 0 && source->agc == 0)) return IX_ERROR_WRONG_STATE;
        if (value > 31) return IX_ERROR_INVALID_VALUE;
        source->irIllumination = value;
        IxDbg(1, IX_W("IX_CTRL_IR_ILLUMINATION: %d\n"), static_cast<int>(source->irIllumination));
        ixSetIrIllumination(device, source->irIllumination, source->irMode);
        return IX_OK;
    case 130:
        source->overlay = value;
        if (device->videoSource != 0) return IX_ERROR_WRONG_STATE;
        ixSend(device, 50, 0);
        return IX_OK;
    case 138:
        return ixPulseCamera58(device, value);
    case 146:
        source->rangeIndicator = value;
        if (value != 8) ixSetRangeIndicator(device, value);
        return IX_OK;
    default:
        return IX_ERROR_INVALID_ID;
    }
}
