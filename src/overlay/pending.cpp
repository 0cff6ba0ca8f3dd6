// Placeholder until the overlay lands; delete when implemented.
#include "overlay/overlay.h"
// Empty bodies with the signatures from overlay.h let callers link while every picture stays as it
// was. The same functions are defined in overlay.cpp and primitives.cpp, so a program can link
// only one set.
void drawOverlay(uint8_t *, int32_t, int32_t, const int32_t *, int32_t, int32_t) {}
void fillRect8(uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void fillRect16(uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void fillRect24(uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void drawCircle8(uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void drawCircle16(uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t) {}
void drawCircle24(uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t, uint8_t) {}
