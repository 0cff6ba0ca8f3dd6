// Faults injected at every step of the main paths, one at a time: each heap
// allocation of a capture start (with its first decoded frame) and of
// IxDecompressMjpg, each allocation of an open on the driver face, each
// request of IxOpen and of a 30-frame stream on both faces; then the cable
// pulled mid-stream and the camera taken by someone else between two opens.
//
// Every sweep first runs its scenario cleanly to count what it is about to
// fail (ixplat_allocation_count, ixplat_call_count), then fails each one in
// turn and checks the result and message, that the library is usable or
// closed afterwards, and that IxClose leaves no allocation behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <ixplatform/ixplatform.h>
#include <ixplatform/win32.h>

#include "grab_support.h"
#include "sim_fixture.h"

namespace {

using ixtest::BothFaces;
using ixtest::SimCamera;
using Lines = std::vector<std::string>;

constexpr uint32_t kFailure = ERROR_GEN_FAILURE;
const std::string kCode = "0000001F\n";  // kFailure as the library prints it

std::vector<uint8_t> gBuffer(1280 * 1024 * 3);

uint32_t grab(uint32_t *pLength = nullptr) {
    uint32_t length = 0;
    return IxGetImage(gBuffer.data(), uint32_t(gBuffer.size()), pLength ? pLength : &length);
}

// Resolution by table identifier, format, transfer, then the start (its result).
uint32_t configureAndStart(uint32_t resolution, uint32_t format, uint32_t compressedTx, uint32_t mode) {
    EXPECT_EQ(IxSetControlValue(IX_CTRL_RESOLUTION, resolution, 2), IX_OK);
    EXPECT_EQ(IxSetControlValue(IX_CTRL_FORMAT, format, 2), IX_OK);
    EXPECT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, compressedTx, 2), IX_OK);
    return IxSetControlValue(IX_CTRL_CAPTURE, mode, 2);
}

// After a failed request the camera may lack a setting or a table: selecting
// source 0 again sends every stored setting once more, as a host would do;
// then a compressed preview must stream.
uint32_t reselectAndGrab() {
    EXPECT_EQ(IxSetControlValue(IX_CTRL_VIDEO_SOURCE, 0, 2), IX_OK);
    EXPECT_EQ(configureAndStart(4, IX_FORMAT_RGB24, 1, IX_CAPTURE_STREAM), IX_OK);
    return grab();
}

