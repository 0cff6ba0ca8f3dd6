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
 * Records: ISO/IEC 19794-6:2011 iris image records, writer and reader.
 *
 * One record holds a general header and one or more representations, each
 * an iris image with its capture and geometry fields; all integers are
 * big-endian (the byte layout is in iso/src/record_format.h and docs/iso.md).
 * The writer makes one representation per record from a grey image and the
 * iris geometry, in image kind 2 (VGA), 3 (cropped) or 7 (cropped and
 * masked), with a PNG or lossless JPEG 2000 (reversible 5/3) payload; or
 * frames a payload the caller already encoded. The reader checks every
 * field and length against the bytes and refuses anything malformed, with a
 * message naming the field, and never reads outside the buffer it is given.
 *
 * Builds without the image codecs (the Windows DLL) answer
 * IXISO_ERROR_UNSUPPORTED from every call that encodes or decodes pixels;
 * framing, reading and the payload bytes work everywhere.
 * ====================================================================== */

/* Image kinds (19794-6:2011 "image type"). */
enum {
    IXISO_KIND_UNCROPPED = 1,       /* read only */
    IXISO_KIND_VGA = 2,             /* 640 x 480 */
    IXISO_KIND_CROPPED = 3,         /* iris centred, margins 0.6 R left and right, 0.2 R above and below */
    IXISO_KIND_CROPPED_MASKED = 7   /* cropped, eyelids and sclera filled with constants */
};

/* Image formats. */
enum {
    IXISO_FORMAT_RAW = 0x02,        /* read only: width x height bytes, rows top down */
    IXISO_FORMAT_JPEG2000 = 0x0A,   /* a JP2 file; the writer makes it lossless (reversible 5/3) */
    IXISO_FORMAT_PNG = 0x0E         /* 8-bit grey PNG */
};

/* Eye labels. */
enum { IXISO_EYE_UNDEFINED = 0, IXISO_EYE_RIGHT = 1, IXISO_EYE_LEFT = 2 };

/* Capture device technology. */
enum { IXISO_DEVICE_UNKNOWN = 0, IXISO_DEVICE_CMOS_CCD = 1 };

/* Orientations and compression history of the image properties byte. */
enum { IXISO_ORIENTATION_UNDEFINED = 0, IXISO_ORIENTATION_BASE = 1, IXISO_ORIENTATION_FLIPPED = 2 };
enum { IXISO_COMPRESSION_UNDEFINED = 0, IXISO_COMPRESSION_LOSSLESS_OR_NONE = 1, IXISO_COMPRESSION_LOSSY = 2 };

#define IXISO_VGA_WIDTH 640
#define IXISO_VGA_HEIGHT 480
/* The largest image side the writer makes and the reader and decoders accept. */
#define IXISO_MAX_SIDE 4096
/* The fills of kind 7: eyelid (and any occluded iris) pixels, and sclera
 * (every other pixel outside the iris). */
#define IXISO_FILL_EYELID 128
#define IXISO_FILL_SCLERA 200
/* Room for the reader's messages: a char array of this size. */
#define IXISO_MESSAGE_SIZE 128
/* The most quality blocks one representation can hold. */
#define IXISO_MAX_QUALITY_BLOCKS 255
/* Roll angle and its uncertainty when not measured. */
#define IXISO_ROLL_UNDEFINED 0xFFFF

/* Capture date and time, UTC (ISO/IEC 19794-1:2011 form). The writer takes
 * year 0 to mean "now"; 0xFFFF/0xFF in every field means "not given". */
typedef struct ixiso_datetime {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
    uint16_t millisecond;
} ixiso_datetime;

/* One quality block: score 0-100 (255: the algorithm failed), and who made it. */
typedef struct ixiso_quality_block {
    uint8_t score;
    uint16_t vendor_id;
    uint16_t algorithm_id;
} ixiso_quality_block;

/* Every field of one representation, as stored. Coordinates are 1-based in
 * the stored image; 0 means "not given". The reader fills all of it;
 * ixiso_record_write_encoded takes it as input (the lengths and
 * image_offset are then ignored and computed). */
