/*
 * libixsim: a simulated near-infrared iris camera on libixplatform's device bus.
 * C linkage; the names of this header are fixed (outside programs use them).
 */
#ifndef IXSIM_IXSIM_H
#define IXSIM_IXSIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IXSIM_API __attribute__((visibility("default")))

typedef struct ixsim_camera ixsim_camera;
enum { IXSIM_WINUSB = 1, IXSIM_DRIVER = 2 };                 /* faces, may be OR-ed */
enum { IXSIM_EV_CTRL_GET = 1, IXSIM_EV_CTRL_SET = 2, IXSIM_EV_DATA_BLOCK = 3,
       IXSIM_EV_FRAME_READ = 4, IXSIM_EV_DESCRIPTOR = 5, IXSIM_EV_DEVICE_INFO = 6 };

IXSIM_API ixsim_camera *ixsim_create(uint32_t seed);             /* the default camera, not plugged */
IXSIM_API void     ixsim_destroy(ixsim_camera *cam);             /* unplugs first */
IXSIM_API int      ixsim_plug(ixsim_camera *cam, int faces);     /* publish the interface classes; 0 = done */
IXSIM_API void     ixsim_unplug(ixsim_camera *cam);              /* cable pulled: every open handle fails from now on */
IXSIM_API void     ixsim_set_busy(ixsim_camera *cam, int faces, int busy); /* opening that face: access denied */

IXSIM_API uint16_t ixsim_get_register(const ixsim_camera *cam, int source, uint16_t cameraControl);
IXSIM_API void     ixsim_set_register(ixsim_camera *cam, int source, uint16_t cameraControl, uint16_t value);
IXSIM_API uint16_t ixsim_get_sensor_register(const ixsim_camera *cam, uint16_t reg);   /* 53: gain */
IXSIM_API int      ixsim_get_block(const ixsim_camera *cam, uint16_t cameraControl, uint8_t out[256]); /* 0 = one was received */

typedef struct {
    uint32_t kind;        /* IXSIM_EV_* */
    uint32_t face;        /* IXSIM_WINUSB or IXSIM_DRIVER */
    uint16_t control;     /* camera control number, 0 where none */
    uint16_t value;       /* value written, or the value a read returned */
    uint32_t length;      /* bytes of the data stage, of the block, or of the frame delivered */
    uint8_t  wire[8];     /* setup packet, or driver request header, as the library sent it */
    uint32_t ok;          /* 1 answered, 0 failed */
} ixsim_event;
IXSIM_API size_t   ixsim_log_size(const ixsim_camera *cam);
IXSIM_API int      ixsim_log_get(const ixsim_camera *cam, size_t index, ixsim_event *out);  /* 0 = filled */
IXSIM_API void     ixsim_log_clear(ixsim_camera *cam);

IXSIM_API int      ixsim_queue_frame(ixsim_camera *cam, const void *bytes, size_t length); /* FIFO, exact bytes */
typedef struct {
    int32_t present;                    /* 0: no eye in view */
    int32_t centerX, centerY;           /* sensor pixels of source 0 */
    int32_t pupilRadius, irisRadius;    /* sensor pixels */
    int32_t distance;                   /* what control 60 reads */
} ixsim_eye;
IXSIM_API void     ixsim_set_eye(ixsim_camera *cam, const ixsim_eye *eye);
IXSIM_API void     ixsim_fail(ixsim_camera *cam, uint32_t kind, uint32_t count); /* kind: IXSIM_EV_*; the next count requests of it fail */

/* ---- Additions for tests and tools ---- */

/* Render the frame the camera would deliver next (without consuming a queued
 * frame) into out; returns its length, or 0 when out is too small or capture is
 * off. Lets tests compare what the library decoded with what was sent. */
IXSIM_API size_t   ixsim_render_frame(ixsim_camera *cam, void *out, size_t capacity);

