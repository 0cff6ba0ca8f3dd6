// Microsoft OS descriptors as a camera's firmware would hand them out, for
// the tests and seeds that need a device found without IXCAM_USB_DEVICES:
// the BOS descriptor with the OS 2.0 platform capability, the OS 2.0
// descriptor set, string descriptor 0xEE and the OS 1.0 extended properties.
#ifndef IXCAM_TESTS_USB_OS_DESCRIPTOR_BUILDER_H
#define IXCAM_TESTS_USB_OS_DESCRIPTOR_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace usbos {

using Bytes = std::vector<uint8_t>;

constexpr char kCameraClass[] = "{A2C84FFB-0660-4298-80CD-A806BC1FCC3F}";

inline Bytes utf16(const std::string &s, size_t nuls) {
    Bytes out;
    for (char c : s) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    out.insert(out.end(), 2 * nuls, 0);
    return out;
}

// The OS 2.0 set: header and one DeviceInterfaceGUIDs registry property.
inline Bytes os20Set(const std::string &guid = kCameraClass) {
    const Bytes name = utf16("DeviceInterfaceGUIDs", 1), value = utf16(guid, 2);
    const size_t record = 10 + name.size() + value.size();
    Bytes s = {10, 0, 0, 0, 0, 0, 3, 6, 0, 0};
    const uint8_t r[] = {uint8_t(record), uint8_t(record >> 8), 4, 0, 7, 0, uint8_t(name.size()), 0};
    s.insert(s.end(), r, r + 8);
    s.insert(s.end(), name.begin(), name.end());
    s.push_back(uint8_t(value.size()));
    s.push_back(uint8_t(value.size() >> 8));
    s.insert(s.end(), value.begin(), value.end());
    s[8] = uint8_t(s.size());
    s[9] = uint8_t(s.size() >> 8);
    return s;
}

// BOS with one OS 2.0 platform capability pointing at a set of setLength
// bytes behind vendor request `code`.
inline Bytes bos20(size_t setLength, uint8_t code) {
    static const uint8_t uuid[16] = {0xDF, 0x60, 0xDD, 0xD8, 0x89, 0x45, 0xC7, 0x4C,
                                     0x9C, 0xD2, 0x65, 0x9D, 0x9E, 0x64, 0x8A, 0x9F};
    Bytes b = {5, 0x0F, 33, 0, 1, 28, 0x10, 0x05, 0};
    b.insert(b.end(), uuid, uuid + 16);
    const uint8_t info[] = {0, 0, 3, 6, uint8_t(setLength), uint8_t(setLength >> 8), code, 0};
    b.insert(b.end(), info, info + 8);
    return b;
}

// String descriptor 0xEE: "MSFT100" and the vendor request code.
inline Bytes os10String(uint8_t code) {
    Bytes s = utf16("MSFT100", 0);
    s.insert(s.begin(), {18, 3});
    s.insert(s.end(), {code, 0});
    return s;
}

// OS 1.0 extended properties with one DeviceInterfaceGUID section.
inline Bytes os10Properties(const std::string &guid = kCameraClass) {
    const Bytes name = utf16("DeviceInterfaceGUID", 1), value = utf16(guid, 1);
    const size_t section = 14 + name.size() + value.size(), total = 10 + section;
    Bytes p = {uint8_t(total), uint8_t(total >> 8), 0, 0, 0, 1, 5, 0, 1, 0,
               uint8_t(section), uint8_t(section >> 8), 0, 0, 1, 0, 0, 0, uint8_t(name.size()), 0};
    p.insert(p.end(), name.begin(), name.end());
    const uint8_t vl[] = {uint8_t(value.size()), uint8_t(value.size() >> 8), 0, 0};
    p.insert(p.end(), vl, vl + 4);
    p.insert(p.end(), value.begin(), value.end());
    return p;
}

}  // namespace usbos

#endif