bool endsWith(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

size_t linesWithCode(const ixtest::TraceLog &trace) {
    size_t n = 0;
    for (const auto &l : trace.lines) n += endsWith(l, kCode);
    return n;
}

bool closedLibrary() {
    uint16_t v = 0x5A5A;
    return IxGetControlValue(IX_CTRL_VENDOR_ID, &v, 2, nullptr) == IX_ERROR && v == 0x5A5A;
}

// ---- Heap failures at each allocation of a capture start ----

// The messages of the allocations a start and its first frame make, in order.
const std::string kMjpg = "ixSetCapture: MJPG Buffer Allocation Error\n";
const std::string kYuy2 = "ixSetCapture: YUY2 Buffer Allocation Error\n";
const std::string kRgb8 = "ixSetCapture: RGB8 Buffer Allocation Error\n";
// The decoder's row buffer, sized by a compressed start: its failure is left
// to the first frame, which tries again and reports it when that fails too.
const std::string kRowBuffer = "ixGetImage: IxMjpg_Reset Error\n";

struct StartCase {
    const char *name;
    uint32_t resolution, format, compressedTx, mode;
    bool afterPreview;  // started once (streaming, one frame) before the start under test
    Lines allocations;
};

class CaptureStartAllocations : public SimCamera, public ::testing::WithParamInterface<StartCase> {
protected:
    void openAndPrepare() {
        ASSERT_EQ(IxOpen(), IX_OK);
        const StartCase &c = GetParam();
        if (c.afterPreview) {
            ASSERT_EQ(configureAndStart(c.resolution, c.format, c.compressedTx, IX_CAPTURE_STREAM), IX_OK);
            ASSERT_EQ(grab(), IX_OK);
        } else {
            ASSERT_EQ(configureAndStart(c.resolution, c.format, c.compressedTx, IX_CAPTURE_STOP), IX_OK);
        }
    }
};

TEST_P(CaptureStartAllocations, EachFailsWithItsMessageAndTheNextStartWorks) {
    const StartCase &c = GetParam();
    plug(IXSIM_WINUSB);
    const int64_t baseline = ixplat_live_allocations();

    // Clean run: how many allocations the start and its first frame make.
    openAndPrepare();
    const uint64_t before = ixplat_allocation_count();
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, c.mode, 2), IX_OK);
    ASSERT_EQ(grab(), IX_OK);
    ASSERT_EQ(ixplat_allocation_count() - before, c.allocations.size());
    IxClose();

    for (uint32_t skip = 0; skip < c.allocations.size(); ++skip) {
        SCOPED_TRACE(testing::Message() << "allocation " << skip << ": " << c.allocations[skip]);
        openAndPrepare();
        trace.clear();
        ixsim_log_clear(cam);
        const bool inTheStart = c.allocations[skip] != kRowBuffer;
        ixplat_fail_allocations(skip, inTheStart ? 1 : 2);
        const uint32_t started = IxSetControlValue(IX_CTRL_CAPTURE, c.mode, 2);
        const uint32_t grabbed = grab();
        ixplat_fail_allocations(0, 0);
        if (inTheStart) {
            EXPECT_EQ(started, IX_ERROR);
            EXPECT_EQ(grabbed, IX_ERROR);
            ASSERT_FALSE(trace.lines.empty());
            EXPECT_EQ(trace.lines.back(), c.allocations[skip]) << "the start ends at its failure";
            // No start reached the camera and no frame was read.
            for (const auto &e : log()) {
                EXPECT_FALSE(e.kind == IXSIM_EV_CTRL_SET && e.control == 6) << "capture mode sent";
                EXPECT_NE(e.kind, uint32_t(IXSIM_EV_FRAME_READ));
            }
        } else {
            EXPECT_EQ(started, IX_OK);
            EXPECT_EQ(grabbed, IX_ERROR);
            EXPECT_EQ(trace.lines.back(), c.allocations[skip]);
        }
        // Consistent afterwards: the next start and frames work.
        EXPECT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, c.mode, 2), IX_OK);
        EXPECT_EQ(grab(), IX_OK);
        EXPECT_EQ(grab(), IX_OK);
        EXPECT_EQ(IxClose(), IX_OK);
        EXPECT_EQ(ixplat_live_allocations(), baseline);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CaptureStartAllocations,
    ::testing::Values(
        StartCase{"Rgb24Compressed", 4, IX_FORMAT_RGB24, 1, IX_CAPTURE_STREAM, false, {kMjpg, kYuy2, kRgb8, kRowBuffer}},
        StartCase{"Yuy2Compressed", 4, IX_FORMAT_YUY2, 1, IX_CAPTURE_STREAM, false, {kMjpg, kRgb8, kRowBuffer}},
        StartCase{"Gray8", 4, IX_FORMAT_GRAY8, 0, IX_CAPTURE_STREAM, false, {kYuy2, kRgb8}},
        StartCase{"Yuy2", 4, IX_FORMAT_YUY2, 0, IX_CAPTURE_STREAM, false, {kRgb8}},
        StartCase{"Mjpg", 4, IX_FORMAT_MJPG, 0, IX_CAPTURE_STREAM, false, {kYuy2, kRgb8}},
        StartCase{"Jpeg", 4, IX_FORMAT_JPEG, 0, IX_CAPTURE_STREAM, false, {kMjpg, kYuy2, kRgb8}},
        // The full-resolution still grows the running preview's buffers.
        StartCase{"StillAfterPreview", 6, IX_FORMAT_GRAY8, 0, IX_CAPTURE_STILL, true, {kYuy2, kRgb8}}),
    [](const ::testing::TestParamInfo<StartCase> &i) { return std::string(i.param.name); });

// ---- Heap failures at each allocation of IxDecompressMjpg ----

