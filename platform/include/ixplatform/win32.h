/*
 * The part of the Windows API that ixcam calls, in our own words.
 *
 * On Windows this header hands over to the system headers. Everywhere else
 * libixplatform implements the same calls, with Windows' results and error
 * codes, over a device bus that simulated devices plug into (bus.h) and over
 * POSIX files. WCHAR is a 16-bit character on every platform.
 */
#ifndef IXPLATFORM_WIN32_H
#define IXPLATFORM_WIN32_H

#if defined(_WIN32)
#  include <windows.h>
#  include <setupapi.h>
#  include <winusb.h>
/* _vscwprintf and vswprintf_s come from the C runtime, where %s of a wide
 * format is a wide string, as in libixplatform. */
#  include <stdio.h>
#  include <wchar.h>
#  define IX_W(s) L##s
#else

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#define IXPLAT_API __attribute__((visibility("default")))
#define IX_W(s) u##s

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t   BOOL;
typedef uint8_t   BYTE;
typedef uint8_t   UCHAR;
typedef uint16_t  USHORT;
typedef uint16_t  WORD;
typedef uint32_t  DWORD;
typedef uint32_t  ULONG;
typedef uint32_t  UINT;
typedef int32_t   LONG;
typedef int64_t   LONGLONG;
typedef size_t    SIZE_T;
typedef uintptr_t ULONG_PTR;
typedef void     *HANDLE;
typedef void     *LPVOID;
typedef const void *LPCVOID;
#ifdef __cplusplus
typedef char16_t  WCHAR;
#else
typedef uint16_t  WCHAR;
#endif
typedef const WCHAR *LPCWSTR;
typedef WCHAR    *LPWSTR;
typedef const char *LPCSTR;
typedef HANDLE    HDEVINFO;
typedef void     *WINUSB_INTERFACE_HANDLE;

#define TRUE  1
#define FALSE 0

typedef union _LARGE_INTEGER {
    struct { DWORD LowPart; LONG HighPart; } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t  Data4[8];
} GUID;

typedef struct _OVERLAPPED OVERLAPPED;            /* never used: every call here is synchronous */
typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES;
typedef struct _SP_DEVINFO_DATA SP_DEVINFO_DATA;

typedef struct _SP_DEVICE_INTERFACE_DATA {
    DWORD     cbSize;
    GUID      InterfaceClassGuid;
    DWORD     Flags;
    ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA;

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_W {
    DWORD cbSize;              /* set to sizeof of this fixed part by the caller */
    WCHAR DevicePath[1];       /* zero-terminated, runs on beyond the structure */
} SP_DEVICE_INTERFACE_DETAIL_DATA_W;

typedef struct _WINUSB_SETUP_PACKET {
    UCHAR  RequestType;
    UCHAR  Request;
    USHORT Value;
    USHORT Index;
    USHORT Length;
} WINUSB_SETUP_PACKET;

typedef struct _USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
} USB_INTERFACE_DESCRIPTOR;

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

/* Access, sharing, creation and flags of CreateFile. */
#define GENERIC_READ          0x80000000u
#define GENERIC_WRITE         0x40000000u
#define FILE_SHARE_READ       0x00000001u
#define FILE_SHARE_WRITE      0x00000002u
#define CREATE_NEW            1u
#define CREATE_ALWAYS         2u
#define OPEN_EXISTING         3u
#define OPEN_ALWAYS           4u
#define TRUNCATE_EXISTING     5u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_OVERLAPPED  0x40000000u

/* SetupDiGetClassDevs flags. */
#define DIGCF_PRESENT          0x00000002u
#define DIGCF_DEVICEINTERFACE  0x00000010u

/* USB descriptor types. */
#define USB_DEVICE_DESCRIPTOR_TYPE 0x01u
#define USB_STRING_DESCRIPTOR_TYPE 0x03u

/* Wait results. */
#define INFINITE       0xFFFFFFFFu
#define WAIT_OBJECT_0  0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT   0x00000102u
#define WAIT_FAILED    0xFFFFFFFFu

#define HEAP_ZERO_MEMORY 0x00000008u

/* System error codes. */
#define ERROR_SUCCESS               0u
#define ERROR_INVALID_FUNCTION      1u
#define ERROR_FILE_NOT_FOUND        2u
#define ERROR_PATH_NOT_FOUND        3u
#define ERROR_TOO_MANY_OPEN_FILES   4u
#define ERROR_ACCESS_DENIED         5u
#define ERROR_INVALID_HANDLE        6u
#define ERROR_NOT_ENOUGH_MEMORY     8u
#define ERROR_INVALID_DATA         13u
#define ERROR_OUTOFMEMORY          14u
#define ERROR_WRITE_FAULT          29u
#define ERROR_READ_FAULT           30u
#define ERROR_GEN_FAILURE          31u
#define ERROR_SHARING_VIOLATION    32u
#define ERROR_HANDLE_EOF           38u
#define ERROR_NOT_SUPPORTED        50u
#define ERROR_FILE_EXISTS          80u
#define ERROR_INVALID_PARAMETER    87u
#define ERROR_DISK_FULL           112u
#define ERROR_SEM_TIMEOUT         121u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME        123u
#define ERROR_DIR_NOT_EMPTY       145u
#define ERROR_ALREADY_EXISTS      183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_NO_MORE_ITEMS       259u
#define ERROR_NOT_OWNER           288u
#define ERROR_IO_DEVICE          1117u
#define ERROR_DEVICE_NOT_CONNECTED 1167u
#define ERROR_INVALID_USER_BUFFER 1784u

