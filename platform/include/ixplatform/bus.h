/*
 * The device bus inside libixplatform (C++): where simulated devices plug in.
 *
 * A device publishes one interface per face: an interface class GUID and a
 * device path. SetupAPI enumerates the published interfaces of a class in plug
 * order; CreateFile on a published path opens that face; WinUSB calls,
 * DeviceIoControl and ReadFile on the handle reach the device's methods.
 * Withdrawing a device (a pulled cable) removes its paths and makes every
 * handle still open on it fail with ERROR_DEVICE_NOT_CONNECTED; the bus never
 * calls a withdrawn device again, so it may be destroyed right after.
 *
 * Each method returns ERROR_SUCCESS (0) or the Windows error code with which
 * the platform call fails. Calls into one device are serialised by the bus.
 */
#ifndef IXPLATFORM_BUS_H
#define IXPLATFORM_BUS_H

#include <ixplatform/win32.h>

namespace ixplat {

class BusDevice {
public:
    virtual ~BusDevice() = default;

    /* CreateFile on the path of `face`: ERROR_ACCESS_DENIED while busy. */
    virtual DWORD open(int face) = 0;
    virtual void close(int face) = 0;

    /* WinUSB face. */
    virtual DWORD winusbInitialize(int face) = 0;
    virtual DWORD queryInterfaceSettings(UCHAR alternate, USB_INTERFACE_DESCRIPTOR *out) = 0;
    virtual DWORD setAlternateSetting(UCHAR setting) = 0;
    virtual DWORD controlTransfer(const WINUSB_SETUP_PACKET &setup, UCHAR *buffer, ULONG length,
                                  ULONG *transferred) = 0;
    virtual DWORD getDescriptor(UCHAR type, UCHAR index, USHORT language, UCHAR *buffer, ULONG length,
                                ULONG *transferred) = 0;
    virtual DWORD readPipe(UCHAR pipe, UCHAR *buffer, ULONG length, ULONG *transferred) = 0;

    /* Driver face. */
    virtual DWORD ioControl(DWORD code, const void *in, DWORD inLength, void *out, DWORD outLength,
                            DWORD *returned) = 0;
    virtual DWORD read(void *buffer, DWORD length, DWORD *bytesRead) = 0;
};

/* Publish one face of a device under an interface class; path is UTF-16,
 * zero-terminated, copied. Returns 0 on success. */
IXPLAT_API int busPublish(BusDevice *device, int face, const GUID &interfaceClass, const char16_t *path);

/* Withdraw every face of the device: the cable is pulled. */
IXPLAT_API void busWithdraw(BusDevice *device);

/* A simulated device exists in this process (libixsim calls it on creation;
 * publishing counts too). Unless the host chose otherwise with
 * ixplat_set_usb_discovery, real USB devices are no longer looked for: a
 * process that simulates the camera never picks up a real one by accident. */
IXPLAT_API void busNoteSimulatedDevice();

}  // namespace ixplat

#endif