/* Encode a YUY2 image as the camera's MJPEG frame (76-byte SOI + APP0 lead-in,
 * DQT from the given 128 zig-zag entries, SOF0 4:2:2, SOS, scan, EOI) with
 * libjpeg's raw-data interface. quant: 64 luminance then 64 chrominance entries
 * in zig-zag order, or NULL for the tables of quality 75. Returns the length,
 * 0 if it does not fit in capacity. Width a multiple of 2. */
IXSIM_API size_t   ixsim_encode_mjpeg(const uint8_t *yuy2, uint32_t width, uint32_t height,
                                      const uint16_t *quant, void *out, size_t capacity);

/* The eye as last set (present 0 when none). */
IXSIM_API void     ixsim_get_eye(const ixsim_camera *cam, ixsim_eye *out);

/* Frames delivered so far (queued and rendered). */
IXSIM_API uint64_t ixsim_frames_delivered(const ixsim_camera *cam);

/* Sensor registers of one source (ixsim_get_sensor_register reads those of the
 * source that camera control 38 selects). Gain is register 53, 16 at power-on. */
IXSIM_API uint16_t ixsim_get_source_sensor_register(const ixsim_camera *cam, int source, uint16_t reg);
IXSIM_API void     ixsim_set_sensor_register(ixsim_camera *cam, int source, uint16_t reg, uint16_t value);

/* The device path of one face (IXSIM_WINUSB or IXSIM_DRIVER), UTF-16,
 * zero-terminated, valid while the camera exists; NULL for another face. */
#ifdef __cplusplus
typedef char16_t ixsim_char16;
#else
typedef uint16_t ixsim_char16;
#endif
IXSIM_API const ixsim_char16 *ixsim_device_path(const ixsim_camera *cam, int face);

/* ---- Scenes: what source 0 sees, and the truth of each frame ----
 *
 * A camera shows the plain eye (ixsim_set_eye) until another scene is chosen.
 * The other scenes show a realistic near-infrared eye: an iris with fibres,
 * crypts, collarette and limbal ring (different per person and per eye, the
 * same from frame to frame), a slightly elliptical pupil offset nasally and
 * down whose size follows the IR level, eyelids whose opening changes with
 * the person and over time, lashes, one or two glints of the illuminators,
 * gaze, head roll, scale with distance, defocus away from the nominal
 * distance (control 61), motion blur, and noise growing with the gain; all
 * through the exposure chain of the plain eye (IR level 49, shutter 37,
 * gain 53, tone curve of block 13). A scene scripts the eye over time, and
 * its time is the number of frames delivered: the same seed and scene give
 * the same frames byte for byte.
 *
 * Scenes: "plain" (the default), "realistic" (a person approaching, then
 * holding still and blinking now and then), "hold", "approach", "blink",
 * "squint", "look-away", "leave", "drift", "closed", "absent", "wide". The camera's
 * seed chooses the person. ixsim_set_eye moves the plain eye only; a
 * realistic scene sets the distance reading (control 60) itself.
 *
 * Rendering many seeded eyes with their truth, e.g. for a segmentation test:
 *
 *     ixsim_camera *cam = ixsim_create(1);
 *     ixsim_set_register(cam, 0, 29, 1280); ixsim_set_register(cam, 0, 30, 960);   output size
 *     ixsim_set_register(cam, 0, 27, 1280); ixsim_set_register(cam, 0, 28, 960);   sensor window
 *     ixsim_set_register(cam, 0, 6, 1);                                            capture on
 *     for (uint32_t s = 1; s <= 300; ++s) {
 *         ixsim_person p;
 *         ixsim_person_normal(s, IXSIM_EYE_RIGHT, &p);   a normal pose of person s
 *         p.upperLid = 0.5;                              then change what the test needs
 *         ixsim_set_person(cam, &p);
 *         size_t n = ixsim_render_frame(cam, yuy2, sizeof yuy2);     luma at even bytes
 *         ixsim_truth t;
 *         ixsim_get_truth(cam, IXSIM_TRUTH_FRAME, &t);              pupil, iris, lids, glints
 *         ixsim_get_class_map(cam, classes, sizeof classes, &w, &h); IXSIM_CLASS_* per pixel
 *     }
 *
 * Frame pixels are those of the delivered frame; for the library's iris
 * image cut out of it (IxGetIrisImage), subtract the record's xOffset and
 * yOffset from x and y (its rows are stored bottom-up, the class map's top
 * row first).
 */
