// ixcam info, get and set: the camera's identity and its controls by name.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli.h"
#include "ixcam/ixcam_names.h"

namespace cli {

namespace {

bool isStringControl(uint32_t id) { return id == 21 || id == 22 || id == 27 || id == 28 || id == 39 || id == 40; }

// Reads one control as text; rc receives the library's result.
std::string readControl(uint32_t id, uint32_t &rc) {
    if (isStringControl(id)) {
        uint32_t wide = (id == 21 || id == 27 || id == 39) ? id + 1 : id;  // shown through the wide form
        return getString(wide, &rc);
    }
    if (id == IX_CTRL_FRAME_LENGTH) {
        uint32_t v = 0;
        rc = IxGetControlValue(id, &v, sizeof v, nullptr);
        return std::to_string(v);
    }
    uint16_t v = 0;
    rc = IxGetControlValue(id, &v, sizeof v, nullptr);
    return std::to_string(v);
}

// What `ixcam get` and `ixcam set` name: controls by catalogue name or number.
uint32_t controlByName(const std::string &text) {
    uint32_t id = 0;
    if (!parseControl(text, id) || id == 0 || id > 0xFFFF)
        usageError("unknown control '" + text + "' (a name such as BRIGHTNESS, or a number 1 to 255)");
    return id;
}

// A control's value in --json output: a number, a string, or the refusal.
Json valueJson(uint32_t id, uint32_t rc, const std::string &text) {
    if (rc != IX_OK) return Json{{"result", rc}, {"error", ix_result_name(rc) ? ix_result_name(rc) : "?"}};
    if (isStringControl(id)) return text;
    return std::stoul(text);
}

int runInfo(const Globals &o) {
    Session session(o);
    if (!session.open()) return EXIT_LIBRARY;

    struct Row { const char *label; std::string value; };
    std::vector<Row> rows;
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%04X", get16(IX_CTRL_VENDOR_ID));
    rows.push_back({"vendor id", buf});
    std::snprintf(buf, sizeof buf, "0x%04X", get16(IX_CTRL_PRODUCT_ID));
    rows.push_back({"product id", buf});
    rows.push_back({"manufacturer", getString(IX_CTRL_MANUFACTURER_W)});
    rows.push_back({"product", getString(IX_CTRL_PRODUCT_W)});
    rows.push_back({"serial number", getString(IX_CTRL_SERIAL_NUMBER_W)});
    uint16_t drv = get16(IX_CTRL_DRIVER_VERSION), lib = get16(IX_CTRL_LIBRARY_VERSION);
    std::snprintf(buf, sizeof buf, "%u.%02u", drv >> 8, drv & 0xFF);
    rows.push_back({"driver version", buf});
    std::snprintf(buf, sizeof buf, "%u.%02u", lib >> 8, lib & 0xFF);
    rows.push_back({"library version", buf});
    uint16_t w0 = get16(IX_CTRL_MAX_WIDTH), h0 = get16(IX_CTRL_MAX_HEIGHT), r0 = get16(IX_CTRL_RES_MAX);
    set16(IX_CTRL_VIDEO_SOURCE, 1);
    uint16_t w1 = get16(IX_CTRL_MAX_WIDTH), h1 = get16(IX_CTRL_MAX_HEIGHT);
    set16(IX_CTRL_VIDEO_SOURCE, 0);
    rows.push_back({"sensor, source 0", std::to_string(w0) + " x " + std::to_string(h0) +
                                            " (largest resolution id " + std::to_string(r0) + ")"});
    rows.push_back({"sensor, source 1", std::to_string(w1) + " x " + std::to_string(h1)});
    rows.push_back({"nominal distance", std::to_string(get16(IX_CTRL_NOMINAL_DISTANCE))});
    rows.push_back({"distance now", std::to_string(get16(IX_CTRL_DISTANCE))});
    const uint32_t settings[] = {IX_CTRL_VIDEO_SOURCE, IX_CTRL_AGC, IX_CTRL_BRIGHTNESS, IX_CTRL_SHUTTER,
                                 IX_CTRL_IR_ILLUMINATION, IX_CTRL_FORMAT, IX_CTRL_COMPRESSED_TX,
                                 IX_CTRL_COMPRESSION_QUALITY, IX_CTRL_TONE_CURVE, IX_CTRL_TONE_KNEE,
                                 IX_CTRL_RESOLUTION, IX_CTRL_DEST_WIDTH, IX_CTRL_DEST_HEIGHT, IX_CTRL_ZOOM,
                                 IX_CTRL_AUTO_ACQUIRE, IX_CTRL_ACQUIRE_TIME, IX_CTRL_OVERLAY,
                                 IX_CTRL_RANGE_INDICATOR};
    std::vector<std::pair<std::string, uint16_t>> values;
    for (uint32_t id : settings) values.emplace_back(ix_control_name(id), get16(id));

    if (o.json) {
        Json j = Json::object();
        for (const Row &r : rows) j[r.label] = r.value;
        Json &s = j["settings"] = Json::object();
        for (const auto &[name, value] : values) s[name] = value;
        printJson(j);
    } else {
        for (const auto &r : rows) std::printf("%-18s %s\n", r.label, r.value.c_str());
        std::printf("settings:\n");
        for (const auto &v : values) std::printf("  %-20s %u\n", v.first.c_str(), v.second);
    }
    return EXIT_OK;
}

int runGet(const Globals &o, const std::vector<std::string> &names) {
    std::vector<uint32_t> ids;
    for (const auto &n : names) ids.push_back(controlByName(n));
    Session session(o);
    if (!session.open()) return EXIT_LIBRARY;
    int status = EXIT_OK;
    Json j = Json::object();
    for (uint32_t id : ids) {
        uint32_t rc = 0;
        std::string v = readControl(id, rc);
        if (o.json) j[controlLabel(id)] = valueJson(id, rc, v);
        else if (rc != IX_OK) libraryError("reading " + controlLabel(id), rc);
        else std::printf("%s (%u) = %s\n", controlLabel(id).c_str(), id, v.c_str());
        if (rc != IX_OK) status = EXIT_LIBRARY;
    }
    if (o.json) printJson(j);
    return status;
}

int runSet(const Globals &o, const std::vector<std::string> &items) {
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const auto &item : items) {
        size_t eq = item.find('=');
        if (eq == std::string::npos) usageError("'" + item + "' is not NAME=VALUE");
        uint32_t id = controlByName(item.substr(0, eq)), value = 0;
        if (!parseUint(item.substr(eq + 1), value) || value > 0xFFFF)
            usageError("value of " + item.substr(0, eq) + " must be a number 0 to 65535");
        writes.emplace_back(id, value);
    }
    Session session(o);
    if (!session.open()) return EXIT_LIBRARY;
    int status = EXIT_OK;
    Json j = Json::object();
    for (const auto &[id, value] : writes) {
        uint32_t rc = set16(id, value);
        uint32_t rrc = 0;
        std::string back = readControl(id, rrc);
        if (o.json) {
            Json &w = j[controlLabel(id)] = Json{{"result", rc}, {"name", ix_result_name(rc) ? ix_result_name(rc) : "?"}};
            if (rrc == IX_OK) w["reads"] = valueJson(id, rrc, back);
        } else if (rc != IX_OK) {
            libraryError("writing " + controlLabel(id) + " = " + std::to_string(value), rc);
        } else if (rrc == IX_OK) {
            std::printf("%s (%u) = %u, reads %s\n", controlLabel(id).c_str(), id, value, back.c_str());
        } else {
            std::printf("%s (%u) = %u (write-only)\n", controlLabel(id).c_str(), id, value);
        }
        if (rc != IX_OK) status = EXIT_LIBRARY;
    }
    if (o.json) printJson(j);
    return status;
}

}  // namespace

