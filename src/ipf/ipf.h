/* Iris search: context, passes, pupil finding, iris image. */
#ifndef IXCAM_IPF_IPF_H
#define IXCAM_IPF_IPF_H

#include <cstdint>

#include "core/device.h"

/* The IX_IPF context and its records are defined in ipf/ipf_context.h. */
uint32_t ixIpf_ContextSize(void);   /* sizeof(IX_IPF) */

/* Words of the caller's result block (IX_IRIS_IMAGE from status on). */
enum {
    IX_RES_STATUS = 0,
    IX_RES_X_OFFSET,
    IX_RES_Y_OFFSET,
    IX_RES_PUPIL_CENTER_X,
    IX_RES_PUPIL_CENTER_Y,
    IX_RES_PUPIL_RADIUS,
    IX_RES_IRIS_CENTER_X,
    IX_RES_IRIS_CENTER_Y,
    IX_RES_IRIS_RADIUS,
    IX_RES_QUALITY_FOCUS,
    IX_RES_QUALITY_SATURATION,
    IX_RES_QUALITY_SNRATIO,
    IX_RES_QUALITY_AVG_GRAY_LEVEL,
    IX_RES_QUALITY_CONTRAST,
    IX_RES_QUALITY_OCCLUSION_PCT,
    IX_RES_WORDS
};

/* The record's block of fifteen result words. */
inline int32_t *ixIrisResult(IX_IRIS_IMAGE *record) { return &record->status; }

uint32_t ixGetSingleIrisImage(IX_DEVICE *device, IX_IRIS_IMAGE *record);
uint32_t ixIpf_Single(IX_DEVICE *device, IX_IRIS_IMAGE *record);

#endif
