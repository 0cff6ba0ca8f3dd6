/*
 * Camera controls: the catalogue, both readers and writers, start-up and
 * capture set-up, exposure tables, illumination, zoom, quantisation and tone.
 */
#ifndef IXCAM_CONTROLS_CONTROLS_H
#define IXCAM_CONTROLS_CONTROLS_H

#include <cstdint>

#include "core/device.h"

/* Readers (identifiers 1..127 and 128..255). */
uint32_t ixGetControlBase(IX_DEVICE *device, uint32_t id, void *buffer, uint32_t length, uint32_t *pLength);
uint32_t ixGetControlExt(IX_DEVICE *device, uint32_t id, void *buffer, uint32_t length, uint32_t *pLength);
/* Writers: read 16 bits at pValue. */
uint32_t ixSetControlBase(IX_DEVICE *device, uint32_t id, const void *pValue, uint32_t length);
uint32_t ixSetControlExt(IX_DEVICE *device, uint32_t id, const void *pValue, uint32_t length);

uint32_t ixSetVideoSource(IX_DEVICE *device, uint16_t value);

/* Start-up, resolution, capture. */
uint32_t ixInitCamHw(IX_DEVICE *device);
uint32_t ixSetRes(IX_DEVICE *device, uint16_t value);
uint32_t ixSetCapture(IX_DEVICE *device, uint16_t mode);

/* Exposure: shutter table, automatic shutter, sensor gain. */
void ixAgcSwitchOn(IX_DEVICE *device);
void buildShutterFrequencyTable(IX_DEVICE *device);
int32_t ixSetAgcShutter(IX_DEVICE *device, int32_t average, uint8_t tooBright, uint8_t tooDark);
uint32_t ixSetSensorGain(IX_DEVICE *device, uint16_t reg, uint16_t value);

/* Illumination, range indicator, pulse, zoom. */
void ixSetIrIllumination(IX_DEVICE *device, uint32_t level, uint16_t irMode);
uint32_t ixApplyIllumination(IX_DEVICE *device);
void ixSetRangeIndicator(IX_DEVICE *device, uint32_t value);
uint32_t ixPulseCamera58(IX_DEVICE *device, uint16_t value);
uint32_t ixSetZoom(IX_DEVICE *device, uint16_t value);

/* Data blocks: quantisation tables (block 25) and tone curve (block 13). */
uint32_t setCompressionQuality(IX_DEVICE *device, uint16_t value);
uint32_t ixSetToneCurve(IX_DEVICE *device, uint16_t curve, uint16_t knee);
void buildToneCurve(uint8_t out[256], uint32_t a, uint32_t b);
/* The four base curves T0..T3 of the tone blend, indexed by level. */
extern const int32_t ixToneBaseCurves[4][256];
/* Entry 0..127 of the quantisation base table (zig-zag order), 0 beyond. */
uint16_t ixQuantBase(uint32_t index);

/* The resolution table: 13 entries and a terminating entry of width 0. */
struct IX_RESOLUTION {
    uint16_t width;
    uint16_t height;
    uint16_t id;
    const WCHAR *label;
};
extern const IX_RESOLUTION ixResolutionTable[14];

#endif
