/*
 * The control catalogue as the readers see it, and the two readers.
 *
 * Each readable identifier is one row: a field of the current source's
 * settings block, a field of the device record, a camera register read at the
 * moment of the call, a constant, or one of the few rules of their own (frame
 * length, the device strings, the IR level, the two bit readings). The
 * complexity lies in the caller's buffer: it is zeroed for its whole length
 * first, a 16-bit value needs at least two bytes of it, and the strings have a
 * size-query form and a truncating form.
 */
#include <climits>
#include <cstddef>
#include <cstring>
#include <cuchar>
#include <cwchar>

#include "core/trace.h"
#include "controls/controls.h"
#include "controls/controls_local.h"

namespace {

enum IX_READ_KIND : uint8_t {
    kCache,          /* arg: offset of a u16 field of IX_SOURCE */
    kDevice,         /* arg: offset of a u16 field of IX_DEVICE */
    kCamera,         /* arg: camera control; a failed read gives 0 */
    kConstant,       /* arg: the value */
    kFrameLength,    /* 32-bit frameLength */
    kCamera67,       /* 1 if bit 0 or 1 of camera control 67 */
    kStringA,        /* arg: 0 manufacturer, 1 product, 2 serial number */
    kStringW,
    kIrIllumination, /* the level the exposure control set, or the stored one */
    kCurrentSource,  /* through the base reader for control 49 */
    kCameraStrict,   /* camera control 60: a failed read gives result 1 */
    kCamera68,       /* bit 0 of camera control 68, a failed read gives 1 */
};

struct IX_READ_ROW {
    uint8_t id;
    IX_READ_KIND kind;
    uint32_t arg;
};

#define SRC(field) static_cast<uint32_t>(offsetof(IX_SOURCE, field))
#define DEV(field) static_cast<uint32_t>(offsetof(IX_DEVICE, field))

const IX_READ_ROW kBaseRows[] = {
    {1, kCache, SRC(agc)},
    {2, kCache, SRC(windowX)},
    {3, kCache, SRC(windowY)},
    {4, kCache, SRC(toneKnee)},
    {5, kCache, SRC(camera48)},
    {6, kCamera, 4},
    {7, kCache, SRC(brightness)},
    {8, kCache, SRC(capture)},
    {9, kCache, SRC(compressedTx)},
    {10, kCache, SRC(compressionQuality)},
    {11, kCache, SRC(camera07)},
    {12, kCache, SRC(camera09)},
    {13, kCache, SRC(format)},
    {14, kCache, SRC(toneCurve)},
    {15, kCamera, 42},
    {16, kCamera, 14},
    {17, kCache, SRC(camera15)},
    {18, kCache, SRC(camera17)},
    {20, kDevice, DEV(ManufacturerId)},
    {21, kStringA, 0},
    {22, kStringW, 0},
    {23, kCache, SRC(camera19)},
    {24, kCache, SRC(camera20)},
    {25, kDevice, DEV(camera23)},
    {26, kDevice, DEV(ProductId)},
    {27, kStringA, 1},
    {28, kStringW, 1},
    {29, kCamera, 26},
    {30, kCache, SRC(resolution)},
    {31, kCache, SRC(destWidth)},
    {32, kCache, SRC(destHeight)},
    {33, kCache, SRC(srcWidth)},
    {34, kCache, SRC(srcHeight)},
    {35, kCache, SRC(resMax)},
    {36, kCache, SRC(maxWidth)},
    {37, kCache, SRC(maxHeight)},
    {38, kCache, SRC(camera35)},
    {39, kStringA, 2},
    {40, kStringW, 2},
    {41, kCache, SRC(camera36)},
    {42, kCamera, 37},
    {43, kDevice, DEV(VersionDriver)},
    {44, kCamera, 8},
    {45, kCamera, 16},
    {46, kCache, SRC(camera02)},
    {47, kCache, SRC(zoom)},
    {48, kFrameLength, 0},
    {49, kDevice, DEV(videoSource)},
    {50, kCamera67, 0},
    {51, kConstant, IXCAM_VERSION},
    {125, kCamera, 66},
    {127, kCamera, 65},
};

const IX_READ_ROW kExtRows[] = {
    {128, kCache, SRC(autoAcquire)},
    {129, kIrIllumination, 0},
    {130, kCache, SRC(overlay)},
    {131, kCurrentSource, 0},
    {132, kCache, SRC(camera54)},
    {133, kCache, SRC(camera53)},
    {134, kCache, SRC(acquireTime)},
    {135, kConstant, 0},
    {137, kCache, SRC(camera58)},
    {141, kCameraStrict, 60},
    {142, kDevice, DEV(nominalDistance)},
    {143, kDevice, DEV(acquired)},
    {144, kCamera68, 68},
    {146, kCache, SRC(rangeIndicator)},
    {149, kCache, SRC(camera63)},
};

#undef SRC
#undef DEV

template <size_t N>
const IX_READ_ROW *findRow(const IX_READ_ROW (&rows)[N], uint32_t id)
{
    for (const IX_READ_ROW &row : rows)
        if (row.id == id) return &row;
    return nullptr;
}

uint16_t fieldAt(const void *record, uint32_t offset)
{
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t *>(record) + offset, sizeof(v));
    return v;
}

