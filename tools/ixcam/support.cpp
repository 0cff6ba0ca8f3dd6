// Shared pieces of the ixcam command: value parsing, the in-process simulated
// camera, control access by name, files, BMP headers.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <CLI/CLI.hpp>
#include <ixplatform/ixplatform.h>
#include <ixsim/ixsim.h>

#include "cli.h"
#include "ixcam/ixcam_names.h"

namespace cli {

namespace {
void traceSink(const char16_t *text, void *) {
    std::string out;
    for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    std::fputs(out.c_str(), stderr);
}
}  // namespace

bool Session::open() {
    if (options_.trace) ixplat_set_debug_sink(traceSink, nullptr);
    if (options_.camera == "usb") {
        ixplat_set_usb_discovery(1);
        uint32_t rc = IxOpen();
        if (rc != IX_OK) {
            libraryError("opening the camera on USB", rc);
            if (ixplat_usb_list(nullptr, 0) < 0)
                std::fprintf(stderr, "ixcam: this build or machine has no USB support\n");
            else
                std::fprintf(stderr, "ixcam: 'ixcam list' shows the USB devices looked at; --trace shows why the open failed\n");
            return false;
        }
        opened_ = true;
        return true;
    }
    cam_ = ixsim_create(options_.seed);
    applyScene(cam_, options_);
    if (!cam_ || ixsim_plug(cam_, options_.camera == "sim-driver" ? IXSIM_DRIVER : IXSIM_WINUSB) != 0) {
        std::fprintf(stderr, "ixcam: the simulated camera could not be plugged in\n");
        return false;
    }
    uint32_t rc = IxOpen();
    if (rc != IX_OK) {
        libraryError("opening the camera", rc);
        return false;
    }
    opened_ = true;
    return true;
}

Session::~Session() {
    if (opened_) IxClose();
    if (cam_) ixsim_destroy(cam_);
    ixplat_set_debug_sink(nullptr, nullptr);
}

std::string resultText(const std::string &what, uint32_t rc) {
    const char *name = ix_result_name(rc);
    return what + ": " + (name ? name : "unknown result") + " (" + std::to_string(rc) + "): " + ix_result_meaning(rc);
}

void libraryError(const std::string &what, uint32_t rc) {
    std::fprintf(stderr, "ixcam: %s\n", resultText(what, rc).c_str());
}

void usageError(const std::string &message) { throw CLI::ValidationError(message); }

std::string jsonText(const Json &j, int indent) { return j.dump(indent, ' ', false, Json::error_handler_t::replace); }

void printJson(const Json &j) { std::printf("%s\n", jsonText(j).c_str()); }

int fileError(const char *command, const std::string &message) {
    std::fprintf(stderr, "ixcam %s: %s\n", command, message.c_str());
    return EXIT_LIBRARY;
}

bool parseUint(const std::string &text, uint32_t &out) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || text[0] == '-' || v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parseSize(const std::string &text, uint32_t &width, uint32_t &height) {
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    return parseUint(text.substr(0, x), width) && parseUint(text.substr(x + 1), height) && width > 0 &&
           height > 0 && width <= 0xFFFF && height <= 0xFFFF;
}

bool parseFormat(const std::string &name, std::initializer_list<uint32_t> accepted, uint32_t &format) {
    for (uint32_t f : accepted)
        if (name == ix_format_name(f)) {
            format = f;
            return true;
        }
    return false;
}

bool parseControl(const std::string &text, uint32_t &id) {
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) return parseUint(text, id);
    std::string upper;
    for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.rfind("IX_CTRL_", 0) == 0) upper = upper.substr(8);
    for (const IX_CONTROL_NAME *e = ix_control_table(); e->id != 0; ++e)
        if (upper == e->name) {
            id = e->id;
            return true;
        }
    return false;
}

std::string controlLabel(uint32_t id) {
    const char *name = ix_control_name(id);
    return name ? std::string(name) : "control " + std::to_string(id);
}

