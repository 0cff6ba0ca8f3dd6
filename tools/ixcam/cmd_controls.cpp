// ixcam info, get and set: the camera's identity and its controls by name.
#include <cstdio>
#include <string>
#include <vector>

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

const char *kInfoHelp = "usage: ixcam info\n  Opens the camera and shows its identity, versions, sensor sizes and main settings.\n";
const char *kGetHelp =
    "usage: ixcam get NAME|ID...\n"
    "  Reads controls by catalogue name (IX_CTRL_* without the prefix, any case) or number,\n"
    "  e.g. 'ixcam get brightness 142 product_w'. Strings are shown as text.\n";
const char *kSetHelp =
    "usage: ixcam set NAME=VALUE... [--then-get NAME...]\n"
    "  Writes controls in order and shows what each reads back, e.g.\n"
    "  'ixcam set agc=0 ir_illumination=12'. Each run opens the camera afresh, so\n"
    "  settings last for that run only.\n";

}  // namespace

int cmdInfo(const Options &o, Args &a) {
    if (a.flag("--help")) { std::fputs(kInfoHelp, stdout); return EXIT_OK; }
    if (!a.items.empty()) { usageError("takes no arguments", "info"); return EXIT_USAGE; }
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
        std::printf("{");
        for (size_t i = 0; i < rows.size(); ++i)
            std::printf("%s%s: %s", i ? ", " : "", jsonString(rows[i].label).c_str(), jsonString(rows[i].value).c_str());
        std::printf(", \"settings\": {");
        for (size_t i = 0; i < values.size(); ++i)
            std::printf("%s%s: %u", i ? ", " : "", jsonString(values[i].first).c_str(), values[i].second);
        std::printf("}}\n");
    } else {
        for (const auto &r : rows) std::printf("%-18s %s\n", r.label, r.value.c_str());
        std::printf("settings:\n");
        for (const auto &v : values) std::printf("  %-20s %u\n", v.first.c_str(), v.second);
    }
    return EXIT_OK;
}

int cmdGet(const Options &o, Args &a) {
    if (a.flag("--help")) { std::fputs(kGetHelp, stdout); return EXIT_OK; }
    if (!a.unknownOption().empty()) { usageError("unknown option '" + a.unknownOption() + "'", "get"); return EXIT_USAGE; }
    if (a.items.empty()) { usageError("name at least one control", "get"); return EXIT_USAGE; }
    std::vector<uint32_t> ids;
    for (const auto &n : a.items) {
        uint32_t id = 0;
        if (!parseControl(n, id) || id == 0 || id > 0xFFFF) {
            usageError("unknown control '" + n + "' (a name such as BRIGHTNESS, or a number 1 to 255)", "get");
            return EXIT_USAGE;
        }
        ids.push_back(id);
    }
    Session session(o);
    if (!session.open()) return EXIT_LIBRARY;
    int status = EXIT_OK;
    if (o.json) std::printf("{");
    for (size_t i = 0; i < ids.size(); ++i) {
        uint32_t rc = 0;
        std::string v = readControl(ids[i], rc);
        if (o.json) {
            std::printf("%s%s: ", i ? ", " : "", jsonString(controlLabel(ids[i])).c_str());
            if (rc != IX_OK) std::printf("{\"result\": %u, \"error\": %s}", rc, jsonString(ix_result_name(rc) ? ix_result_name(rc) : "?").c_str());
            else if (isStringControl(ids[i])) std::printf("%s", jsonString(v).c_str());
            else std::printf("%s", v.c_str());
        } else if (rc != IX_OK) {
            libraryError("reading " + controlLabel(ids[i]), rc);
        } else {
            std::printf("%s (%u) = %s\n", controlLabel(ids[i]).c_str(), ids[i], v.c_str());
        }
        if (rc != IX_OK) status = EXIT_LIBRARY;
    }
    if (o.json) std::printf("}\n");
    return status;
}

int cmdSet(const Options &o, Args &a) {
    if (a.flag("--help")) { std::fputs(kSetHelp, stdout); return EXIT_OK; }
    if (!a.unknownOption().empty()) { usageError("unknown option '" + a.unknownOption() + "'", "set"); return EXIT_USAGE; }
    if (a.items.empty()) { usageError("give at least one NAME=VALUE", "set"); return EXIT_USAGE; }
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const auto &item : a.items) {
        size_t eq = item.find('=');
        uint32_t id = 0, value = 0;
        if (eq == std::string::npos) {
            usageError("'" + item + "' is not NAME=VALUE", "set");
            return EXIT_USAGE;
        }
        if (!parseControl(item.substr(0, eq), id) || id == 0 || id > 0xFFFF) {
            usageError("unknown control '" + item.substr(0, eq) + "'", "set");
            return EXIT_USAGE;
        }
        if (!parseUint(item.substr(eq + 1), value) || value > 0xFFFF) {
            usageError("value of " + item.substr(0, eq) + " must be a number 0 to 65535", "set");
            return EXIT_USAGE;
        }
        writes.emplace_back(id, value);
    }
    Session session(o);
    if (!session.open()) return EXIT_LIBRARY;
    int status = EXIT_OK;
    if (o.json) std::printf("{");
    for (size_t i = 0; i < writes.size(); ++i) {
        uint32_t rc = set16(writes[i].first, writes[i].second);
        uint32_t rrc = 0;
        std::string back = readControl(writes[i].first, rrc);
        if (o.json) {
            std::printf("%s%s: {\"result\": %u, \"name\": %s", i ? ", " : "", jsonString(controlLabel(writes[i].first)).c_str(), rc,
                        jsonString(ix_result_name(rc) ? ix_result_name(rc) : "?").c_str());
            if (rrc == IX_OK) std::printf(", \"reads\": %s", back.c_str());
            std::printf("}");
        } else if (rc != IX_OK) {
            libraryError("writing " + controlLabel(writes[i].first) + " = " + std::to_string(writes[i].second), rc);
        } else if (rrc == IX_OK) {
            std::printf("%s (%u) = %u, reads %s\n", controlLabel(writes[i].first).c_str(), writes[i].first,
                        writes[i].second, back.c_str());
        } else {
            std::printf("%s (%u) = %u (write-only)\n", controlLabel(writes[i].first).c_str(), writes[i].first,
                        writes[i].second);
        }
        if (rc != IX_OK) status = EXIT_LIBRARY;
    }
    if (o.json) std::printf("}\n");
    return status;
}

}  // namespace cli