TEST_F(SimCamera, DecompressAllocationsFailWithTheirMessagesAndReleaseTheLock) {
    const std::string kReset = "IX_GetImage: IxMjpg_Reset Error\n";
    const std::string kScratch = "IxDecompressMjpg: memory allocation error\n";
    struct Case { uint32_t format, bytesPerPixel; Lines allocations; } cases[] = {
        {IX_FORMAT_RGB32, 4, {kReset, kScratch}}, {IX_FORMAT_RGB24, 3, {kReset, kScratch}},
        {IX_FORMAT_RGB565, 2, {kReset, kScratch}}, {IX_FORMAT_GRAY8, 1, {kReset, kScratch}},
        {IX_FORMAT_YUY2, 2, {kReset}},
    };
    const uint32_t w = 320, h = 240;
    const auto frame = grabtest::encodeMjpeg(grabtest::smoothYuy2(w, h), w, h);
    plug(IXSIM_WINUSB);
    const int64_t baseline = ixplat_live_allocations();
    auto decode = [&](std::vector<uint8_t> &out, uint32_t format) {
        return IxDecompressMjpg(out.data(), uint32_t(out.size()), frame.data(), uint32_t(frame.size()), format);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        // A fresh open each time, so that the decoder's working buffer is made again.
        ASSERT_EQ(IxOpen(), IX_OK);
        std::vector<uint8_t> reference(size_t(w) * h * c.bytesPerPixel);
        const uint64_t before = ixplat_allocation_count();
        ASSERT_EQ(decode(reference, c.format), IX_OK);
        ASSERT_EQ(ixplat_allocation_count() - before, c.allocations.size());
        IxClose();
        ASSERT_EQ(ixplat_live_allocations(), baseline);

        for (uint32_t skip = 0; skip < c.allocations.size(); ++skip) {
            SCOPED_TRACE(c.allocations[skip]);
            ASSERT_EQ(IxOpen(), IX_OK);
            trace.clear();
            std::vector<uint8_t> out(reference.size(), 0x5A);
            ixplat_fail_allocations(skip, 1);
            EXPECT_EQ(decode(out, c.format), IX_ERROR);
            ixplat_fail_allocations(0, 0);
            EXPECT_EQ(trace.lines, Lines{c.allocations[skip]});
            EXPECT_EQ(out, std::vector<uint8_t>(reference.size(), 0x5A));
            // The lock was released: another thread decodes at once, exactly.
            uint32_t rc = IX_ERROR;
            std::thread other([&] { rc = decode(out, c.format); });
            other.join();
            EXPECT_EQ(rc, IX_OK);
            EXPECT_EQ(out, reference);
            EXPECT_EQ(IxClose(), IX_OK);
            EXPECT_EQ(ixplat_live_allocations(), baseline);
        }
    }
}

// ---- Heap failures at each allocation of an open on the driver face ----
// (The WinUSB face's sweep lives with the open and close tests.)

TEST_F(SimCamera, DriverFaceOpenAllocationsEachFailAsDescribed) {
    plug(IXSIM_DRIVER);
    const int64_t baseline = ixplat_live_allocations();
    const uint64_t before = ixplat_allocation_count();
    ASSERT_EQ(IxOpen(), IX_OK);
    const uint64_t allocations = ixplat_allocation_count() - before;
    IxClose();
    ASSERT_GT(allocations, 4u);

    // What each failing allocation shows, and the open's result then.
    struct Outcome { std::string line; uint32_t rc; } outcomes[] = {
        {"getDeviceName: SetupDiGetDeviceInterfaceDetail Error - ", IX_ERROR_NOT_CONNECTED},
        {"  ixio_VendorRequest: Memory Allocation Failure\n", IX_OK},  // a data block: the open goes on
        {"IxOpen: ixmjpg_Init Error\n", IX_ERROR},
        {"IxOpen: ixIpf_Init() error\n", IX_ERROR},
        {"IxOpen: Init_Auto_Acquire() error\n", IX_ERROR},
    };
    std::vector<size_t> seen(std::size(outcomes), 0);
    for (uint32_t skip = 0; skip < allocations; ++skip) {
        SCOPED_TRACE(testing::Message() << "allocation " << skip);
        trace.clear();
        ixplat_fail_allocations(skip, 1);
        const uint32_t rc = IxOpen();
        ixplat_fail_allocations(0, 0);
        size_t matched = 0;
        for (size_t i = 0; i < std::size(outcomes); ++i) {
            bool has = false;
            for (const auto &l : trace.lines) has = has || l.rfind(outcomes[i].line, 0) == 0;
            if (!has) continue;
            ++matched;
            ++seen[i];
            EXPECT_EQ(rc, outcomes[i].rc) << outcomes[i].line;
        }
        EXPECT_EQ(matched, 1u) << ::testing::PrintToString(trace.lines);
        if (rc == IX_OK) {
            EXPECT_EQ(reselectAndGrab(), IX_OK) << ::testing::PrintToString(trace.lines);
        } else {
            EXPECT_EQ(trace.lines.back(), "IxOpen: " + std::to_string(rc) + "\n");
            EXPECT_TRUE(closedLibrary());
            EXPECT_EQ(ixplat_live_allocations(), baseline);
        }
        EXPECT_EQ(IxClose(), IX_OK);
        EXPECT_EQ(ixplat_live_allocations(), baseline);
    }
    for (size_t i = 0; i < std::size(outcomes); ++i) EXPECT_GT(seen[i], 0u) << outcomes[i].line;
}

