/*
 * libixplatform internals shared between its files: the handle table, the
 * device-bus entries behind device handles, fault injection and the reset
 * hooks of each part.
 *
 * A HANDLE is the address of a heap object derived from HandleObject. The
 * table maps each live address to a shared owner, so a wrong or closed handle
 * is recognised without ever dereferencing it, and a handle closed on one
 * thread stays valid for a call still running on another.
 */
#ifndef IXPLATFORM_SRC_INTERNAL_H
#define IXPLATFORM_SRC_INTERNAL_H

#include <ixplatform/bus.h>
#include <ixplatform/ixplatform.h>
#include <ixplatform/win32.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ixplat {

/* ---- handles.cpp ---- */

enum class HandleKind : uint32_t {
    File = 0x46494C45,        /* 'FILE': a POSIX file */
    DeviceFace = 0x44455646,  /* 'DEVF': one face of a bus device, opened by CreateFile */
    WinUsb = 0x57555342,      /* 'WUSB': a WinUSB interface handle */
    Mutex = 0x4D555458,       /* 'MUTX' */
    DevInfoSet = 0x44494E46,  /* 'DINF': a SetupAPI device-information set */
};

struct HandleObject {
    explicit HandleObject(HandleKind k) : kind(k) {}
    virtual ~HandleObject() = default;
    /* CloseHandle on a kernel-style handle: release what the handle holds
     * beyond its memory (a device face is closed on the device). */
    virtual void onClose() {}
    const HandleKind kind;
};

/* Enters the object into the table and returns its HANDLE. */
HANDLE handleInsert(std::shared_ptr<HandleObject> object);
/* The live object of that kind behind h, or null. */
std::shared_ptr<HandleObject> handleLookup(HANDLE h);
template <class T>
std::shared_ptr<T> handleGet(HANDLE h, HandleKind kind) {
    std::shared_ptr<HandleObject> object = handleLookup(h);
    if (!object || object->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(object);
}
/* Removes h from the table; true when it was there. */
bool handleRemove(HANDLE h);

/* ---- bus.cpp ---- */

/* One plugged device. Every call into it goes through busCall, which holds
 * the entry's lock (recursive, so a device may withdraw itself from inside one
 * of its own methods) and refuses a withdrawn device. */
struct BusEntry {
    std::recursive_mutex lock;
    BusDevice *device = nullptr; /* null once withdrawn */
    std::shared_ptr<BusDevice> owned; /* a device that lives only as long as its handles (USB) */
};

/* Calls fn(device) under the entry's lock; ERROR_DEVICE_NOT_CONNECTED when the
 * device has been withdrawn. */
template <class Fn>
DWORD busCall(BusEntry &entry, Fn fn) {
    std::lock_guard<std::recursive_mutex> guard(entry.lock);
    if (!entry.device) return ERROR_DEVICE_NOT_CONNECTED;
    return fn(*entry.device);
}

struct BusInterface {
    std::shared_ptr<BusEntry> entry;
    int face = 0;
    GUID interfaceClass{};
    std::u16string path;
};

inline bool sameGuid(const GUID &a, const GUID &b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(a.Data4, a.Data4 + 8, b.Data4);
}

enum class PathLookup { Published, Gone, Unknown };
/* Finds a published device path (case-insensitive). Gone: the path was
 * published once and its device has been withdrawn since. */
PathLookup busFindPath(const std::u16string &path, BusInterface *found);
/* The interfaces of one class currently published, in plug order. */
void busSnapshot(const GUID &interfaceClass, std::vector<BusInterface> *out);

/* A device face opened by CreateFile. */
struct DeviceFaceObject : HandleObject {
    DeviceFaceObject() : HandleObject(HandleKind::DeviceFace) {}
    void onClose() override;
    std::shared_ptr<BusEntry> entry;
    int face = 0;
};

/* ---- usb/: real USB devices (Linux, libusb) ---- */

/* Whether SetupAPI looks for real USB devices now (ixplat_set_usb_discovery). */
bool usbDiscoveryWanted();
/* The USB cameras offered under an interface class, in a stable order
 * (interfaces without an entry: CreateFile opens them by path). */
void usbAppendInterfaces(const GUID &interfaceClass, std::vector<BusInterface> *out);
/* CreateFile on a path the bus does not know: Opened with *entry set, Failed
 * with *error, or NotUsb when the path names no USB camera. */
enum class UsbOpen { NotUsb, Opened, Failed };
UsbOpen usbOpenPath(const std::u16string &path, std::shared_ptr<BusEntry> *entry, DWORD *error);
void usbReset();

/* ---- ioctl.cpp ---- */

BOOL deviceFaceRead(DeviceFaceObject &face, LPVOID buffer, DWORD length, DWORD *bytesRead);

/* ---- fault_injection.cpp ---- */

/* True when the named call is to fail now; *error receives its error code. */
bool faultHit(const char *function, DWORD *error);
void faultReset();

/* ---- other parts' reset hooks ---- */

void heapReset();
void clockReset();
void debugOutputReset();

/* Records the error code and gives the failure value back, for one-line returns. */
template <class T>
inline T fail(DWORD error, T result) {
    SetLastError(error);
    return result;
}

}  // namespace ixplat

/* Top of every win32.h call: an injected failure returns `failure` with the
 * rule's error code. */
#define IXPLAT_FAULT(name, failure)                               \
    do {                                                          \
        DWORD ixplatFaultError_ = 0;                              \
        if (::ixplat::faultHit(name, &ixplatFaultError_)) {       \
            SetLastError(ixplatFaultError_);                      \
            return failure;                                       \
        }                                                         \
    } while (0)

#endif
