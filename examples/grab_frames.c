/*
 * A host's first program: open the camera, choose format and size, start
 * capture, grab frames, stop and close, checking every result.
 *
 * Run without arguments on a machine that has the camera. With --sim it first
 * plugs the simulated camera into this process (libixsim), which is how the
 * tests run it.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ixcam/ixcam.h>
#include <ixcam/ixcam_names.h>
#include <ixsim/ixsim.h>

/* Prints what went wrong and returns 1 when rc is not IX_OK. */
static int failed(const char *what, uint32_t rc) {
    if (rc == IX_OK) return 0;
    fprintf(stderr, "%s: %s (%u): %s\n", what, ix_result_name(rc) ? ix_result_name(rc) : "?", rc,
            ix_result_meaning(rc));
    return 1;
}

static int grab_frames(int count) {
    const uint32_t width = 640, height = 480;
    uint32_t bufferSize = width * height * 3, length = 0, sum = 0;
    uint8_t *buffer;
    int i, status = 1;

    if (failed("IxOpen", IxOpen())) return 1;
    buffer = (uint8_t *)malloc(bufferSize);
    if (!buffer) goto close;

    /* 640 x 480 (resolution 6), 24-bit bitmaps, compressed transfer. */
    if (failed("resolution", IxSetControlValue(IX_CTRL_RESOLUTION, 6, 2))) goto close;
    if (failed("format", IxSetControlValue(IX_CTRL_FORMAT, IX_FORMAT_RGB24, 2))) goto close;
    if (failed("transfer", IxSetControlValue(IX_CTRL_COMPRESSED_TX, 1, 2))) goto close;
    if (failed("start", IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2))) goto close;

    for (i = 0; i < count; ++i) {
        uint32_t compressed = 0;
        if (failed("IxGetImage", IxGetImage(buffer, bufferSize, &length))) goto stop;
        IxGetControlValue(IX_CTRL_FRAME_LENGTH, &compressed, sizeof compressed, NULL);
        sum += buffer[length / 2];
        printf("frame %d: %u bytes of bitmap from %u compressed bytes\n", i + 1, length, compressed);
    }
    status = 0;
stop:
    failed("stop", IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STOP, 2));
close:
    free(buffer);
    IxClose();
    (void)sum;
    return status;
}

int main(int argc, char **argv) {
    ixsim_camera *cam = NULL;
    int rc;
    if (argc > 1 && strcmp(argv[1], "--sim") == 0) {
        cam = ixsim_create(1);
        if (!cam || ixsim_plug(cam, IXSIM_WINUSB) != 0) return 1;
    }
    rc = grab_frames(5);
    if (cam) ixsim_destroy(cam);
    return rc;
}
