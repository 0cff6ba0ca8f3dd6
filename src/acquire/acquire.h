/* Quality figures, the auto-acquire cycle and the exposure test. */
#ifndef IXCAM_ACQUIRE_ACQUIRE_H
#define IXCAM_ACQUIRE_ACQUIRE_H

#include <cstdint>

#include "core/device.h"

struct IX_AUTO_ACQUIRE {
    int32_t stableMsec;
    int32_t lastPupilX;
    int32_t lastPupilY;
    bool lastPupilValid;
    int32_t stableCount;
    int32_t waitFrames;
    int32_t lastShutter;
    int32_t gain;
    int64_t timerFrequency;
    int64_t timerStart;
};

uint32_t Init_Auto_Acquire(IX_DEVICE *device);
void Reset_Auto_Acquire(IX_DEVICE *device);
void Uninit_Auto_Acquire(IX_DEVICE *device);
void Test_Auto_Acquire_Single(IX_DEVICE *device, IX_IRIS_IMAGE *record);
int32_t Get_Image_Avg(IX_DEVICE *device, const IX_IRIS_IMAGE *record);

/* The exposure window Get_Image_Avg averages, clipped to the image: columns
 * [upperLeftX, lowerRightX), memory rows (bottom-up) [upperLeftY, lowerRightY).
 * Empty when either extent is not positive. */
struct IX_EXPOSURE_WINDOW {
    int32_t upperLeftX;
    int32_t lowerRightX;
    int32_t upperLeftY;
    int32_t lowerRightY;
};
IX_EXPOSURE_WINDOW Get_Image_Window(IX_DEVICE *device, const IX_IRIS_IMAGE *record);
void Test_Illumination(IX_DEVICE *device, int32_t avg);

/* result: the record's block of fifteen words, from status on. */
void Calc_Quality_Metrics(IX_DEVICE *device, const uint8_t *image, int32_t width, int32_t height, int32_t *result);
void Get_Image_Metrics(const uint8_t *image, int32_t width, int32_t height, int32_t *result);

#endif
