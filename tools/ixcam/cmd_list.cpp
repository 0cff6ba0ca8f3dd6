// ixcam list: the USB devices that could be the camera, as the platform sees
// them, with their identifiers and strings and why each was or was not taken.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <ixplatform/ixplatform.h>

#include "cli.h"

namespace cli {

namespace {

const char *kListHelp =
    "usage: ixcam list\n"
    "  Lists the USB devices that could be the camera: those with a vendor-specific\n"
    "  interface 0 and bulk IN endpoint 0x81, and those named in IXCAM_USB_DEVICES\n"
    "  (vvvv:pppp,... in hex). 'taken' ones are what '--camera usb' opens, first one\n"
    "  first. Reading a device's strings needs permission to open it (see README).\n";

}  // namespace

int cmdList(const Options &o, Args &a) {
    if (a.flag("--help")) { std::fputs(kListHelp, stdout); return EXIT_OK; }
    if (!a.unknownOption().empty() || !a.items.empty()) {
        usageError("list takes no arguments", "list");
        return EXIT_USAGE;
    }
    ixplat_set_usb_discovery(1);
    const int count = ixplat_usb_list(nullptr, 0);
    if (count < 0) {
        std::fprintf(stderr, "ixcam list: no USB support in this build, or libusb cannot start here\n");
        return EXIT_LIBRARY;
    }
    std::vector<ixplat_usb_device> devices(static_cast<size_t>(count));
    const int n = count ? ixplat_usb_list(devices.data(), count) : 0;
    devices.resize(static_cast<size_t>(std::max(0, std::min(n, count))));

    if (o.json) {
        std::printf("[");
        for (size_t i = 0; i < devices.size(); ++i) {
            const ixplat_usb_device &d = devices[i];
            char ids[16];
            std::snprintf(ids, sizeof ids, "%04x:%04x", d.vendor, d.product);
            std::printf("%s{\"location\": %s, \"bus\": %u, \"address\": %u, \"id\": %s, \"manufacturer\": %s, "
                        "\"product\": %s, \"serial\": %s, \"taken\": %s, \"reason\": %s, \"path\": %s}",
                        i ? ", " : "", jsonString(d.location).c_str(), d.bus, d.address, jsonString(ids).c_str(),
                        jsonString(d.manufacturer).c_str(), jsonString(d.product_name).c_str(),
                        jsonString(d.serial).c_str(), d.taken ? "true" : "false", jsonString(d.reason).c_str(),
                        jsonString(d.path).c_str());
        }
        std::printf("]\n");
        return EXIT_OK;
    }
    if (devices.empty()) {
        std::printf("no USB device looks like the camera\n");
        return EXIT_OK;
    }
    for (const ixplat_usb_device &d : devices) {
        std::printf("%-10s %04x:%04x  bus %03u device %03u  %s\n", d.location, d.vendor, d.product, d.bus, d.address,
                    d.taken ? "taken" : "not taken");
        std::printf("           %s / %s / %s\n", *d.manufacturer ? d.manufacturer : "?",
                    *d.product_name ? d.product_name : "?", *d.serial ? d.serial : "?");
        std::printf("           %s\n", d.reason);
        if (d.taken) std::printf("           %s\n", d.path);
    }
    return EXIT_OK;
}

}  // namespace cli
