/*
 * The WinUSB face of a bus device. WinUsb_Initialize turns the file handle of
 * a device face into an interface handle; every later call names the device
 * through that handle and runs as one call into the device under its lock.
 * After the cable is pulled each call fails with ERROR_DEVICE_NOT_CONNECTED,
 * while WinUsb_Free still releases the handle. Reported byte counts are
 * clamped to the caller's buffer.
 */
#include "internal.h"

#include <algorithm>

namespace ixplat {
namespace {

struct WinUsbObject : HandleObject {
    WinUsbObject() : HandleObject(HandleKind::WinUsb) {}
    std::shared_ptr<BusEntry> entry;
    int face = 0;
};

std::shared_ptr<WinUsbObject> interfaceOf(WINUSB_INTERFACE_HANDLE h) {
    return handleGet<WinUsbObject>(h, HandleKind::WinUsb);
}

BOOL finish(DWORD error, ULONG transferred, ULONG limit, ULONG *lengthTransferred) {
    if (lengthTransferred) *lengthTransferred = std::min(transferred, limit);
    return error == ERROR_SUCCESS ? TRUE : fail(error, FALSE);
}

}  // namespace
}  // namespace ixplat

using namespace ixplat;

extern "C" BOOL WinUsb_Initialize(HANDLE DeviceHandle, WINUSB_INTERFACE_HANDLE *InterfaceHandle) {
    IXPLAT_FAULT("WinUsb_Initialize", FALSE);
    auto face = handleGet<DeviceFaceObject>(DeviceHandle, HandleKind::DeviceFace);
    if (!face) return fail(ERROR_INVALID_HANDLE, FALSE);
    if (!InterfaceHandle) return fail(ERROR_INVALID_PARAMETER, FALSE);
    *InterfaceHandle = nullptr;
    DWORD error = busCall(*face->entry, [&](BusDevice &d) { return d.winusbInitialize(face->face); });
    if (error != ERROR_SUCCESS) return fail(error, FALSE);
    auto usb = std::make_shared<WinUsbObject>();
    usb->entry = face->entry;
    usb->face = face->face;
    *InterfaceHandle = handleInsert(std::move(usb));
    return TRUE;
}

extern "C" BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE InterfaceHandle) {
    IXPLAT_FAULT("WinUsb_Free", FALSE);
    if (!interfaceOf(InterfaceHandle) || !handleRemove(InterfaceHandle)) return fail(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

extern "C" BOOL WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber,
                                              USB_INTERFACE_DESCRIPTOR *UsbAltInterfaceDescriptor) {
    IXPLAT_FAULT("WinUsb_QueryInterfaceSettings", FALSE);
    auto usb = interfaceOf(InterfaceHandle);
    if (!usb) return fail(ERROR_INVALID_HANDLE, FALSE);
    if (!UsbAltInterfaceDescriptor) return fail(ERROR_INVALID_PARAMETER, FALSE);
    DWORD error = busCall(*usb->entry, [&](BusDevice &d) {
        return d.queryInterfaceSettings(AlternateInterfaceNumber, UsbAltInterfaceDescriptor);
    });
    return error == ERROR_SUCCESS ? TRUE : fail(error, FALSE);
}

extern "C" BOOL WinUsb_SetCurrentAlternateSetting(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR SettingNumber) {
    IXPLAT_FAULT("WinUsb_SetCurrentAlternateSetting", FALSE);
    auto usb = interfaceOf(InterfaceHandle);
    if (!usb) return fail(ERROR_INVALID_HANDLE, FALSE);
    DWORD error = busCall(*usb->entry, [&](BusDevice &d) { return d.setAlternateSetting(SettingNumber); });
    return error == ERROR_SUCCESS ? TRUE : fail(error, FALSE);
}

extern "C" BOOL WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE InterfaceHandle, WINUSB_SETUP_PACKET SetupPacket,
                                       UCHAR *Buffer, ULONG BufferLength, ULONG *LengthTransferred,
                                       OVERLAPPED *Overlapped) {
    (void)Overlapped;
    if (LengthTransferred) *LengthTransferred = 0;
    IXPLAT_FAULT("WinUsb_ControlTransfer", FALSE);
    auto usb = interfaceOf(InterfaceHandle);
    if (!usb) return fail(ERROR_INVALID_HANDLE, FALSE);
    if (!Buffer && BufferLength) return fail(ERROR_INVALID_PARAMETER, FALSE);
    /* The data stage is wLength bytes long and must fit the buffer given. */
    if (SetupPacket.Length > BufferLength) return fail(ERROR_INVALID_PARAMETER, FALSE);
    ULONG length = SetupPacket.Length;
    ULONG transferred = 0;
    DWORD error = busCall(*usb->entry, [&](BusDevice &d) {
        return d.controlTransfer(SetupPacket, length ? Buffer : nullptr, length, &transferred);
    });
    return finish(error, transferred, length, LengthTransferred);
}

extern "C" BOOL WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR DescriptorType, UCHAR Index,
                                     USHORT LanguageID, UCHAR *Buffer, ULONG BufferLength, ULONG *LengthTransferred) {
    if (LengthTransferred) *LengthTransferred = 0;
    IXPLAT_FAULT("WinUsb_GetDescriptor", FALSE);
    auto usb = interfaceOf(InterfaceHandle);
    if (!usb) return fail(ERROR_INVALID_HANDLE, FALSE);
    if (!Buffer && BufferLength) return fail(ERROR_INVALID_PARAMETER, FALSE);
    ULONG transferred = 0;
    DWORD error = busCall(*usb->entry, [&](BusDevice &d) {
        return d.getDescriptor(DescriptorType, Index, LanguageID, Buffer, BufferLength, &transferred);
    });
    return finish(error, transferred, BufferLength, LengthTransferred);
}

extern "C" BOOL WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, UCHAR *Buffer,
                                ULONG BufferLength, ULONG *LengthTransferred, OVERLAPPED *Overlapped) {
    (void)Overlapped;
    if (LengthTransferred) *LengthTransferred = 0;
    IXPLAT_FAULT("WinUsb_ReadPipe", FALSE);
    auto usb = interfaceOf(InterfaceHandle);
    if (!usb) return fail(ERROR_INVALID_HANDLE, FALSE);
    if (!Buffer && BufferLength) return fail(ERROR_INVALID_PARAMETER, FALSE);
    ULONG transferred = 0;
    DWORD error = busCall(*usb->entry, [&](BusDevice &d) { return d.readPipe(PipeID, Buffer, BufferLength, &transferred); });
    return finish(error, transferred, BufferLength, LengthTransferred);
}