enum { IXSIM_EYE_RIGHT = 0, IXSIM_EYE_LEFT = 1 };

/* 0 done; -1 unknown name (nothing changes). Restarts the scene's clock at
 * the frames delivered so far and drops a pose set by ixsim_set_person. */
IXSIM_API int         ixsim_set_scene(ixsim_camera *cam, const char *name);
IXSIM_API const char *ixsim_scene_name(const ixsim_camera *cam);  /* "person" while a fixed pose is set */
/* The scenes' names in turn: index 0, 1, ... until NULL. */
IXSIM_API const char *ixsim_scene_at(size_t index);

/* One realistic eye held in a fixed pose (lengths in sensor pixels of
 * source 0, angles in radians, y down). */
typedef struct {
    uint32_t seed;          /* the person: iris texture, lids, lashes, skin */
    int32_t  eye;           /* IXSIM_EYE_RIGHT or IXSIM_EYE_LEFT: the pupil's nasal side and the texture */
    int32_t  present;       /* 0: no eye in view */
    double   centerX, centerY;  /* centre of the eye opening (the iris's at straight gaze) */
    double   irisRadius;    /* at the nominal distance, 8 to 400; 0: the person's own (112 to 128) */
    double   gazeX, gazeY;  /* where the eye looks: right and down in the picture */
    double   roll;          /* head roll, clockwise in the picture */
    double   upperLid;      /* upper lid's highest point above the centre, iris radii (1: at the iris's top) */
    double   lowerLid;      /* lower lid's lowest point below the centre, iris radii */
    double   blink;         /* 0 open to 1 closed */
    double   pupilRatio;    /* pupil/iris radius; 0: follows the IR level */
    double   defocus;       /* blur radius, sensor pixels; negative: from the distance */
    int32_t  distance;      /* what control 60 reads, 16 to 512: more when closer (the
                               picture's scale grows with it); 128 is the nominal distance */
    int32_t  illuminators;  /* glints: 1 or 2 */
} ixsim_person;

/* A normal pose of person `seed` (eye open, upper lid over the top 6 to 17 %
 * of the iris, looking near the camera, in range), drawn from the seed. */
IXSIM_API void ixsim_person_normal(uint32_t seed, int32_t eye, ixsim_person *out);
/* Hold a realistic eye in this pose until a scene is chosen; 0 done, -1 for
 * a NULL camera or pose, or values out of range (nothing changes). */
IXSIM_API int  ixsim_set_person(ixsim_camera *cam, const ixsim_person *p);

enum { IXSIM_TRUTH_SENSOR = 0, IXSIM_TRUTH_FRAME = 1 };
/* Class of a pixel. A lash over the pupil or the sclera leaves its class;
 * a glint over the sclera counts as sclera. */
enum { IXSIM_CLASS_SKIN = 1,        /* skin, lids, anything outside the eye opening that is not pupil or iris */
       IXSIM_CLASS_SCLERA = 2,
       IXSIM_CLASS_IRIS = 3,        /* visible iris */
       IXSIM_CLASS_PUPIL = 4,       /* visible pupil */
       IXSIM_CLASS_IRIS_LID = 5,    /* iris under an eyelid */
       IXSIM_CLASS_IRIS_LASH = 6,   /* iris under lashes */
       IXSIM_CLASS_IRIS_GLINT = 7,  /* iris under a glint */
       IXSIM_CLASS_PUPIL_LID = 8,   /* pupil under an eyelid */
       IXSIM_CLASS_PUPIL_GLINT = 9 };/* pupil under a glint */

typedef struct { double cx, cy, rx, ry, angle; } ixsim_ellipse;   /* angle of the rx axis from +x, radians, y down */
/* An eyelid: in coordinates rotated by `angle` about (ox, oy),
 * x' = (x-ox) cos + (y-oy) sin, y' = -(x-ox) sin + (y-oy) cos, the lid's edge
 * is y' = apex (1 - x'^2 / halfWidth^2) + tilt x' for |x'| < halfWidth. The
 * opening lies below the upper lid and above the lower one (y' between
 * the two); where they cross, the eye is shut. */
