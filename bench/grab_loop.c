/*
 * The C side of bench/python_grab.py: the same grabs as the Python loop,
 * into the same buffer, from one call, so that the script times a C host
 * and a Python host of one open camera side by side in one process.
 */
#include <stdint.h>
#include <time.h>

#include <ixcam/ixcam.h>

/* Grabs n frames into buffer; returns the seconds they took, or minus the
 * result code of the first grab that failed. */
__attribute__((visibility("default"))) double ixbench_grab_loop(uint8_t *buffer, uint32_t size, uint32_t n)
{
    struct timespec start, end;
    uint32_t length = 0;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t rc = IxGetImage(buffer, size, &length);
        if (rc != IX_OK) return -(double)rc;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    return (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) * 1e-9;
}
