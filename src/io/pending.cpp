// Placeholder until the io module lands; delete when implemented.
#include "io/transport.h"
// Answers each transport call with a fixed nonzero code, touching neither the device nor any
// output argument.
uint32_t ixio_Open(IX_DEVICE *, uint32_t) { return 16; }
uint32_t ixio_CtrlGet(IX_DEVICE *, uint16_t, uint16_t *) { return 1; }
uint32_t ixio_CtrlSet(IX_DEVICE *, uint16_t, uint16_t) { return 1; }
uint32_t ixio_VendorRequest(IX_DEVICE *, uint16_t, const uint8_t *, uint32_t *) { return 1; }
uint32_t ixio_GetDeviceInfo(IX_DEVICE *) { return 1; }
// *bytesRead is left unwritten here, so callers may rely on it only after a 0 return.
uint32_t ixio_GetImage(IX_DEVICE *, uint8_t *, uint32_t, uint32_t *) { return 1; }
