/*
 * Attachment: find the first device of one interface class with SetupAPI,
 * open it, and on the WinUSB face set up interface 0, alternate setting 0.
 *
 * The care here is in the failure paths: whatever step fails, the device
 * information set and the interface detail are released, and a device that
 * was opened is closed again (its WinUSB handle freed first), so that the
 * next class is tried from a clean record.
 */
#include "io/transport.h"

#include "core/trace.h"

const IX_INTERFACE_ENTRY interfaceTable[2] = {
    {{0xA2C84FFB, 0x0660, 0x4298, {0x80, 0xCD, 0xA8, 0x06, 0xBC, 0x1F, 0xCC, 0x3F}}, 2},
    {{0x02736DDA, 0xCC13, 0x4585, {0xB8, 0x5D, 0x75, 0x31, 0xC0, 0xB9, 0x13, 0x7B}}, 1},
};

namespace {

/* Open the first device of the class. 0 with hDevice set (possibly to
 * INVALID_HANDLE_VALUE, which the caller judges), or 16 when no device
 * interface could be found. The device path is used straight from the
 * interface detail, whatever its length. */
uint32_t openFirstDevice(IX_DEVICE *device, const IX_INTERFACE_ENTRY &entry)
{
    HDEVINFO set = SetupDiGetClassDevsW(&entry.classGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == nullptr || set == INVALID_HANDLE_VALUE) {
        IxDbg(1, IX_W("getDeviceName: hDevInfo == 0\n"));
        return IX_ERROR_NOT_CONNECTED;
    }

    SP_DEVICE_INTERFACE_DATA interfaceData = {};
    interfaceData.cbSize = sizeof(interfaceData);
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &entry.classGuid, 0, &interfaceData)) {
        IxDbg(1, IX_W("getDeviceName: SetupDiEnumDeviceInterfaces Error - %08X\n"), GetLastError());
        SetupDiDestroyDeviceInfoList(set);
        return IX_ERROR_NOT_CONNECTED;
    }

    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &required, nullptr);
    SP_DEVICE_INTERFACE_DETAIL_DATA_W *detail = nullptr;
    DWORD error = GetLastError();
    if (required >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        /* One character more than asked for, zero-filled: the path is
         * terminated even if the detail comes back without a terminator. */
        detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(ixAlloc(size_t(required) + sizeof(WCHAR)));
        if (detail == nullptr) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        } else {
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, required, nullptr, nullptr)) {
                error = GetLastError();
                ixFree(detail);
                detail = nullptr;
            }
        }
    }
    if (detail == nullptr) {
        IxDbg(1, IX_W("getDeviceName: SetupDiGetDeviceInterfaceDetail Error - %08X\n"), error);
        SetupDiDestroyDeviceInfoList(set);
        return IX_ERROR_NOT_CONNECTED;
    }

    IxDbg(1, IX_W("getDeviceName: DevName - %s\n"), detail->DevicePath);
    DWORD flags = entry.accessCode == 2 ? FILE_FLAG_OVERLAPPED : 0;
    device->hDevice = CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, flags, nullptr);
    error = GetLastError();
    ixFree(detail);
    SetupDiDestroyDeviceInfoList(set);
    SetLastError(error);
    return 0;
}

uint32_t attach(IX_DEVICE *device, const IX_INTERFACE_ENTRY &entry)
{
    if (openFirstDevice(device, entry) != 0) {
        IxDbg(1, IX_W("IxOpen: Device Not Connected\n"));
        return IX_ERROR_NOT_CONNECTED;
    }

    if (device->hDevice == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        IxDbg(1, IX_W("IxOpen: CreateFile Error - %08X\n"), error);
        if (error == ERROR_ACCESS_DENIED) {
            IxDbg(1, IX_W("IxOpen: Device Busy\n"));
            return error + 12; /* 17, IX_ERROR_DEVICE_BUSY */
        }
        return IX_ERROR;
    }

    if (entry.accessCode == 2) {
        WINUSB_INTERFACE_HANDLE hWinUsb = nullptr;
        if (WinUsb_Initialize(device->hDevice, &hWinUsb) != TRUE) {
            IxDbg(1, IX_W("WinUsb_Initialize Error: %08X\n"), GetLastError());
            ixio_Close(device);
            return IX_ERROR;
        }
        device->hWinUsb = hWinUsb;
        device->accessMode = 1;
        IxDbg(1, IX_W("device initialized successfully\n"));

        USB_INTERFACE_DESCRIPTOR interfaceDescriptor = {};
        if (WinUsb_QueryInterfaceSettings(device->hWinUsb, 0, &interfaceDescriptor) != TRUE) {
            IxDbg(1, IX_W("WinUsb_QueryInterfaceSettings Error: %08X\n"), GetLastError());
            ixio_Close(device);
            return IX_ERROR;
        }
        IxDbg(1, IX_W("WinUsb_QueryInterfaceSettings successful\n"));

        if (WinUsb_SetCurrentAlternateSetting(device->hWinUsb, 0) != TRUE) {
            IxDbg(1, IX_W("WinUsb_SetCurrentAlternateSetting Error: %08X\n"), GetLastError());
            ixio_Close(device);
            return IX_ERROR;
        }
        IxDbg(1, IX_W("WinUsb_SetCurrentAlternateSetting successful\n"));
    }

    device->isOpen = 1;
    return IX_OK;
}

}  // namespace

void ixio_Close(IX_DEVICE *device)
{
    if (device->accessMode == 1) {
        WinUsb_Free(device->hWinUsb);
        device->hWinUsb = nullptr;
        device->accessMode = 0;
    }
    CloseHandle(device->hDevice);
    device->hDevice = INVALID_HANDLE_VALUE;
}

uint32_t ixio_Open(IX_DEVICE *device, uint32_t entry)
{
    uint32_t rc;
    if (entry >= 2) {
        IxDbg(1, IX_W("IxOpen: Device Not Connected\n"));
        rc = IX_ERROR_NOT_CONNECTED;
    } else {
        rc = attach(device, interfaceTable[entry]);
    }
    IxDbg(1, IX_W("ixio_Open: %d\n"), static_cast<int32_t>(rc));
    return rc;
}