void put16(void *buffer, uint16_t v) { std::memcpy(buffer, &v, sizeof(v)); }

const WCHAR *deviceString(const IX_DEVICE *device, uint32_t which)
{
    if (which == 0) return device->ManufacturerStr;
    if (which == 1) return device->ProductStr;
    return device->SerialNumberStr;
}

/* Rows whose value is one 16-bit word; the caller has checked the length. */
uint32_t readWord(IX_DEVICE *device, const IX_READ_ROW &row, uint16_t *out)
{
    IX_SOURCE *source = ixCurrentSource(device);
    switch (row.kind) {
    case kCache: *out = fieldAt(source, row.arg); return IX_OK;
    case kDevice: *out = fieldAt(device, row.arg); return IX_OK;
    case kCamera: *out = ixReadOrZero(device, static_cast<uint16_t>(row.arg)); return IX_OK;
    case kConstant: *out = static_cast<uint16_t>(row.arg); return IX_OK;
    case kCamera67: *out = (ixReadOrZero(device, 67) & 3u) != 0 ? 1 : 0; return IX_OK;
    case kIrIllumination:
        /* With the library's exposure control on source 0, the level it set. */
        if (device->videoSource == 0 && source->agc != 0)
            *out = static_cast<uint16_t>(device->illumination / 4);
        else
            *out = source->irIllumination;
        return IX_OK;
    case kCameraStrict:
    case kCamera68: {
        uint16_t v = 0;
        if (ixio_CtrlGet(device, static_cast<uint16_t>(row.arg), &v) != 0) return IX_ERROR;
        *out = row.kind == kCamera68 ? static_cast<uint16_t>(v & 1u) : v;
        return IX_OK;
    }
    default: return IX_ERROR_INVALID_ID;
    }
}

/* Characters of a device string with its terminator, at most 256. */
uint32_t stringCount(const WCHAR *text)
{
    uint32_t n = 0;
    while (n < 255 && text[n] != 0) ++n;
    return n + 1;
}

}  // namespace

