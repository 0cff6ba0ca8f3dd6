/*
 * libixplatform, host side: hooks that tests and hosts use to watch and
 * steer the Windows stand-in. C linkage; these names are fixed.
 */
#ifndef IXPLATFORM_IXPLATFORM_H
#define IXPLATFORM_IXPLATFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef IXPLAT_API
#define IXPLAT_API __attribute__((visibility("default")))
#endif

typedef void (*ixplat_debug_sink)(const char16_t *text, void *context);

/* Where OutputDebugStringW goes. NULL: output discarded, as without a debugger. */
IXPLAT_API void ixplat_set_debug_sink(ixplat_debug_sink sink, void *context);

/* The performance counter. NULL counter: the monotonic clock again;
 * frequency 0: no performance counter (QueryPerformanceFrequency fails). */
IXPLAT_API void ixplat_set_clock(int64_t (*counter)(void *context), int64_t frequency, void *context);

/* After skip allocations succeed, the next count fail (HeapAlloc, HeapReAlloc). */
IXPLAT_API void ixplat_fail_allocations(uint32_t skip, uint32_t count);

/* Fault injection by call name ("WinUsb_Initialize", "CreateMutexW", "WriteFile",
 * "WaitForSingleObject", ...): after skip calls succeed, the next count fail with
 * error (WaitForSingleObject answers WAIT_TIMEOUT). count 0 clears the rule for
 * that name; a NULL name clears every rule. */
IXPLAT_API void ixplat_fail_call(const char *function, uint32_t skip, uint32_t count, uint32_t error);

/* Allocations made through HeapAlloc/HeapReAlloc and not yet freed (for leak checks). */
IXPLAT_API int64_t ixplat_live_allocations(void);

/* Calls of the named function that its ixplat_fail_call rule has seen since it
 * was set, failed or not; 0 without a rule. A rule that never fails (skip
 * UINT32_MAX) just counts. */
IXPLAT_API uint64_t ixplat_call_count(const char *function);

/* HeapAlloc and HeapReAlloc calls since the last ixplat_reset, failed or not. */
IXPLAT_API uint64_t ixplat_allocation_count(void);

/* Stalls a thread inside a call: after skip calls of the named function pass,
 * the next one blocks its thread at the top of the call (before it does
 * anything) until ixplat_release_stall, which also clears a rule that has not
 * fired. The rule fires once. ixplat_wait_stalled waits up to milliseconds for
 * a thread to be held there and tells whether one is (1) or not (0).
 * ixplat_reset releases too. */
IXPLAT_API void ixplat_stall_call(const char *function, uint32_t skip);
IXPLAT_API int ixplat_wait_stalled(uint32_t milliseconds);
IXPLAT_API void ixplat_release_stall(void);

/* ---- Real USB devices (Linux, libusb-1.0) ---- */

/* Whether SetupDiGetClassDevsW offers real USB cameras after the in-process
 * devices: 1 always, 0 never, -1 (the default) until a simulated camera is
 * created or plugged in this process. ixplat_reset restores -1. */
IXPLAT_API void ixplat_set_usb_discovery(int mode);

/* Time-outs of USB control transfers and bulk reads in ms; 0 waits without
 * end. Both 5000 by default (and after ixplat_reset). */
IXPLAT_API void ixplat_set_usb_timeouts(uint32_t control_ms, uint32_t pipe_ms);

/* One USB device that could be the camera: a vendor-specific interface with
 * bulk IN endpoint 0x81, or identifiers listed in IXCAM_USB_DEVICES. Strings
 * UTF-8, empty when they could not be read. */
typedef struct {
    uint8_t  bus, address;
    uint16_t vendor, product;
    char     location[32];        /* bus-port.port..., as the kernel names it */
    char     manufacturer[128], product_name[128], serial[128];
    int32_t  taken;               /* 1: offered as the camera */
    char     reason[192];         /* why it was or was not taken */
    char     path[192];           /* its device path when taken */
} ixplat_usb_device;

/* Fills up to capacity records, in the order SetupAPI offers them, and
 * returns how many devices there are; -1 when this build has no USB support
 * or libusb cannot start. Reads the strings of the devices it lists (each is
 * opened for that when permissions allow); sends nothing to any other device. */
IXPLAT_API int ixplat_usb_list(ixplat_usb_device *out, int capacity);

/* Every hook back to its default. */
IXPLAT_API void ixplat_reset(void);

#ifdef __cplusplus
}
#endif

#endif