typedef struct ixiso_representation {
    uint32_t length;                 /* representation length: its header and image */
    ixiso_datetime capture_time;
    uint8_t device_technology;       /* IXISO_DEVICE_* */
    uint16_t device_vendor_id, device_type_id;
    uint16_t quality_count;          /* quality blocks, at most IXISO_MAX_QUALITY_BLOCKS */
    ixiso_quality_block quality[IXISO_MAX_QUALITY_BLOCKS];
    uint16_t representation_number;  /* 1, 2, ... */
    uint8_t eye;                     /* IXISO_EYE_* */
    uint8_t kind;                    /* IXISO_KIND_* */
    uint8_t format;                  /* IXISO_FORMAT_* */
    uint8_t horizontal_orientation, vertical_orientation, compression_history;
    uint16_t width, height;
    uint8_t bit_depth;
    uint16_t range;                  /* 0: unknown */
    uint16_t roll_angle, roll_uncertainty;
    uint16_t iris_centre_x_min, iris_centre_x_max, iris_centre_y_min, iris_centre_y_max;
    uint16_t iris_diameter_min, iris_diameter_max;
    uint32_t image_length;           /* payload bytes */
    uint32_t image_offset;           /* where the payload starts in the record buffer */
} ixiso_representation;

/* The general header and the representation asked for. */
typedef struct ixiso_record {
    uint32_t record_length;
    uint16_t representation_count;
    uint8_t certification_flag;
    uint8_t eyes_represented;
    ixiso_representation representation;
} ixiso_record;

/* The iris in the source image, 0-based pixel coordinates (pixel centres at
 * integers). The iris is an ellipse with axes along x and y (a circle: equal
 * radii). The pupil is optional (radius 0); the 2011 record has no field for
 * it and kind 7 leaves it unmasked, so the writer does not use it yet.
 * Eyelids, optional: each lid is
 * the parabola through three points (x, y) with distinct x, usually the two
 * corners and the apex; pixels above the upper lid or below the lower one are
 * eyelid. usable, optional: one byte per source pixel (usable_stride bytes
 * per row), 0 where the iris is occluded (lashes, reflections). */
typedef struct ixiso_iris_geometry {
    double iris_x, iris_y, iris_rx, iris_ry;
    double pupil_x, pupil_y, pupil_r;
    int has_upper_lid, has_lower_lid;
    double upper_lid[3][2];
    double lower_lid[3][2];
    const uint8_t *usable;
    uint32_t usable_stride;
} ixiso_iris_geometry;

/* What the writer puts around the image. Zeroed options give: kind 3, PNG,
 * eye undefined, CMOS/CCD device with ids 0, capture time now, no quality
 * block, representation number 1. */
typedef struct ixiso_record_options {
    uint8_t kind;                    /* IXISO_KIND_VGA, _CROPPED or _CROPPED_MASKED; 0: cropped */
    uint8_t format;                  /* IXISO_FORMAT_PNG or _JPEG2000; 0: PNG */
    uint8_t eye;
    uint8_t device_unknown;          /* 1: technology 0 (unknown) in place of CMOS/CCD, the camera's sensor */
    uint16_t device_vendor_id, device_type_id;
    ixiso_datetime capture_time;     /* year 0: now */
    int has_quality;                 /* 1: one quality block with the fields below */
    uint8_t quality_score;           /* 0-100, 255 failed */
    uint16_t quality_vendor_id, quality_algorithm_id;
    uint16_t representation_number;  /* 0: 1 */
} ixiso_record_options;

/* A record from a grey image (8 bits, width x height, stride bytes per row,
 * rows top down) and its iris geometry (NULL allowed for kind 2 only: the
 * window is then the image's centre and the iris fields are 0). Writes the
 * record into out (capacity bytes) and its size into *size. out NULL or too
 * small: IXISO_ERROR_BUFFER_TOO_SMALL with the size needed in *size (the
 * image is encoded to learn it, so a second call encodes again). Every call
 * here that takes `message` (IXISO_MESSAGE_SIZE bytes, or NULL) says in it
 * why it refused, and leaves it "" otherwise. */
IXISO_API int ixiso_record_write(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t stride,
                                 const ixiso_iris_geometry *geometry, const ixiso_record_options *options,
                                 void *out, size_t capacity, size_t *size, char *message);

/* The stored image the writer would encode (kind 2, 3 or 7 of options):
 * its width and height, and its pixels (width bytes per row) into out when
 * out is not NULL and capacity holds width x height bytes; otherwise
 * IXISO_ERROR_BUFFER_TOO_SMALL with the sizes filled in. Needs no codec. */
