// ixcam: a host's whole workflow with the iris camera, from the command line.
// Global options come before the command; every command has --help.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"

namespace {

const char *kUsage =
    "usage: ixcam [--camera sim|sim-driver|usb] [--seed N] [--scene NAME] [--trace] [--json] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  info                       device identity, versions, sensor sizes and main settings\n"
    "  get NAME|ID...             read controls (names as in IX_CTRL_*, without the prefix)\n"
    "  set NAME=VALUE...          write controls and show what they read back\n"
    "  capture --format F ...     grab frames and save them (BMP, JPEG or raw)\n"
    "  acquire [--timeout S] ...  preview with auto-acquire until the eye is steady, then\n"
    "                             a full-resolution still and the iris image with its figures\n"
    "  iris IMAGE.bmp             find the iris in an 8-bit grey BMP and cut it out\n"
    "  decode FRAME.mjpg ...      decode a stored compressed frame into a bitmap\n"
    "  view [--port N] [--open]   the live preview with its controls in a local web page\n"
    "  list                       USB devices that could be the camera, and why each was or\n"
    "                             was not taken (Linux)\n"
    "\n"
    "global options:\n"
    "  --camera sim|sim-driver    the simulated camera, plugged in-process, on its WinUSB\n"
    "                             face (sim, the default) or its driver face (sim-driver);\n"
    "                             usb: a real camera on USB (Linux; see README)\n"
    "  --seed N                   seed of the simulated camera (default 1)\n"
    "  --scene NAME               what the simulated camera shows: plain (the plain eye, the\n"
    "                             default of most commands), realistic (acquire's and view's\n"
    "                             default), hold, approach, blink, squint, look-away, leave,\n"
    "                             drift, closed, absent, wide\n"
    "  --trace                    the library's debugger output on stderr\n"
    "  --json                     machine-readable output on stdout\n"
    "\n"
    "exit status: 0 success, 1 library or file error, 2 usage error\n";

// A --camera or --seed value into the options; false, with the usage error
// printed, when it is not one.
bool chooseCamera(cli::Options &options, const std::string &v) {
    if (v != "sim" && v != "sim-driver" && v != "usb") {
        cli::usageError("--camera takes sim, sim-driver or usb, not '" + v + "'", nullptr);
        return false;
    }
    options.camera = v;
    return true;
}

bool chooseSeed(cli::Options &options, const std::string &v) {
    if (cli::parseUint(v, options.seed)) return true;
    cli::usageError("--seed takes a number, not '" + v + "'", nullptr);
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    cli::Options options;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--camera" || a.rfind("--camera=", 0) == 0) {
            std::string v;
            if (a == "--camera") {
                if (i + 1 >= argc) { cli::usageError("--camera needs sim, sim-driver or usb", nullptr); return cli::EXIT_USAGE; }
                v = argv[++i];
            } else {
                v = a.substr(9);
            }
            if (!chooseCamera(options, v)) return cli::EXIT_USAGE;
        } else if (a == "--seed" || a.rfind("--seed=", 0) == 0) {
            std::string v = a == "--seed" ? (i + 1 < argc ? argv[++i] : "") : a.substr(7);
            if (!chooseSeed(options, v)) return cli::EXIT_USAGE;
        } else if (a == "--scene" || a.rfind("--scene=", 0) == 0) {
            options.scene = a == "--scene" ? (i + 1 < argc ? argv[++i] : "") : a.substr(8);
        } else if (a == "--trace") {
            options.trace = true;
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return cli::EXIT_OK;
        } else if (a.rfind("--", 0) == 0) {
            cli::usageError("unknown option '" + a + "'", nullptr);
            return cli::EXIT_USAGE;
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::fputs(kUsage, stderr);
        return cli::EXIT_USAGE;
    }
    std::string command = argv[i++];
    cli::Args args;
    for (; i < argc; ++i) args.items.emplace_back(argv[i]);
    // Global options may also follow the command.
    if (args.flag("--json")) options.json = true;
    if (args.flag("--trace")) options.trace = true;
    std::string v;
    if (args.value("--camera", v) && !chooseCamera(options, v)) return cli::EXIT_USAGE;
    if (args.value("--seed", v) && !chooseSeed(options, v)) return cli::EXIT_USAGE;
    if (args.value("--scene", v)) options.scene = v;
    if (options.scene.empty()) options.scene = cli::defaultScene(command);
    if (!cli::knownScene(options.scene)) {
        cli::usageError("--scene takes one of " + cli::sceneNames() + ", not '" + options.scene + "'", nullptr);
        return cli::EXIT_USAGE;
    }

    if (command == "info") return cli::cmdInfo(options, args);
    if (command == "get") return cli::cmdGet(options, args);
    if (command == "set") return cli::cmdSet(options, args);
    if (command == "capture") return cli::cmdCapture(options, args);
    if (command == "acquire") return cli::cmdAcquire(options, args);
    if (command == "iris") return cli::cmdIris(options, args);
    if (command == "decode") return cli::cmdDecode(options, args);
    if (command == "view") return cli::cmdView(options, args);
    if (command == "list") return cli::cmdList(options, args);
    if (command == "help") {
        std::fputs(kUsage, stdout);
        return cli::EXIT_OK;
    }
    cli::usageError("unknown command '" + command + "'", nullptr);
    return cli::EXIT_USAGE;
}
