/*
 * SetupAPI over the device bus: a device-information set is a snapshot of the
 * interfaces of one class published when the set was made, in plug order.
 *
 * The detail call follows the usual two-call pattern: the first call, without
 * a buffer, fails with ERROR_INSUFFICIENT_BUFFER and gives the size; the
 * second fills the caller's buffer, which must be that large. A member of the
 * set is identified by its position, carried in the interface data's Reserved
 * field (position + 1, so that a zeroed structure names no member). Real USB
 * cameras (usb/) join a WinUSB-class set behind the in-process devices.
 */
#include "internal.h"

#include <cstring>

namespace ixplat {
namespace {

struct DevInfoSetObject : HandleObject {
    DevInfoSetObject() : HandleObject(HandleKind::DevInfoSet) {}
    std::vector<BusInterface> members;
};

constexpr DWORD SPINT_ACTIVE = 0x00000001u;
constexpr DWORD DETAIL_FIXED = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);

}  // namespace
}  // namespace ixplat

using namespace ixplat;

extern "C" HDEVINFO SetupDiGetClassDevsW(const GUID *ClassGuid, LPCWSTR Enumerator, HANDLE hwndParent, DWORD Flags) {
    (void)Enumerator;
    (void)hwndParent;
    IXPLAT_FAULT("SetupDiGetClassDevsW", INVALID_HANDLE_VALUE);
    /* Only interface-class sets exist here; DIGCF_PRESENT changes nothing, as
     * the bus only knows the devices that are plugged in. */
    if (!ClassGuid || !(Flags & DIGCF_DEVICEINTERFACE)) return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    auto set = std::make_shared<DevInfoSetObject>();
    busSnapshot(*ClassGuid, &set->members);
    /* Real USB cameras come after every in-process device. */
    if (usbDiscoveryWanted()) usbAppendInterfaces(*ClassGuid, &set->members);
    return handleInsert(std::move(set));
}

extern "C" BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA *DeviceInfoData,
                                            const GUID *InterfaceClassGuid, DWORD MemberIndex,
                                            SP_DEVICE_INTERFACE_DATA *DeviceInterfaceData) {
    (void)DeviceInfoData;
    IXPLAT_FAULT("SetupDiEnumDeviceInterfaces", FALSE);
    auto set = handleGet<DevInfoSetObject>(DeviceInfoSet, HandleKind::DevInfoSet);
    if (!set) return fail(ERROR_INVALID_HANDLE, FALSE);
    if (!InterfaceClassGuid || !DeviceInterfaceData) return fail(ERROR_INVALID_PARAMETER, FALSE);
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return fail(ERROR_INVALID_USER_BUFFER, FALSE);
    /* MemberIndex counts the members of the asked class only. */
    DWORD seen = 0;
    for (size_t i = 0; i < set->members.size(); ++i) {
        if (!sameGuid(set->members[i].interfaceClass, *InterfaceClassGuid)) continue;
        if (seen++ != MemberIndex) continue;
        DeviceInterfaceData->InterfaceClassGuid = set->members[i].interfaceClass;
        DeviceInterfaceData->Flags = SPINT_ACTIVE;
        DeviceInterfaceData->Reserved = static_cast<ULONG_PTR>(i + 1);
        return TRUE;
    }
    return fail(ERROR_NO_MORE_ITEMS, FALSE);
}

extern "C" BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA *DeviceInterfaceData,
                                                 SP_DEVICE_INTERFACE_DETAIL_DATA_W *DeviceInterfaceDetailData,
                                                 DWORD DeviceInterfaceDetailDataSize, DWORD *RequiredSize,
                                                 SP_DEVINFO_DATA *DeviceInfoData) {
    (void)DeviceInfoData;
    IXPLAT_FAULT("SetupDiGetDeviceInterfaceDetailW", FALSE);
    auto set = handleGet<DevInfoSetObject>(DeviceInfoSet, HandleKind::DevInfoSet);
    if (!set) return fail(ERROR_INVALID_HANDLE, FALSE);
    if (!DeviceInterfaceData) return fail(ERROR_INVALID_PARAMETER, FALSE);
    if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return fail(ERROR_INVALID_USER_BUFFER, FALSE);
    ULONG_PTR member = DeviceInterfaceData->Reserved;
    if (member == 0 || member > set->members.size()) return fail(ERROR_INVALID_PARAMETER, FALSE);
    const std::u16string &path = set->members[member - 1].path;

    size_t required = DETAIL_FIXED + (path.size() + 1) * sizeof(WCHAR);
    if (required > 0xFFFFFFFFu) return fail(ERROR_INVALID_PARAMETER, FALSE);
    if (RequiredSize) *RequiredSize = static_cast<DWORD>(required);

    if (!DeviceInterfaceDetailData) {
        if (DeviceInterfaceDetailDataSize != 0) return fail(ERROR_INVALID_USER_BUFFER, FALSE);
        return fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    /* Too small to hold even the size field and a terminator: do not read it. */
    if (DeviceInterfaceDetailDataSize < DETAIL_FIXED + sizeof(WCHAR)) return fail(ERROR_INVALID_USER_BUFFER, FALSE);
    if (DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return fail(ERROR_INVALID_USER_BUFFER, FALSE);
    if (DeviceInterfaceDetailDataSize < required) return fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    /* The path runs on beyond the declared one-character array, within the
     * caller's buffer: write it through a byte pointer. */
    unsigned char *dst = reinterpret_cast<unsigned char *>(DeviceInterfaceDetailData) + DETAIL_FIXED;
    std::memcpy(dst, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

extern "C" BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    IXPLAT_FAULT("SetupDiDestroyDeviceInfoList", FALSE);
    if (!handleGet<DevInfoSetObject>(DeviceInfoSet, HandleKind::DevInfoSet) || !handleRemove(DeviceInfoSet))
        return fail(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}
