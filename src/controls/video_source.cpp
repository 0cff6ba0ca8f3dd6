/*
 * Selection of the video source (control 49).
 *
 * The two sources share one camera and one set of registers seen through
 * camera control 38, so a selection tells the camera first and then sends the
 * whole of the new source's stored settings again: sensor size, the stored
 * controls and the data blocks (ixInitCamHw), then illumination and
 * acquisition settings (ixApplyIllumination).
 */
#include "core/trace.h"
#include "controls/controls.h"
#include "controls/controls_local.h"

uint32_t ixSetVideoSource(IX_DEVICE *device, uint16_t value)
{
    IxDbg(1, IX_W("ixSetVideoSource: %d\n"), static_cast<int>(value));
    if (value >= 2) return IX_OK;

    device->videoSource = value;
    ixSend(device, 38, value);
    (void)ixInitCamHw(device);
    (void)ixApplyIllumination(device);
    return IX_OK;
}