uint32_t getApiString(const WCHAR *text, uint32_t wide, void *buffer, uint32_t length, uint32_t *pLength)
{
    const uint32_t n = stringCount(text);
    uint8_t *out = static_cast<uint8_t *>(buffer);

    if (!wide) {
        if (length == 0) {
            if (pLength) *pLength = n;
            return IX_OK;
        }
        if (out == nullptr) return IX_ERROR;
        std::memset(out, 0, length);
        /* The last character converted is the terminator, which the loop
         * writes as whatever the locale ends a string with. */
        std::mbstate_t state{};
        uint32_t used = 0;
        bool ok = true;
        for (uint32_t i = 0; i < n && ok; ++i) {
            char piece[MB_LEN_MAX];
            char16_t c = i + 1 < n ? static_cast<char16_t>(text[i]) : u'\0';
            size_t r = std::c16rtomb(piece, c, &state);
            if (r == static_cast<size_t>(-1) || r > length - used) {
                ok = false;
                break;
            }
            std::memcpy(out + used, piece, r);
            used += static_cast<uint32_t>(r);
        }
        if (!ok) {
            std::memset(out, 0, length);
            if (pLength) *pLength = 0;
            return IX_ERROR;
        }
        if (pLength) *pLength = used;
        return IX_OK;
    }

    if (length == 0) {
        if (pLength) *pLength = 2 * n;
        return IX_OK;
    }
    if (out == nullptr) return IX_ERROR;
    std::memset(out, 0, length);
    IxDbg(0, IX_W("getApiString: reqLen - %d, strLen - %d\n"), static_cast<int>(length), static_cast<int>(n));
    if (length >= 2 * n) {
        /* The terminator is the zero already in the buffer. */
        std::memcpy(out, text, 2 * (n - 1));
        if (pLength) *pLength = 2 * n;
    } else {
        /* A cut string keeps its last two bytes zero: an even buffer holds a
         * terminated prefix. */
        if (length >= 2) std::memcpy(out, text, length - 2);
        if (pLength) *pLength = length;
    }
    return IX_OK;
}

uint32_t ixGetControlBase(IX_DEVICE *device, uint32_t id, void *buffer, uint32_t length, uint32_t *pLength)
{
    if (buffer != nullptr && length != 0) std::memset(buffer, 0, length);

    const IX_READ_ROW *row = (id >= 1 && id <= 127) ? findRow(kBaseRows, id) : nullptr;
    if (row == nullptr) {
        if (pLength) *pLength = length;
        return IX_ERROR_INVALID_ID;
    }

    if (row->kind == kStringA || row->kind == kStringW)
        return getApiString(deviceString(device, row->arg), row->kind == kStringW, buffer, length, pLength);

    if (row->kind == kFrameLength) {
        if (length < 4) return IX_ERROR_BUFFER_TOO_SMALL;
        /* A length without memory behind it is refused, not written through. */
        if (buffer == nullptr) return IX_ERROR;
        std::memcpy(buffer, &device->frameLength, sizeof(uint32_t));
        if (pLength) *pLength = length;
        return IX_OK;
    }

    /* A 16-bit value needs two bytes; a shorter buffer is refused before
     * anything is read from the camera, and its length is not reported back.
     * A length without memory behind it is refused as well. */
    if (length < 2) return IX_ERROR_BUFFER_TOO_SMALL;
    if (buffer == nullptr) return IX_ERROR;
    uint16_t value = 0;
    uint32_t rc = readWord(device, *row, &value);
    put16(buffer, value);
    if (pLength) *pLength = length;
    return rc;
}

uint32_t ixGetControlExt(IX_DEVICE *device, uint32_t id, void *buffer, uint32_t length, uint32_t *pLength)
{
    if (buffer != nullptr && length != 0) std::memset(buffer, 0, length);

    const IX_READ_ROW *row = (id >= 128 && id <= 255) ? findRow(kExtRows, id) : nullptr;
    if (row == nullptr) {
        if (pLength) *pLength = length;
        return IX_ERROR_INVALID_ID;
    }

    /* The caller's length is measured here, also for control 131, which
     * hands the base reader a length of 2. */
    if (length < 2) return IX_ERROR_BUFFER_TOO_SMALL;
    if (buffer == nullptr) return IX_ERROR;

    uint32_t rc;
    if (row->kind == kCurrentSource) {
        rc = ixGetControlBase(device, IX_CTRL_VIDEO_SOURCE, buffer, 2, nullptr);
    } else {
        uint16_t value = 0;
        rc = readWord(device, *row, &value);
        put16(buffer, value);
    }
    if (pLength) *pLength = length;
    return rc;
}
