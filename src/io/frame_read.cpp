/*
 * Frame reads: one whole frame per call, from bulk IN pipe 0x81 on the WinUSB
 * face or by a plain read of the driver's device file.
 */
#include "io/transport.h"

#include "core/trace.h"

uint32_t ixio_GetImage(IX_DEVICE *device, uint8_t *target, uint32_t length, uint32_t *bytesRead)
{
    uint32_t delivered = 0;
    if (device->accessMode == 1) {
        ULONG transferred = 0;
        if (WinUsb_ReadPipe(device->hWinUsb, IX_FRAME_PIPE, target, length, &transferred, nullptr) != TRUE)
            return IX_ERROR;
        delivered = transferred;
    } else {
        DWORD transferred = 0;
        if (!ReadFile(device->hDevice, target, length, &transferred, nullptr)) {
            IxDbg(1, IX_W("ixio_GetImage: ReadFile Error - %08X\n"), GetLastError());
            return IX_ERROR;
        }
        delivered = transferred;
    }
    /* A count beyond the buffer cannot be true; never let it lead a caller
     * past the end of what was read. */
    *bytesRead = delivered <= length ? delivered : length;
    return IX_OK;
}
