// Shared test support: a simulated camera plugged into the device bus, the
// library's debugger output captured, the wire log read back.
#ifndef IXCAM_TESTS_SIM_FIXTURE_H
#define IXCAM_TESTS_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixsim/ixsim.h>

#include "ixcam/ixcam.h"

namespace ixtest {

// UTF-16 to UTF-8 (the trace texts are ASCII plus whatever strings carry).
inline std::string narrow(const char16_t *s) {
    std::string out;
    for (; s && *s; ++s) {
        char32_t c = *s;
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) { out += static_cast<char>(0xC0 | (c >> 6)); out += static_cast<char>(0x80 | (c & 0x3F)); }
        else { out += static_cast<char>(0xE0 | (c >> 12)); out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)); out += static_cast<char>(0x80 | (c & 0x3F)); }
    }
    return out;
}

// Every OutputDebugStringW call, one entry each, as UTF-8.
struct TraceLog {
    std::vector<std::string> lines;
    static void sink(const char16_t *text, void *context) {
        static_cast<TraceLog *>(context)->lines.push_back(narrow(text));
    }
    bool has(const std::string &line) const {
        for (const auto &l : lines) if (l == line) return true;
        return false;
    }
    // Index of the first line equal to `line` at or after `from`, or -1.
    long find(const std::string &line, size_t from = 0) const {
        for (size_t i = from; i < lines.size(); ++i) if (lines[i] == line) return static_cast<long>(i);
        return -1;
    }
    void clear() { lines.clear(); }
};

inline std::vector<ixsim_event> eventsOf(const ixsim_camera *cam) {
    std::vector<ixsim_event> out(ixsim_log_size(cam));
    for (size_t i = 0; i < out.size(); ++i) ixsim_log_get(cam, i, &out[i]);
    return out;
}

// (control, value) of every control write that reached the camera, in order.
inline std::vector<std::pair<uint16_t, uint16_t>> setsOf(const ixsim_camera *cam) {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    for (const auto &e : eventsOf(cam))
        if (e.kind == IXSIM_EV_CTRL_SET) out.emplace_back(e.control, e.value);
    return out;
}

// The camera's side of the log as short texts: "S<control>=<value>" for a
// control write, "G<control>" for a read, "B<control>" for a data block.
inline std::vector<std::string> wireOf(const ixsim_camera *cam) {
    std::vector<std::string> out;
    for (const ixsim_event &e : eventsOf(cam)) {
        if (e.kind == IXSIM_EV_CTRL_SET) out.push_back("S" + std::to_string(e.control) + "=" + std::to_string(e.value));
        if (e.kind == IXSIM_EV_CTRL_GET) out.push_back("G" + std::to_string(e.control));
        if (e.kind == IXSIM_EV_DATA_BLOCK) out.push_back("B" + std::to_string(e.control));
    }
    return out;
}

// A fresh simulated camera per test; the library is closed and every
// platform hook reset afterwards.
class SimCamera : public ::testing::Test {
protected:
    ixsim_camera *cam = nullptr;
    TraceLog trace;

    void SetUp() override {
        ixplat_reset();
        ixplat_set_debug_sink(&TraceLog::sink, &trace);
        cam = ixsim_create(1);
        ASSERT_NE(cam, nullptr);
    }
    void TearDown() override {
        IxClose();
        ixsim_destroy(cam);
        ixplat_reset();
    }
    void plug(int faces) { ASSERT_EQ(ixsim_plug(cam, faces), 0); }
    // Plug the given face and open the library on it.
    void open(int faces) {
        plug(faces);
        ASSERT_EQ(IxOpen(), IX_OK);
    }
    uint16_t get16(uint32_t id) {
        uint16_t v = 0xFFFF;
        uint32_t len = 0;
        EXPECT_EQ(IxGetControlValue(id, &v, 2, &len), IX_OK) << "control " << id;
        return v;
    }
    std::vector<ixsim_event> log() const { return eventsOf(cam); }
    std::vector<std::pair<uint16_t, uint16_t>> sets() const { return setsOf(cam); }
};

// The same cases over both faces of the camera.
class BothFaces : public SimCamera, public ::testing::WithParamInterface<int> {
protected:
    int face() const { return GetParam(); }
    void openFace() { open(face()); }
};

inline std::string faceName(const ::testing::TestParamInfo<int> &info) {
    return info.param == IXSIM_WINUSB ? "WinUsb" : "Driver";
}

#define IXTEST_BOTH_FACES(suite) \
    INSTANTIATE_TEST_SUITE_P(Faces, suite, ::testing::Values(IXSIM_WINUSB, IXSIM_DRIVER), ::ixtest::faceName)

}  // namespace ixtest

#endif
