/*
 * Scenes: the realistic eye scripted over time (see scenes.cpp), and what a
 * camera remembers of the last frame it drew so that its truth can be told.
 */
#ifndef IXSIM_SCENES_H
#define IXSIM_SCENES_H

#include "eye.h"

namespace ixsim {

enum {
    kScenePlain = 0, kSceneRealistic, kSceneHold, kSceneApproach, kSceneBlink, kSceneSquint,
    kSceneLookAway, kSceneLeave, kSceneDrift, kSceneClosed, kSceneAbsent, kSceneWide,
};

int sceneIndex(const char *name);      /* -1 when unknown */
const char *sceneName(int index);      /* nullptr past the last */

/* The pose of scene `scene` at t frames after it was chosen. */
EyePose scenePose(int scene, uint32_t seed, const EyePerson &person, uint64_t t);

/* The state of the last frame drawn on source 0: enough to tell its truth. */
struct FrameRecord {
    bool valid = false;
    bool realistic = false;
    uint64_t frame = 0;
    FrameMap map{};
    uint32_t sensorWidth = 0, sensorHeight = 0;
    EyePerson person{};
    EyeGeometry geometry{};
    ixsim_eye plain{};
    /* the plain renderer samples whole sensor pixels */
    uint32_t windowX = 0, windowY = 0, windowWidth = 0, windowHeight = 0;
};

}  // namespace ixsim

#endif
