/*
 * JPEG files from the camera's compressed frames, and the header template
 * that makes them.
 *
 * The camera's frames carry no Huffman tables (the typical tables of T.81
 * Annex K are implied) and open with 76 bytes of SOI and APP0 that a file
 * does not keep. A JPEG file is therefore IX_JFIF_HEADER (SOI, a JFIF APP0
 * and the four Annex K tables as DHT segments) followed by the frame from its
 * byte 76 on: quantisation tables, frame header, scan and EOI. The frame grab
 * builds the same image in memory (format 19).
 */
#include "capture/capture.h"

#include <ixplatform/win32.h>

#include "core/trace.h"
#include "mjpg/t81_tables.h"

/* Offsets: SOI 0, APP0 2, DHT 20 (K.3), 53 (K.5), 236 (K.4), 269 (K.6). */
const uint8_t IX_JFIF_HEADER[452] = {
    /* SOI */
    0xFF, 0xD8,
    /* APP0, length 16: "JFIF\0", version 1.01, aspect ratio only, density 1 x 1, no thumbnail */
    0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
    /* DHT, class 0, table 0: T.81 Table K.3, luminance DC differences */
    0xFF, 0xC4, 0x00, 0x1F, 0x00, IXMJPG_TABLE_K3,
    /* DHT, class 1, table 0: T.81 Table K.5, luminance AC coefficients */
    0xFF, 0xC4, 0x00, 0xB5, 0x10, IXMJPG_TABLE_K5,
    /* DHT, class 0, table 1: T.81 Table K.4, chrominance DC differences */
    0xFF, 0xC4, 0x00, 0x1F, 0x01, IXMJPG_TABLE_K4,
    /* DHT, class 1, table 1: T.81 Table K.6, chrominance AC coefficients */
    0xFF, 0xC4, 0x00, 0xB5, 0x11, IXMJPG_TABLE_K6,
};

/* Each DHT length counts itself, the class byte and the table; the segments
 * fill the template exactly, so no byte of it is left to zero filling. */
static_assert(0x1F == 2 + 1 + sizeof ixmjpg_TableK3 && 0x1F == 2 + 1 + sizeof ixmjpg_TableK4);
static_assert(0xB5 == 2 + 1 + sizeof ixmjpg_TableK5 && 0xB5 == 2 + 1 + sizeof ixmjpg_TableK6);
static_assert(sizeof IX_JFIF_HEADER == 2 + 18 + 4 * 5 + sizeof ixmjpg_TableK3 + sizeof ixmjpg_TableK4 +
                                           sizeof ixmjpg_TableK5 + sizeof ixmjpg_TableK6);

namespace {

constexpr uint32_t kFrameLeadIn = IX_FRAME_LEAD_IN;

/* The error code of the call that just failed; never 0, so that a failure
 * cannot read as success. */
uint32_t lastErrorCode()
{
    const uint32_t code = GetLastError();
    return code != 0 ? code : ERROR_GEN_FAILURE;
}

uint32_t writeJpgFile(HANDLE file, const uint8_t *frame, uint32_t frameLength)
{
    uint32_t result = 0;
    DWORD written = 0;
    if (!WriteFile(file, IX_JFIF_HEADER, sizeof IX_JFIF_HEADER, &written, nullptr)) {
        result = lastErrorCode();
        IxDbg(1, IX_W("IxSaveJpg: Error writing jfif header - %08X\n"), result);
    } else if (!WriteFile(file, frame + kFrameLeadIn, frameLength - kFrameLeadIn, &written, nullptr)) {
        result = lastErrorCode();
        IxDbg(1, IX_W("IxSaveJpg: Error writing jpg data - %08X\n"), result);
    }
    CloseHandle(file);
    return result;
}

/* Refused before a file is created: a missing name or frame, and a frame too
 * short to hold the lead-in, which has nothing to keep behind it. 0 when the
 * frame can be written. */
uint32_t jpgArgumentsRefused(const void *fileName, const uint8_t *frame, uint32_t frameLength)
{
    if (fileName == nullptr || frame == nullptr) return ERROR_INVALID_PARAMETER;
    return frameLength < kFrameLeadIn ? ERROR_INVALID_DATA : 0;
}

uint32_t createFailed()
{
    const uint32_t code = lastErrorCode();
    IxDbg(1, IX_W("IxSaveJpg: Error Creating File - %08X\n"), code);
    return code;
}

}  // namespace

uint32_t ixSaveJpgA(const char *fileName, const uint8_t *frame, uint32_t frameLength)
{
    if (const uint32_t refused = jpgArgumentsRefused(fileName, frame, frameLength)) return refused;
    HANDLE file = CreateFileA(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return createFailed();
    return writeJpgFile(file, frame, frameLength);
}

uint32_t ixSaveJpgW(const WCHAR *fileName, const uint8_t *frame, uint32_t frameLength)
{
    if (const uint32_t refused = jpgArgumentsRefused(fileName, frame, frameLength)) return refused;
    HANDLE file = CreateFileW(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return createFailed();
    return writeJpgFile(file, frame, frameLength);
}
