/*
 * The auto-acquire cycle: one step per preview frame of source 0.
 *
 * Each step measures the mean grey level of an exposure window (around the
 * eye when the iris search found a pupil, else centred) for the exposure
 * test, classifies the distance sensor against the nominal distance, drives
 * the range indicator and, while auto-acquire is on, raises the acquired
 * flag once the pupil has held still long enough. The subtle parts are the
 * window, which is given in memory rows of a bottom-up image and is clipped
 * to the image here, and the stable-period timer, which runs on the
 * performance counter and measures from the last frame that was not stable.
 */
#include <cstdint>

#include "acquire/acquire.h"
#include "core/device.h"
#include "core/trace.h"
#include "controls/controls.h"
#include "io/transport.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

/* Sum of the n pixels of one window row; 16 at a time by byte sums where
 * SSE2 is there (every x86-64): the exposure window of a 640-wide frame
 * holds some 25 000 pixels. A lane gains at most 2040 per 16 pixels, so a
 * row keeps it far below 2^31. */
int64_t rowSum(const uint8_t *p, int64_t n)
{
    int64_t sum = 0, j = 0;
#if defined(__SSE2__) || defined(_M_X64)
    __m128i acc = _mm_setzero_si128();
    for (; j + 16 <= n; j += 16)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j)),
                                              _mm_setzero_si128()));
    sum = _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
#endif
    for (; j < n; ++j) sum += p[j];
    return sum;
}

/* Camera control of the distance sensor's current reading. */
constexpr uint16_t kDistanceSensor = 60;
/* Half width of the in-range band around the nominal distance. */
constexpr int32_t kDistanceBand = 12;

/* Start a stable period now; a counter without a frequency leaves 0. */
void restartTimer(IX_AUTO_ACQUIRE *state)
{
    LARGE_INTEGER now;
    now.QuadPart = 0;
    QueryPerformanceCounter(&now);
    state->timerStart = now.QuadPart;

    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    state->timerFrequency = QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 0;
    if (state->timerFrequency < 0) state->timerFrequency = 0;
}

/* Milliseconds since timerStart, in double precision, truncated toward zero. */
int32_t elapsedMsec(const IX_AUTO_ACQUIRE *state)
{
    if (state->timerFrequency == 0) return 0;
    LARGE_INTEGER now;
    now.QuadPart = 0;
    QueryPerformanceCounter(&now);
    const double msec = static_cast<double>(now.QuadPart - state->timerStart) /
                        static_cast<double>(state->timerFrequency) / 0.001;
    /* A clock handed in by a host may be anything; keep the conversion defined. */
    if (msec >= 2147483647.0) return INT32_MAX;
    if (msec <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(msec);
}

struct Window {
    int64_t upperLeftX, lowerRightX, upperLeftY, lowerRightY;
};

int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

/* Clip a window to columns [0, width) and memory rows [0, height); every
 * bound ends inside the image, so an empty window stays empty in 32 bits. */
Window clipWindow(Window w, int64_t width, int64_t height)
{
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    w.upperLeftX = clamp(w.upperLeftX, 0, width);
    w.lowerRightX = clamp(w.lowerRightX, 0, width);
    w.upperLeftY = clamp(w.upperLeftY, 0, height);
    w.lowerRightY = clamp(w.lowerRightY, 0, height);
    return w;
}

bool isEmpty(const Window &w) { return w.lowerRightX <= w.upperLeftX || w.lowerRightY <= w.upperLeftY; }

int32_t i32(int64_t v) { return static_cast<int32_t>(v); }

}  // namespace

uint32_t Init_Auto_Acquire(IX_DEVICE *device)
{
    IxDbg(0, IX_W("Init_Auto_Acquire\n"));
    if (device->pAutoAcquire != nullptr) Uninit_Auto_Acquire(device);
    IX_AUTO_ACQUIRE *state = static_cast<IX_AUTO_ACQUIRE *>(ixAlloc(sizeof(IX_AUTO_ACQUIRE)));
    if (state == nullptr) return 1;
    device->pAutoAcquire = state;

    /* Illumination 80 quarter levels is IR level 20 (160 on camera control 49),
     * sent only when it is not already the level last sent. */
    device->illumination = 80;
    ixSetIrIllumination(device, static_cast<uint32_t>(device->illumination / 4), 0);

    state->waitFrames = 0;
    state->lastShutter = 0;
    state->gain = 24;
    ixSetSensorGain(device, 53, 24);
    return 0;
}

