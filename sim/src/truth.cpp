/*
 * The scene choice and the truth of each frame: the C entry points that pick
 * what source 0 shows and report, for the last frame drawn, where the pupil,
 * iris, lids and glints were and which class every pixel belongs to.
 *
 * The truth costs nothing while nobody asks: a frame only records its
 * person, geometry and sampling (FrameRecord); ellipses come from the affine
 * maps on request, and the class map is computed then from the same region
 * tests the renderer used. The plain eye has its own small classifier that
 * follows its renderer's whole-pixel sampling.
 */
#include "camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ixsim;

namespace {

ixsim_ellipse ellipseOf(const Affine &m) {
    /* the unit circle under M: semi-axes are the square roots of M Mᵀ's eigenvalues */
    const double a = m.m00 * m.m00 + m.m01 * m.m01, b = m.m00 * m.m10 + m.m01 * m.m11,
                 d = m.m10 * m.m10 + m.m11 * m.m11;
    const double mean = (a + d) / 2, diff = std::sqrt(((a - d) / 2) * ((a - d) / 2) + b * b);
    ixsim_ellipse e{};
    e.cx = m.cx;
    e.cy = m.cy;
    e.rx = std::sqrt(std::max(0.0, mean + diff));
    e.ry = std::sqrt(std::max(0.0, mean - diff));
    e.angle = 0.5 * std::atan2(2 * b, a - d);
    return e;
}

/* Sensor to frame: pixel centres map as sensor = offset + scale (frame + 0.5) - 0.5. */
Affine toFrame(const Affine &m, const FrameMap &f) {
    return {(m.cx + 0.5 - f.offsetX) / f.scaleX - 0.5, (m.cy + 0.5 - f.offsetY) / f.scaleY - 0.5,
            m.m00 / f.scaleX, m.m01 / f.scaleX, m.m10 / f.scaleY, m.m11 / f.scaleY};
}

bool between(const EyeGeometry &g, double x, double y) {
    const double dx = x - g.ex, dy = y - g.ey;
    const double X = g.cosR * dx + g.sinR * dy, Y = -g.sinR * dx + g.cosR * dy;
    const double xn = X / std::max(1e-9, g.halfWidth), base = 1 - xn * xn;
    return base > 0 && Y > g.upperApex * base + g.tilt * X && Y < g.lowerApex * base + g.tilt * X;
}

void truthOf(const FrameRecord &r, int space, ixsim_truth &t) {
    t = ixsim_truth{};
    t.frame = r.frame;
    t.space = space;
    const bool frame = space == IXSIM_TRUTH_FRAME;
    t.width = frame ? r.map.width : r.sensorWidth;
    t.height = frame ? r.map.height : r.sensorHeight;
    t.realistic = r.realistic;
    const FrameMap ident{r.sensorWidth, r.sensorHeight, 0, 0, 1, 1};
    const FrameMap &m = frame ? r.map : ident;
    const double scale = std::sqrt(m.scaleX * m.scaleY);
    auto point = [&](double x, double y, double &ox, double &oy) {
        ox = (x + 0.5 - m.offsetX) / m.scaleX - 0.5;
        oy = (y + 0.5 - m.offsetY) / m.scaleY - 0.5;
    };
    if (!r.realistic) {
        const ixsim_eye &e = r.plain;
        t.present = e.present != 0 && e.irisRadius > 0;
        t.distance = e.distance;
        if (!t.present) return;
        t.open = 1;
        const Affine pupil{double(e.centerX), double(e.centerY), double(std::max(0, e.pupilRadius)), 0, 0,
                           double(std::max(0, e.pupilRadius))};
        const Affine iris{double(e.centerX), double(e.centerY), double(e.irisRadius), 0, 0, double(e.irisRadius)};
        t.pupil = ellipseOf(toFrame(pupil, m));
        t.iris = ellipseOf(toFrame(iris, m));
        t.pupilRatio = e.irisRadius ? double(std::max(0, e.pupilRadius)) / e.irisRadius : 0;
        t.glintCount = 1;
        point(e.centerX + std::max(0, e.pupilRadius) / 4, e.centerY - std::max(0, e.pupilRadius) / 4, t.glintX[0],
              t.glintY[0]);
        t.glintRadius = 4 / scale;
        return;
    }
    const EyeGeometry &g = r.geometry;
    t.present = g.present;
    t.distance = g.distance;
    t.seed = r.person.seed;
    t.eye = r.person.eye;
    t.blinking = g.blink > 0;
    if (!g.present) return;
    t.open = between(g, g.pupil.cx, g.pupil.cy);
    t.pupil = ellipseOf(toFrame(g.pupil, m));
    t.iris = ellipseOf(toFrame(g.iris, m));
    t.pupilRatio = g.pupilRatio;
    for (int k = 0; k < g.glints; ++k) {
        if (!between(g, g.glintX[k], g.glintY[k])) continue;
        point(g.glintX[k], g.glintY[k], t.glintX[t.glintCount], t.glintY[t.glintCount]);
        ++t.glintCount;
    }
    t.glintRadius = g.glintRadius / scale;
    t.blur = std::max({g.blur, g.motionX * 0.5, g.motionY * 0.5}) / scale;
    double ox, oy;
    point(g.ex, g.ey, ox, oy);
    const double angle = std::atan2(g.sinR, g.cosR);
    t.upperLid = {ox, oy, angle, g.halfWidth / scale, g.upperApex / scale, g.tilt};
    t.lowerLid = {ox, oy, angle, g.halfWidth / scale, g.lowerApex / scale, g.tilt};
}

/* The plain eye's classes, sampled at whole sensor pixels as its renderer does. */
void plainClassMap(const FrameRecord &r, uint8_t *out) {
    const uint32_t W = r.map.width, H = r.map.height;
    std::memset(out, IXSIM_CLASS_SKIN, size_t{W} * H);
    const ixsim_eye &e = r.plain;
    if (!e.present || e.irisRadius <= 0) return;
    const int64_t R = e.irisRadius, P = std::max(0, e.pupilRadius);
    const double a = 2.3 * double(R), b = 0.95 * double(R);
    const int64_t reach = std::max<int64_t>(static_cast<int64_t>(a) + 1, P + 8);
    const int64_t sx = e.centerX + P / 4, sy = e.centerY - P / 4;
    for (uint32_t oy = 0; oy < H; ++oy) {
        const int64_t y = r.windowY + static_cast<int64_t>((uint64_t{2} * oy + 1) * r.windowHeight / (uint64_t{2} * H));
        if (y < e.centerY - reach || y > e.centerY + reach) continue;
        for (uint32_t ox = 0; ox < W; ++ox) {
            const int64_t x = r.windowX + static_cast<int64_t>((uint64_t{2} * ox + 1) * r.windowWidth / (uint64_t{2} * W));
            if (x < e.centerX - reach || x > e.centerX + reach) continue;
            const int64_t dx = x - e.centerX, dy = y - e.centerY, d2 = dx * dx + dy * dy;
            const bool onGlint = (x - sx) * (x - sx) + (y - sy) * (y - sy) <= 16;
            const bool opening = double(dx) * double(dx) / (a * a) + double(dy) * double(dy) / (b * b) <= 1.0;
            uint8_t c;
            if (onGlint) c = d2 <= P * P ? IXSIM_CLASS_PUPIL_GLINT : d2 <= R * R ? IXSIM_CLASS_IRIS_GLINT : IXSIM_CLASS_SCLERA;
            else if (d2 <= P * P) c = IXSIM_CLASS_PUPIL;
            else if (!opening) c = d2 <= R * R ? IXSIM_CLASS_IRIS_LID : IXSIM_CLASS_SKIN;
            else if (d2 <= R * R) c = IXSIM_CLASS_IRIS;
            else c = IXSIM_CLASS_SCLERA;
            out[size_t(oy) * W + ox] = c;
        }
    }
}

bool finite(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

void ixsim_camera::realisticPose(uint64_t time, EyePerson &person, EyePose &pose) const {
    if (posed) {
        person = posedPerson;
        pose = posedPose;
        return;
    }
    person = personOf(seed, (seed & 1) ? IXSIM_EYE_LEFT : IXSIM_EYE_RIGHT);
    pose = scenePose(scene, seed, person, time >= sceneStart ? time - sceneStart : 0);
}

extern "C" {

int ixsim_set_scene(ixsim_camera *cam, const char *name) {
    const int index = sceneIndex(name);
    if (!cam || index < 0) return -1;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    cam->scene = index;
    cam->posed = false;
    cam->sceneStart = cam->framesDelivered;
    if (index == kScenePlain) {
        cam->globalRegisters[kCtrlDistance] = static_cast<uint16_t>(cam->eye.distance);
    } else {
        EyePerson person;
        EyePose pose;
        cam->realisticPose(cam->framesDelivered, person, pose);
        cam->globalRegisters[kCtrlDistance] = static_cast<uint16_t>(pose.present ? pose.distance : 0);
    }
    return 0;
}

const char *ixsim_scene_name(const ixsim_camera *cam) {
    if (!cam) return nullptr;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    return cam->posed ? "person" : sceneName(cam->scene);
}

const char *ixsim_scene_at(size_t index) { return index < 64 ? sceneName(static_cast<int>(index)) : nullptr; }

void ixsim_person_normal(uint32_t seed, int32_t eye, ixsim_person *out) {
    if (!out) return;
    const EyePerson person = personOf(seed, eye);
    const EyePose pose = normalPoseOf(seed, person);
    ixsim_person p{};
    p.seed = seed;
    p.eye = person.eye;
    p.present = pose.present;
    p.centerX = pose.cx;
    p.centerY = pose.cy;
    p.irisRadius = 0;
    p.gazeX = pose.gazeX;
    p.gazeY = pose.gazeY;
    p.roll = pose.roll;
    p.upperLid = pose.upperLid;
    p.lowerLid = pose.lowerLid;
    p.blink = pose.blink;
    p.pupilRatio = pose.pupilRatio;
    p.defocus = pose.defocus;
    p.distance = pose.distance;
    p.illuminators = pose.illuminators;
    *out = p;
}

int ixsim_set_person(ixsim_camera *cam, const ixsim_person *p) {
    if (!cam || !p) return -1;
    if ((p->eye != IXSIM_EYE_RIGHT && p->eye != IXSIM_EYE_LEFT) || !finite(p->centerX, -1e5, 1e5) ||
        !finite(p->centerY, -1e5, 1e5) || !(p->irisRadius == 0 || finite(p->irisRadius, 8, 400)) ||
        !finite(p->gazeX, -1.2, 1.2) || !finite(p->gazeY, -1.2, 1.2) || !finite(p->roll, -3.2, 3.2) ||
        !finite(p->upperLid, -2, 3) || !finite(p->lowerLid, -2, 3) || !finite(p->blink, 0, 1) ||
        !(p->pupilRatio == 0 || finite(p->pupilRatio, 0.1, 0.8)) || !finite(p->defocus, -1e9, 100) ||
        p->distance < 16 || p->distance > 512 || p->illuminators < 1 || p->illuminators > 2)
        return -1;
    EyePerson person = personOf(p->seed, p->eye);
    if (p->irisRadius > 0) person.irisRadius = p->irisRadius;
    EyePose pose;
    pose.present = p->present != 0;
    pose.cx = p->centerX;
    pose.cy = p->centerY;
    pose.gazeX = p->gazeX;
    pose.gazeY = p->gazeY;
    pose.roll = p->roll;
    pose.upperLid = p->upperLid;
    pose.lowerLid = p->lowerLid;
    pose.blink = p->blink;
    pose.pupilRatio = p->pupilRatio;
    pose.defocus = p->defocus;
    pose.distance = p->distance;
    pose.illuminators = p->illuminators;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    cam->posed = true;
    cam->posedPerson = person;
    cam->posedPose = pose;
    cam->globalRegisters[kCtrlDistance] = static_cast<uint16_t>(pose.present ? pose.distance : 0);
    return 0;
}

int ixsim_get_truth(const ixsim_camera *cam, int space, ixsim_truth *out) {
    if (!cam || !out || (space != IXSIM_TRUTH_SENSOR && space != IXSIM_TRUTH_FRAME)) return -1;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    if (!cam->lastFrame.valid) return -1;
    truthOf(cam->lastFrame, space, *out);
    return 0;
}

int ixsim_get_class_map(const ixsim_camera *cam, uint8_t *out, size_t capacity, uint32_t *width, uint32_t *height) {
    if (!cam || !width || !height) return -1;
    std::lock_guard<std::recursive_mutex> g(cam->lock);
    const FrameRecord &r = cam->lastFrame;
    if (!r.valid) return -1;
    *width = r.map.width;
    *height = r.map.height;
    if (!out || capacity < size_t{r.map.width} * r.map.height) return -2;
    if (!r.realistic) {
        plainClassMap(r, out);
        return 0;
    }
    buildPersonCache(r.person, cam->truthCache);
    classMap(cam->truthCache, r.geometry, r.map, cam->truthLashes, out);
    return 0;
}

}  // extern "C"
