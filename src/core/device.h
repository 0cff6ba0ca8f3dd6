/*
 * The device record: the one place where the library keeps its state.
 *
 * There is exactly one IX_DEVICE, with static storage (device.cpp); every
 * internal routine takes a pointer to it first. It holds the handles, the
 * work buffers of capture, the device information, the values shared by the
 * auto-acquire cycle and the controls, the three working contexts and the two
 * per-source settings blocks.
 */
#ifndef IXCAM_API_DEVICE_H
#define IXCAM_API_DEVICE_H

#include <cstdint>

#include <ixplatform/win32.h>

#include "ixcam/ixcam.h"

struct IX_MJPG;
struct IX_IPF;
struct IX_AUTO_ACQUIRE;

/* Settings of one video source; most control identifiers are cached here. */
struct IX_SOURCE {
    uint16_t agc;                 /* 1 */
    uint16_t windowX;             /* 2, camera control 31 */
    uint16_t windowY;             /* 3, camera control 32 */
    uint16_t toneKnee;            /* 4 */
    uint16_t camera48;            /* 5 */
    uint16_t camera04;            /* 6 */
    uint16_t brightness;          /* 7 */
    uint16_t capture;             /* 8: 0 stopped, 1 streaming, 2 still */
    uint16_t compressedTx;        /* 9 */
    uint16_t compressionQuality;  /* 10 */
    uint16_t camera07;            /* 11 */
    uint16_t camera09;            /* 12 */
    uint16_t format;              /* 13 */
    uint16_t toneCurve;           /* 14 */
    uint16_t camera15;            /* 17 */
    uint16_t camera17;            /* 18 */
    uint16_t camera19;            /* 23 */
    uint16_t camera20;            /* 24 */
    uint16_t camera26;            /* 29 */
    uint16_t resolution;          /* 30 (read) */
    uint16_t destWidth;           /* 31, camera control 29 */
    uint16_t destHeight;          /* 32, camera control 30 */
    uint16_t srcWidth;            /* 33, camera control 27 */
    uint16_t srcHeight;           /* 34, camera control 28 */
    uint16_t resMax;              /* 35 */
    uint16_t maxWidth;            /* 36, camera control 33 */
    uint16_t maxHeight;           /* 37, camera control 34 */
    uint16_t camera35;            /* 38 */
    uint16_t camera36;            /* 41 */
    uint16_t shutter;             /* 42, camera control 37 */
    uint16_t camera02;            /* 46 */
    uint16_t zoom;                /* 47 */
    uint16_t camera58;            /* 137 */
    uint16_t camera63;            /* 149 */
    uint16_t autoAcquire;         /* 128, camera control 52 */
    uint16_t acquireTime;         /* 134, camera control 56 */
    uint16_t camera54;            /* 132 */
    uint16_t camera53;            /* 133 */
    uint16_t irIllumination;      /* 129 */
    uint16_t irMode;
    uint16_t overlay;             /* 130 */
    uint16_t rangeIndicator;      /* 146 */
    uint16_t shutterBase;         /* camera control 14: shutter units per second */
    uint16_t shutterFreq;         /* Hz used when agc is switched on */
    int32_t shutterFreqArray[512];
    int32_t shutterFreqCount;
    int32_t shutterFreqArrayIndex;
};

/* What a capture start sized the work buffers for. The grab works from this,
 * not from the current settings, so that a format, size or source change
 * while capturing cannot make it read or convert past a buffer. */
struct IX_CAPTURE_SETUP {
    uint32_t valid;               /* 1 after a successful start, 0 after a stop */
    uint16_t source;
    uint16_t format;
    uint16_t compressedTx;
    uint16_t destWidth;
    uint16_t destHeight;
    uint32_t fullResStill;
};

/* The window a still capture changed, restored at the next ixSetCapture. */
struct IX_SAVED_WINDOW {
    uint32_t pending;             /* 1: restore and re-send at the next ixSetCapture */
    uint16_t source;
    uint16_t destWidth, destHeight, srcWidth, srcHeight, windowX, windowY;
};

struct IX_DEVICE {
    uint8_t isOpen;
    HANDLE hDevice;
    uint8_t accessMode;           /* 1 WinUSB, 0 driver */
    WINUSB_INTERFACE_HANDLE hWinUsb;
    uint16_t videoSource;
    uint16_t camera23;
    uint32_t decoderReady;
    IX_MJPG *pDecoder;
    HANDLE hDecoderMutex;
    uint32_t outputSize;
    uint32_t yuy2FrameSize;
    uint32_t readLength;
    uint32_t frameLength;
    uint32_t capturing;
    uint8_t *pYUY2Buffer;
    uint32_t YUY2BufferSize;
    uint8_t *pMjpgBuffer;
    uint32_t mjpgBufferSize;
    uint8_t *pRGB8Buffer;
    uint32_t rgb8BufferSize;
    uint16_t VersionDriver;
    uint16_t ManufacturerId;
    uint16_t ProductId;
    WCHAR ManufacturerStr[256];
    WCHAR ProductStr[256];
    WCHAR SerialNumberStr[256];
    uint16_t acquired;
    int32_t illumination;
    int32_t distanceState;
    uint32_t irIlluminationSent;
    uint16_t nominalDistance;
    IX_IPF *pIpf;
    IX_AUTO_ACQUIRE *pAutoAcquire;
    uint32_t fullResStill;
    IX_SOURCE source[2];

    /* Kept behind the fields above, which other code relies on in this order. */
    IX_CAPTURE_SETUP started;
    IX_SAVED_WINDOW savedWindow;
};

/* The current source's settings block. */
inline IX_SOURCE *ixCurrentSource(IX_DEVICE *device) { return &device->source[device->videoSource & 1]; }

/* Set one source block to the open-time defaults. */
void ixSourceDefaults(IX_SOURCE *source);

/* The one device record. The exports name it; internal routines receive it. */
extern IX_DEVICE ixTheDevice;
IX_DEVICE *ixDeviceRecord();

/* Heap helpers over the platform heap (every allocation of the library). */
void *ixAlloc(size_t bytes);          /* zero-filled; NULL on failure */
void *ixRealloc(void *p, size_t bytes);
void ixFree(void *p);

#endif
