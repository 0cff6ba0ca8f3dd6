// fuzz_usb_seeds <folder>: the starting corpus of the two USB fuzz targets,
// recorded from the simulated camera. For usb_device the program of
// hostile_device.h runs against a wire that asks ixsim (ixsim_usb_control,
// ixsim_usb_bulk_in, ixsim_usb_descriptors) and writes down every answer in
// the input layout, so that each seed replays a camera that works, found by
// IXCAM_USB_DEVICES or by its OS 2.0 or OS 1.0 descriptors, in every format.
// For usb_descriptors the same camera's descriptors and OS descriptors.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ixsim/ixsim.h>

#include "../../usb/os_descriptor_builder.h"
#include "fake_libusb.h"
#include "hostile_device.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kVendorCode = 0x20;

enum class Found { Listed, Os20, Os10 };

class RecordWire final : public fakeusb::Wire {
public:
    RecordWire(ixsim_camera *cam, Found found) : cam_(cam) {
        descriptors_.resize(ixsim_usb_descriptors(cam, nullptr, 0));
        ixsim_usb_descriptors(cam, descriptors_.data(), descriptors_.size());
        if (found == Found::Os20) {
            descriptors_[2] = 0x01;  /* bcdUSB 2.01: it has a BOS descriptor */
            set_ = usbos::os20Set();
            bos_ = usbos::bos20(set_.size(), kVendorCode);
        } else if (found == Found::Os10) {
            string_ = usbos::os10String(kVendorCode);
            properties_ = usbos::os10Properties();
        }
    }
    const Bytes &descriptors() override { return descriptors_; }
    const Bytes &recorded() const { return out_; }

    fakeusb::Kind step(int) override {
        record(fakeusb::kOk, 0, nullptr);
        return fakeusb::kOk;
    }
    fakeusb::Kind control(const uint8_t setup[8], uint8_t *data, size_t wLength, size_t *n) override {
        const bool in = setup[0] & 0x80;
        *n = 0;
        int rc = IXSIM_USB_OK;
        if (const Bytes *answer = osAnswer(setup)) {
            *n = std::min(answer->size(), wLength);
            std::memcpy(data, answer->data(), *n);
        } else {
            rc = ixsim_usb_control(cam_, setup, data, wLength, n);
        }
        const fakeusb::Kind k = rc == IXSIM_USB_OK ? fakeusb::kOk : fakeusb::kStall;
        if (k != fakeusb::kOk) *n = 0;
        record(k, *n, in ? data : nullptr);
        return k;
    }
    fakeusb::Kind bulkIn(uint8_t endpoint, uint8_t *data, size_t length, size_t *n) override {
        *n = 0;
        const int rc = ixsim_usb_bulk_in(cam_, endpoint, data, length, n);
        fakeusb::Kind k = fakeusb::kOk;
        if (rc == IXSIM_USB_STALL) k = fakeusb::kStall;
        if (rc == IXSIM_USB_OVERFLOW) k = fakeusb::kOverflow;
        if (rc == IXSIM_USB_NAK) k = fakeusb::kTimeout;
        if (k != fakeusb::kOk) *n = 0;
        record(k, *n, data);
        return k;
    }

private:
    const Bytes *osAnswer(const uint8_t *setup) const {
        const unsigned wIndex = setup[4] | (setup[5] << 8);
        const Bytes *a = nullptr;
        if (setup[0] == 0x80 && setup[1] == 0x06 && setup[3] == 0x0F) a = &bos_;
        if (setup[0] == 0xC0 && setup[1] == kVendorCode && wIndex == 7) a = &set_;
        if (setup[0] == 0x80 && setup[1] == 0x06 && setup[3] == 0x03 && setup[2] == 0xEE) a = &string_;
        if (setup[0] == 0xC1 && setup[1] == kVendorCode && wIndex == 5) a = &properties_;
        return a && !a->empty() ? a : nullptr;
    }
    void record(fakeusb::Kind k, size_t n, const uint8_t *data) {
        out_.push_back(k);
        out_.push_back(uint8_t(n));
        out_.push_back(uint8_t(n >> 8));
        out_.push_back(uint8_t(n >> 16));
        if (data) out_.insert(out_.end(), data, data + n);
    }

    ixsim_camera *cam_;
    Bytes descriptors_, out_, bos_, set_, string_, properties_;
};

std::string root;

void put(const std::string &target, const std::string &name, const Bytes &bytes) {
    const std::string folder = root + "/" + target;
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/seed-" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "fuzz_usb_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

bool secondRound = false;

void deviceSeed(const std::string &name, Found found, uint8_t flags, uint8_t format, uint8_t resolution,
                uint8_t grabs, bool twice = false) {
    ixsim_camera *cam = ixsim_create(1);
    if (!cam) std::exit(1);
    RecordWire wire(cam, found);
    const uint8_t header[fakeusb::kHeaderBytes] = {flags, format, resolution, grabs};
    secondRound = twice;
    fakeusb::runProgram(fakeusb::Program::from(header), &wire, [](fakeusb::Wire *) {
        const bool again = secondRound;
        secondRound = false;
        return again;
    });
    Bytes seed(header, header + fakeusb::kHeaderBytes);
    const Bytes &d = wire.descriptors();
    seed.push_back(uint8_t(d.size()));
    seed.push_back(uint8_t(d.size() >> 8));
    seed.insert(seed.end(), d.begin(), d.end());
    seed.insert(seed.end(), wire.recorded().begin(), wire.recorded().end());
    ixsim_destroy(cam);
    put("usb_device", name, seed);
}

void descriptorSeeds() {
    ixsim_camera *cam = ixsim_create(1);
    Bytes file(ixsim_usb_descriptors(cam, nullptr, 0));
    ixsim_usb_descriptors(cam, file.data(), file.size());
    ixsim_destroy(cam);
    const Bytes set = usbos::os20Set();
    const Bytes parts[] = {file, usbos::bos20(set.size(), kVendorCode), set, usbos::os10String(kVendorCode),
                           usbos::os10Properties()};
    Bytes seed;
    for (const Bytes &p : parts) {
        seed.push_back(uint8_t(p.size()));
        seed.push_back(uint8_t(p.size() >> 8));
        seed.insert(seed.end(), p.begin(), p.end());
    }
    put("usb_descriptors", "camera", seed);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_usb_seeds <folder>\n");
        return 2;
    }
    root = argv[1];
    mkdir(root.c_str(), 0755);
    descriptorSeeds();
    /* Header byte 0: bit 0 listed, bit 1 compressed, bit 2 still. Formats in
     * the order of hostile_device.cpp: RGB24, RGB565, GRAY8, YUY2, MJPG,
     * JPEG, RGB32. */
    const char *formats[] = {"rgb24", "rgb565", "gray8", "yuy2", "mjpg", "jpeg", "rgb32"};
    for (uint8_t f = 0; f < 7; ++f) {
        deviceSeed(std::string("listed-") + formats[f], Found::Listed, 1 | 2, f, 0, 1);
        deviceSeed(std::string("listed-raw-") + formats[f], Found::Listed, 1, f, 0, 0);
    }
    deviceSeed("os20-rgb24-3-grabs", Found::Os20, 2, 0, 0, 2);
    deviceSeed("os10-mjpg", Found::Os10, 2, 4, 1, 0);
    deviceSeed("listed-still-gray8", Found::Listed, 1 | 2 | 4, 2, 0, 0);
    deviceSeed("listed-rgb24-plugged-twice", Found::Listed, 1 | 2, 0, 0, 1, true);
    return 0;
}
