/*
 * The exposure test: the library's own exposure control, one step per
 * preview frame while agc is on.
 *
 * Too dark, it raises sensor gain, then exposure time, then IR illumination;
 * too bright, it lowers them in the reverse order. At most one of the three
 * moves per frame, and after a moderate change the next frames are skipped
 * so that the camera shows the effect before the next step. The thresholds
 * of the dead band, the illumination steps and the waits are what make the
 * preview settle; they are kept exactly as the camera was tuned.
 */
#include <cstdint>

#include "acquire/acquire.h"
#include "core/device.h"
#include "core/trace.h"
#include "controls/controls.h"
#include "io/transport.h"

namespace {

/* Camera control of the shutter, in shutter units. */
constexpr uint16_t kShutterControl = 37;
/* Limits of the auto-acquire illumination, in quarter levels. */
constexpr int32_t kIllumMax = 100;
constexpr int32_t kIllumMin = 48;
/* Gain steps of the sensor. */
constexpr int32_t kGainMax = 24;
constexpr int32_t kGainMin = 4;
/* Shutter values beyond which the shutter is not moved further. */
constexpr int32_t kShutterLongest = 107;
constexpr int32_t kShutterShortest = 18;

/* Illumination change by the distance of avg from mid-grey. */
int32_t illuminationStep(int32_t avg)
{
    if ((avg >= 61 && avg <= 159)) return 4;
    if ((avg >= 31 && avg <= 60) || (avg >= 160 && avg <= 219)) return 8;
    return 12;
}

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

void Test_Illumination(IX_DEVICE *device, int32_t avg)
{
    IX_SOURCE *source = ixCurrentSource(device);
    IX_AUTO_ACQUIRE *state = device->pAutoAcquire;
    if (state == nullptr || source->agc == 0) return;

    if (state->waitFrames > 0) {
        state->waitFrames -= 1;
        return;
    }

    const int32_t target = source->brightness / 2 + 44;
    int32_t illum = device->illumination;
    const int32_t index = source->shutterFreqArrayIndex;
    /* The index may stand at the count of a full table; read only inside it. */
    const int32_t freq = (index >= 0 && index < 512) ? source->shutterFreqArray[index] : 0;
    IxDbg(0, IX_W("ixSetAgcShutter: ShutterFreq - %d, ShutterFreqArrayIndex - %d\n"), freq, index);
    int32_t shut;
    if (freq != 0) {
        shut = source->shutterBase / freq;
        ixio_CtrlSet(device, kShutterControl, static_cast<uint16_t>(shut));
    } else {
        IxDbg(1, IX_W("ixSetAgcShutter: ShutterFreq - %d, ShutterFreqArrayIndex - %d\n"), 0, index);
        shut = 0;
    }

    if (avg >= 20 && avg <= target) {
        /* Too dark: gain first, then a longer exposure, then more light. */
        if (state->gain < kGainMax) {
            state->gain += 1;
            ixSetSensorGain(device, 53, static_cast<uint16_t>(state->gain));
            if (within(avg, 41, 209)) state->waitFrames = 2;
        } else if (shut < kShutterLongest) {
            shut = ixSetAgcShutter(device, avg, 0, 1);
            if (shut != state->lastShutter) {
                state->lastShutter = shut;
                if (within(avg, 60, 180)) state->waitFrames = 3;
            }
        } else if (illum < kIllumMax) {
            illum += illuminationStep(avg);
            if (illum > kIllumMax) illum = kIllumMax;
            device->illumination = illum;
            ixSetIrIllumination(device, static_cast<uint32_t>(illum / 4), source->irMode);
            if (within(avg, 40, 180)) state->waitFrames = 2;
        }
    } else if (avg >= target + 20) {
        /* Too bright: less light first, then a shorter exposure, then gain. */
        if (illum > kIllumMin) {
            illum -= illuminationStep(avg);
            if (illum < kIllumMin) illum = kIllumMin;
            device->illumination = illum;
            ixSetIrIllumination(device, static_cast<uint32_t>(illum / 4), source->irMode);
            if (within(avg, 40, 180)) state->waitFrames = 2;
        } else if (shut > kShutterShortest) {
            shut = ixSetAgcShutter(device, avg, 1, 0);
            if (shut != state->lastShutter) {
                state->lastShutter = shut;
                if (within(avg, 60, 180)) state->waitFrames = 3;
            }
        } else if (state->gain > kGainMin) {
            state->gain -= 1;
            ixSetSensorGain(device, 53, static_cast<uint16_t>(state->gain));
            if (within(avg, 41, 209)) state->waitFrames = 2;
        }
    }
    /* Below 20 the frame is too dark to judge; between target and target + 20
     * it is good enough. Neither changes anything. */

    IxDbg(0, IX_W("Test_Illumination: gain=%d, shut=%d, illm=%d, avg=%d\n"), state->gain, shut, illum, avg);
}
