/*
 * The library's exposure control on source 0: switching it on, the table of
 * shutter frequencies, one step of the automatic shutter and the sensor gain
 * write.
 *
 * The camera counts its shutter in units of 1 / shutterBase seconds, so a
 * frequency f is the shutter value shutterBase / f. The table lists every
 * frequency from 4 Hz up while each still changes the rounded shutter value,
 * then walks the shutter value down one unit at a time; the automatic shutter
 * moves along it inside a fixed window of positions.
 */
#include "core/trace.h"
#include "controls/controls.h"
#include "controls/controls_local.h"

namespace {

constexpr int32_t kTableSize = 512;
constexpr int32_t kWindowLow = 134;   /* longest exposure the automatic shutter uses */
constexpr int32_t kWindowHigh = 226;  /* shortest */

int32_t roundedQuotient(uint16_t base, int32_t divisor)
{
    return static_cast<int32_t>(static_cast<double>(base) / divisor + 0.5);
}

}  // namespace

void ixAgcSwitchOn(IX_DEVICE *device)
{
    IX_SOURCE *source = ixCurrentSource(device);

    ixSend(device, 1, 0);    /* the camera's own automatic control off */
    ixSend(device, 5, 128);
    source->shutterFreq = 60;
    ixReadInto(device, 14, &source->shutterBase);
    ixSend(device, 37, static_cast<uint16_t>(source->shutterBase / source->shutterFreq));
    buildShutterFrequencyTable(device);

    int32_t index = 0;
    while (index < source->shutterFreqCount && source->shutterFreqArray[index] < source->shutterFreq) ++index;
    source->shutterFreqArrayIndex = index;
}

void buildShutterFrequencyTable(IX_DEVICE *device)
{
    IX_SOURCE *source = ixCurrentSource(device);
    const uint16_t base = source->shutterBase;

    IxDbg(0, IX_W("buildShutterFrequencyTable: +\n"));
    source->shutterFreqCount = 0;
    if (base == 0) return;

    /* One hertz at a time while the shutter value still changes. */
    int32_t count = 0;
    int32_t shutter = 0;
    bool repeated = false;
    for (int32_t n = 0; n < kTableSize; ++n) {
        const int32_t frequency = 4 + n;
        const int32_t s = roundedQuotient(base, frequency);
        if (s == shutter) {
            shutter = s - 1;
            repeated = true;
            break;
        }
        shutter = s;
        source->shutterFreqArray[count++] = frequency;
    }

    /* Then one shutter unit at a time, down to a shutter of one unit. */
    if (repeated) {
        for (int32_t s = shutter; s >= 1 && count < kTableSize; --s)
            source->shutterFreqArray[count++] = roundedQuotient(base, s);
    }
    source->shutterFreqCount = count;
}

int32_t ixSetAgcShutter(IX_DEVICE *device, int32_t average, uint8_t tooBright, uint8_t tooDark)
{
    IX_SOURCE *source = ixCurrentSource(device);

    int32_t step;
    if (average < 41 || average > 199)
        step = 8;
    else if (average < 61 || average > 159)
        step = 4;
    else if (average < 81 || average > 139)
        step = 2;
    else
        step = 1;

    int32_t &index = source->shutterFreqArrayIndex;
    if (tooBright) {
        if (index <= source->shutterFreqCount - step - 1) index += step;
        if (index > kWindowHigh) index = kWindowHigh;
    } else if (tooDark) {
        if (index >= step) index -= step;
        if (index < kWindowLow) index = kWindowLow;
    }

    const int32_t frequency = (index >= 0 && index < kTableSize) ? source->shutterFreqArray[index] : 0;
    IxDbg(0, IX_W("ixSetAgcShutter: ShutterFreq - %d, ShutterFreqArrayIndex - %d\n"), static_cast<int>(frequency),
          static_cast<int>(index));
    if (frequency == 0) {
        IxDbg(1, IX_W("ixSetAgcShutter: ShutterFreq - %d, ShutterFreqArrayIndex - %d\n"), 0, static_cast<int>(index));
        return 0;
    }
    const int32_t shutter = source->shutterBase / frequency;
    ixSend(device, 37, static_cast<uint16_t>(shutter));
    return shutter;
}

uint32_t ixSetSensorGain(IX_DEVICE *device, uint16_t reg, uint16_t value)
{
    (void)reg; /* the sequence always addresses sensor register 53 */

    /* Four control writes as a host would make them: command 32 and register
     * 53, then command 33 and the value. A closed device takes none. */
    if (!device->isOpen) return IX_OK;
    IxDbg(0, IX_W("IxSetControlValue: %02X\n"), static_cast<int>(IX_CTRL_SENSOR_COMMAND));
    ixSend(device, 64, 32);
    IxDbg(0, IX_W("IxSetControlValue: %02X\n"), static_cast<int>(IX_CTRL_SENSOR_DATA));
    ixSend(device, 65, 53);
    IxDbg(0, IX_W("IxSetControlValue: %02X\n"), static_cast<int>(IX_CTRL_SENSOR_COMMAND));
    ixSend(device, 64, 33);
    IxDbg(0, IX_W("IxSetControlValue: %02X\n"), static_cast<int>(IX_CTRL_SENSOR_DATA));
    ixSend(device, 65, value);
    return IX_OK;
}
