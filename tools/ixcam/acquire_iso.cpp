// The iris image of an acquisition in the standard forms: libixiso segments
// it (seeded with the pupil the camera library found), computes the
// ISO/IEC 29794-6 figures, and writes an ISO/IEC 19794-6:2011 record and a
// picture of the boundaries. Used by ixcam acquire and the viewer's Acquire.
//
// The one subtlety is the row order: the camera library's bitmaps are stored
// bottom-up while its coordinates count from the top-left corner, and
// libixiso takes top-down rows with the same coordinates. So the rows are
// flipped once and the camera's pupil centre is used as it is.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"

namespace cli {

namespace {

const uint32_t kW = 640, kH = 480;

Json circleJson(const ixiso_circle &c) { return {{"x", c.x}, {"y", c.y}, {"r", c.r}}; }

Json lidJson(const ixiso_eyelid &l) {
    return {{"found", l.found != 0}, {"x0", l.x0}, {"half_width", l.half_width}, {"a", l.a}, {"b", l.b}, {"c", l.c}};
}

// A lid as the record writer takes it: three points of its parabola, the two
// ends and the middle.
void lidPoints(const ixiso_eyelid &l, double (&points)[3][2]) {
    const double xs[3] = {l.x0 - l.half_width, l.x0, l.x0 + l.half_width};
    for (int i = 0; i < 3; ++i) {
        const double u = xs[i] - l.x0;
        points[i][0] = xs[i];
        points[i][1] = l.a + l.b * u + l.c * u * u;
    }
}

bool writeRecord(const std::string &path, const std::vector<uint8_t> &grey, const std::vector<uint8_t> &mask,
                 const IsoShot &iso, const RecordChoice &choice, std::string &error) {
    const ixiso_segmentation &s = iso.seg;
    // The usable mask for kind 7: the segmenter's, with the pupil kept (the
    // 2011 record masks lids, sclera and occluded iris, not the pupil).
    std::vector<uint8_t> usable = mask;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            if (std::hypot(x - s.pupil.x, y - s.pupil.y) <= s.pupil.r) usable[size_t(y) * kW + x] = 255;
    ixiso_iris_geometry g{};
    g.iris_x = s.iris.x;
    g.iris_y = s.iris.y;
    g.iris_rx = g.iris_ry = s.iris.r;
    g.pupil_x = s.pupil.x;
    g.pupil_y = s.pupil.y;
    g.pupil_r = s.pupil.r;
    if (s.upper_lid.found) { g.has_upper_lid = 1; lidPoints(s.upper_lid, g.upper_lid); }
    if (s.lower_lid.found) { g.has_lower_lid = 1; lidPoints(s.lower_lid, g.lower_lid); }
    g.usable = usable.data();
    g.usable_stride = kW;
    ixiso_record_options o{};
    o.kind = choice.kind;
    o.format = choice.format;
    o.eye = choice.eye;
    o.has_quality = 1;  // our overall score; capture time: year 0, the writer's "now"
    o.quality_score = uint8_t(std::clamp(std::lround(iso.score), 0l, 100l));
    size_t size = 0;
    char message[IXISO_MESSAGE_SIZE] = "";
    int rc = ixiso_record_write(grey.data(), kW, kH, kW, &g, &o, nullptr, 0, &size, message);
    std::vector<uint8_t> record(size);
    if (rc == IXISO_ERROR_BUFFER_TOO_SMALL)
        rc = ixiso_record_write(grey.data(), kW, kH, kW, &g, &o, record.data(), record.size(), &size, message);
    if (rc != IXISO_OK) {
        error = std::string("writing the iris record: ") + ixiso_result_name(rc) + ": " + message;
        return false;
    }
    return writeFile(path, record.data(), size, error);
}

}  // namespace

bool judgeIris(const std::string &out, const IX_IRIS_IMAGE &found, const std::vector<uint8_t> &irisBottomUp,
               uint32_t irisRc, const RecordChoice &choice, IsoShot &iso, std::string &error) {
    iso = IsoShot{};
    // No file of an earlier attempt or run may pass for this one's.
    const std::string segmented = out + "/iris-segmented.png", record = out + "/iris.iir";
    std::remove(segmented.c_str());
    std::remove(record.c_str());
    if (irisRc != IX_OK || irisBottomUp.size() != size_t(kW) * kH) return true;  // no iris image to judge
    std::vector<uint8_t> grey(size_t(kW) * kH), mask(size_t(kW) * kH);
    for (uint32_t y = 0; y < kH; ++y)
        std::memcpy(&grey[size_t(y) * kW], &irisBottomUp[size_t(kH - 1 - y) * kW], kW);
    // The camera's pupil within the iris image: top-left origin already.
    const ixiso_circle seed{double(found.pupilCenterX), double(found.pupilCenterY), double(found.pupilRadius)};
    int rc = ixiso_segment(nullptr, grey.data(), grey.size(), kW, kH, kW, found.pupilRadius > 0 ? &seed : nullptr,
                           &iso.seg, mask.data(), mask.size());
    if (rc == IXISO_OK && iso.seg.status == IXISO_SEG_FOUND)
        rc = ixiso_quality_figures(nullptr, grey.data(), grey.size(), kW, kH, kW, &iso.seg, mask.data(), mask.size(),
                                   &iso.quality);
    if (rc != IXISO_OK) {
        error = std::string("segmenting the iris image: ") + ixiso_result_name(rc);
        return false;
    }
    iso.judged = true;
    const bool eye = iso.seg.status == IXISO_SEG_FOUND;
    iso.score = eye ? iso.quality.overall : 0;
    const std::vector<uint8_t> rgb = segmentedPicture(grey.data(), kW, kH, iso.seg, mask.data());
    if (!writePng(segmented, rgb.data(), kW, kH, true, error)) return false;
    iso.segmentedPath = segmented;
    if (!eye) return true;
    if (!writeRecord(record, grey, mask, iso, choice, error)) return false;
    iso.recordPath = record;
    return true;
}

Json segmentationJson(const IsoShot &iso) {
    if (!iso.judged) return {{"status", "no_iris_image"}};
    const ixiso_segmentation &s = iso.seg;
    Json j = {{"status", ixiso_status_name(s.status)}};
    if (s.status != IXISO_SEG_FOUND) return j;
    j["pupil"] = circleJson(s.pupil);
    j["iris"] = circleJson(s.iris);
    j["eyelids"] = {{"upper", lidJson(s.upper_lid)}, {"lower", lidJson(s.lower_lid)}};
    j["pixels"] = {{"iris", s.iris_pixels},
                   {"usable", s.usable_pixels},
                   {"eyelash", s.eyelash_pixels},
                   {"reflection", s.reflection_pixels}};
    return j;
}

Json figuresJson(const IsoShot &iso) {
    if (!iso.judged || iso.seg.status != IXISO_SEG_FOUND) return nullptr;
    const ixiso_quality &q = iso.quality;
    Json figures = Json::object();
    for (int f = 0; f < IXISO_Q_COUNT; ++f)
        figures[ixiso_quality_name(f)] = {{"value", q.value[f]},
                                          {"pass", q.judged >> f & 1 ? Json(bool(q.pass >> f & 1)) : Json(nullptr)}};
    const bool all = (q.pass & q.judged) == q.judged;
    return {{"figures", figures}, {"pass", all}, {"overall", q.overall}};
}

}  // namespace cli
