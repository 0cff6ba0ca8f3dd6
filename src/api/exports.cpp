/*
 * The twelve exports. Each device export tests that a camera is open, picks
 * the routine by the control identifier's range where there is one, and
 * returns that routine's result unchanged; the work is done elsewhere.
 */
#include "ixcam/ixcam.h"

#include "core/device.h"
#include "api/open_close.h"
#include "core/trace.h"
#include "capture/capture.h"
#include "controls/controls.h"
#include "ipf/ipf.h"
#include "mjpg/mjpg.h"

namespace {

// Identifiers split into two ranges, and reads and writes share the split: 127 still goes to the
// base routines, 128 is the first for the extended ones, and 256 is refused here with
// IX_ERROR_INVALID_ID. The routines behind it therefore see only identifiers from their own half.
constexpr uint32_t kExtendedFirst = 128;
constexpr uint32_t kIdentifierEnd = 256;

// Both setter exports end here, so they refuse in the same order: a closed camera gives IX_ERROR
// even when the identifier is out of range too.
uint32_t setControl(uint32_t id, const void *pValue, uint32_t length)
{
    if (ixTheDevice.isOpen == 0) return IX_ERROR;
    if (id >= kIdentifierEnd) return IX_ERROR_INVALID_ID;
    if (id < kExtendedFirst) return ixSetControlBase(&ixTheDevice, id, pValue, length);
    return ixSetControlExt(&ixTheDevice, id, pValue, length);
}

}  // namespace

extern "C" {

// No isOpen test: ixOpen closes a record that is still open before it clears it, so a second call
// reopens the camera.
IXCAM_API uint32_t IXCAM_CALL IxOpen(void) { return ixOpen(&ixTheDevice); }

// Also callable with no camera open, since ixClose talks to the camera only while isOpen is 1 and
// resets each pointer it frees.
IXCAM_API uint32_t IXCAM_CALL IxClose(void) { return ixClose(&ixTheDevice); }

IXCAM_API uint32_t IXCAM_CALL IxGetImage(uint8_t *buffer, uint32_t bufferSize, uint32_t *pLength)
{
    // Null pointers are not tested here; ixGetImage refuses them itself, after its capture state
    // checks.
    if (ixTheDevice.isOpen == 0) return IX_ERROR;
    return ixGetImage(&ixTheDevice, buffer, bufferSize, pLength);
}

IXCAM_API uint32_t IXCAM_CALL IxGetControlValue(uint32_t id, void *buffer, uint32_t length, uint32_t *pLength)
{
    if (ixTheDevice.isOpen == 0) return IX_ERROR;
    if (id >= kIdentifierEnd) return IX_ERROR_INVALID_ID;
    if (id < kExtendedFirst) return ixGetControlBase(&ixTheDevice, id, buffer, length, pLength);
    return ixGetControlExt(&ixTheDevice, id, buffer, length, pLength);
}

IXCAM_API uint32_t IXCAM_CALL IxSetControlValue(uint32_t id, uint32_t value, uint32_t length)
{
    // Traced ahead of the checks, so a refused call shows up as well.
    IxDbg(0, IX_W("IxSetControlValue: %02X\n"), id);
    /* The writers read 16 bits at the pointer: the low half of value. */
    uint32_t local = value;
    // With value 0x00012345 a writer picks up 0x2345, as the low bytes come first in memory on
    // Windows.
    return setControl(id, &local, length);
}

IXCAM_API uint32_t IXCAM_CALL IxSetControlPValue(uint32_t id, const void *pValue, uint32_t length)
{
    return setControl(id, pValue, length);
}

IXCAM_API uint32_t IXCAM_CALL IxDecompressMjpg(uint8_t *buffer, uint32_t bufferSize, const uint8_t *frame,
                                               uint32_t frameLength, uint32_t format)
{
    return ixDecompressMjpg(&ixTheDevice, buffer, bufferSize, frame, frameLength, format);
}

// The file exports need no camera. Their results are system error codes, such as
// ERROR_INVALID_PARAMETER for a null pointer, with 0 for success.
IXCAM_API uint32_t IXCAM_CALL IxSaveBmpA(const char *fileName, const void *pixels, uint32_t pixelsLength,
                                         const void *header, uint32_t headerLength)
{
    return ixSaveBmpA(fileName, pixels, pixelsLength, header, headerLength);
}

IXCAM_API uint32_t IXCAM_CALL IxSaveBmpW(const IX_WCHAR *fileName, const void *pixels, uint32_t pixelsLength,
                                         const void *header, uint32_t headerLength)
{
    // The cast only relabels the pointer and converts no characters, so IX_WCHAR must have the
    // layout of WCHAR.
    return ixSaveBmpW(reinterpret_cast<const WCHAR *>(fileName), pixels, pixelsLength, header, headerLength);
}

IXCAM_API uint32_t IXCAM_CALL IxSaveJpgA(const char *fileName, const uint8_t *frame, uint32_t frameLength)
{
    return ixSaveJpgA(fileName, frame, frameLength);
}

IXCAM_API uint32_t IXCAM_CALL IxSaveJpgW(const IX_WCHAR *fileName, const uint8_t *frame, uint32_t frameLength)
{
    return ixSaveJpgW(reinterpret_cast<const WCHAR *>(fileName), frame, frameLength);
}

IXCAM_API uint32_t IXCAM_CALL IxGetIrisImage(IX_IRIS_IMAGE *record)
{
    if (ixTheDevice.isOpen == 0) return IX_ERROR;
    /* The search reads the host's picture: without one there is nothing to do. */
    if (record == nullptr || record->pImage == nullptr) return IX_ERROR_INVALID_VALUE;
    uint32_t rc = ixGetSingleIrisImage(&ixTheDevice, record);
    // Both values are traced because rc alone does not tell whether the search succeeded;
    // stillFrame likewise requires rc and status to be 0.
    IxDbg(0, IX_W("ixGetSingleIrisImage: rc - %d, status - %d\n"), int32_t(rc), record->status);
    return rc;
}

}  // extern "C"
