// ixcam list: the USB devices that could be the camera, as the platform sees
// them, with their identifiers and strings and why each was or was not taken.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <ixplatform/ixplatform.h>

#include "cli.h"

namespace cli {

namespace {

int runList(const Globals &o) {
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
        Json list = Json::array();
        for (const ixplat_usb_device &d : devices) {
            char ids[16];
            std::snprintf(ids, sizeof ids, "%04x:%04x", d.vendor, d.product);
            auto text = [](const char *field) { return std::string(field); };  // up to the terminating zero
            list.push_back({{"location", text(d.location)}, {"bus", d.bus}, {"address", d.address}, {"id", text(ids)},
                            {"manufacturer", text(d.manufacturer)}, {"product", text(d.product_name)},
                            {"serial", text(d.serial)}, {"taken", d.taken != 0}, {"reason", text(d.reason)},
                            {"path", text(d.path)}});
        }
        printJson(list);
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

}  // namespace

void addList(CLI::App &app, Globals &g) {
    CLI::App *sub = app.add_subcommand("list", "USB devices that could be the camera, and why each was or was not "
                                               "taken (Linux)");
    sub->footer("Lists the USB devices that could be the camera: those with a vendor-specific interface 0\n"
                "and bulk IN endpoint 0x81, and those named in IXCAM_USB_DEVICES (vvvv:pppp,... in hex).\n"
                "'taken' ones are what '--camera usb' opens, first one first. Reading a device's strings\n"
                "needs permission to open it (see README).");
    sub->callback([&g] { g.status = runList(g); });
}

}  // namespace cli
