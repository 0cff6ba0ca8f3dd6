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
