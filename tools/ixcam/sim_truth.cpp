// The simulated camera's scene and the truth of a frame, for `ixcam --scene`
// and `ixcam acquire --truth DIR`: the truth as JSON and the class map as an
// 8-bit grey PNG whose values are the IXSIM_CLASS_* numbers.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ixsim/ixsim.h>
#include <nlohmann/json.hpp>

#include "cli.h"

namespace cli {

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
    std::string error;
    const std::string jsonPath = dir + "/truth.json", pngPath = dir + "/classes.png";
    if (!ensureFolder(dir, error) || !writeFile(jsonPath, text.data(), text.size(), error) ||
        !writePng(pngPath, classes.data(), w, h, false, error))
        return fileError("acquire", error);
    files = jsonPath + ", " + pngPath;
    return EXIT_OK;
}

}  // namespace cli
