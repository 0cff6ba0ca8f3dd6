// Placeholder until the api module lands; delete when implemented.
#include "api/device.h"
#include "api/open_close.h"
#include "api/trace.h"
void IxDbg(int32_t, const WCHAR *, ...) {}
void ixSourceDefaults(IX_SOURCE *) {}
// Every allocation reports failure, which leaves ixFree nothing to release.
void *ixAlloc(size_t) { return nullptr; }
void *ixRealloc(void *, size_t) { return nullptr; }
void ixFree(void *) {}
uint32_t ixOpen(IX_DEVICE *) { return 1; }
uint32_t ixClose(IX_DEVICE *) { return 0; }
extern "C" {
uint32_t IxOpen(void) { return 1; }
uint32_t IxClose(void) { return 0; }
uint32_t IxGetImage(uint8_t *, uint32_t, uint32_t *) { return 1; }
uint32_t IxGetControlValue(uint32_t, void *, uint32_t, uint32_t *) { return 1; }
uint32_t IxSetControlValue(uint32_t, uint32_t, uint32_t) { return 1; }
uint32_t IxSetControlPValue(uint32_t, const void *, uint32_t) { return 1; }
uint32_t IxDecompressMjpg(uint8_t *, uint32_t, const uint8_t *, uint32_t, uint32_t) { return 1; }
uint32_t IxSaveBmpA(const char *, const void *, uint32_t, const void *, uint32_t) { return 1; }
uint32_t IxSaveBmpW(const IX_WCHAR *, const void *, uint32_t, const void *, uint32_t) { return 1; }
uint32_t IxSaveJpgA(const char *, const uint8_t *, uint32_t) { return 1; }
uint32_t IxSaveJpgW(const IX_WCHAR *, const uint8_t *, uint32_t) { return 1; }
uint32_t IxGetIrisImage(IX_IRIS_IMAGE *) { return 1; }
}
