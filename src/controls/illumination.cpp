/*
 * IR illumination, the range indicator, the pulse on camera control 58 and
 * the zoom.
 *
 * The IR level is sent only when it changes (camera control 49 takes the level
 * times 8), so the exposure test can call it every frame. Selecting a source
 * re-sends its illumination and acquisition settings; only source 0 lights
 * the IR and has a distance sensor, and source 1 always leaves the IR dark.
 */
#include "core/trace.h"
#include "controls/controls.h"
#include "controls/controls_local.h"

void ixSetIrIllumination(IX_DEVICE *device, uint32_t level, uint16_t irMode)
{
    const uint32_t output = level * 8;
    if (output == device->irIlluminationSent) return;
    /* Recorded even when the send fails, so the level is not sent again. */
    device->irIlluminationSent = output;
    ixSend(device, 49, static_cast<uint16_t>(output));
    IxDbg(1, IX_W("ixSetIrIllumination: %04X, Illum: %d, IrMode: %d\n"), static_cast<int>(output),
          static_cast<int>(level), static_cast<int>(irMode));
}

uint32_t ixApplyIllumination(IX_DEVICE *device)
{
    IX_SOURCE *source = ixCurrentSource(device);

    ixSend(device, 58, source->camera58);
    ixSend(device, 63, source->camera63);
    ixSend(device, 52, source->autoAcquire);
    ixSend(device, 56, source->acquireTime);
    ixSend(device, 53, source->camera53);
    ixSend(device, 54, source->camera54);

    /* With the exposure control on, the illumination test owns the level. */
    if (device->videoSource == 0 && source->agc == 0 && source->irIllumination < 32) {
        IxDbg(1, IX_W("IX_CTRL_IR_ILLUMINATION: %d\n"), static_cast<int>(source->irIllumination));
        ixSetIrIllumination(device, source->irIllumination, source->irMode);
    }
    if (device->videoSource == 0) ixSend(device, 50, 0);
    if (source->rangeIndicator != 8) ixSetRangeIndicator(device, source->rangeIndicator);

    if (device->videoSource == 0) {
        ixReadInto(device, 61, &device->nominalDistance);
        IxDbg(1, IX_W("Nominal Distance: %d\n"), static_cast<int>(device->nominalDistance));
        return IX_OK;
    }

    ixSetIrIllumination(device, 0, 0); /* dark, sent only when it was lit */
    return IX_OK;
}

void ixSetRangeIndicator(IX_DEVICE *device, uint32_t value)
{
    /* The indicator lives in the high byte of camera control 18. */
    ixSend(device, 18, static_cast<uint16_t>(value * 256));
}

uint32_t ixPulseCamera58(IX_DEVICE *device, uint16_t value)
{
    /* A failed first read puts back the stored setting rather than a value
     * the camera never gave. */
    uint16_t previous = 0;
    if (ixio_CtrlGet(device, 58, &previous) != 0) previous = ixCurrentSource(device)->camera58;
    ixSend(device, 58, static_cast<uint16_t>(value * 256 + 128));
    ixSend(device, 58, previous);
    return IX_OK;
}

uint32_t ixSetZoom(IX_DEVICE *device, uint16_t value)
{
    IX_SOURCE *source = ixCurrentSource(device);

    IxDbg(1, IX_W("ixSetZoom: %d\n"), static_cast<int>(value));
    if (source->capture != 0) return IX_ERROR_WRONG_STATE;
    if (value == 0) return IX_ERROR_INVALID_VALUE;
    const uint32_t width = static_cast<uint32_t>(source->destWidth) * value;
    const uint32_t height = static_cast<uint32_t>(source->destHeight) * value;
    if (width > source->maxWidth || height > source->maxHeight) return IX_ERROR_INVALID_VALUE;

    source->zoom = value;
    source->windowX = source->windowY = 0;
    source->srcWidth = static_cast<uint16_t>(width);
    source->srcHeight = static_cast<uint16_t>(height);
    ixSendWindow(device, source->destWidth, source->destHeight, source->srcWidth, source->srcHeight, 0, 0);
    return IX_OK;
}