// ---- Each request failing in turn ----

// The platform calls that carry requests on one face, and the wire events
// (as the camera logs them) that each call makes.
struct RequestCall {
    const char *call;
    std::vector<uint32_t> kinds;
};

std::vector<RequestCall> requestCalls(int face) {
    if (face == IXSIM_WINUSB)
        return {{"WinUsb_ControlTransfer", {IXSIM_EV_CTRL_GET, IXSIM_EV_CTRL_SET, IXSIM_EV_DATA_BLOCK}},
                {"WinUsb_GetDescriptor", {IXSIM_EV_DESCRIPTOR}},
                {"WinUsb_ReadPipe", {IXSIM_EV_FRAME_READ}}};
    return {{"DeviceIoControl",
             {IXSIM_EV_CTRL_GET, IXSIM_EV_CTRL_SET, IXSIM_EV_DATA_BLOCK, IXSIM_EV_DEVICE_INFO}},
            {"ReadFile", {IXSIM_EV_FRAME_READ}}};
}

class RequestSweep : public BothFaces {
protected:
    // Runs the scenario with every request call counted (never failed), and
    // gives, per call, the kinds of the wire events it made in order.
    std::vector<std::vector<uint32_t>> countedRun(const std::function<void()> &scenario) {
        const auto calls = requestCalls(face());
        for (const auto &c : calls) ixplat_fail_call(c.call, UINT32_MAX, 1, kFailure);
        ixsim_log_clear(cam);
        scenario();
        std::vector<std::vector<uint32_t>> kinds(calls.size());
        for (const auto &e : log())
            for (size_t i = 0; i < calls.size(); ++i)
                for (uint32_t k : calls[i].kinds)
                    if (e.kind == k) kinds[i].push_back(k);
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(ixplat_call_count(calls[i].call), kinds[i].size()) << calls[i].call << ": one event a call";
            ixplat_fail_call(calls[i].call, 0, 0, 0);
        }
        return kinds;
    }

    // What the failure of one request leaves in the trace: WinUSB traces
    // every failed transfer with its code; the driver face traces failed
    // device-information reads and data blocks, control reads and writes
    // fail silently. Frame reads are checked by the stream sweep.
    void expectReported(uint32_t kind) {
        if (kind == IXSIM_EV_FRAME_READ) return;
        const bool traced = face() == IXSIM_WINUSB || kind == IXSIM_EV_DATA_BLOCK || kind == IXSIM_EV_DEVICE_INFO;
        EXPECT_EQ(linesWithCode(trace), traced ? 1u : 0u) << ::testing::PrintToString(trace.lines);
    }
};

TEST_P(RequestSweep, EveryRequestOfOpenFailingInTurnStillOpens) {
    plug(face());
    const int64_t baseline = ixplat_live_allocations();
    const auto kinds = countedRun([] { ASSERT_EQ(IxOpen(), IX_OK); });
    IxClose();
    const auto calls = requestCalls(face());
    size_t swept = 0;
    for (size_t c = 0; c < calls.size(); ++c)
        for (uint32_t skip = 0; skip < kinds[c].size(); ++skip, ++swept) {
            SCOPED_TRACE(testing::Message() << calls[c].call << " #" << skip << " (kind " << kinds[c][skip] << ")");
            trace.clear();
            ixplat_fail_call(calls[c].call, skip, 1, kFailure);
            const uint32_t rc = IxOpen();
            EXPECT_GT(ixplat_call_count(calls[c].call), uint64_t(skip)) << "the failure was reached";
            ixplat_fail_call(calls[c].call, 0, 0, 0);
            // Only attachment and allocation failures stop an open.
            EXPECT_EQ(rc, IX_OK);
            expectReported(kinds[c][skip]);
            EXPECT_EQ(reselectAndGrab(), IX_OK) << ::testing::PrintToString(trace.lines);
            EXPECT_EQ(IxClose(), IX_OK);
            EXPECT_EQ(ixplat_live_allocations(), baseline);
        }
    EXPECT_GT(swept, 30u);
}

