/*
 * CreateFileA/W, ReadFile and WriteFile: device paths and real files.
 *
 * A path that equals a published device path opens that face of the device;
 * a path that was published and is gone, or any unknown path in the device
 * namespace, is not found. Every other path is a POSIX file. Most of the code
 * is the translation: UTF-16 names to UTF-8, the Windows creation dispositions
 * to open(2) flags (with ERROR_ALREADY_EXISTS reported on success where
 * Windows does), and errno to the Windows error codes, where ENOENT has to be
 * split into a missing file and a missing folder by looking at the parent.
 */
#include "internal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ixplat {
namespace {

struct FileObject : HandleObject {
    FileObject() : HandleObject(HandleKind::File) {}
    ~FileObject() override {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
    bool canRead = false;
    bool canWrite = false;
};

/* UTF-16 to UTF-8; false for an unpaired surrogate, which names no POSIX file. */
bool utf16ToUtf8(const char16_t *s, std::string *out) {
    out->clear();
    for (; *s; ++s) {
        char32_t c = *s;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (s[1] < 0xDC00 || s[1] > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            *out += static_cast<char>(c);
        } else if (c < 0x800) {
            *out += static_cast<char>(0xC0 | (c >> 6));
            *out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out += static_cast<char>(0xE0 | (c >> 12));
            *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | (c >> 18));
            *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

/* "\\?\..." and "\\.\..." name devices, never files. */
bool inDeviceNamespace(const std::u16string &p) {
    return p.size() >= 4 && p[0] == u'\\' && p[1] == u'\\' && (p[2] == u'?' || p[2] == u'.') && p[3] == u'\\';
}

bool parentIsFolder(const std::string &path) {
    size_t slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    struct stat st;
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DWORD errnoToWin(int e, const std::string *path) {
    switch (e) {
    case ENOENT:
        return path && !parentIsFolder(*path) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    default:
        return ERROR_GEN_FAILURE;
    }
}

int openRetrying(const char *path, int flags) {
    int fd;
    do fd = ::open(path, flags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

HANDLE openFile(const std::string &path, DWORD access, DWORD disposition) {
    if (path.empty()) return fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    bool canRead = (access & GENERIC_READ) != 0;
    bool canWrite = (access & GENERIC_WRITE) != 0;
    if (disposition == TRUNCATE_EXISTING && !canWrite) return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    int flags = O_CLOEXEC | (canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY);

    int fd = -1;
    bool existed = false;
    switch (disposition) {
    case CREATE_NEW:
        fd = openRetrying(path.c_str(), flags | O_CREAT | O_EXCL);
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        /* Create first, so that an existing file can be told apart and
         * reported as ERROR_ALREADY_EXISTS on success. */
        fd = openRetrying(path.c_str(), flags | O_CREAT | O_EXCL);
        if (fd < 0 && errno == EEXIST) {
            existed = true;
            fd = openRetrying(path.c_str(), flags | (disposition == CREATE_ALWAYS ? O_TRUNC : 0));
        }
        break;
    case OPEN_EXISTING:
        fd = openRetrying(path.c_str(), flags);
        break;
    case TRUNCATE_EXISTING:
        fd = openRetrying(path.c_str(), flags | O_TRUNC);
        break;
    default:
        return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    if (fd < 0) return fail(errnoToWin(errno, &path), INVALID_HANDLE_VALUE);

    /* A folder opens read-only under POSIX; CreateFile refuses it. */
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    auto file = std::make_shared<FileObject>();
    file->fd = fd;
    file->canRead = canRead;
    file->canWrite = canWrite;
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handleInsert(std::move(file));
}

HANDLE openFace(const BusInterface &face) {
    auto object = std::make_shared<DeviceFaceObject>();
    object->entry = face.entry;
    object->face = face.face;
    {
        std::lock_guard<std::recursive_mutex> guard(face.entry->lock);
        if (!face.entry->device) return fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE); /* pulled meanwhile */
        DWORD error = face.entry->device->open(face.face);
        if (error != ERROR_SUCCESS) return fail(error, INVALID_HANDLE_VALUE);
    }
    SetLastError(ERROR_SUCCESS);
    return handleInsert(std::move(object));
}

/* What CreateFileA and CreateFileW share: a device path (given 16-bit) opens
 * that face of the device, any other name the POSIX file at `path`, which is
 * null when the 16-bit name has no UTF-8 form. */
HANDLE openName(const std::u16string &name, const std::string *path, DWORD access, DWORD disposition) {
    BusInterface face;
    switch (busFindPath(name, &face)) {
    case PathLookup::Published:
        return openFace(face);
    case PathLookup::Gone:
        return fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    case PathLookup::Unknown:
        break;
    }
    std::shared_ptr<BusEntry> usbEntry;
    DWORD usbError = ERROR_SUCCESS;
    switch (usbOpenPath(name, &usbEntry, &usbError)) {
    case UsbOpen::Opened: {
        auto object = std::make_shared<DeviceFaceObject>();
        object->entry = std::move(usbEntry);
        object->face = 1; /* the WinUSB face, the only one a USB camera has */
        SetLastError(ERROR_SUCCESS);
        return handleInsert(std::move(object));
    }
    case UsbOpen::Failed:
        return fail(usbError, INVALID_HANDLE_VALUE);
    case UsbOpen::NotUsb:
        break;
    }
    if (inDeviceNamespace(name)) return fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    if (!path) return fail(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
    return openFile(*path, access, disposition);
}

bool validDisposition(DWORD d) { return d >= CREATE_NEW && d <= TRUNCATE_EXISTING; }

}  // namespace
}  // namespace ixplat

using namespace ixplat;

extern "C" HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                              SECURITY_ATTRIBUTES *lpSecurityAttributes, DWORD dwCreationDisposition,
                              DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    (void)dwShareMode;
    (void)lpSecurityAttributes;
    (void)dwFlagsAndAttributes;
    (void)hTemplateFile;
    IXPLAT_FAULT("CreateFileW", INVALID_HANDLE_VALUE);
    if (!lpFileName || !validDisposition(dwCreationDisposition))
        return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    std::string path;
    bool named = utf16ToUtf8(lpFileName, &path);
    return openName(lpFileName, named ? &path : nullptr, dwDesiredAccess, dwCreationDisposition);
}

extern "C" HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                              SECURITY_ATTRIBUTES *lpSecurityAttributes, DWORD dwCreationDisposition,
                              DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    (void)dwShareMode;
    (void)lpSecurityAttributes;
    (void)dwFlagsAndAttributes;
    (void)hTemplateFile;
    IXPLAT_FAULT("CreateFileA", INVALID_HANDLE_VALUE);
    if (!lpFileName || !validDisposition(dwCreationDisposition))
        return fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    /* Device paths are ASCII: each byte widened is enough to match them. */
    std::u16string wide;
    for (const char *p = lpFileName; *p; ++p) wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
    std::string path(lpFileName);
    return openName(wide, &path, dwDesiredAccess, dwCreationDisposition);
}

extern "C" BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, DWORD *lpNumberOfBytesRead,
                         OVERLAPPED *lpOverlapped) {
    (void)lpOverlapped; /* every transfer here completes synchronously */
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    IXPLAT_FAULT("ReadFile", FALSE);
    std::shared_ptr<HandleObject> object = handleLookup(hFile);
    if (!object) return fail(ERROR_INVALID_HANDLE, FALSE);
    if (!lpBuffer && nNumberOfBytesToRead) return fail(ERROR_INVALID_PARAMETER, FALSE);
    if (object->kind == HandleKind::DeviceFace)
        return deviceFaceRead(static_cast<DeviceFaceObject &>(*object), lpBuffer, nNumberOfBytesToRead,
                              lpNumberOfBytesRead);
    if (object->kind != HandleKind::File) return fail(ERROR_INVALID_HANDLE, FALSE);

    auto &file = static_cast<FileObject &>(*object);
    if (!file.canRead) return fail(ERROR_ACCESS_DENIED, FALSE);
    /* Fill the buffer or stop at the end of the file (TRUE with fewer bytes). */
    DWORD done = 0;
    while (done < nNumberOfBytesToRead) {
        ssize_t n = ::read(file.fd, static_cast<unsigned char *>(lpBuffer) + done, nNumberOfBytesToRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
            return fail(errnoToWin(errno, nullptr), FALSE);
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
    return TRUE;
}

extern "C" BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, DWORD *lpNumberOfBytesWritten,
                          OVERLAPPED *lpOverlapped) {
    (void)lpOverlapped;
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    IXPLAT_FAULT("WriteFile", FALSE);
    std::shared_ptr<HandleObject> object = handleLookup(hFile);
    if (!object) return fail(ERROR_INVALID_HANDLE, FALSE);
    if (object->kind == HandleKind::DeviceFace) {
        /* No face of a bus device takes writes. */
        DWORD error = busCall(*static_cast<DeviceFaceObject &>(*object).entry,
                              [](BusDevice &) { return ERROR_INVALID_FUNCTION; });
        return fail(error, FALSE);
    }
    if (object->kind != HandleKind::File) return fail(ERROR_INVALID_HANDLE, FALSE);
    if (!lpBuffer && nNumberOfBytesToWrite) return fail(ERROR_INVALID_PARAMETER, FALSE);

    auto &file = static_cast<FileObject &>(*object);
    if (!file.canWrite) return fail(ERROR_ACCESS_DENIED, FALSE);
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        ssize_t n = ::write(file.fd, static_cast<const unsigned char *>(lpBuffer) + done, nNumberOfBytesToWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
            return fail(n == 0 ? ERROR_WRITE_FAULT : errnoToWin(errno, nullptr), FALSE);
        }
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
    return TRUE;
}
