// Names of the record's codes, for people reading a record.
#include <ixcam/ixiso.h>

extern "C" const char *ixiso_kind_name(int kind) {
    switch (kind) {
    case IXISO_KIND_UNCROPPED: return "uncropped";
    case IXISO_KIND_VGA: return "VGA";
    case IXISO_KIND_CROPPED: return "cropped";
    case IXISO_KIND_CROPPED_MASKED: return "cropped and masked";
    default: return "unknown";
    }
}

extern "C" const char *ixiso_format_name(int format) {
    switch (format) {
    case IXISO_FORMAT_RAW: return "raw";
    case IXISO_FORMAT_JPEG2000: return "JPEG 2000";
    case IXISO_FORMAT_PNG: return "PNG";
    default: return "unknown";
    }
}

extern "C" const char *ixiso_eye_name(int eye) {
    switch (eye) {
    case IXISO_EYE_UNDEFINED: return "undefined";
    case IXISO_EYE_RIGHT: return "right";
    case IXISO_EYE_LEFT: return "left";
    default: return "unknown";
    }
}
