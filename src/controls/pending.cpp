// Placeholder until the controls module lands; delete when implemented.
#include "controls/controls.h"
uint32_t ixGetControlBase(IX_DEVICE *, uint32_t, void *, uint32_t, uint32_t *) { return 3; }
uint32_t ixGetControlExt(IX_DEVICE *, uint32_t, void *, uint32_t, uint32_t *) { return 3; }
uint32_t ixSetControlBase(IX_DEVICE *, uint32_t, const void *, uint32_t) { return 3; }
uint32_t ixSetControlExt(IX_DEVICE *, uint32_t, const void *, uint32_t) { return 3; }
uint32_t ixSetVideoSource(IX_DEVICE *, uint16_t) { return 0; }
uint32_t ixInitCamHw(IX_DEVICE *) { return 0; }
uint32_t ixSetRes(IX_DEVICE *, uint16_t) { return 5; }
uint32_t ixSetCapture(IX_DEVICE *, uint16_t) { return 1; }
void ixAgcSwitchOn(IX_DEVICE *) {}
void buildShutterFrequencyTable(IX_DEVICE *) {}
int32_t ixSetAgcShutter(IX_DEVICE *, int32_t, uint8_t, uint8_t) { return 0; }
uint32_t ixSetSensorGain(IX_DEVICE *, uint16_t, uint16_t) { return 0; }
void ixSetIrIllumination(IX_DEVICE *, uint32_t, uint16_t) {}
uint32_t ixApplyIllumination(IX_DEVICE *) { return 0; }
void ixSetRangeIndicator(IX_DEVICE *, uint32_t) {}
uint32_t ixPulseCamera58(IX_DEVICE *, uint16_t) { return 0; }
uint32_t ixSetZoom(IX_DEVICE *, uint16_t) { return 7; }
uint32_t setCompressionQuality(IX_DEVICE *, uint16_t) { return 1; }
uint32_t ixSetToneCurve(IX_DEVICE *, uint16_t, uint16_t) { return 1; }
void buildToneCurve(uint8_t *, uint32_t, uint32_t) {}
const IX_RESOLUTION ixResolutionTable[14] = {};
