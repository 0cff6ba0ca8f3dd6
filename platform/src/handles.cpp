/*
 * The handle table, and CloseHandle.
 *
 * HANDLE values are addresses of tagged heap objects. The table holds a shared
 * owner for each live one, so validation is a table look-up (a stale or made-up
 * value is never dereferenced) and an object stays alive while a call on
 * another thread still uses it after CloseHandle removed it from the table.
 */
#include "internal.h"

#include <unordered_map>

namespace ixplat {
namespace {

std::mutex tableLock;

std::unordered_map<HANDLE, std::shared_ptr<HandleObject>> &table() {
    static auto *live = new std::unordered_map<HANDLE, std::shared_ptr<HandleObject>>();
    return *live; /* never destroyed: handles may be closed from static destructors */
}

}  // namespace

HANDLE handleInsert(std::shared_ptr<HandleObject> object) {
    HANDLE h = object.get();
    std::lock_guard<std::mutex> guard(tableLock);
    table()[h] = std::move(object);
    return h;
}

std::shared_ptr<HandleObject> handleLookup(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    std::lock_guard<std::mutex> guard(tableLock);
    auto it = table().find(h);
    return it == table().end() ? nullptr : it->second;
}

bool handleRemove(HANDLE h) {
    std::shared_ptr<HandleObject> object;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        auto it = table().find(h);
        if (it == table().end()) return false;
        object = std::move(it->second);
        table().erase(it);
    }
    return true; /* the object dies here or when its last user lets go */
}

}  // namespace ixplat

using namespace ixplat;

/* Kernel-style handles only: files, device faces and mutexes. A WinUSB
 * interface handle or a device-information set has its own release call. */
extern "C" BOOL CloseHandle(HANDLE hObject) {
    IXPLAT_FAULT("CloseHandle", FALSE);
    std::shared_ptr<HandleObject> object = handleLookup(hObject);
    if (!object || object->kind == HandleKind::WinUsb || object->kind == HandleKind::DevInfoSet)
        return fail(ERROR_INVALID_HANDLE, FALSE);
    if (!handleRemove(hObject)) return fail(ERROR_INVALID_HANDLE, FALSE); /* closed meanwhile */
    object->onClose();
    return TRUE;
}