uint16_t get16(uint32_t id, uint32_t *rc) {
    uint16_t v = 0;
    uint32_t r = IxGetControlValue(id, &v, sizeof v, nullptr);
    if (rc) *rc = r;
    return r == IX_OK ? v : 0;
}

std::string getString(uint32_t wideId, uint32_t *rc) {
    uint32_t need = 0;
    uint32_t r = IxGetControlValue(wideId, nullptr, 0, &need);
    if (rc) *rc = r;
    if (r != IX_OK || need == 0 || need > 4096) return "";
    std::vector<char16_t> buf(need / 2 + 1, 0);
    uint32_t got = 0;
    if (IxGetControlValue(wideId, buf.data(), need, &got) != IX_OK) return "";
    std::string out;
    for (char16_t c : buf) {
        if (!c) break;
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

uint32_t set16(uint32_t id, uint32_t value) { return IxSetControlValue(id, value, 2); }

bool applySteps(std::span<const Step> steps) {
    for (const Step &s : steps)
        if (uint32_t rc = set16(s.id, s.value)) {
            libraryError(s.what, rc);
            return false;
        }
    return true;
}

bool applySteps(std::span<const Step> steps, std::string *error) {
    for (const Step &s : steps)
        if (uint32_t rc = set16(s.id, s.value)) {
            if (error) *error = resultText(s.what, rc);
            return false;
        }
    return true;
}

bool ensureFolder(const std::string &path, std::string &error) {
    if (path.empty()) return true;
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
                error = "cannot create folder '" + partial + "': " + std::strerror(errno);
                return false;
            }
        }
        if (i < path.size()) partial += path[i];
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "'" + path + "' is not a folder";
        return false;
    }
    return true;
}

bool writeFile(const std::string &path, const void *data, size_t length, std::string &error) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(data, 1, length, f) == length;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        error = "writing '" + path + "' failed; the file is incomplete";
        return false;
    }
    return true;
}

bool readFile(const std::string &path, std::vector<uint8_t> &out, std::string &error) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    out.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        error = "reading '" + path + "' failed";
        return false;
    }
    return true;
}

uint32_t bytesPerPixel(uint32_t format) {
    switch (format) {
    case IX_FORMAT_RGB32: return 4;
    case IX_FORMAT_RGB24: return 3;
    case IX_FORMAT_RGB565: return 2;
    case IX_FORMAT_GRAY8: return 1;
    case IX_FORMAT_YUY2: return 2;
    default: return 0;
    }
}

namespace {
void put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
uint32_t get32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint32_t get16le(const uint8_t *p) { return p[0] | (p[1] << 8); }

/* The information header (and colour table or bit masks) of a bottom-up BMP;
 * 32-bit pixels are plain BI_RGB. */
std::vector<uint8_t> bmpInfoHeader(uint32_t format, uint32_t width, uint32_t height) {
    uint32_t bpp = bytesPerPixel(format);
    uint32_t stride = (width * bpp + 3) & ~3u;
    size_t extra = format == IX_FORMAT_GRAY8 ? 1024 : format == IX_FORMAT_RGB565 ? 12 : 0;
    std::vector<uint8_t> h(40 + extra, 0);
    put32(h, 0, 40);
    put32(h, 4, width);
    put32(h, 8, height);  // positive: rows bottom-up, as the library delivers them
    put16(h, 12, 1);
    put16(h, 14, bpp * 8);
    put32(h, 16, format == IX_FORMAT_RGB565 ? 3 : 0);  // BI_BITFIELDS for 5-6-5, else BI_RGB
    put32(h, 20, stride * height);
    put32(h, 24, 2835);
    put32(h, 28, 2835);
    if (format == IX_FORMAT_GRAY8) {
        put32(h, 32, 256);
        for (uint32_t i = 0; i < 256; ++i) {
            h[40 + 4 * i] = h[41 + 4 * i] = h[42 + 4 * i] = static_cast<uint8_t>(i);
        }
    } else if (format == IX_FORMAT_RGB565) {
        put32(h, 40, 0xF800);
        put32(h, 44, 0x07E0);
        put32(h, 48, 0x001F);
    }
    return h;
}
}  // namespace

