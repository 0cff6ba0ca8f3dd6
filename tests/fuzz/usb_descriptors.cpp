// libFuzzer target for what the USB backend reads out of descriptors: the
// camera's shape in the active configuration, the OS 2.0 capability in the
// BOS descriptor, the OS 2.0 descriptor set, string descriptor 0xEE and the
// OS 1.0 extended properties. The input is the answers of those requests in
// turn, each a u16 LE length and its bytes:
//   the kernel's descriptors file (device descriptor, configurations),
//   the BOS descriptor, the OS 2.0 set, string 0xEE, the OS 1.0 properties.
// The descriptors file and the BOS descriptor go through libusb's parsing
// rules (usb/libusb_parse.h) as they would on a real bus; each answer lies
// in a block of exactly its length, so that a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../platform/src/usb/descriptor_shape.h"
#include "../../platform/src/usb/os_descriptors.h"
#include "fuzz_support.h"
#include "usb/libusb_parse.h"

namespace {

constexpr char kCameraClass[] = "{a2c84ffb-0660-4298-80cd-a806bc1fcc3f}";

struct Answers {
    const uint8_t *at, *end;
    std::vector<uint8_t> next() {
        if (end - at < 2) {
            at = end;
            return {};
        }
        size_t n = size_t(at[0] | (at[1] << 8));
        at += 2;
        if (n > size_t(end - at)) n = size_t(end - at);
        std::vector<uint8_t> out(at, at + n);
        at += n;
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace ixplat::usb;
    Answers in{data, data + size};
    static ixfuzz::ExactBuffer exact(1 << 17);

    const std::vector<uint8_t> file = in.next();
    libusb_config_descriptor *config = nullptr;
    if (fakeusb::parseActiveConfig(file.data(), file.size(), &config) == LIBUSB_SUCCESS) {
        (void)hasCameraInterface(*config);
        fakeusb::freeConfig(config);
    }

    const std::vector<uint8_t> bosBytes = in.next();
    libusb_bos_descriptor *bos = nullptr;
    if (fakeusb::parseBos(bosBytes.data(), bosBytes.size(), &bos) == LIBUSB_SUCCESS) {
        uint8_t code = 0;
        uint16_t setLength = 0;
        (void)bosOsCapability20(*bos, &code, &setLength);
        fakeusb::freeBos(bos);
    }

    /* The set is read at the length the capability announced, at most. */
    const std::vector<uint8_t> set = in.next();
    uint8_t *p = exact.place(set.size(), 0);
    if (!set.empty()) std::copy(set.begin(), set.end(), p);
    (void)osSet20NamesGuid(p, set.size(), kCameraClass);

    const std::vector<uint8_t> string = in.next();
    p = exact.place(string.size(), 0);
    if (!string.empty()) std::copy(string.begin(), string.end(), p);
    uint8_t code = 0;
    (void)osString10(p, string.size(), &code);

    const std::vector<uint8_t> properties = in.next();
    p = exact.place(properties.size(), 0);
    if (!properties.empty()) std::copy(properties.begin(), properties.end(), p);
    (void)osProperties10NameGuid(p, properties.size(), kCameraClass);
    return 0;
}
