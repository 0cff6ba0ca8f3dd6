/*
 * Scenes: scripts of the realistic eye over time.
 *
 * A scene turns the number of frames delivered since it was chosen into a
 * pose of the camera's person: how far away the eye is (the distance sensor
 * reads more as it comes closer; 128 is the nominal distance), where it looks, how
 * open the lids are, whether a blink is under way. Everything is a function
 * of that count and the seed, never of the wall clock, so a scene replays
 * byte for byte.
 */
#include "scenes.h"

#include <cmath>
#include <cstring>

namespace ixsim {
namespace {

const char *const kNames[] = {"plain", "realistic", "hold", "approach", "blink", "squint",
                              "look-away", "leave", "drift", "closed", "absent", "wide"};
constexpr int kCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);

/* Lid closure over a blink's six frames: shut fast, open slower. */
constexpr double kBlink[] = {0.75, 1.0, 1.0, 0.8, 0.5, 0.2};
constexpr int kBlinkFrames = 6;

double blinkAt(uint64_t t, uint64_t first, uint64_t period) {
    if (t < first) return 0;
    const uint64_t k = (t - first) % period;
    return k < kBlinkFrames ? kBlink[k] : 0;
}

double smooth(double x) {
    x = x < 0 ? 0 : x > 1 ? 1 : x;
    return x * x * (3 - 2 * x);
}

}  // namespace

int sceneIndex(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < kCount; ++i)
        if (std::strcmp(name, kNames[i]) == 0) return i;
    return -1;
}

const char *sceneName(int index) { return index >= 0 && index < kCount ? kNames[index] : nullptr; }

EyePose scenePose(int scene, uint32_t seed, const EyePerson &person, uint64_t t) {
    EyePose p = normalPoseOf(seed, person);
    p.cx = 640 + (p.cx - 640) * 0.5;
    p.cy = 512 + (p.cy - 512) * 0.5;
    const double T = static_cast<double>(t);
    switch (scene) {
    case kSceneRealistic: {
        /* from too far into range over 36 frames, then still with a little sway and a blink now and then */
        const double a = smooth(T / 36.0);
        p.distance = static_cast<int32_t>(std::lround(80 + (p.distance - 80) * a));
        p.cx += 80 * (1 - a);
        p.cy -= 40 * (1 - a);
        p.cx += 1.5 * std::sin(T * 0.07);
        p.cy += 1.0 * std::sin(T * 0.05 + 1);
        p.blink = blinkAt(t, 220 + seed % 40, 150 + seed % 60);
        p.upperLid += 0.06 * std::sin(T * 0.011 + seed);   /* the lids relax and tighten slowly */
        break;
    }
    case kSceneApproach: {
        const double a = smooth(T / 45.0);
        p.distance = static_cast<int32_t>(std::lround(70 + (p.distance - 70) * a));
        p.cx += 60 * (1 - a);
        break;
    }
    case kSceneBlink:
        p.blink = blinkAt(t, 20, 24);
        break;
    case kSceneSquint:
        p.upperLid = 0.35;
        p.lowerLid = 0.55;
        break;
    case kSceneLookAway: {
        /* hold 40 frames, look aside over 15, stay 30, come back over 15 */
        const uint64_t k = t % 100;
        double g = 0;
        if (k >= 40 && k < 55) g = smooth((static_cast<double>(k) - 40) / 15);
        else if (k >= 55 && k < 85) g = 1;
        else if (k >= 85) g = 1 - smooth((static_cast<double>(k) - 85) / 15);
        p.gazeX += 0.45 * g;
        p.gazeY -= 0.1 * g;
        break;
    }
    case kSceneLeave: {
        const double a = smooth((T - 40) / 40);
        p.distance = static_cast<int32_t>(std::lround(p.distance - 60 * a));
        p.cx += 900 * a;
        if (T >= 80) p.present = false;
        break;
    }
    case kSceneDrift:
        p.cx += 60 * std::sin(T * 0.05);
        p.cy += 30 * std::sin(T * 0.037);
        break;
    case kSceneClosed:
        p.blink = 1;
        break;
    case kSceneAbsent:
        p.present = false;
        break;
    case kSceneWide:
        p.upperLid = 1.15;
        p.lowerLid = 1.15;
        break;
    default:
        break;
    }
    return p;
}

}  // namespace ixsim