bool saveResult(const std::string &path, uint32_t systemError, std::string &error) {
    if (systemError == 0) return true;
    error = "writing " + path + " failed with system error " + std::to_string(systemError);
    return false;
}

bool saveBitmap(const std::string &path, uint32_t format, uint32_t width, uint32_t height, const uint8_t *pixels,
                std::string &error) {
    std::vector<uint8_t> header = bmpInfoHeader(format, width, height);
    uint32_t headerSize = static_cast<uint32_t>(header.size());
    uint32_t bpp = bytesPerPixel(format);
    uint32_t row = width * bpp, stride = (row + 3) & ~3u;
    if (row == stride)
        return saveResult(path, IxSaveBmpA(path.c_str(), pixels, row * height, header.data(), headerSize), error);
    // BMP rows are padded to 4 bytes; the library's bitmaps are packed.
    std::vector<uint8_t> padded(static_cast<size_t>(stride) * height, 0);
    for (uint32_t y = 0; y < height; ++y) std::memcpy(&padded[static_cast<size_t>(y) * stride], pixels + static_cast<size_t>(y) * row, row);
    return saveResult(path, IxSaveBmpA(path.c_str(), padded.data(), static_cast<uint32_t>(padded.size()), header.data(), headerSize),
                 error);
}

bool loadGreyBmp(const std::string &path, std::vector<uint8_t> &pixels, int32_t &width, int32_t &height,
                 std::string &error) {
    std::vector<uint8_t> f;
    if (!readFile(path, f, error)) return false;
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') {
        error = "'" + path + "' is not a BMP file";
        return false;
    }
    uint32_t offset = get32(&f[10]), infoSize = get32(&f[14]);
    int32_t w = static_cast<int32_t>(get32(&f[18])), h = static_cast<int32_t>(get32(&f[22]));
    uint32_t bits = get16le(&f[28]), compression = get32(&f[30]);
    if (infoSize < 40 || bits != 8 || compression != 0 || w <= 0 || h == 0 || w > 20000 || h > 20000 || h < -20000) {
        error = "'" + path + "' is not an uncompressed 8-bit grey BMP (expected 8 bits per pixel, BI_RGB)";
        return false;
    }
    // The colour table must be grey: entry i = (i, i, i).
    uint32_t colours = get32(&f[46]);
    if (colours == 0) colours = 256;
    size_t table = 14 + infoSize;
    if (colours > 256 || table + 4 * static_cast<size_t>(colours) > f.size()) {
        error = "'" + path + "' has a damaged colour table";
        return false;
    }
    for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t *e = &f[table + 4 * i];
        if (e[0] != i || e[1] != i || e[2] != i) {
            error = "'" + path + "' is an 8-bit BMP with colours, not a grey image";
            return false;
        }
    }
    bool topDown = h < 0;
    uint32_t rows = static_cast<uint32_t>(topDown ? -h : h);
    uint32_t stride = (static_cast<uint32_t>(w) + 3) & ~3u;
    if (offset > f.size() || static_cast<uint64_t>(stride) * rows > f.size() - offset) {
        error = "'" + path + "' is shorter than its header says";
        return false;
    }
    pixels.assign(static_cast<size_t>(w) * rows, 0);
    for (uint32_t y = 0; y < rows; ++y) {
        uint32_t dst = topDown ? rows - 1 - y : y;  // keep the library's bottom-up order
        std::memcpy(&pixels[static_cast<size_t>(dst) * w], &f[offset + static_cast<size_t>(y) * stride], w);
    }
    width = w;
    height = static_cast<int32_t>(rows);
    return true;
}

}  // namespace cli
