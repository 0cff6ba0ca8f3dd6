/*
 * The camera's driver face: what the vendor kernel driver answers.
 *
 * IOCTL 0x22E000 carries an 8-byte request header (direction, request, value,
 * index; four little-endian words), followed by the 256-byte block for a data
 * write; a control read names a 2-byte output. IOCTL 0x22E004 fills the
 * 1542-byte device-information block. Frames come by ReadFile. The request's
 * shape is given by the buffer sizes alone, so those are checked strictly:
 * anything else is ERROR_INVALID_PARAMETER, as a driver would answer.
 */
#include "camera.h"

#include <cstring>

using namespace ixsim;

namespace {

constexpr DWORD kIoctlRequest = 0x22E000;
constexpr DWORD kIoctlDeviceInfo = 0x22E004;
constexpr uint16_t kRequestRead = 0x61;
constexpr uint16_t kRequestWrite = 0x60;
constexpr uint32_t kHeaderSize = 8;

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void putLe16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

/* A zero-terminated UTF-16LE field of 256 characters. */
void putString(uint8_t *p, const char16_t *s) {
    std::memset(p, 0, 512);
    for (size_t i = 0; s[i] && i < 255; ++i) putLe16(p + 2 * i, static_cast<uint16_t>(s[i]));
}

}  // namespace

DWORD ixsim_camera::ioControl(DWORD code, const void *in, DWORD inLength, void *out, DWORD outLength,
                              DWORD *returned) {
    std::lock_guard<std::recursive_mutex> g(lock);
    if (returned) *returned = 0;

    if (code == kIoctlDeviceInfo) {
        if (!out || outLength < kDeviceInfoSize) {
            record(IXSIM_EV_DEVICE_INFO, IXSIM_DRIVER, 0, 0, 0, nullptr, false);
            return ERROR_INVALID_PARAMETER;
        }
        if (takeFailure(IXSIM_EV_DEVICE_INFO)) {
            record(IXSIM_EV_DEVICE_INFO, IXSIM_DRIVER, 0, 0, 0, nullptr, false);
            return ERROR_GEN_FAILURE;
        }
        auto *p = static_cast<uint8_t *>(out);
        std::memset(p, 0, kDeviceInfoSize);
        putLe16(p + 0, 0x0102);               /* VersionDriver */
        putLe16(p + 2, 0x1209);               /* ManufacturerId */
        putString(p + 4, kManufacturer);
        putLe16(p + 516, 0x0001);             /* ProductId */
        putString(p + 518, kProduct);
        putString(p + 1030, kSerialNumber);
        if (returned) *returned = kDeviceInfoSize;
        record(IXSIM_EV_DEVICE_INFO, IXSIM_DRIVER, 0, 0, kDeviceInfoSize, nullptr, true);
        return ERROR_SUCCESS;
    }

    if (code != kIoctlRequest) return ERROR_INVALID_FUNCTION;

    uint8_t wire[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const auto *src = static_cast<const uint8_t *>(in);
    if (src && inLength >= kHeaderSize) std::memcpy(wire, src, kHeaderSize);
    const uint16_t direction = le16(wire), request = le16(wire + 2), value = le16(wire + 4),
                   control = le16(wire + 6);

    if (inLength == kHeaderSize + kBlockSize) {
        const bool wellFormed = src && direction == 1 && request == kRequestWrite && value == 0;
        if (!wellFormed || takeFailure(IXSIM_EV_DATA_BLOCK)) {
            record(IXSIM_EV_DATA_BLOCK, IXSIM_DRIVER, control, 0, 0, wire, false);
            return wellFormed ? ERROR_GEN_FAILURE : ERROR_INVALID_PARAMETER;
        }
        storeBlock(control, src + kHeaderSize);
        record(IXSIM_EV_DATA_BLOCK, IXSIM_DRIVER, control, 0, kBlockSize, wire, true);
        return ERROR_SUCCESS;
    }

    if (direction == 0) {
        const bool wellFormed =
            src && inLength == kHeaderSize && request == kRequestRead && value == 0 && out && outLength >= 2;
        if (!wellFormed || takeFailure(IXSIM_EV_CTRL_GET)) {
            record(IXSIM_EV_CTRL_GET, IXSIM_DRIVER, control, 0, 0, wire, false);
            return wellFormed ? ERROR_GEN_FAILURE : ERROR_INVALID_PARAMETER;
        }
        const uint16_t v = peekControl(currentSource(), control);
        putLe16(static_cast<uint8_t *>(out), v);
        if (returned) *returned = 2;
        record(IXSIM_EV_CTRL_GET, IXSIM_DRIVER, control, v, 2, wire, true);
        return ERROR_SUCCESS;
    }

    const bool wellFormed = src && inLength == kHeaderSize && direction == 1 && request == kRequestWrite;
    if (!wellFormed || takeFailure(IXSIM_EV_CTRL_SET)) {
        record(IXSIM_EV_CTRL_SET, IXSIM_DRIVER, control, value, 0, wire, false);
        return wellFormed ? ERROR_GEN_FAILURE : ERROR_INVALID_PARAMETER;
    }
    wireWrite(control, value);
    record(IXSIM_EV_CTRL_SET, IXSIM_DRIVER, control, value, 0, wire, true);
    return ERROR_SUCCESS;
}

DWORD ixsim_camera::read(void *buffer, DWORD length, DWORD *bytesRead) {
    std::lock_guard<std::recursive_mutex> g(lock);
    uint32_t n = 0;
    DWORD rc;
    if (!buffer && length) {
        record(IXSIM_EV_FRAME_READ, IXSIM_DRIVER, 0, 0, 0, nullptr, false);
        rc = ERROR_INVALID_PARAMETER;
    } else {
        rc = frameRead(IXSIM_DRIVER, static_cast<uint8_t *>(buffer), length, &n);
    }
    if (bytesRead) *bytesRead = n;
    return rc;
}
