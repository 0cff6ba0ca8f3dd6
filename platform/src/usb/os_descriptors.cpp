/*
 * Microsoft OS descriptors: which device-interface GUID a device asks for.
 *
 * Both forms are lists of length-prefixed records whose lengths come from the
 * device; each record is taken only when it lies wholly within the bytes
 * received, and a property name or value only within its record. Strings are
 * UTF-16LE; GUIDs are compared as ASCII without regard to case.
 */
#include "os_descriptors.h"

#include <cstring>
#include <string>

namespace ixplat {
namespace usb {
namespace {

/* The OS 2.0 platform capability UUID D8DD60DF-4589-4CC7-9CD2-659D9E648A9F,
 * in the byte order it has on the wire. */
constexpr uint8_t kOs20Uuid[16] = {0xDF, 0x60, 0xDD, 0xD8, 0x89, 0x45, 0xC7, 0x4C,
                                   0x9C, 0xD2, 0x65, 0x9D, 0x9E, 0x64, 0x8A, 0x9F};
constexpr uint16_t kOs20FeatureRegistryProperty = 0x04;

uint16_t u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t *p) { return u16(p) | (static_cast<uint32_t>(u16(p + 2)) << 16); }

/* A UTF-16LE run as lower-case ASCII; other characters become '?'. */
std::string asciiLower(const uint8_t *p, size_t bytes) {
    std::string out;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const uint16_t c = u16(p + i);
        char a = c < 0x80 ? static_cast<char>(c) : '?';
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        out += a;
    }
    return out;
}

bool isInterfaceGuidName(const uint8_t *name, size_t bytes) {
    std::string n = asciiLower(name, bytes);
    while (!n.empty() && n.back() == '\0') n.pop_back();
    return n == "deviceinterfaceguid" || n == "deviceinterfaceguids";
}

/* The value (one string or a multi-string) holds the GUID. */
bool valueNamesGuid(const uint8_t *value, size_t bytes, const char *guid) {
    std::string want(guid);
    for (char &c : want)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string have = asciiLower(value, bytes);
    /* Each string of a multi-string is compared whole. */
    size_t start = 0;
    while (start <= have.size()) {
        size_t end = have.find('\0', start);
        if (end == std::string::npos) end = have.size();
        if (have.compare(start, end - start, want) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool osCapability20(const uint8_t *capability, size_t length, uint8_t *vendorCode, uint16_t *setLength) {
    /* bLength, type 0x10, capability 0x05 (platform), reserved, UUID, then the
     * first descriptor-set information: Windows version, set length, code. */
    if (!capability || length < 28) return false;
    if (capability[0] < 28 || capability[0] > length) return false;
    if (capability[1] != 0x10 || capability[2] != 0x05) return false;
    if (std::memcmp(capability + 4, kOs20Uuid, sizeof kOs20Uuid) != 0) return false;
    *setLength = u16(capability + 24);
    *vendorCode = capability[26];
    return *setLength >= 10;
}

bool osSet20NamesGuid(const uint8_t *set, size_t length, const char *guid) {
    if (!set || length < 10 || u16(set) != 10 || u16(set + 2) != 0) return false;
    size_t at = 0;
    while (at + 4 <= length) {
        const size_t recordLength = u16(set + at);
        const uint16_t type = u16(set + at + 2);
        if (recordLength < 4 || recordLength > length - at) return false;
        const uint8_t *r = set + at;
        if (type == kOs20FeatureRegistryProperty && recordLength >= 10) {
            const size_t nameLength = u16(r + 6);
            if (8 + nameLength + 2 <= recordLength) {
                const size_t valueLength = u16(r + 8 + nameLength);
                const size_t valueAt = 8 + nameLength + 2;
                if (valueLength <= recordLength - valueAt && isInterfaceGuidName(r + 8, nameLength) &&
                    valueNamesGuid(r + valueAt, valueLength, guid))
                    return true;
            }
        }
        at += recordLength;
    }
    return false;
}

bool osString10(const uint8_t *descriptor, size_t length, uint8_t *vendorCode) {
    /* bLength 18, type 3, "MSFT100" in UTF-16LE, vendor code, pad. */
    static const char kSignature[] = "MSFT100";
    if (!descriptor || length < 18 || descriptor[0] < 18 || descriptor[1] != 0x03) return false;
    for (int i = 0; i < 7; ++i)
        if (u16(descriptor + 2 + 2 * i) != static_cast<uint8_t>(kSignature[i])) return false;
    *vendorCode = descriptor[16];
    return true;
}

bool osProperties10NameGuid(const uint8_t *descriptor, size_t length, const char *guid) {
    /* Header: dwLength, bcdVersion 0x0100, wIndex 5, wCount; then sections. */
    if (!descriptor || length < 10 || u16(descriptor + 6) != 5) return false;
    const size_t total = u32(descriptor);
    if (total < 10) return false;
    if (total < length) length = total;
    const unsigned count = u16(descriptor + 8);
    size_t at = 10;
    for (unsigned i = 0; i < count && at + 14 <= length; ++i) {
        const uint8_t *s = descriptor + at;
        const size_t size = u32(s);
        if (size < 14 || size > length - at) return false;
        const size_t nameLength = u16(s + 8);
        if (10 + nameLength + 4 <= size) {
            const size_t valueLength = u32(s + 10 + nameLength);
            const size_t valueAt = 10 + nameLength + 4;
            if (valueLength <= size - valueAt && isInterfaceGuidName(s + 10, nameLength) &&
                valueNamesGuid(s + valueAt, valueLength, guid))
                return true;
        }
        at += size;
    }
    return false;
}

}  // namespace usb
}  // namespace ixplat
