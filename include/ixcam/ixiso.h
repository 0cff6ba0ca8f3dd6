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

#ifdef __cplusplus
}
#endif

#endif