void Reset_Auto_Acquire(IX_DEVICE *device)
{
    IxDbg(1, IX_W("Reset_Auto_Acquire\n"));
    device->acquired = 0;
    device->distanceState = 0;
    IX_AUTO_ACQUIRE *state = device->pAutoAcquire;
    if (state == nullptr) return;
    state->stableMsec = 0;
    state->stableCount = 0;
    state->waitFrames = 0;
    state->lastShutter = 0;
    restartTimer(state);
}

void Uninit_Auto_Acquire(IX_DEVICE *device)
{
    ixFree(device->pAutoAcquire);
    device->pAutoAcquire = nullptr;
}

IX_EXPOSURE_WINDOW Get_Image_Window(IX_DEVICE *device, const IX_IRIS_IMAGE *record)
{
    const int64_t W = record->camImageWidth;
    const int64_t H = record->camImageHeight;
    Window window{0, 0, 0, 0};
    bool haveWindow = false;

    if (record->status == 0) {
        IxDbg(0, IX_W("Get_Image_Avg: xOffset = %d, irisCenterX = %d\n"), record->xOffset, record->irisCenterX);
        IxDbg(0, IX_W("Get_Image_Avg: yOffset = %d, irisCenterY = %d\n"), record->yOffset, record->irisCenterY);
        const int64_t cx = int64_t(record->xOffset) + record->irisCenterX;
        const int64_t R = record->irisRadius;
        /* The image is bottom-up: memory row m holds the eye's centre line. */
        const int64_t m = H - 1 - (int64_t(record->yOffset) + record->irisCenterY);
        window.upperLeftX = cx - 2 * R;
        window.lowerRightX = cx + 2 * R;
        if (ixCurrentSource(device)->camera17 == 0) {
            window.upperLeftY = m - R;
            window.lowerRightY = m + R / 2;
        } else {
            window.upperLeftY = m - R / 2;
            window.lowerRightY = m + R;
        }
        window = clipWindow(window, W, H);
        IxDbg(0,
              IX_W("Get_Image_Avg with iris vectors: upperLeftX = %d, lowerRightX = %d, upperLeftY = %d, "
                   "lowerRightY = %d \n"),
              i32(window.upperLeftX), i32(window.lowerRightX), i32(window.upperLeftY), i32(window.lowerRightY));
        /* An eye so near the edge that nothing of its window is left in the
         * image is measured like a frame without a pupil. */
        haveWindow = !isEmpty(window);
    }

    if (!haveWindow) {
        const int64_t w = record->irisImageWidth;
        const int64_t h = record->irisImageHeight;
        const int64_t d = (w * 128) / 1280;
        window.upperLeftX = w / 2 - 2 * d;
        window.lowerRightX = w / 2 + 2 * d;
        window.upperLeftY = h / 2 - d;
        window.lowerRightY = h / 2 + d;
        window = clipWindow(window, W, H);
        IxDbg(0,
              IX_W("Get_Image_Avg without iris vectors: upperLeftX = %d, lowerRightX = %d, upperLeftY = %d, "
                   "lowerRightY = %d \n"),
              i32(window.upperLeftX), i32(window.lowerRightX), i32(window.upperLeftY), i32(window.lowerRightY));
    }
    return IX_EXPOSURE_WINDOW{i32(window.upperLeftX), i32(window.lowerRightX), i32(window.upperLeftY),
                              i32(window.lowerRightY)};
}

