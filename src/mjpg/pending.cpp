// Placeholder until the mjpg module lands; delete when implemented.
#include "mjpg/mjpg.h"
uint32_t ixmjpg_Init(IX_MJPG **pp) { *pp = nullptr; return 1; }
void ixmjpg_Free(IX_MJPG *) {}
int32_t IxMjpg_Reset(IX_MJPG *, const uint8_t *, int32_t, uint32_t *, uint32_t *) { return 1; }
uint32_t IxMjpg_Decode(IX_MJPG *, uint8_t *, uint64_t) { return 1; }
uint32_t ixDecompressMjpg(IX_DEVICE *, uint8_t *, uint32_t, const uint8_t *, uint32_t, uint32_t) { return 1; }
