/*
 * Open and close: the frame into which every module plugs its set-up.
 *
 * ixOpen resets the record, attaches the camera (WinUSB face first, driver
 * face second), reads the device information, restores both sources'
 * defaults, selects source 0 and creates the decoder, its mutex, the iris
 * context and the auto-acquire state. Any failure runs ixClose, which must
 * therefore cope with a record built only part of the way: it releases
 * whatever is held and nothing else, and is harmless on a closed record.
 */
#include "api/open_close.h"

#include <cstring>

#include "acquire/acquire.h"
#include "core/trace.h"
#include "controls/controls.h"
#include "io/transport.h"
#include "ipf/ipf.h"
#include "mjpg/mjpg.h"

namespace {

uint32_t openFailed(IX_DEVICE *device, uint32_t rc)
{
    IxDbg(1, IX_W("IxOpen: Error - %d\n"), int32_t(rc));
    ixClose(device);
    IxDbg(1, IX_W("IxOpen: %d\n"), int32_t(rc));
    return rc;
}

}  // namespace

uint32_t ixOpen(IX_DEVICE *device)
{
    IxDbg(1, IX_W("IxOpen:\n"));
    if (device->isOpen == 1) ixClose(device);

    std::memset(static_cast<void *>(device), 0, sizeof(*device));

    uint32_t rc = ixio_Open(device, 0);
    if (rc != IX_OK) rc = ixio_Open(device, 1);
    if (rc != IX_OK) return openFailed(device, rc);

    ixio_GetDeviceInfo(device);

    /* Two registers read once at start-up; the camera expects the reads. */
    uint16_t value = 0;
    ixGetControlBase(device, IX_CTRL_CAMERA_16, &value, 2, nullptr);
    ixGetControlBase(device, IX_CTRL_CAMERA_08, &value, 2, nullptr);

    ixSourceDefaults(&device->source[0]);
    ixSourceDefaults(&device->source[1]);

    ixSetVideoSource(device, 0);

    if (ixmjpg_Init(&device->pDecoder) != 0) {
        IxDbg(1, IX_W("IxOpen: ixmjpg_Init Error\n"));
        return openFailed(device, IX_ERROR);
    }
    device->decoderReady = 1;

    /* Without the mutex no grab or decompression could take the decoder, so
     * an open without it would only look successful: fail it like the other
     * set-up steps, with the failure exit's messages only. */
    device->hDecoderMutex = CreateMutexW(nullptr, FALSE, nullptr);
    if (device->hDecoderMutex == nullptr) {
        IxDbg(0, IX_W("IxOpen: CreateMutex Error - %08X\n"), GetLastError());
        return openFailed(device, IX_ERROR);
    }

    uint32_t ipfSize = ixIpf_ContextSize();
    IxDbg(1, IX_W("sizeof(IX_IPF): %d\n"), int32_t(ipfSize));
    device->pIpf = static_cast<IX_IPF *>(ixAlloc(ipfSize));
    if (device->pIpf == nullptr) {
        IxDbg(1, IX_W("IxOpen: ixIpf_Init() error\n"));
        return openFailed(device, IX_ERROR);
    }

    if (Init_Auto_Acquire(device) != 0) {
        IxDbg(1, IX_W("IxOpen: Init_Auto_Acquire() error\n"));
        return openFailed(device, IX_ERROR);
    }

    IxDbg(1, IX_W("IxOpen: %d\n"), 0);
    return IX_OK;
}

uint32_t ixClose(IX_DEVICE *device)
{
    IxDbg(1, IX_W("IxClose\n"));

    if (device->isOpen == 1) {
        /* Range indicator off, capture stopped, camera control 23 cleared,
         * while the camera can still be reached. */
        const uint16_t zero = 0;
        IxDbg(0, IX_W("IxSetControlValue: %02X\n"), IX_CTRL_RANGE_INDICATOR);
        ixSetControlExt(device, IX_CTRL_RANGE_INDICATOR, &zero, 2);
        IxDbg(0, IX_W("IxSetControlValue: %02X\n"), IX_CTRL_CAPTURE);
        ixSetControlBase(device, IX_CTRL_CAPTURE, &zero, 2);
        IxDbg(0, IX_W("IxSetControlValue: %02X\n"), IX_CTRL_CAMERA_23);
        ixSetControlBase(device, IX_CTRL_CAMERA_23, &zero, 2);

        ixio_Close(device);
        device->isOpen = 0;
    }
    device->hDevice = INVALID_HANDLE_VALUE;

    /* The capture stop above frees the work buffers; whatever is left (a
     * failed stop, a record never attached) goes here. */
    ixFree(device->pYUY2Buffer);
    device->pYUY2Buffer = nullptr;
    device->YUY2BufferSize = 0;

    if (device->pDecoder != nullptr) ixmjpg_Free(device->pDecoder);
    device->pDecoder = nullptr;
    device->decoderReady = 0;

    ixFree(device->pRGB8Buffer);
    device->pRGB8Buffer = nullptr;
    device->rgb8BufferSize = 0;

    ixFree(device->pMjpgBuffer);
    device->pMjpgBuffer = nullptr;
    device->mjpgBufferSize = 0;
    device->capturing = 0;
    device->started.valid = 0;

    ixFree(device->pIpf);
    device->pIpf = nullptr;

    IxDbg(0, IX_W("Uninit_Auto_Acquire\n"));
    if (device->pAutoAcquire != nullptr) Uninit_Auto_Acquire(device);
    device->pAutoAcquire = nullptr;

    if (device->hDecoderMutex != nullptr) CloseHandle(device->hDecoderMutex);
    device->hDecoderMutex = nullptr;

    return IX_OK;
}
