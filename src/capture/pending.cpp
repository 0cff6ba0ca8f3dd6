// Placeholder until the capture module lands; delete when implemented.
#include "capture/capture.h"
uint32_t ixGetImage(IX_DEVICE *, uint8_t *, uint32_t, uint32_t *) { return 1; }
void yuy2ToRgb24(uint8_t *, uint32_t, uint32_t, const uint8_t *) {}
void yuy2ToRgb565(uint8_t *, uint32_t, uint32_t, const uint8_t *) {}
void yuy2ToGray8(uint8_t *, uint32_t, uint32_t, const uint8_t *) {}
void yuy2ToRgb32(uint8_t *, uint32_t, uint32_t, const uint8_t *) {}
const uint8_t IX_JFIF_HEADER[452] = {};
uint32_t writeBmpFile(HANDLE, const void *, uint32_t, const void *, uint32_t) { return 1; }
uint32_t ixSaveBmpA(const char *, const void *, uint32_t, const void *, uint32_t) { return 1; }
uint32_t ixSaveBmpW(const WCHAR *, const void *, uint32_t, const void *, uint32_t) { return 1; }
uint32_t ixSaveJpgA(const char *, const uint8_t *, uint32_t) { return 1; }
uint32_t ixSaveJpgW(const WCHAR *, const uint8_t *, uint32_t) { return 1; }
