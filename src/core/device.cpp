/*
 * The one device record, the open-time defaults of a source block, and the
 * heap helpers through which every allocation of the library goes.
 *
 * Nothing here is complicated; the only rule is that all memory comes from the
 * process heap, zero-filled, so that a fresh allocation never carries stale
 * values and a test can make any single allocation fail.
 */
#include "core/device.h"

#include <cstring>

IX_DEVICE ixTheDevice;

IX_DEVICE *ixDeviceRecord() { return &ixTheDevice; }

void ixSourceDefaults(IX_SOURCE *source)
{
    std::memset(source, 0, sizeof(*source));
    source->agc = 1;
    source->camera04 = 125;
    source->brightness = 125;
    source->compressionQuality = 75;
    source->camera07 = 125;
    source->camera09 = 1;
    source->format = 4;
    source->toneCurve = 70;
    source->camera26 = 125;
    source->resolution = 1;
    source->camera35 = 125;
    source->camera36 = 125;
    source->shutter = 256;
    source->camera02 = 1;
    source->zoom = 1;
    source->camera58 = 1;
    source->camera63 = 148;
    source->acquireTime = 400;
    source->camera53 = 2;
    source->rangeIndicator = 8;
    source->shutterFreq = 60;
}

void *ixAlloc(size_t bytes)
{
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

void *ixRealloc(void *p, size_t bytes)
{
    /* HeapReAlloc refuses a NULL block; growing from nothing is an allocation. */
    if (p == nullptr) return ixAlloc(bytes);
    return HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, p, bytes);
}

void ixFree(void *p)
{
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}