IXISO_API int ixiso_record_image(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t stride,
                                 const ixiso_iris_geometry *geometry, const ixiso_record_options *options,
                                 uint8_t *out, size_t capacity, uint32_t *out_width, uint32_t *out_height,
                                 char *message);

/* A record around an image already encoded (payload, payload_size bytes),
 * with the fields of *fields (kind, format, width, height, ...). The fields
 * are checked as the reader checks them, and the payload's own header
 * (PNG IHDR, JP2 ihdr) must give the same width, height and 8-bit grey.
 * Needs no codec. Size query as ixiso_record_write. */
IXISO_API int ixiso_record_write_encoded(const void *payload, size_t payload_size,
                                         const ixiso_representation *fields, void *out, size_t capacity,
                                         size_t *size, char *message);

/* Reads and checks the whole record (size bytes, which must be exactly its
 * record length) and fills *out with the general header and representation
 * number index (0-based). On refusal, message (IXISO_MESSAGE_SIZE bytes, or
 * NULL) says which field and why; on success it is "". Needs no codec. */
IXISO_API int ixiso_record_read(const void *record, size_t size, uint32_t index, ixiso_record *out,
                                char *message);

/* The payload bytes of representation index into out (capacity bytes), its
 * size in *payload_size; out NULL or too small: IXISO_ERROR_BUFFER_TOO_SMALL.
 * Checks the record as ixiso_record_read does. */
IXISO_API int ixiso_record_payload(const void *record, size_t size, uint32_t index, void *out, size_t capacity,
                                   size_t *payload_size, char *message);

/* The pixels of representation index, decoded: width x height bytes, rows
 * top down, into out (capacity bytes); *needed gets width x height. The
 * decoded image must be 8-bit grey with the header's width and height. */
IXISO_API int ixiso_record_decode(const void *record, size_t size, uint32_t index, uint8_t *out,
                                  size_t capacity, size_t *needed, char *message);

/* Image codecs on their own. Encode: 8-bit grey pixels into a PNG or a
 * lossless JP2 file in out; size query as ixiso_record_write. Decode: the
 * file's width and height into *width, *height and, when out holds
 * width x height bytes, its pixels; otherwise IXISO_ERROR_BUFFER_TOO_SMALL
 * with the sizes filled in. Images over IXISO_MAX_SIDE are refused. */
IXISO_API int ixiso_image_encode(int format, const uint8_t *pixels, uint32_t width, uint32_t height,
                                 uint32_t stride, void *out, size_t capacity, size_t *size, char *message);
IXISO_API int ixiso_image_decode(int format, const void *data, size_t size, uint8_t *out, size_t capacity,
                                 uint32_t *width, uint32_t *height, char *message);

/* Names of the codes ("PNG", "cropped and masked", "left", ...); "unknown"
 * for a code outside the tables. */
IXISO_API const char *ixiso_kind_name(int kind);
IXISO_API const char *ixiso_format_name(int format);
IXISO_API const char *ixiso_eye_name(int eye);

/* ======================================================================
 * Segmentation and ISO/IEC 29794-6 quality figures
 *
 * Images are 8-bit grey, top row first, `stride` bytes per row (at least the
 * width); coordinates are pixels of the input with the origin at the centre
 * of the top-left pixel, x to the right and y down. Accepted sizes: 320 x 240
 * up to 1280 x 960 (IXISO_ERROR_IMAGE_SIZE otherwise).
 * ====================================================================== */

/* What the segmentation found (ixiso_segmentation.status). Only
 * IXISO_SEG_FOUND comes with boundaries; the others leave them zero. */
enum {
    IXISO_SEG_FOUND = 0,    /* pupil, iris and lids measured */
    IXISO_SEG_NO_EYE = 1,    /* no pupil with an iris around it in the image */
    IXISO_SEG_CLOSED = 2,   /* an eye, but the lids leave too little of it open to measure */
    IXISO_SEG_OUTSIDE = 3   /* a pupil, but the iris reaches beyond the image where its boundary is measured */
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
    int32_t status;                          /* IXISO_SEG_* */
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

/* The figures of one image from its segmentation (status IXISO_SEG_FOUND)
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
