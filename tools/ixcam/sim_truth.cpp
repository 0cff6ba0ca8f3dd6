// The simulated camera's scene and the truth of a frame, for `ixcam --scene`
// and `ixcam acquire --truth DIR`: the truth as JSON and the class map as an
// 8-bit grey PNG whose values are the IXSIM_CLASS_* numbers.
//
// The PNG writer is the smallest that is still a valid file: one IDAT of
// stored (uncompressed) deflate blocks, so it needs only CRC-32 (ISO 3309,
// as PNG's chunks use it) and Adler-32 (RFC 1950) and no library.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ixsim/ixsim.h>
#include <nlohmann/json.hpp>

#include "cli.h"

namespace cli {
namespace {

uint32_t crc32(const uint8_t *p, size_t n, uint32_t crc = 0) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
    put32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()));
}

}  // namespace

std::vector<uint8_t> greyPng(const uint8_t *pixels, uint32_t width, uint32_t height) {
    std::vector<uint8_t> raw;   // each row: filter type 0, then the row
    raw.reserve((size_t{width} + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), pixels + size_t{y} * width, pixels + size_t{y + 1} * width);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);   // BFINAL, BTYPE 00 (stored)
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});   // 8 bits, grey, deflate, filter 0, no interlace
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

bool knownScene(const std::string &name) {
    for (size_t i = 0; const char *s = ixsim_scene_at(i); ++i)
        if (name == s) return true;
    return false;
}

std::string sceneNames() {
    std::string out;
    for (size_t i = 0; const char *s = ixsim_scene_at(i); ++i) out += (i ? ", " : "") + std::string(s);
    return out;
}

const char *defaultScene(const std::string &command) {
    return command == "acquire" || command == "view" ? "realistic" : "plain";
}

void applyScene(ixsim_camera *cam, const Globals &o) {
    if (cam && !o.scene.empty()) ixsim_set_scene(cam, o.scene.c_str());
}

int saveTruth(ixsim_camera *cam, const std::string &dir, std::string &files) {
    ixsim_truth t{};
    uint32_t w = 0, h = 0;
    if (!cam || ixsim_get_truth(cam, IXSIM_TRUTH_FRAME, &t) != 0 ||
        ixsim_get_class_map(cam, nullptr, 0, &w, &h) != -2) {
        std::fprintf(stderr, "ixcam acquire: --truth: the camera has no truth to tell (only the simulated camera has)\n");
        return EXIT_LIBRARY;
    }
    std::vector<uint8_t> classes(size_t{w} * h);
    ixsim_get_class_map(cam, classes.data(), classes.size(), &w, &h);
    using nlohmann::json;
    auto ellipse = [](const ixsim_ellipse &e) { return json{{"cx", e.cx}, {"cy", e.cy}, {"rx", e.rx}, {"ry", e.ry}, {"angle", e.angle}}; };
    auto lid = [](const ixsim_lid &l) {
        return json{{"ox", l.ox}, {"oy", l.oy}, {"angle", l.angle}, {"halfWidth", l.halfWidth}, {"apex", l.apex}, {"tilt", l.tilt}};
    };
    json glints = json::array();
    for (int k = 0; k < t.glintCount; ++k) glints.push_back({t.glintX[k], t.glintY[k]});
    const json doc = {{"frame", t.frame}, {"width", t.width}, {"height", t.height}, {"scene", ixsim_scene_name(cam)},
                      {"realistic", t.realistic != 0}, {"present", t.present != 0}, {"open", t.open != 0},
                      {"blinking", t.blinking != 0}, {"distance", t.distance}, {"seed", t.seed},
                      {"eye", t.eye == IXSIM_EYE_LEFT ? "left" : "right"}, {"pupil", ellipse(t.pupil)},
                      {"iris", ellipse(t.iris)}, {"upperLid", lid(t.upperLid)}, {"lowerLid", lid(t.lowerLid)},
                      {"glints", glints}, {"glintRadius", t.glintRadius}, {"pupilRatio", t.pupilRatio},
                      {"blur", t.blur}, {"classMap", "classes.png"},
                      {"classes", {{"skin", 1}, {"sclera", 2}, {"iris", 3}, {"pupil", 4}, {"irisUnderLid", 5},
                                   {"irisUnderLashes", 6}, {"irisUnderGlint", 7}, {"pupilUnderLid", 8},
                                   {"pupilUnderGlint", 9}}}};
    const std::string text = doc.dump(2) + "\n";
    const std::vector<uint8_t> png = greyPng(classes.data(), w, h);
    std::string error;
    const std::string jsonPath = dir + "/truth.json", pngPath = dir + "/classes.png";
    if (!ensureFolder(dir, error) || !writeFile(jsonPath, text.data(), text.size(), error) ||
        !writeFile(pngPath, png.data(), png.size(), error))
        return fileError("acquire", error);
    files = jsonPath + ", " + pngPath;
    return EXIT_OK;
}

}  // namespace cli