int32_t Get_Image_Avg(IX_DEVICE *device, const IX_IRIS_IMAGE *record)
{
    const IX_EXPOSURE_WINDOW clipped = Get_Image_Window(device, record);
    const Window window{clipped.upperLeftX, clipped.lowerRightX, clipped.upperLeftY, clipped.lowerRightY};
    const int64_t W = record->camImageWidth;

    int64_t pixSum = 0;
    int64_t divider = 0;
    if (!isEmpty(window) && record->pImage != nullptr) {
        const uint8_t *image = record->pImage;
        for (int64_t i = window.upperLeftY; i < window.lowerRightY; ++i) {
            pixSum += rowSum(image + i * W + window.upperLeftX, window.lowerRightX - window.upperLeftX);
        }
        divider = (window.lowerRightY - window.upperLeftY) * (window.lowerRightX - window.upperLeftX);
    }
    /* An empty window measures 0: too dark to act on, never a division by zero. */
    const int32_t avg = divider > 0 ? i32(pixSum / divider) : 0;
    IxDbg(0, IX_W("  pix_sum = %d\n"), i32(pixSum));
    IxDbg(0, IX_W("  divider = %d\n"), i32(divider));
    IxDbg(1, IX_W("  avg = %d\n"), avg);
    return avg;
}

void Test_Auto_Acquire_Single(IX_DEVICE *device, IX_IRIS_IMAGE *record)
{
    IX_AUTO_ACQUIRE *state = device->pAutoAcquire;
    if (state == nullptr) return;
    IX_SOURCE *source = ixCurrentSource(device);

    const int32_t tol = record->camImageWidth / 80;
    IxDbg(1, IX_W("Test_Auto_Acquire_Single+\n"));

    const int32_t avg = Get_Image_Avg(device, record);
    Test_Illumination(device, avg);

    /* A failed read counts as 0, which classifies as below range; whatever a
     * failed transfer may have left in the value is not used. */
    uint16_t distance = 0;
    if (ixio_CtrlGet(device, kDistanceSensor, &distance) != 0) distance = 0;
    IxDbg(0, IX_W("Distance Sensor: actual - %d, nominal - %d\n"), int32_t(distance), int32_t(device->nominalDistance));
    const int32_t actual = distance;
    const int32_t nominal = device->nominalDistance;
    if (actual < nominal - kDistanceBand)
        device->distanceState = 0;
    else if (actual > nominal + kDistanceBand)
        device->distanceState = 2;
    else
        device->distanceState = 1;

    if (source->rangeIndicator == 8) {
        static const uint32_t indicator[3] = {1, 2, 4};
        ixSetRangeIndicator(device, indicator[device->distanceState]);
    }

    if (source->autoAcquire == 0) {
        IxDbg(0, IX_W("Test_Auto_Acquire_Single-\n"));
        return;
    }

    const bool found = record->status == 0;
    if (device->distanceState == 1) {
        const bool still = found && state->lastPupilValid &&
                           int64_t(record->pupilCenterX) >= int64_t(state->lastPupilX) - tol &&
                           int64_t(record->pupilCenterX) <= int64_t(state->lastPupilX) + tol &&
                           int64_t(record->pupilCenterY) >= int64_t(state->lastPupilY) - tol &&
                           int64_t(record->pupilCenterY) <= int64_t(state->lastPupilY) + tol;
        if (still && state->stableCount < INT32_MAX)
            state->stableCount += 1;
        else if (!still)
            state->stableCount = 0;
        IxDbg(0, IX_W("ipf_xy_stable - %d\n"), state->stableCount);
    } else {
        state->stableCount = 0;
    }

    if (state->stableCount > 0) {
        state->stableMsec = elapsedMsec(state);
        IxDbg(0, IX_W("  GetAutoAcquireTimer msec = %d\n"), state->stableMsec);
    } else {
        /* The stable period starts at the last frame that was not stable. */
        state->stableMsec = 0;
        restartTimer(state);
    }

    state->lastPupilX = record->pupilCenterX;
    state->lastPupilY = record->pupilCenterY;
    state->lastPupilValid = found;

    device->acquired =
        (state->stableCount > 5 && static_cast<uint32_t>(state->stableMsec) >= uint32_t(source->acquireTime)) ? 1 : 0;
    IxDbg(0, IX_W("Test_Auto_Acquire_Single-\n"));
}