/* SetupAPI: the devices of one interface class on the device bus, in plug order. */
IXPLAT_API HDEVINFO SetupDiGetClassDevsW(const GUID *ClassGuid, LPCWSTR Enumerator, HANDLE hwndParent, DWORD Flags);
IXPLAT_API BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA *DeviceInfoData,
                                            const GUID *InterfaceClassGuid, DWORD MemberIndex,
                                            SP_DEVICE_INTERFACE_DATA *DeviceInterfaceData);
IXPLAT_API BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA *DeviceInterfaceData,
                                                 SP_DEVICE_INTERFACE_DETAIL_DATA_W *DeviceInterfaceDetailData,
                                                 DWORD DeviceInterfaceDetailDataSize, DWORD *RequiredSize,
                                                 SP_DEVINFO_DATA *DeviceInfoData);
IXPLAT_API BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);

/* Files and devices. A device path opens a plugged device; any other path is a file. */
IXPLAT_API HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                              SECURITY_ATTRIBUTES *lpSecurityAttributes, DWORD dwCreationDisposition,
                              DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
IXPLAT_API HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                              SECURITY_ATTRIBUTES *lpSecurityAttributes, DWORD dwCreationDisposition,
                              DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
IXPLAT_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, DWORD *lpNumberOfBytesRead,
                         OVERLAPPED *lpOverlapped);
IXPLAT_API BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, DWORD *lpNumberOfBytesWritten,
                          OVERLAPPED *lpOverlapped);
IXPLAT_API BOOL CloseHandle(HANDLE hObject);
IXPLAT_API BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                LPVOID lpOutBuffer, DWORD nOutBufferSize, DWORD *lpBytesReturned,
                                OVERLAPPED *lpOverlapped);

/* WinUSB. */
IXPLAT_API BOOL WinUsb_Initialize(HANDLE DeviceHandle, WINUSB_INTERFACE_HANDLE *InterfaceHandle);
IXPLAT_API BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE InterfaceHandle);
IXPLAT_API BOOL WinUsb_QueryInterfaceSettings(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR AlternateInterfaceNumber,
                                              USB_INTERFACE_DESCRIPTOR *UsbAltInterfaceDescriptor);
IXPLAT_API BOOL WinUsb_SetCurrentAlternateSetting(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR SettingNumber);
IXPLAT_API BOOL WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE InterfaceHandle, WINUSB_SETUP_PACKET SetupPacket,
                                       UCHAR *Buffer, ULONG BufferLength, ULONG *LengthTransferred,
                                       OVERLAPPED *Overlapped);
IXPLAT_API BOOL WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR DescriptorType, UCHAR Index,
                                     USHORT LanguageID, UCHAR *Buffer, ULONG BufferLength, ULONG *LengthTransferred);
IXPLAT_API BOOL WinUsb_ReadPipe(WINUSB_INTERFACE_HANDLE InterfaceHandle, UCHAR PipeID, UCHAR *Buffer,
                                ULONG BufferLength, ULONG *LengthTransferred, OVERLAPPED *Overlapped);

/* Synchronisation: a recursive mutex owned by a thread, time-outs in milliseconds. */
IXPLAT_API HANDLE CreateMutexW(SECURITY_ATTRIBUTES *lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
IXPLAT_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
IXPLAT_API BOOL ReleaseMutex(HANDLE hMutex);

/* The performance counter. */
IXPLAT_API BOOL QueryPerformanceCounter(LARGE_INTEGER *lpPerformanceCount);
IXPLAT_API BOOL QueryPerformanceFrequency(LARGE_INTEGER *lpFrequency);

/* The heap: every allocation of the library goes through these. */
IXPLAT_API HANDLE GetProcessHeap(void);
IXPLAT_API LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
IXPLAT_API LPVOID HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes);
IXPLAT_API BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);

/* Debugger output. */
IXPLAT_API void OutputDebugStringW(LPCWSTR lpOutputString);

/* 16-bit printf: d, i, u, x, X, c, s (a 16-bit string), %%, flags - + space 0 #, width, precision, '*'. */
IXPLAT_API int _vscwprintf(const WCHAR *format, va_list argptr);
IXPLAT_API int vswprintf_s(WCHAR *buffer, size_t numberOfElements, const WCHAR *format, va_list argptr);

/* Thread-local last error. */
IXPLAT_API DWORD GetLastError(void);
IXPLAT_API void SetLastError(DWORD dwErrCode);

#ifdef __cplusplus
}
#endif

#endif /* !_WIN32 */

/* Device strings and file names are UTF-16 code units on both sides: a WCHAR
 * converts to char16_t unchanged and a string is two bytes per unit. */
#if defined(__cplusplus)
static_assert(sizeof(WCHAR) == 2, "WCHAR is a 16-bit character");
#endif

#endif
