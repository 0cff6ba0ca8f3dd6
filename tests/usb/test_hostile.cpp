// Hostile devices end to end: a few hundred emulated devices, each the
// simulated camera with its descriptors corrupted (cut short, a descriptor's
// length or type wrong, counts far beyond what follows, bytes flipped) and
// its answers spoiled on the wire (stalls, data stages cut short or
// overflowing, bulk transfers short or babbling, the device dropping off the
// bus mid-transfer). Each goes through discovery, IxOpen and a short stream
// over the real libusb. Every call ends with one of the library's result
// codes, and after each device nothing is left: no device node open (each
// libusb handle holds one), no descriptor of the process, no heap block of
// the library. The generator is seeded, so a failing device can be run again.
#include "usb_fixture.h"

#include <cstdio>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;

// Descriptor offsets in the kernel's descriptors file: the device
// descriptor, then each descriptor of the configuration while lengths hold.
std::vector<size_t> descriptorOffsets(const Bytes &d) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 2 <= d.size() && d[i] >= 2; i += d[i]) at.push_back(i);
    return at;
}

// The camera's descriptors, corrupted in one of several ways (or not).
Bytes corrupt(const Bytes &valid, std::mt19937 &random, std::string *how) {
    Bytes d = valid;
    const std::vector<size_t> at = descriptorOffsets(d);
    const size_t pick = at[random() % at.size()];
    switch (random() % 8) {
    case 0: *how = "as the camera's"; break;
    case 1: d.resize(random() % d.size()); *how = "cut short"; break;
    case 2: d[pick] = uint8_t(random()); *how = "a wrong bLength"; break;
    case 3: d[pick + 1] = uint8_t(random()); *how = "a wrong bDescriptorType"; break;
    case 4: {   /* counts: configurations, interfaces, endpoints */
        const size_t counts[] = {17, 18 + 4, 18 + 9 + 4};
        const size_t c = counts[random() % 3];
        if (c < d.size()) d[c] = uint8_t(0x20 + random() % 0xE0);
        *how = "a huge count";
        break;
    }
    case 5:   /* wTotalLength beyond the bytes, or below the header */
        d[18 + 2] = uint8_t(random());
        d[18 + 3] = uint8_t(random() % 3 == 0 ? 0xFF : 0);
        *how = "a wrong wTotalLength";
        break;
    case 6:
        for (int i = 0; i < 4; ++i) d[random() % d.size()] ^= uint8_t(1u << (random() % 8));
        *how = "bytes flipped";
        break;
    default: {   /* a class-specific descriptor of any length in the middle */
        const Bytes extra = {uint8_t(2 + random() % 40), 0x24, 1, 2, 3};
        d.insert(d.begin() + static_cast<std::ptrdiff_t>(pick > 18 ? pick : 27), extra.begin(), extra.end());
        *how = "an inserted descriptor";
        break;
    }
    }
    return d;
}

bool knownResult(uint32_t r) {
    for (uint32_t k : {IX_OK, IX_ERROR, IX_ERROR_INVALID_ID, IX_ERROR_INVALID_VALUE, IX_ERROR_NOT_SUPPORTED,
                       IX_ERROR_WRONG_STATE, IX_ERROR_BUFFER_TOO_SMALL, IX_ERROR_NOT_CONNECTED, IX_ERROR_DEVICE_BUSY})
        if (r == k) return true;
    return false;
}

