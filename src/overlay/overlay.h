/* The preview overlay: a grey cross and a distance-coloured circle. */
#ifndef IXCAM_OVERLAY_OVERLAY_H
#define IXCAM_OVERLAY_OVERLAY_H

#include <cstdint>

/* result: the record's block of fifteen words, from status on. */
void drawOverlay(uint8_t *image, int32_t width, int32_t height, const int32_t *result, int32_t format, int32_t state);

void fillRect8(uint8_t *image, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h);
void fillRect16(uint8_t *image, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h);
void fillRect24(uint8_t *image, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h);
void drawCircle8(uint8_t *image, int32_t width, int32_t height, int32_t cx, int32_t cy, int32_t r, int32_t dashed);
void drawCircle16(uint8_t *image, int32_t width, int32_t height, int32_t cx, int32_t cy, int32_t r, uint16_t colour);
void drawCircle24(uint8_t *image, int32_t width, int32_t height, int32_t cx, int32_t cy, int32_t r, uint8_t red,
                  uint8_t green, uint8_t blue);

#endif
