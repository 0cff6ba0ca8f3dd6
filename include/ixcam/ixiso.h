/*
 * libixiso: the iris in the forms other systems take. Segmentation of a grey
 * eye image, the ISO/IEC 29794-6 quality figures, and ISO/IEC 19794-6:2011
 * iris image records (writer and reader).
 *
 * A plain C interface: the caller's buffers with their sizes, an integer
 * result (IXISO_OK or an IXISO_ERROR_* code) that ixiso_result_name names,
 * plain structs of results. Nothing throws across it. Independent of the
 * camera library: it takes grey images and, optionally, the pupil circle the
 * camera library found.
 */
#ifndef IXCAM_IXISO_H
#define IXCAM_IXISO_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(IXISO_BUILD_DLL)
#    define IXISO_API __declspec(dllexport)
#  else
#    define IXISO_API __declspec(dllimport)
#  endif
#else
#  define IXISO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of every entry point. */
enum {
    IXISO_OK = 0,
    IXISO_ERROR_ARGUMENT = 1,         /* a NULL pointer, a zero size or a value out of its range */
    IXISO_ERROR_BUFFER_TOO_SMALL = 2, /* the caller's buffer cannot hold the result; the size needed is reported */
    IXISO_ERROR_IMAGE_SIZE = 3,       /* image dimensions outside what the call accepts */
    IXISO_ERROR_MALFORMED = 4,        /* a record or image file that is not well formed */
    IXISO_ERROR_UNSUPPORTED = 5,      /* well formed, but a code or feature this library does not handle */
    IXISO_ERROR_CODEC = 6,            /* the image codec failed to encode or decode the payload */
    IXISO_ERROR_MEMORY = 7            /* an allocation failed */
};

/* The name of a result ("IXISO_OK", "IXISO_ERROR_MALFORMED", ...); never NULL. */
IXISO_API const char *ixiso_result_name(int result);

/* The library's version as "major.minor.patch". */
IXISO_API const char *ixiso_version(void);

/* ======================================================================
 * Segmentation and ISO/IEC 29794-6 quality figures
 *
 * Images are 8-bit grey, top row first, `stride` bytes per row (at least the
 * width); coordinates are pixels of the input with the origin at the centre
 * of the top-left pixel, x to the right and y down. Accepted sizes: 320 x 240
 * up to 1280 x 960 (IXISO_ERROR_IMAGE_SIZE otherwise).
 * ====================================================================== */

/* What the segmentation found (ixiso_segmentation.status). Only
 * IXISO_EYE_FOUND comes with boundaries; the others leave them zero. */
enum {
    IXISO_EYE_FOUND = 0,   /* pupil, iris and lids measured */
    IXISO_EYE_NONE = 1,    /* no pupil with an iris around it in the image */
    IXISO_EYE_CLOSED = 2,  /* an eye, but the lids leave too little of it open to measure */
    IXISO_EYE_OUTSIDE = 3  /* a pupil, but the iris reaches beyond the image where its boundary is measured */
};

/* Angles at which the pupil boundary's radius is sampled: angle k is
 * 2 pi k / IXISO_PUPIL_ANGLES from the +x axis, turning toward +y. */
#define IXISO_PUPIL_ANGLES 64

typedef struct {
    double x, y, r;
} ixiso_circle;

/* An eyelid's boundary y = a + b (x - x0) + c (x - x0)^2 over x0 - half_width
 * .. x0 + half_width. `found` is 0 when the lid lies clear of the iris
 * (then the curve is the iris circle's top or bottom tangent line). */
typedef struct {
    int32_t found;
    double x0, half_width;
    double a, b, c;
} ixiso_eyelid;

typedef struct {
    int32_t status;                          /* IXISO_EYE_* */
    ixiso_circle pupil;
    double pupil_radii[IXISO_PUPIL_ANGLES];  /* edge distance from the pupil centre per angle */
    ixiso_circle iris;                       /* the limbus, measured on the lateral sectors */
    ixiso_eyelid upper_lid, lower_lid;
    uint32_t iris_pixels;                    /* pixels of the iris annulus (inside the image or not) */
    uint32_t usable_pixels;                  /* of those, usable: 255 in the mask */
    uint32_t eyelash_pixels;                 /* annulus pixels below the upper lid and above the lower taken as lashes */
    uint32_t reflection_pixels;              /* annulus pixels taken as specular reflection */
} ixiso_segmentation;