// A 30-frame preview, compressed and not: a failed frame read fails that
// grab alone; any other failed request leaves every grab's result at 0 (the
// uncompressed preview makes the same control requests, so only its frame
// reads are swept). The
// camera's frames are recorded once and queued again for every run, so that
// each run sees the same pictures and makes the same requests.
struct StreamCase {
    const char *name;
    uint32_t format, compressedTx;
    bool framesOnly;
};

TEST_P(RequestSweep, EveryRequestOfA30FramePreviewFailingInTurn) {
    const StreamCase streams[] = {
        {"RGB24 compressed", IX_FORMAT_RGB24, 1, false},
        {"GRAY8", IX_FORMAT_GRAY8, 0, true},
    };
    constexpr int kFrames = 30;
    plug(face());
    const int64_t baseline = ixplat_live_allocations();
    const auto calls = requestCalls(face());
    for (const StreamCase &s : streams) {
        SCOPED_TRACE(s.name);
        std::vector<std::vector<uint8_t>> frames;
        auto openAndStart = [&] {
            ASSERT_EQ(IxOpen(), IX_OK);
            ASSERT_EQ(IxSetControlValue(IX_CTRL_OVERLAY, 1, 2), IX_OK);
            ASSERT_EQ(IxSetControlValue(IX_CTRL_AUTO_ACQUIRE, 1, 2), IX_OK);
            ASSERT_EQ(configureAndStart(1, s.format, s.compressedTx, IX_CAPTURE_STREAM), IX_OK);  // 160 x 120
            for (const auto &f : frames) ASSERT_EQ(ixsim_queue_frame(cam, f.data(), f.size()), 0);
        };
        openAndStart();
        for (int i = 0; i < kFrames; ++i) {
            std::vector<uint8_t> f(160 * 120 * 3);
            f.resize(ixsim_render_frame(cam, f.data(), f.size()));
            ASSERT_FALSE(f.empty());
            frames.push_back(f);
        }
        IxClose();
        openAndStart();
        const auto kinds = countedRun([] {
            for (int i = 0; i < kFrames; ++i) ASSERT_EQ(grab(), IX_OK);
        });
        IxClose();
        ASSERT_EQ(kinds.back().size(), size_t(kFrames));  // the frame reads
        ASSERT_GT(kinds.front().size(), size_t(kFrames)) << "the preview's own requests";

        for (size_t c = s.framesOnly ? calls.size() - 1 : 0; c < calls.size(); ++c)
            for (uint32_t skip = 0; skip < kinds[c].size(); ++skip) {
                SCOPED_TRACE(testing::Message() << calls[c].call << " #" << skip << " (kind " << kinds[c][skip] << ")");
                openAndStart();
                trace.clear();
                ixplat_fail_call(calls[c].call, skip, 1, kFailure);
                std::vector<uint32_t> results;
                for (int i = 0; i < kFrames; ++i) results.push_back(grab());
                EXPECT_GT(ixplat_call_count(calls[c].call), uint64_t(skip)) << "the failure was reached";
                ixplat_fail_call(calls[c].call, 0, 0, 0);

                std::vector<uint32_t> expected(kFrames, IX_OK);
                if (kinds[c][skip] == IXSIM_EV_FRAME_READ) {
                    expected[skip] = IX_ERROR;
                    const long at = trace.find("ixGetImage: ixio_GetImage Error\n");
                    ASSERT_GE(at, 0);
                    EXPECT_EQ(trace.find("ixGetImage: ixio_GetImage Error\n", size_t(at) + 1), -1);
                    if (face() == IXSIM_DRIVER) {
                        ASSERT_GT(at, 0);
                        EXPECT_EQ(trace.lines[size_t(at) - 1], "ixio_GetImage: ReadFile Error - " + kCode);
                    }
                } else {
                    expectReported(kinds[c][skip]);
                    EXPECT_FALSE(trace.has("ixGetImage: ixio_GetImage Error\n"));
                }
                EXPECT_EQ(results, expected);
                if (kinds[c][skip] == IXSIM_EV_FRAME_READ) {
                    // The failed read consumed no frame: one is left to grab.
                    EXPECT_EQ(grab(), IX_OK);
                }
                EXPECT_EQ(IxClose(), IX_OK);
                EXPECT_EQ(ixplat_live_allocations(), baseline);
            }
    }
}

IXTEST_BOTH_FACES(RequestSweep);

// ---- The cable pulled mid-stream ----

class CablePulled : public BothFaces {};

