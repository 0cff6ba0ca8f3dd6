/* Open and close: the sequences behind IxOpen and IxClose. */
#ifndef IXCAM_API_OPEN_CLOSE_H
#define IXCAM_API_OPEN_CLOSE_H

#include <cstdint>

#include "core/device.h"

uint32_t ixOpen(IX_DEVICE *device);
uint32_t ixClose(IX_DEVICE *device);

#endif
