/*
 * BMP files from bitmaps the caller already holds.
 *
 * The library writes only the 14-byte file header; the information header
 * (and, for grey images, the colour table) and the pixels are the caller's
 * bytes, written unchanged. The converters' bottom-up packed rows are the BMP
 * row order already. Every failure returns the system error code of the call
 * that failed, and the file is always closed.
 */
#include "capture/capture.h"

#include <ixplatform/win32.h>

#include "core/trace.h"

namespace {

constexpr uint32_t kFileHeaderLength = 14;

void putU16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void putU32(uint8_t *p, uint32_t v)
{
    putU16(p, v);
    putU16(p + 2, v >> 16);
}

/* Never 0, so that a failed call cannot read as success. */
uint32_t lastErrorCode()
{
    const uint32_t code = GetLastError();
    return code != 0 ? code : ERROR_GEN_FAILURE;
}

uint32_t createFailed()
{
    const uint32_t code = lastErrorCode();
    IxDbg(1, IX_W("IxSaveBmp: Error Creating File - %08X\n"), code);
    return code;
}

}  // namespace

uint32_t writeBmpFile(HANDLE file, const void *pixels, uint32_t pixelsLength, const void *header,
                      uint32_t headerLength)
{
    /* BITMAPFILEHEADER: "BM", file size, two reserved words, pixel offset. */
    uint8_t fileHeader[kFileHeaderLength] = {'B', 'M'};
    putU32(fileHeader + 2, kFileHeaderLength + headerLength + pixelsLength);
    putU32(fileHeader + 10, kFileHeaderLength + headerLength);

    uint32_t result = 0;
    DWORD written = 0;
    if (!WriteFile(file, fileHeader, kFileHeaderLength, &written, nullptr)) {
        result = lastErrorCode();
        IxDbg(1, IX_W("IxSaveBmp: Error writing file header - %08X\n"), result);
    } else if (!WriteFile(file, header, headerLength, &written, nullptr)) {
        result = lastErrorCode();
        IxDbg(1, IX_W("IxSaveBmp: Error writing bmp header - %08X\n"), result);
    } else if (!WriteFile(file, pixels, pixelsLength, &written, nullptr)) {
        result = lastErrorCode();
        IxDbg(1, IX_W("IxSaveBmp: Error writing bmp data - %08X\n"), result);
    }
    CloseHandle(file);
    return result;
}

uint32_t ixSaveBmpA(const char *fileName, const void *pixels, uint32_t pixelsLength, const void *header,
                    uint32_t headerLength)
{
    if (fileName == nullptr || pixels == nullptr || header == nullptr) return ERROR_INVALID_PARAMETER;
    HANDLE file = CreateFileA(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return createFailed();
    return writeBmpFile(file, pixels, pixelsLength, header, headerLength);
}

uint32_t ixSaveBmpW(const WCHAR *fileName, const void *pixels, uint32_t pixelsLength, const void *header,
                    uint32_t headerLength)
{
    if (fileName == nullptr || pixels == nullptr || header == nullptr) return ERROR_INVALID_PARAMETER;
    HANDLE file = CreateFileW(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return createFailed();
    return writeBmpFile(file, pixels, pixelsLength, header, headerLength);
}