void addInfo(CLI::App &app, Globals &g) {
    app.add_subcommand("info", "device identity, versions, sensor sizes and main settings")
        ->callback([&g] { g.status = runInfo(g); });
}

void addGet(CLI::App &app, Globals &g) {
    auto names = std::make_shared<std::vector<std::string>>();
    CLI::App *sub = app.add_subcommand("get", "read controls by name or number");
    sub->footer("Names as in IX_CTRL_* without the prefix, any case, e.g. 'ixcam get brightness 142 product_w'.\n"
                "Strings are shown as text.");
    sub->add_option("control", *names, "control name (IX_CTRL_* without the prefix) or number")
        ->required()
        ->type_name("NAME|ID");
    sub->callback([&g, names] { g.status = runGet(g, *names); });
}

void addSet(CLI::App &app, Globals &g) {
    auto items = std::make_shared<std::vector<std::string>>();
    CLI::App *sub = app.add_subcommand("set", "write controls and show what they read back");
    sub->footer("Writes in order and reads each back, e.g. 'ixcam set agc=0 ir_illumination=12'.\n"
                "Each run opens the camera afresh, so settings last for that run only.");
    sub->add_option("write", *items, "a control and the value to write")->required()->type_name("NAME=VALUE");
    sub->callback([&g, items] { g.status = runSet(g, *items); });
}

}  // namespace cli
