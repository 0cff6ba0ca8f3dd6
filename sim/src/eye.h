/*
 * The realistic near-infrared eye: a person (the parts of an eye that stay
 * the same from frame to frame), a pose (what a scene changes over time),
 * the geometry one frame derives from both, and the renderer and classifier
 * that share that geometry.
 *
 * The complexity sits in keeping picture and truth one thing: every region
 * test (pupil and iris ellipses, the lid parabolas, glints, lashes) is made
 * once, in eyeClassAt and in the renderer's row loop with the same
 * arithmetic on the same sample positions, so the class map that is computed
 * later, on request, names exactly the pixels the renderer drew.
 */
#ifndef IXSIM_EYE_H
#define IXSIM_EYE_H

#include <ixsim/ixsim.h>

#include <cstdint>
#include <vector>

namespace ixsim {

/* The parts of one eye of one person that never change: derived from the
 * person's seed and the eye (left or right). */
struct EyePerson {
    uint32_t seed = 0;
    int32_t eye = 0;                /* IXSIM_EYE_RIGHT or IXSIM_EYE_LEFT */
    double irisRadius = 120;        /* sensor pixels at the nominal distance */
    double pupilBase = 0.38;        /* pupil/iris radius at IR level 160 */
    double pupilAspect = 0.95, pupilAngle = 0;
    double pupilOffsetX = 0.05, pupilOffsetY = 0.03;   /* iris radii, nasal and down */
    double canthus = 2.2;           /* half width of the eye opening, iris radii */
    double lidTilt = 0.05;          /* opening's tilt (temporal side up) */
    double irisLevel = 0.40, scleraLevel = 0.86, skinLevel = 0.62;
    double lashDensity = 1.0;
};

/* What a scene sets for one frame. */
struct EyePose {
    bool present = false;
    double cx = 640, cy = 512;      /* the eye opening's centre, sensor pixels */
    double gazeX = 0, gazeY = 0;    /* radians, right and down in the picture */
    double roll = 0;                /* radians, clockwise in the picture */
    double upperLid = 0.8;          /* upper lid's apex above the opening's centre, iris radii */
    double lowerLid = 1.0;          /* lower lid's apex below it, iris radii */
    double blink = 0;               /* 0 open .. 1 closed */
    double pupilRatio = 0;          /* 0: follows the IR level */
    double defocus = -1;            /* blur radius in sensor pixels, < 0: from the distance */
    int32_t distance = 128;         /* what the distance sensor reads: more when closer, 128 nominal */
    int32_t illuminators = 2;       /* 1 or 2 glints */
};

/* A 2-D affine map from the unit disc: p = c + M u. */
struct Affine {
    double cx, cy, m00, m01, m10, m11;
};

/* The lashes of one lid as polylines in face units (iris radii, origin at the
 * lid's root), built once per person. */
struct Lash {
    float rootX;          /* position along the lid, -1 .. 1 of its half width */
    float dx[4], dy[4];   /* control offsets of a cubic from the root, iris radii */
    float width;          /* iris radii */
    bool upper;
};

/* Everything a frame's picture and truth depend on, in sensor pixels. */
struct EyeGeometry {
    bool present = false;
    double radius = 0;              /* iris radius at this distance */
    Affine iris{}, pupil{};
    double pupilRatio = 0;
    /* face frame: origin at the opening's centre, rotated by roll */
    double ex = 0, ey = 0, cosR = 1, sinR = 0;
    double halfWidth = 0;           /* canthus to centre */
    double upperApex = 0, lowerApex = 0, tilt = 0;   /* lid parabolas: y' = apex (1 - x'^2/w^2) + tilt x' */
    int32_t glints = 0;
    double glintX[2] = {0, 0}, glintY[2] = {0, 0}, glintRadius = 0;
    double blur = 0, motionX = 0, motionY = 0;   /* sensor pixels */
    double blink = 0;
    int32_t distance = 128;
};

/* The per-person textures, built on first use and kept while the person is. */
struct PersonCache {
    uint32_t seed = 0xFFFFFFFFu;
    int32_t eye = -1;
    std::vector<uint16_t> iris;     /* kIrisTexSide², reflectance (1024 = 1) */
    std::vector<int16_t> skin;      /* 256², signed reflectance offsets */
    std::vector<Lash> lashes;
};
constexpr int kIrisTexSide = 384;
constexpr double kIrisTexInner = 0.25;   /* texture radius of the pupil's edge (outer edge = 1) */

/* The person of a seed and eye: sizes, levels, lid shape. */
EyePerson personOf(uint32_t seed, int32_t eye);
/* A normal pose of that person (open, looking at the camera, in range), drawn from the seed. */
EyePose normalPoseOf(uint32_t seed, const EyePerson &person);
void buildPersonCache(const EyePerson &person, PersonCache &cache);

/* One frame's geometry; previous: the pose a frame earlier (motion blur), or null. */
EyeGeometry geometryOf(const EyePerson &person, const EyePose &pose, const EyePose *previous, uint32_t irLevel,
                       uint32_t nominalDistance);

/* Where output pixels sample the sensor: sensor = offset + scale × (output + 0.5) - 0.5. */
struct FrameMap {
    uint32_t width, height;
    double offsetX, offsetY, scaleX, scaleY;
};

/* A frame's lash coverage (0..255 per output pixel) for the lashes of a person
 * at a geometry; empty rows where none fall. */
void rasteriseLashes(const PersonCache &cache, const EyeGeometry &g, const FrameMap &map, std::vector<uint8_t> &alpha);

/* The class map of a frame (IXSIM_CLASS_* per output pixel); lash: a reused coverage plane. */
void classMap(const PersonCache &cache, const EyeGeometry &g, const FrameMap &map, std::vector<uint8_t> &lash,
              uint8_t *out);

/* Scratch of the realistic renderer, reused from frame to frame. */
struct EyeScratch {
    PersonCache person;
    std::vector<uint16_t> refl, tmp;
    std::vector<uint8_t> lashAlpha;
    /* exposure table: key and entries */
    double tableExposure = -1;
    uint32_t tableGain = 0;
    uint8_t tableTone[256] = {};
    std::vector<uint8_t> table;     /* [reflectance >> 2][noise draw] */
};

/* Render the realistic eye's grey levels (one byte per output pixel, row stride = 2 × width for YUY2 luma at
 * even bytes; chroma bytes are set to 128). exposure: output level of reflectance 1 before the tone curve. */
void renderEye(const EyePerson &person, const EyeGeometry &g, const FrameMap &map, double exposure, uint32_t gain,
               const uint8_t *tone, uint32_t seed, uint64_t frame, EyeScratch &scratch, uint8_t *yuy2);

}  // namespace ixsim

#endif