size_t processDescriptors() {
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// libusb learns of plugging on its event thread, in order: once the marker (a
// listed camera on bus 2) has been offered and withdrawn, every plug and
// unplug before it has been seen. Only listed devices are ever on the bus,
// so that finding them opens none: umockdev keeps the connection of a node
// opened after its device was removed (which a kernel refuses to open).
bool markerOffered(bool offered) {
    for (int i = 0; i < 2500; ++i) {
        bool seen = false;
        for (const std::string &p : usbtest::offeredPaths()) seen = seen || p.find("#2-1#") != std::string::npos;
        if (seen == offered) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::string idsOf(const Bytes &d) {
    char ids[16] = "0000:0000";
    if (d.size() >= 12) std::snprintf(ids, sizeof ids, "%04x:%04x", d[8] | (d[9] << 8), d[10] | (d[11] << 8));
    return ids;
}

TEST(UsbHostileDevices, EveryRunEndsWithAResultCodeAndLeavesNothingOpen) {
    constexpr int kDevices = 240;
    std::mt19937 random(20261231);
    ixtest::TraceLog trace;
    ixplat_reset();
    ixplat_set_debug_sink(&ixtest::TraceLog::sink, &trace);
    const std::string listed = std::getenv("IXCAM_USB_DEVICES");
    ixsim_camera *cam = ixsim_create(1);
    ASSERT_NE(cam, nullptr);
    ixplat_set_usb_discovery(1);
    ixplat_set_usb_timeouts(200, 200);

    Bytes valid(ixsim_usb_descriptors(cam, nullptr, 0));
    ixsim_usb_descriptors(cam, valid.data(), valid.size());
    usbemu::Options markerOptions;
    markerOptions.descriptors = valid;
    markerOptions.descriptors[10] = 0xFF;   /* 1209:00ff */
    markerOptions.bus = 2;
    markerOptions.address = 1;
    markerOptions.name = "2-1";

    usbemu::EmulatedCamera marker(cam, markerOptions);
    size_t fdsAfterFirst = 0;   /* once the marker's node has been attached */
    int opened = 0, grabbed = 0, spoiledAnswers = 0, droppedOff = 0;
    for (int i = 0; i < kDevices; ++i) {
        if (i == 1) fdsAfterFirst = processDescriptors();
        usbemu::Options options;
        std::string how;
        options.descriptors = corrupt(valid, random, &how);
        options.hostilePercent = random() % 4 == 0 ? 0 : 1 + random() % 12;
        options.hostileSeed = uint32_t(random());
        SCOPED_TRACE("device " + std::to_string(i) + ": descriptors " + how + ", " +
                     std::to_string(options.hostilePercent) + "% of answers spoiled (seed " +
                     std::to_string(options.hostileSeed) + ")");
        setenv("IXCAM_USB_DEVICES", ("1209:00ff," + idsOf(options.descriptors)).c_str(), 1);
        /* A node of its own: libusb remembers a device by bus and address. */
        options.address = uint8_t(2 + i % 120);
        const std::string name = "1-" + std::to_string(options.address);
        options.name = name.c_str();
        usbemu::EmulatedCamera device(cam, options);
        device.plug();
        marker.plug();
        ASSERT_TRUE(markerOffered(true));
        marker.unplug();
        ASSERT_TRUE(markerOffered(false));

        const int64_t heap = ixplat_live_allocations();
        const uint32_t open = IxOpen();
        EXPECT_TRUE(knownResult(open)) << "IxOpen: " << open;
        if (open == IX_OK) {
            ++opened;
            EXPECT_EQ(usbtest::openDescriptors(), 1u) << "the open camera holds its node";
            const uint32_t setup[] = {IxSetControlValue(IX_CTRL_RESOLUTION, 1, 2),
                                      IxSetControlValue(IX_CTRL_FORMAT, i % 2 ? IX_FORMAT_MJPG : IX_FORMAT_RGB24, 2),
                                      IxSetControlValue(IX_CTRL_COMPRESSED_TX, 1, 2),
                                      IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2)};
            for (uint32_t r : setup) EXPECT_TRUE(knownResult(r)) << "IxSetControlValue: " << r;
            std::vector<uint8_t> frame(160 * 120 * 3);
            for (int k = 0; k < 3; ++k) {
                uint32_t length = 0;
                const uint32_t r = IxGetImage(frame.data(), uint32_t(frame.size()), &length);
                EXPECT_TRUE(knownResult(r)) << "IxGetImage: " << r;
                EXPECT_LE(length, frame.size());
                if (r == IX_OK) ++grabbed;
            }
        }
        EXPECT_TRUE(knownResult(IxClose()));
        EXPECT_EQ(usbtest::openDescriptors(), 0u) << "a libusb handle is still open";
        EXPECT_EQ(ixplat_live_allocations(), heap) << "heap blocks left behind";
        spoiledAnswers += int(device.spoiled());
        droppedOff += device.droppedOff() ? 1 : 0;
        device.unplug();
        if (HasFailure()) break;
    }
    /* umockdev's worker thread closes its end of a connection in its own
     * time, so either count may hold one about to close. */
    for (int k = 0; k < 500 && processDescriptors() > fdsAfterFirst; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_LE(processDescriptors(), fdsAfterFirst) << "descriptors left open";
    marker.plug();
    ASSERT_TRUE(markerOffered(true));
    marker.unplug();
    ASSERT_TRUE(markerOffered(false));
    // Not vacuous: many devices open, stream, and many answers were spoiled.
    EXPECT_GT(opened, kDevices / 8);
    EXPECT_GT(grabbed, kDevices / 8);
    EXPECT_GT(spoiledAnswers, kDevices / 4);
    EXPECT_GT(droppedOff, 5);
    std::printf("hostile devices: %d, opened %d, frames %d, answers spoiled %d, dropped off the bus %d\n", kDevices,
                opened, grabbed, spoiledAnswers, droppedOff);
    ixsim_destroy(cam);
    ixplat_reset();
    setenv("IXCAM_USB_DEVICES", listed.c_str(), 1);
}

}  // namespace