typedef struct { double ox, oy, angle, halfWidth, apex, tilt; } ixsim_lid;

typedef struct {
    uint64_t frame;         /* frames delivered before this one (the scene's clock) */
    int32_t  space;         /* IXSIM_TRUTH_SENSOR or IXSIM_TRUTH_FRAME */
    uint32_t width, height; /* of that space: the sensor, or the delivered frame */
    int32_t  realistic;     /* 0: the plain eye (no lids; lid fields zero) */
    int32_t  present;       /* an eye in view */
    int32_t  open;          /* the pupil's centre lies between the lids */
    int32_t  blinking;      /* a blink is under way */
    int32_t  distance;      /* what control 60 read */
    uint32_t seed;          /* the person */
    int32_t  eye;           /* IXSIM_EYE_* */
    ixsim_ellipse pupil, iris;
    ixsim_lid upperLid, lowerLid;
    int32_t  glintCount;
    double   glintX[2], glintY[2];
    double   glintRadius;
    double   pupilRatio;    /* pupil/iris radius */
    double   blur;          /* blur radius in this space's pixels (defocus or motion, the larger) */
    /* Pixels pixel (x, y) covers [x - 0.5, x + 0.5): centres are whole numbers. */
} ixsim_truth;

/* The truth of the last frame rendered on source 0 (delivered, or drawn by
 * ixsim_render_frame). 0 done; -1 none yet, a bad space or a NULL pointer. */
IXSIM_API int ixsim_get_truth(const ixsim_camera *cam, int space, ixsim_truth *out);
/* Its class map, IXSIM_CLASS_* per pixel of the delivered frame, top row
 * first, computed on request. 0 done; -1 none yet or NULL pointers; -2 out
 * smaller than width × height (only the size is returned). */
IXSIM_API int ixsim_get_class_map(const ixsim_camera *cam, uint8_t *out, size_t capacity, uint32_t *width,
                                  uint32_t *height);

/* ---- The camera on a real USB wire ----
 * What a USB device emulation (a host controller stand-in that answers a real
 * USB stack) needs: the default pipe as raw setup packets with their data
 * stage, the bulk IN pipe, and the camera's descriptors as the kernel keeps
 * them. Requests are logged as on the WinUSB face. */
enum { IXSIM_USB_OK = 0,        /* answered; *transferred bytes in the data stage or frame */
       IXSIM_USB_STALL = 1,     /* the device stalls the request (or the pipe) */
       IXSIM_USB_OVERFLOW = 2,  /* the frame is larger than the transfer: it is lost */
       IXSIM_USB_NAK = 3 };     /* nothing streams: no frame comes, nothing is logged */

/* One control transfer: setup holds the 8 setup bytes as on the wire; data
 * the data stage (wLength bytes in or out), capacity its size. */
IXSIM_API int      ixsim_usb_control(ixsim_camera *cam, const uint8_t setup[8], uint8_t *data, size_t capacity,
                                     size_t *transferred);
/* One bulk IN transfer of at most capacity bytes on endpoint (0x81): one frame. */
IXSIM_API int      ixsim_usb_bulk_in(ixsim_camera *cam, uint8_t endpoint, uint8_t *data, size_t capacity,
                                     size_t *transferred);
/* The device descriptor followed by the whole configuration descriptor, as
 * the kernel's "descriptors" file holds them. Returns the full length; copies
 * only when it fits capacity. */
IXSIM_API size_t   ixsim_usb_descriptors(const ixsim_camera *cam, uint8_t *out, size_t capacity);

/* Hold the camera across several calls (another thread's requests wait);
 * may be nested. Every entry point also takes this lock for itself. */
IXSIM_API void     ixsim_lock(ixsim_camera *cam);
IXSIM_API void     ixsim_unlock(ixsim_camera *cam);

#ifdef __cplusplus
}
#endif

#endif
