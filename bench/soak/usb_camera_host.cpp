// soak_usb_host COMMAND [ARGS...]: the simulated camera as an emulated USB
// device (umockdev, tests/usb/emulated_camera.h) for a program run beside
// it, such as `ixcam --camera usb view`. The program runs as a child in the
// same testbed and reaches the camera through the real libusb. Lines on
// standard input pull the cable and plug it in again:
//   unplug | plug | quit
// Each is answered with a line on standard output ("unplugged", "plugged");
// the first line says the child's process id ("pid N"). When the child ends,
// so does the host, with the child's status.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <ixsim/ixsim.h>

#include "emulated_camera.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: soak_usb_host COMMAND [ARGS...]\n");
        return 2;
    }
    if (!usbemu::runUnderUmockdev(argc, argv)) {
        std::fprintf(stderr, "soak_usb_host: umockdev cannot run here (libumockdev-preload.so.0 missing?)\n");
        return 1;
    }
    setenv("IXCAM_USB_DEVICES", "1209:0001", 1);
    ixsim_camera *cam = ixsim_create(1);
    if (!cam) return 1;
    usbemu::EmulatedCamera usb(cam);
    usb.plug();

    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    std::printf("pid %d\n", int(child));
    std::fflush(stdout);

    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strncmp(line, "unplug", 6) == 0) {
            usb.unplug();
            std::printf("unplugged\n");
        } else if (std::strncmp(line, "plug", 4) == 0) {
            usb.plug();
            std::printf("plugged\n");
        } else if (std::strncmp(line, "quit", 4) == 0) {
            break;
        } else {
            std::printf("unknown command\n");
        }
        std::fflush(stdout);
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    ixsim_destroy(cam);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
