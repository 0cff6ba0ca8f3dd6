// ixcam record: ISO/IEC 19794-6:2011 iris image records on file, through
// libixiso. `show` prints every field of every representation and whether
// the record is valid (its framing, and its payload decoding to the declared
// image); `extract` writes a representation's image as a PNG file (the
// payload itself when it is a PNG, else decoded and encoded again); `write`
// makes a record from an 8-bit grey BMP and the iris in it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli.h"
#include "ixcam/ixiso.h"

namespace cli {

namespace {

std::string hex(unsigned v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, v);
    return text;
}

std::string timeText(const ixiso_datetime &t) {
    if (t.year == 0xFFFF && t.month == 0xFF) return "not given";
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

const char *orientationName(unsigned v) {
    return v == IXISO_ORIENTATION_BASE ? "base" : v == IXISO_ORIENTATION_FLIPPED ? "flipped" : "undefined";
}

const char *compressionName(unsigned v) {
    return v == IXISO_COMPRESSION_LOSSLESS_OR_NONE ? "lossless or none" : v == IXISO_COMPRESSION_LOSSY ? "lossy"
                                                                                                      : "undefined";
}

nlohmann::ordered_json representationJson(const ixiso_representation &p) {
    nlohmann::ordered_json j;
    j["length"] = p.length;
    j["capture_time"] = timeText(p.capture_time);
    j["device_technology"] = p.device_technology;
    j["device_vendor_id"] = p.device_vendor_id;
    j["device_type_id"] = p.device_type_id;
    j["quality"] = nlohmann::ordered_json::array();
    for (unsigned i = 0; i < p.quality_count; ++i)
        j["quality"].push_back({{"score", p.quality[i].score},
                                {"vendor_id", p.quality[i].vendor_id},
                                {"algorithm_id", p.quality[i].algorithm_id}});
    j["representation_number"] = p.representation_number;
    j["eye"] = ixiso_eye_name(p.eye);
    j["kind"] = p.kind;
    j["kind_name"] = ixiso_kind_name(p.kind);
    j["format"] = p.format;
    j["format_name"] = ixiso_format_name(p.format);
    j["horizontal_orientation"] = orientationName(p.horizontal_orientation);
    j["vertical_orientation"] = orientationName(p.vertical_orientation);
    j["compression_history"] = compressionName(p.compression_history);
    j["width"] = p.width;
    j["height"] = p.height;
    j["bit_depth"] = p.bit_depth;
    j["range"] = p.range;
    j["roll_angle"] = p.roll_angle;
    j["roll_uncertainty"] = p.roll_uncertainty;
    j["iris_centre_x"] = {p.iris_centre_x_min, p.iris_centre_x_max};
    j["iris_centre_y"] = {p.iris_centre_y_min, p.iris_centre_y_max};
    j["iris_diameter"] = {p.iris_diameter_min, p.iris_diameter_max};
    j["image_length"] = p.image_length;
    j["image_offset"] = p.image_offset;
    return j;
}

void printRepresentation(uint32_t index, const ixiso_representation &p, const std::string &decoded) {
    std::printf("representation %u\n", index);
    std::printf("  length                  %u bytes\n", p.length);
    std::printf("  capture time            %s\n", timeText(p.capture_time).c_str());
    std::printf("  device technology       %u (%s)\n", p.device_technology,
                p.device_technology == IXISO_DEVICE_CMOS_CCD ? "CMOS/CCD" : "unknown");
    std::printf("  device vendor / type    %s / %s\n", hex(p.device_vendor_id, 4).c_str(),
                hex(p.device_type_id, 4).c_str());
    std::printf("  quality blocks          %u\n", p.quality_count);
    for (unsigned i = 0; i < p.quality_count; ++i)
        std::printf("    score %u, algorithm vendor %s, algorithm %s\n", p.quality[i].score,
                    hex(p.quality[i].vendor_id, 4).c_str(), hex(p.quality[i].algorithm_id, 4).c_str());
    std::printf("  representation number   %u\n", p.representation_number);
    std::printf("  eye                     %u (%s)\n", p.eye, ixiso_eye_name(p.eye));
    std::printf("  image type              %u (%s)\n", p.kind, ixiso_kind_name(p.kind));
    std::printf("  image format            %s (%s)\n", hex(p.format, 2).c_str(), ixiso_format_name(p.format));
    std::printf("  orientation h / v       %s / %s\n", orientationName(p.horizontal_orientation),
                orientationName(p.vertical_orientation));
    std::printf("  compression history     %s\n", compressionName(p.compression_history));
    std::printf("  size                    %u x %u, %u bits\n", p.width, p.height, p.bit_depth);
    std::printf("  range                   %u\n", p.range);
    std::printf("  roll angle / uncertainty %s / %s\n", hex(p.roll_angle, 4).c_str(), hex(p.roll_uncertainty, 4).c_str());
    std::printf("  iris centre x           %u..%u\n", p.iris_centre_x_min, p.iris_centre_x_max);
    std::printf("  iris centre y           %u..%u\n", p.iris_centre_y_min, p.iris_centre_y_max);
    std::printf("  iris diameter           %u..%u\n", p.iris_diameter_min, p.iris_diameter_max);
    std::printf("  image                   %u bytes at offset %u\n", p.image_length, p.image_offset);
    std::printf("  decodes                 %s\n", decoded.c_str());
}

// Whether representation `index` decodes to its declared image: "" when it
// does, else why not.
std::string decodeProblem(const std::vector<uint8_t> &file, uint32_t index, std::vector<uint8_t> *pixels) {
    size_t needed = 0;
    char message[IXISO_MESSAGE_SIZE] = "";
    int rc = ixiso_record_decode(file.data(), file.size(), index, nullptr, 0, &needed, message);
    if (rc != IXISO_ERROR_BUFFER_TOO_SMALL) return std::string(ixiso_result_name(rc)) + ": " + message;
    std::vector<uint8_t> local;
    std::vector<uint8_t> &out = pixels ? *pixels : local;
    out.assign(needed, 0);
    rc = ixiso_record_decode(file.data(), file.size(), index, out.data(), out.size(), &needed, message);
    if (rc != IXISO_OK) return std::string(ixiso_result_name(rc)) + ": " + message;
    return "";
}

int show(const Globals &o, const std::string &path) {
    std::vector<uint8_t> file;
    std::string error;
    if (!readFile(path, file, error)) return fileError("record", error);
    ixiso_record r;
    char message[IXISO_MESSAGE_SIZE] = "";
    int rc = ixiso_record_read(file.data(), file.size(), 0, &r, message);
    nlohmann::ordered_json j;
    j["file"] = path;
    j["bytes"] = file.size();
    if (rc != IXISO_OK) {
        if (o.json) {
            j["valid"] = false;
            j["result"] = ixiso_result_name(rc);
            j["message"] = message;
            std::printf("%s\n", j.dump(2).c_str());
        } else {
            std::printf("%s: %zu bytes\nvalid: no: %s: %s\n", path.c_str(), file.size(), ixiso_result_name(rc), message);
        }
        return EXIT_LIBRARY;
    }
    bool valid = true;
    j["record_length"] = r.record_length;
    j["representation_count"] = r.representation_count;
    j["certification_flag"] = r.certification_flag;
    j["eyes_represented"] = r.eyes_represented;
    j["representations"] = nlohmann::ordered_json::array();
    if (!o.json)
        std::printf("%s: %zu bytes\nformat IIR, version 020, record length %u, %u representation(s), certification "
                    "flag %u, %u eye(s)\n",
                    path.c_str(), file.size(), r.record_length, r.representation_count, r.certification_flag,
                    r.eyes_represented);
    for (uint32_t i = 0; i < r.representation_count; ++i) {
        ixiso_record one;
        ixiso_record_read(file.data(), file.size(), i, &one, nullptr);
        const std::string problem = decodeProblem(file, i, nullptr);
        valid = valid && problem.empty();
        if (o.json) {
            nlohmann::ordered_json rep = representationJson(one.representation);
            rep["decodes"] = problem.empty();
            if (!problem.empty()) rep["decode_problem"] = problem;
            j["representations"].push_back(rep);
        } else {
            printRepresentation(i, one.representation, problem.empty() ? "yes" : "no: " + problem);
        }
    }
    if (o.json) {
        j["valid"] = valid;
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        std::printf("valid: %s\n", valid ? "yes" : "no: an image does not decode");
    }
    return valid ? EXIT_OK : EXIT_LIBRARY;
}

int extract(const std::string &path, const std::string &out, uint32_t index) {
    std::vector<uint8_t> file;
    std::string error;
    if (!readFile(path, file, error)) return fileError("record", error);
    ixiso_record r;
    char message[IXISO_MESSAGE_SIZE] = "";
    int rc = ixiso_record_read(file.data(), file.size(), index, &r, message);
    if (rc != IXISO_OK)
        return fileError("record", path + ": " + ixiso_result_name(rc) + ": " + message);
    const ixiso_representation &p = r.representation;
    std::vector<uint8_t> png;
    std::vector<uint8_t> pixels;
    const std::string problem = decodeProblem(file, index, &pixels);
    if (!problem.empty()) return fileError("record", path + ": the image does not decode: " + problem);
    if (p.format == IXISO_FORMAT_PNG) {
        png.assign(file.begin() + p.image_offset, file.begin() + p.image_offset + p.image_length);
    } else {
        size_t size = 0;
        rc = ixiso_image_encode(IXISO_FORMAT_PNG, pixels.data(), p.width, p.height, p.width, nullptr, 0, &size, nullptr);
        if (rc == IXISO_ERROR_BUFFER_TOO_SMALL) {
            png.resize(size);
            rc = ixiso_image_encode(IXISO_FORMAT_PNG, pixels.data(), p.width, p.height, p.width, png.data(),
                                    png.size(), &size, nullptr);
        }
        if (rc != IXISO_OK) return fileError("record", std::string("PNG encoding failed: ") + ixiso_result_name(rc));
    }
    if (!writeFile(out, png.data(), png.size(), error)) return fileError("record", error);
    std::printf("%s: representation %u, %u x %u %s image -> %s (%zu bytes)\n", path.c_str(), index, p.width,
                p.height, ixiso_kind_name(p.kind), out.c_str(), png.size());
    return EXIT_OK;
}

// "1.5,2,3" into numbers; false unless there are `min`..`max` of them.
bool numbers(const std::string &text, std::vector<double> &out, size_t min, size_t max) {
    out.clear();
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t comma = text.find(',', pos);
        const std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        char *end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (item.empty() || end == nullptr || *end != '\0') return false;
        out.push_back(v);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return out.size() >= min && out.size() <= max;
}

struct WriteArgs {
    std::string iris, kind = "cropped", format = "png", eye, quality, upper, lower;
};

int write(const std::string &image, const std::string &out, const WriteArgs &w) {
    ixiso_iris_geometry g{};
    std::vector<double> v;
    if (!numbers(w.iris, v, 3, 4)) {
        usageError("--iris takes X,Y,R or X,Y,RX,RY");
    }
    g.iris_x = v[0];
    g.iris_y = v[1];
    g.iris_rx = v[2];
    g.iris_ry = v.size() == 4 ? v[3] : v[2];
    for (int lid = 0; lid < 2; ++lid) {
        const std::string &text = lid == 0 ? w.upper : w.lower;
        if (text.empty()) continue;
        if (!numbers(text, v, 6, 6)) {
            usageError(std::string(lid == 0 ? "--upper-lid" : "--lower-lid") + " takes X,Y,X,Y,X,Y");
        }
        double(&points)[3][2] = lid == 0 ? g.upper_lid : g.lower_lid;
        for (int i = 0; i < 3; ++i) {
            points[i][0] = v[2 * i];
            points[i][1] = v[2 * i + 1];
        }
        (lid == 0 ? g.has_upper_lid : g.has_lower_lid) = 1;
    }
    ixiso_record_options o{};
    if (w.kind == "vga") o.kind = IXISO_KIND_VGA;
    else if (w.kind == "cropped") o.kind = IXISO_KIND_CROPPED;
    else if (w.kind == "masked") o.kind = IXISO_KIND_CROPPED_MASKED;
    else usageError("--kind takes vga, cropped or masked");
    if (w.format == "png") o.format = IXISO_FORMAT_PNG;
    else if (w.format == "jp2") o.format = IXISO_FORMAT_JPEG2000;
    else usageError("--format takes png or jp2");
    if (w.eye == "left") o.eye = IXISO_EYE_LEFT;
    else if (w.eye == "right") o.eye = IXISO_EYE_RIGHT;
    else if (!w.eye.empty()) usageError("--eye takes left or right");
    if (!w.quality.empty()) {
        uint32_t q = 0;
        if (!parseUint(w.quality, q) || (q > 100 && q != 255)) {
            usageError("--quality takes a score of 0-100 (255: failed)");
        }
        o.has_quality = 1;
        o.quality_score = uint8_t(q);
    }
    std::vector<uint8_t> bottomUp;
    int32_t width = 0, height = 0;
    std::string error;
    if (!loadGreyBmp(image, bottomUp, width, height, error)) return fileError("record", error);
    const uint32_t w32 = uint32_t(width), h32 = uint32_t(height < 0 ? -height : height);
    std::vector<uint8_t> pixels(bottomUp.size());
    for (uint32_t y = 0; y < h32; ++y)  // the library takes rows top down
        std::copy_n(&bottomUp[size_t(h32 - 1 - y) * w32], w32, &pixels[size_t(y) * w32]);
    size_t size = 0;
    char message[IXISO_MESSAGE_SIZE] = "";
    int rc = ixiso_record_write(pixels.data(), w32, h32, w32, &g, &o, nullptr, 0, &size, message);
    std::vector<uint8_t> record(size);
    if (rc == IXISO_ERROR_BUFFER_TOO_SMALL)
        rc = ixiso_record_write(pixels.data(), w32, h32, w32, &g, &o, record.data(), record.size(), &size, message);
    if (rc != IXISO_OK) return fileError("record", std::string("writing the record: ") + ixiso_result_name(rc) + ": " + message);
    if (!writeFile(out, record.data(), size, error)) return fileError("record", error);
    ixiso_record r;
    ixiso_record_read(record.data(), size, 0, &r, nullptr);
    std::printf("%s: %u x %u %s image, %s, %zu bytes\n", out.c_str(), r.representation.width, r.representation.height,
                ixiso_kind_name(r.representation.kind), ixiso_format_name(r.representation.format), size);
    return EXIT_OK;
}

}  // namespace

void addRecord(CLI::App &app, Globals &g) {
    CLI::App *record = app.add_subcommand("record", "ISO/IEC 19794-6 iris image records: every field, the image as PNG, "
                                                    "or a record from a BMP");
    record->require_subcommand(1);
    record->footer("exit status: 0 valid / written, 1 not valid or a file error, 2 usage error");

    auto file = std::make_shared<std::string>();
    CLI::App *show = record->add_subcommand("show", "every field of a record, and whether it is valid: well formed, "
                                                    "and each image decoding to its declared size");
    show->add_option("file", *file, "the record")->required()->type_name("FILE");
    show->callback([&g, file] { g.status = cli::show(g, *file); });

    auto out = std::make_shared<std::string>();
    auto index = std::make_shared<uint32_t>(0);
    CLI::App *extract = record->add_subcommand("extract", "a representation's image as an 8-bit grey PNG file");
    extract->add_option("file", *file, "the record")->required()->type_name("FILE");
    extract->add_option("out", *out, "the PNG file to write")->required()->type_name("OUT.png");
    extract->add_option("--index", *index, "the representation, from 0 (default 0)")->type_name("N");
    extract->callback([&g, file, out, index] { g.status = cli::extract(*file, *out, *index); });

    auto w = std::make_shared<WriteArgs>();
    CLI::App *write = record->add_subcommand(
        "write", "a record of image kind 2 (vga), 3 (cropped, the default) or 7 (masked) with a PNG (default) or "
                 "lossless JPEG 2000 image, from an 8-bit grey BMP");
    write->footer("The iris centre and radius, and the lids (each a parabola through three points, for masked), are "
                  "in the BMP's pixels, 0-based from its top left corner.");
    write->add_option("image", *file, "the 8-bit grey BMP")->required()->type_name("IMAGE.bmp");
    write->add_option("out", *out, "the record to write")->required()->type_name("OUT");
    write->add_option("--iris", w->iris, "the iris centre and radius (or radii)")->required()->type_name("X,Y,R[,RY]");
    write->add_option("--kind", w->kind, "vga, cropped or masked")->type_name("KIND");
    write->add_option("--format", w->format, "png or jp2")->type_name("F");
    write->add_option("--eye", w->eye, "left or right")->type_name("EYE");
    write->add_option("--quality", w->quality, "the quality score, 0-100 (255: failed)")->type_name("N");
    write->add_option("--upper-lid", w->upper, "three points of the upper lid")->type_name("X,Y,X,Y,X,Y");
    write->add_option("--lower-lid", w->lower, "three points of the lower lid")->type_name("X,Y,X,Y,X,Y");
    write->callback([&g, file, out, w] { g.status = cli::write(*file, *out, *w); });
}

}  // namespace cli
