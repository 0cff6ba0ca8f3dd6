/*
 * The driver face of a bus device: DeviceIoControl and frame reads by
 * ReadFile. Each request is one call into the device under its lock; the byte
 * counts the device reports are clamped to the caller's buffer sizes, so a
 * faulty device can never make a caller read past its own buffer.
 */
#include "internal.h"

#include <algorithm>

namespace ixplat {

BOOL deviceFaceRead(DeviceFaceObject &face, LPVOID buffer, DWORD length, DWORD *bytesRead) {
    DWORD got = 0;
    DWORD error = busCall(*face.entry, [&](BusDevice &d) { return d.read(buffer, length, &got); });
    if (bytesRead) *bytesRead = std::min(got, length);
    return error == ERROR_SUCCESS ? TRUE : fail(error, FALSE);
}

}  // namespace ixplat

using namespace ixplat;

extern "C" BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                LPVOID lpOutBuffer, DWORD nOutBufferSize, DWORD *lpBytesReturned,
                                OVERLAPPED *lpOverlapped) {
    (void)lpOverlapped; /* completes synchronously */
    if (lpBytesReturned) *lpBytesReturned = 0;
    IXPLAT_FAULT("DeviceIoControl", FALSE);
    std::shared_ptr<HandleObject> object = handleLookup(hDevice);
    if (!object) return fail(ERROR_INVALID_HANDLE, FALSE);
    if (object->kind == HandleKind::File) return fail(ERROR_INVALID_FUNCTION, FALSE);
    if (object->kind != HandleKind::DeviceFace) return fail(ERROR_INVALID_HANDLE, FALSE);
    if ((!lpInBuffer && nInBufferSize) || (!lpOutBuffer && nOutBufferSize)) return fail(ERROR_INVALID_PARAMETER, FALSE);

    auto &face = static_cast<DeviceFaceObject &>(*object);
    DWORD returned = 0;
    DWORD error = busCall(*face.entry, [&](BusDevice &d) {
        return d.ioControl(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, &returned);
    });
    if (lpBytesReturned) *lpBytesReturned = std::min(returned, nOutBufferSize);
    return error == ERROR_SUCCESS ? TRUE : fail(error, FALSE);
}
