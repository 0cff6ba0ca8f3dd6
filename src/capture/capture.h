/* Frame grab, pixel converters, BMP and JPEG files. */
#ifndef IXCAM_CAPTURE_CAPTURE_H
#define IXCAM_CAPTURE_CAPTURE_H

#include <cstdint>

#include "core/device.h"

uint32_t ixGetImage(IX_DEVICE *device, uint8_t *buffer, uint32_t bufferSize, uint32_t *pLength);

/* YUY2 (top row first) to bottom-up bitmaps with packed rows. */
void yuy2ToRgb24(uint8_t *destination, uint32_t width, uint32_t height, const uint8_t *source);
void yuy2ToRgb565(uint8_t *destination, uint32_t width, uint32_t height, const uint8_t *source);
void yuy2ToGray8(uint8_t *destination, uint32_t width, uint32_t height, const uint8_t *source);
void yuy2ToRgb32(uint8_t *destination, uint32_t width, uint32_t height, const uint8_t *source);
/* The colour bitmap and, in the same pass, the grey one (yuy2ToGray8's
 * bytes into grey, width x height). */
void yuy2ToRgb24Gray8(uint8_t *destination, uint8_t *grey, uint32_t width, uint32_t height, const uint8_t *source);
void yuy2ToRgb565Gray8(uint8_t *destination, uint8_t *grey, uint32_t width, uint32_t height, const uint8_t *source);

/* SOI, APP0 (JFIF) and the four Huffman tables of T.81 Annex K. */
extern const uint8_t IX_JFIF_HEADER[452];

/* The camera's SOI and APP0 lead-in of every compressed frame, which the
 * template replaces in a JPEG file. */
constexpr uint32_t IX_FRAME_LEAD_IN = 76;

uint32_t writeBmpFile(HANDLE file, const void *pixels, uint32_t pixelsLength, const void *header,
                      uint32_t headerLength);
uint32_t ixSaveBmpA(const char *fileName, const void *pixels, uint32_t pixelsLength, const void *header,
                    uint32_t headerLength);
uint32_t ixSaveBmpW(const WCHAR *fileName, const void *pixels, uint32_t pixelsLength, const void *header,
                    uint32_t headerLength);
uint32_t ixSaveJpgA(const char *fileName, const uint8_t *frame, uint32_t frameLength);
uint32_t ixSaveJpgW(const WCHAR *fileName, const uint8_t *frame, uint32_t frameLength);

#endif
