// The ixcam command: shared pieces of its sub-commands.
#ifndef IXCAM_TOOL_CLI_H
#define IXCAM_TOOL_CLI_H

#include <cstdint>
#include <string>
#include <vector>

#include "ixcam/ixcam.h"

namespace cli {

// Exit codes: 0 success, 1 a library or file error, 2 a usage error.
enum { EXIT_OK = 0, EXIT_LIBRARY = 1, EXIT_USAGE = 2 };

struct Options {
    std::string camera = "sim";   // sim | sim-driver
    uint32_t seed = 1;
    bool trace = false;
    bool json = false;
    bool help = false;
};

// Arguments after the global options, with simple --name value lookup.
struct Args {
    std::vector<std::string> items;
    bool flag(const std::string &name);                       // removes it when present
    bool value(const std::string &name, std::string &out);    // removes "--name V" or "--name=V"
    std::vector<std::string> positional() const { return items; }
    std::string unknownOption() const;                        // first remaining "--x", or ""
};

// A simulated camera plugged in-process and the library opened on it.
class Session {
public:
    explicit Session(const Options &options) : options_(options) {}
    ~Session();
    // 0 when open; otherwise prints the error and returns the library's result.
    uint32_t open();
private:
    const Options &options_;
    struct ixsim_camera *cam_ = nullptr;
    bool opened_ = false;
};

// Prints "ixcam: <what>: <RESULT_NAME> (<code>): <meaning>" to stderr.
void libraryError(const std::string &what, uint32_t rc);
void usageError(const std::string &message, const char *command);

bool parseUint(const std::string &text, uint32_t &out);
bool parseSize(const std::string &text, uint32_t &width, uint32_t &height);
// A control by catalogue name (case-insensitive, IX_CTRL_ prefix optional) or number.
bool parseControl(const std::string &text, uint32_t &id);
std::string controlLabel(uint32_t id);

uint16_t get16(uint32_t id, uint32_t *rc = nullptr);
std::string getString(uint32_t wideId);
uint32_t set16(uint32_t id, uint32_t value);

// Folders and files.
bool ensureFolder(const std::string &path, std::string &error);
bool writeFile(const std::string &path, const void *data, size_t length, std::string &error);
bool readFile(const std::string &path, std::vector<uint8_t> &out, std::string &error);

// BMP: the information header (and colour table or bit masks) for a bottom-up
// bitmap of the given format, and a writer through IxSaveBmpA.
std::vector<uint8_t> bmpInfoHeader(uint32_t format, uint32_t width, uint32_t height);
uint32_t saveBitmap(const std::string &path, uint32_t format, uint32_t width, uint32_t height,
                    const uint8_t *pixels);
// Reads an 8-bit grey BMP into bottom-up rows; false with a reason otherwise.
bool loadGreyBmp(const std::string &path, std::vector<uint8_t> &pixels, int32_t &width, int32_t &height,
                 std::string &error);

// Minimal JSON text building.
std::string jsonString(const std::string &s);

int cmdInfo(const Options &o, Args &a);
int cmdGet(const Options &o, Args &a);
int cmdSet(const Options &o, Args &a);
int cmdCapture(const Options &o, Args &a);
int cmdAcquire(const Options &o, Args &a);
int cmdIris(const Options &o, Args &a);
int cmdDecode(const Options &o, Args &a);

uint32_t bytesPerPixel(uint32_t format);

}  // namespace cli

#endif
