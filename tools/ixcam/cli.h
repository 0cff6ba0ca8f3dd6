// The ixcam command: shared pieces of its sub-commands.
#ifndef IXCAM_TOOL_CLI_H
#define IXCAM_TOOL_CLI_H

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ixcam/ixcam.h"
#include "ixcam/ixiso.h"

namespace CLI {
class App;
}
struct ixsim_camera;   // libixsim's camera (ixsim/ixsim.h)

namespace cli {

// Exit codes: 0 success, 1 a library or file error, 2 a usage error.
enum { EXIT_OK = 0, EXIT_LIBRARY = 1, EXIT_USAGE = 2 };

// The global options (main.cpp registers them, before or after the command)
// and the exit status the command's callback leaves.
struct Globals {
    std::string camera = "sim";   // sim | sim-driver | usb
    uint32_t seed = 1;
    std::string scene;            // the simulated camera's scene; empty: the command's own
    bool trace = false;
    bool json = false;
    int status = EXIT_OK;
};

// Each command registers its subcommand, its options and the callback that
// runs it (and sets Globals::status). A usage error found while running
// (a control name, a size) is thrown as CLI::ValidationError through
// usageError, so that main reports it like CLI11's own.
void addInfo(CLI::App &app, Globals &g);
void addGet(CLI::App &app, Globals &g);
void addSet(CLI::App &app, Globals &g);
void addCapture(CLI::App &app, Globals &g);
void addAcquire(CLI::App &app, Globals &g);
void addIris(CLI::App &app, Globals &g);
void addDecode(CLI::App &app, Globals &g);
void addView(CLI::App &app, Globals &g);
void addList(CLI::App &app, Globals &g);
// ixcam record (cmd_record.cpp): ISO/IEC 19794-6 iris image records, through libixiso.
void addRecord(CLI::App &app, Globals &g);
// ixcam quality (cmd_quality.cpp): segmentation and ISO/IEC 29794-6 figures, through libixiso.
void addQuality(CLI::App &app, Globals &g);

[[noreturn]] void usageError(const std::string &message);

// JSON as the command writes it: fields in the order they are set.
using Json = nlohmann::ordered_json;
// The text of a JSON value: one line, or indented by `indent`. Bytes that are
// not UTF-8 (a path, a device's strings) become U+FFFD rather than failing.
std::string jsonText(const Json &j, int indent = -1);
// One line with a newline, as --json prints it.
void printJson(const Json &j);

// The library opened on the camera: the simulated one plugged in-process, or
// (--camera usb) a real one on USB.
class Session {
public:
    explicit Session(const Globals &options) : options_(options) {}
    ~Session();
    // True when open; otherwise prints why not.
    bool open();
    struct ixsim_camera *simCamera() const { return cam_; }
private:
    const Globals &options_;
    struct ixsim_camera *cam_ = nullptr;
    bool opened_ = false;
};

// Prints "ixcam: <what>: <RESULT_NAME> (<code>): <meaning>" to stderr.
void libraryError(const std::string &what, uint32_t rc);
// Prints "ixcam <command>: <message>" to stderr and returns EXIT_LIBRARY.
int fileError(const char *command, const std::string &message);

// sim_truth.cpp: the simulated camera's scene and the truth of its last frame.
bool knownScene(const std::string &name);
std::string sceneNames();
const char *defaultScene(const std::string &command);   // realistic for acquire and view, else plain
void applyScene(struct ixsim_camera *cam, const Globals &options);
// truth.json and classes.png in dir; files names them. Returns an exit code.
int saveTruth(struct ixsim_camera *cam, const std::string &dir, std::string &files);

bool parseUint(const std::string &text, uint32_t &out);
bool parseSize(const std::string &text, uint32_t &width, uint32_t &height);
// A format by its short name (ix_format_name), among the accepted ones.
bool parseFormat(const std::string &name, std::initializer_list<uint32_t> accepted, uint32_t &format);
// A control by catalogue name (case-insensitive, IX_CTRL_ prefix optional) or number.
bool parseControl(const std::string &text, uint32_t &id);
std::string controlLabel(uint32_t id);

uint16_t get16(uint32_t id, uint32_t *rc = nullptr);
std::string getString(uint32_t wideId, uint32_t *rc = nullptr);
uint32_t set16(uint32_t id, uint32_t value);

// Control writes in order; the first refused one is reported with its `what`
// and stops the rest (false).
struct Step { uint32_t id, value; const char *what; };
bool applySteps(std::span<const Step> steps);
// The same, with the refusal's text in *error instead of on stderr.
bool applySteps(std::span<const Step> steps, std::string *error);
// "<what>: <RESULT_NAME> (<code>): <meaning>", the text libraryError prints.
std::string resultText(const std::string &what, uint32_t rc);

// Folders and files.
bool ensureFolder(const std::string &path, std::string &error);
bool writeFile(const std::string &path, const void *data, size_t length, std::string &error);
bool readFile(const std::string &path, std::vector<uint8_t> &out, std::string &error);

// The outcome of an IxSave* call: false with "writing <path> failed with system
// error <code>" when it returned a system error code.
bool saveResult(const std::string &path, uint32_t systemError, std::string &error);
// A bottom-up bitmap of the given format as a BMP file, through IxSaveBmpA.
bool saveBitmap(const std::string &path, uint32_t format, uint32_t width, uint32_t height, const uint8_t *pixels,
                std::string &error);
// Reads an 8-bit grey BMP into bottom-up rows; false with a reason otherwise.
bool loadGreyBmp(const std::string &path, std::vector<uint8_t> &pixels, int32_t &width, int32_t &height,
                 std::string &error);

// The iris image in the standard forms (acquire_iso.cpp): segmented by
// libixiso, seeded with the camera library's pupil, judged by the ISO/IEC
// 29794-6 figures, and saved as an ISO/IEC 19794-6 record (iris.iir) and a
// picture of the boundaries (iris-segmented.png).
struct RecordChoice {
    uint8_t kind = IXISO_KIND_CROPPED;
    uint8_t format = IXISO_FORMAT_JPEG2000;
    uint8_t eye = IXISO_EYE_UNDEFINED;
};
struct IsoShot {
    bool judged = false;              // the segmentation ran (there was an iris image)
    ixiso_segmentation seg{};
    ixiso_quality quality{};
    double score = 0;                 // the overall score; 0 when no eye was measured
    std::string recordPath, segmentedPath;  // empty when not written
};
// Segments the iris image of a shot (bottom-up rows, 640x480) and writes the
// two files into `out`. The segmented picture needs an iris image, the record
// a measured eye. False with the reason in `error` (a file or codec failure).
bool judgeIris(const std::string &out, const IX_IRIS_IMAGE &found, const std::vector<uint8_t> &irisBottomUp,
               uint32_t irisRc, const RecordChoice &choice, IsoShot &iso, std::string &error);
// result.json's "segmentation" and "iso29794_6" members.
Json segmentationJson(const IsoShot &iso);
Json figuresJson(const IsoShot &iso);
// The picture with the boundaries drawn and the occluded iris tinted
// (cmd_quality.cpp): top-down RGB rows; and an 8-bit grey or RGB PNG file.
std::vector<uint8_t> segmentedPicture(const uint8_t *grey, uint32_t width, uint32_t height,
                                      const ixiso_segmentation &seg, const uint8_t *mask);
bool writePng(const std::string &path, const uint8_t *px, uint32_t w, uint32_t h, bool rgb, std::string &error);

// The acquire workflow after its preview: the 640x480 still, a 1280x960 grey
// frame and the iris image cut from it, saved in `out` as still.bmp, full.bmp
// and iris.bmp, then judged and recorded (judgeIris, with `choice`). False
// with the reason in `error`. takeStillShot is the two halves in turn:
// grabStillShot makes the library calls (the camera's thread), saveStillShot
// the rest (any thread), saving what was grabbed before a refusal.
struct StillShot {
    std::vector<uint8_t> still, full, iris;  // empty when not grabbed
    IX_IRIS_IMAGE record{};
    uint32_t irisRc = IX_ERROR;
    bool grabbed = false;  // both frames grabbed and searched
    std::string stillPath, fullPath, irisPath;
    RecordChoice choice;  // in: how to write iris.iir
    IsoShot iso;
};
bool grabStillShot(StillShot &shot, std::string &error);
bool saveStillShot(const std::string &out, StillShot &shot, std::string &error);
bool takeStillShot(const std::string &out, StillShot &shot, std::string &error);
// What result.json holds.
Json acquireJson(bool acquired, uint32_t frames, const StillShot &shot, const std::string &previewPath);
// The iris geometry and quality figures of a search.
Json irisJson(const IX_IRIS_IMAGE &r);
Json qualityJson(const IX_IRIS_IMAGE &r);

// Bytes per pixel of the bitmap formats and YUY2; 0 for compressed ones.
uint32_t bytesPerPixel(uint32_t format);

}  // namespace cli

#endif
