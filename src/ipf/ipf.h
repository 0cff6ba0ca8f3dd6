/* Iris search: context, passes, pupil finding, iris image. */
#ifndef IXCAM_IPF_IPF_H
#define IXCAM_IPF_IPF_H

#include <cstdint>

#include "api/device.h"

/* The IX_IPF context and its records are defined in ipf/ipf_context.h. */
uint32_t ixIpf_ContextSize(void);   /* sizeof(IX_IPF) */

uint32_t ixGetSingleIrisImage(IX_DEVICE *device, IX_IRIS_IMAGE *record);
uint32_t ixIpf_Single(IX_DEVICE *device, IX_IRIS_IMAGE *record);

#endif