/* Scratch memory reused across images: segmenting or judging images no
 * larger than before allocates nothing. One context per thread. */
typedef struct ixiso_segmenter ixiso_segmenter;

IXISO_API int ixiso_segmenter_create(ixiso_segmenter **out);
IXISO_API void ixiso_segmenter_free(ixiso_segmenter *ctx); /* NULL is allowed */

/* Segments one grey eye image. `ctx` may be NULL (a context is made for the
 * call). `seed` (or NULL) is a pupil circle found by other means, e.g. the
 * camera library's search; the search then starts there. `mask` (or NULL
 * with mask_size 0) receives width x height bytes, 255 where the iris is
 * usable and 0 elsewhere; a smaller mask_size gives
 * IXISO_ERROR_BUFFER_TOO_SMALL and nothing is written. A result of IXISO_OK
 * says the call ran; whether an eye was found is out->status. */
IXISO_API int ixiso_segment(ixiso_segmenter *ctx, const uint8_t *image, size_t image_size, uint32_t width,
                            uint32_t height, uint32_t stride, const ixiso_circle *seed, ixiso_segmentation *out,
                            uint8_t *mask, size_t mask_size);

/* The ISO/IEC 29794-6 figures, each on its own scale, in ixiso_quality.value
 * and indexed by these numbers; bit (1 << IXISO_Q_...) of `pass` is set when
 * the figure meets the standard's recommended value. */
enum {
    IXISO_Q_USABLE_IRIS_AREA = 0,      /* % of the iris annulus not occluded */
    IXISO_Q_IRIS_SCLERA_CONTRAST = 1,  /* 0..100 */
    IXISO_Q_IRIS_PUPIL_CONTRAST = 2,   /* 0..100 */
    IXISO_Q_PUPIL_CIRCULARITY = 3,     /* 0..100 */
    IXISO_Q_GREY_SCALE_UTILISATION = 4,/* bits, 0..8 */
    IXISO_Q_IRIS_RADIUS = 5,           /* pixels */
    IXISO_Q_PUPIL_DILATION = 6,        /* 100 r / R */
    IXISO_Q_CONCENTRICITY = 7,         /* 0..100 */
    IXISO_Q_MARGIN_ADEQUACY = 8,       /* 0..100 */
    IXISO_Q_SHARPNESS = 9,             /* 0..100 */
    IXISO_Q_MOTION_BLUR = 10,          /* 0..100, 100 = no directional smear */
    IXISO_Q_COUNT = 11
};

typedef struct {
    double value[IXISO_Q_COUNT];
    uint32_t pass;      /* bit per figure: meets the recommended value */
    uint32_t judged;    /* bit per figure that has a recommended value at all */
    double overall;     /* 0..100, this library's own combination (docs/iso.md) */
} ixiso_quality;

/* The figures of one image from its segmentation (status IXISO_EYE_FOUND)
 * and its mask as ixiso_segment wrote them. Another status gives
 * IXISO_ERROR_ARGUMENT. `ctx` may be NULL. */
IXISO_API int ixiso_quality_figures(ixiso_segmenter *ctx, const uint8_t *image, size_t image_size, uint32_t width,
                                    uint32_t height, uint32_t stride, const ixiso_segmentation *seg,
                                    const uint8_t *mask, size_t mask_size, ixiso_quality *out);

/* Both in one call, the mask kept in the context (for preview frames): out
 * status in seg->status; `quality` is filled only when an eye was found
 * (else zeroed). `ctx` must not be NULL. */
IXISO_API int ixiso_judge(ixiso_segmenter *ctx, const uint8_t *image, size_t image_size, uint32_t width,
                          uint32_t height, uint32_t stride, const ixiso_circle *seed, ixiso_segmentation *seg,
                          ixiso_quality *quality);

/* The figure's name as used in JSON ("usable_iris_area", ...), the status's
 * ("found", "no_eye", "closed", "outside"); never NULL. */
IXISO_API const char *ixiso_quality_name(int figure);
IXISO_API const char *ixiso_status_name(int status);

/* ==================== end of segmentation and quality ==================== */

#ifdef __cplusplus
}
#endif

#endif
