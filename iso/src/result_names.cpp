/*
 * Names of the results and the version string.
 */
#include <ixcam/ixiso.h>

#ifndef IXISO_VERSION
#define IXISO_VERSION "0.0.0"
#endif

extern "C" const char *ixiso_result_name(int result) {
    switch (result) {
    case IXISO_OK: return "IXISO_OK";
    case IXISO_ERROR_ARGUMENT: return "IXISO_ERROR_ARGUMENT";
    case IXISO_ERROR_BUFFER_TOO_SMALL: return "IXISO_ERROR_BUFFER_TOO_SMALL";
    case IXISO_ERROR_IMAGE_SIZE: return "IXISO_ERROR_IMAGE_SIZE";
    case IXISO_ERROR_MALFORMED: return "IXISO_ERROR_MALFORMED";
    case IXISO_ERROR_UNSUPPORTED: return "IXISO_ERROR_UNSUPPORTED";
    case IXISO_ERROR_CODEC: return "IXISO_ERROR_CODEC";
    case IXISO_ERROR_MEMORY: return "IXISO_ERROR_MEMORY";
    default: return "IXISO_ERROR_UNKNOWN";
    }
}

extern "C" const char *ixiso_version(void) { return IXISO_VERSION; }