TEST_P(CablePulled, GrabsAnswer1AndCloseReleasesEverything) {
    struct Case { uint32_t format, compressedTx; } cases[] = {
        {IX_FORMAT_RGB24, 1}, {IX_FORMAT_YUY2, 0}, {IX_FORMAT_MJPG, 0}, {IX_FORMAT_GRAY8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " compressed " << c.compressedTx);
        ASSERT_EQ(ixsim_plug(cam, face()), 0);
        const int64_t baseline = ixplat_live_allocations();
        ASSERT_EQ(IxOpen(), IX_OK);
        ASSERT_EQ(configureAndStart(4, c.format, c.compressedTx, IX_CAPTURE_STREAM), IX_OK);
        uint32_t length = 0;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(grab(&length), IX_OK);
        const uint32_t lastLength = grabtest::frameLengthControl();

        ixsim_unplug(cam);
        trace.clear();
        for (int i = 0; i < 3; ++i) {
            length = 0xCAFE;
            EXPECT_EQ(grab(&length), IX_ERROR);
            EXPECT_EQ(length, 0xCAFEu);
        }
        Lines perGrab = {"ixGetImage: ixio_GetImage Error\n"};
        if (face() == IXSIM_DRIVER)
            perGrab.insert(perGrab.begin(), "ixio_GetImage: ReadFile Error - 0000048F\n");  // not connected
        Lines expected;
        for (int i = 0; i < 3; ++i) expected.insert(expected.end(), perGrab.begin(), perGrab.end());
        EXPECT_EQ(trace.lines, expected);
        EXPECT_EQ(grabtest::frameLengthControl(), lastLength);

        EXPECT_EQ(IxClose(), IX_OK);
        EXPECT_EQ(ixplat_live_allocations(), baseline);
        EXPECT_TRUE(closedLibrary());
    }
    // Plugged in again, the camera opens and streams.
    ASSERT_EQ(ixsim_plug(cam, face()), 0);
    ASSERT_EQ(IxOpen(), IX_OK);
    ASSERT_EQ(configureAndStart(4, IX_FORMAT_RGB24, 1, IX_CAPTURE_STREAM), IX_OK);
    EXPECT_EQ(grab(), IX_OK);
}

IXTEST_BOTH_FACES(CablePulled);

// ---- The camera taken by someone else between two opens ----

class BusyOnReopen : public BothFaces {};

TEST_P(BusyOnReopen, ReopenClosesFirstThenReportsAndLeavesTheLibraryClosed) {
    plug(face());
    const int64_t closed = ixplat_live_allocations();
    ASSERT_EQ(IxOpen(), IX_OK);
    const int64_t opened = ixplat_live_allocations();
    ASSERT_EQ(configureAndStart(4, IX_FORMAT_RGB24, 1, IX_CAPTURE_STREAM), IX_OK);
    ASSERT_EQ(grab(), IX_OK);
    ixsim_set_busy(cam, face(), 1);
    ixsim_log_clear(cam);
    trace.clear();
    // The WinUSB face busy and no driver face: 17, then 16 from the driver
    // class, which is the result; the driver face alone busy: 16, then 17.
    const uint32_t expected = face() == IXSIM_WINUSB ? IX_ERROR_NOT_CONNECTED : IX_ERROR_DEVICE_BUSY;
    EXPECT_EQ(IxOpen(), expected);
    EXPECT_EQ(trace.lines.at(1), "IxClose\n");
    EXPECT_TRUE(trace.has("IxOpen: Device Busy\n"));
    EXPECT_EQ(trace.lines.back(), "IxOpen: " + std::to_string(expected) + "\n");
    using Set = std::pair<uint16_t, uint16_t>;
    EXPECT_EQ(sets(), (std::vector<Set>{{18, 0}, {6, 0}, {23, 0}})) << "the first attachment was closed";
    EXPECT_TRUE(closedLibrary());
    EXPECT_EQ(grab(), IX_ERROR);
    EXPECT_EQ(ixplat_live_allocations(), closed);
    IxClose();

    ixsim_set_busy(cam, face(), 0);
    ASSERT_EQ(IxOpen(), IX_OK);
    EXPECT_EQ(ixplat_live_allocations(), opened);
    ASSERT_EQ(configureAndStart(4, IX_FORMAT_RGB24, 1, IX_CAPTURE_STREAM), IX_OK);
    EXPECT_EQ(grab(), IX_OK);
}

IXTEST_BOTH_FACES(BusyOnReopen);

}  // namespace
