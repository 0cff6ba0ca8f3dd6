// The control catalogue row by row, through the control exports against the
// simulated camera, with every field of both settings blocks and of the device
// record given a value of its own: which field, register or constant each
// identifier reads, what each plain write stores and sends, and that a refused
// write leaves the whole device record as it was and the wire silent.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/device.h"
#include "sim_fixture.h"

namespace {

// Pairs an identifier with the 16-bit settings field its read returns. The member pointer names no
// block, so prepare() and expected() can apply one row to either of the two source blocks.
struct CachedRow {
    uint32_t id;
    uint16_t IX_SOURCE::*field;
};
// prepare() fills the fields from these rows and expected() looks them up again. An identifier
// found in no read table and in no case of expected()'s switch must be refused as unknown, so a
// new readable identifier needs a row or a case.
const CachedRow kCached[] = {
    {1, &IX_SOURCE::agc},           {2, &IX_SOURCE::windowX},       {3, &IX_SOURCE::windowY},
    {4, &IX_SOURCE::toneKnee},      {5, &IX_SOURCE::camera48},      {7, &IX_SOURCE::brightness},
    {8, &IX_SOURCE::capture},       {9, &IX_SOURCE::compressedTx},  {10, &IX_SOURCE::compressionQuality},
    {11, &IX_SOURCE::camera07},     {12, &IX_SOURCE::camera09},     {13, &IX_SOURCE::format},
    {14, &IX_SOURCE::toneCurve},    {17, &IX_SOURCE::camera15},     {18, &IX_SOURCE::camera17},
    {23, &IX_SOURCE::camera19},     {24, &IX_SOURCE::camera20},     {30, &IX_SOURCE::resolution},
    {31, &IX_SOURCE::destWidth},    {32, &IX_SOURCE::destHeight},   {33, &IX_SOURCE::srcWidth},
    {34, &IX_SOURCE::srcHeight},    {35, &IX_SOURCE::resMax},       {36, &IX_SOURCE::maxWidth},
    {37, &IX_SOURCE::maxHeight},    {38, &IX_SOURCE::camera35},     {41, &IX_SOURCE::camera36},
    {46, &IX_SOURCE::camera02},     {47, &IX_SOURCE::zoom},         {128, &IX_SOURCE::autoAcquire},
    {130, &IX_SOURCE::overlay},     {132, &IX_SOURCE::camera54},    {133, &IX_SOURCE::camera53},
    {134, &IX_SOURCE::acquireTime}, {137, &IX_SOURCE::camera58},    {146, &IX_SOURCE::rangeIndicator},
    {149, &IX_SOURCE::camera63},
};

// Same pairing for fields held once per device record, whose reads do not depend on the selected
// source.
struct DeviceRow {
    uint32_t id;
    uint16_t IX_DEVICE::*field;
};
// These identifiers must stay distinct from those in kCached. expected() searches that table
// first, and the markers of source block 1 and of the device record both start at 0x2000, so only
// the identifier part keeps them apart.
const DeviceRow kDeviceRows[] = {
    {20, &IX_DEVICE::ManufacturerId}, {25, &IX_DEVICE::camera23},        {26, &IX_DEVICE::ProductId},
    {43, &IX_DEVICE::VersionDriver},  {142, &IX_DEVICE::nominalDistance}, {143, &IX_DEVICE::acquired},
};

// Identifiers read from a camera control at the moment of the call.
struct CameraRow {
    uint32_t id;
    // The control number on the wire, which differs from the identifier: a read of 6 must be
    // logged as control 4.
    uint16_t control;
};
// Identifiers 50 and 144 do not return the whole register; expected() reduces their value to 0 or
// 1.
const CameraRow kCameraRows[] = {{6, 4},   {15, 42},  {16, 14},  {29, 26},  {42, 37},  {44, 8},
                                 {45, 16}, {125, 66}, {127, 65}, {50, 67},  {141, 60}, {144, 68}};

// The numeric read tests skip these six. The write test does not: isWritable() lists none of them,
// so they must be refused there.
bool isString(uint32_t id) { return id == 21 || id == 22 || id == 27 || id == 28 || id == 39 || id == 40; }

// Plain writes: the field stored (of the current block, or of the device
// record for 25) and the one camera control sent.
struct StoreSendRow {
    uint32_t id;
    uint16_t control;
    uint16_t IX_SOURCE::*field;  // null: nothing stored, or camera23 for 25
};
// Reading back is not always the reverse of a write. Identifiers 6 and 29 store a field here, yet
// their reads ask the camera (kCameraRows) and ignore that field.
const StoreSendRow kStoreSend[] = {
    {3, 32, &IX_SOURCE::windowY},       {5, 48, &IX_SOURCE::camera48},   {6, 4, &IX_SOURCE::camera04},
    {11, 7, &IX_SOURCE::camera07},      {12, 9, &IX_SOURCE::camera09},   {17, 15, &IX_SOURCE::camera15},
    {18, 17, &IX_SOURCE::camera17},     {23, 19, &IX_SOURCE::camera19},  {24, 20, &IX_SOURCE::camera20},
    {25, 23, nullptr},                  {29, 26, &IX_SOURCE::camera26},  {38, 35, &IX_SOURCE::camera35},
    {41, 36, &IX_SOURCE::camera36},     {46, 2, &IX_SOURCE::camera02},   {128, 52, &IX_SOURCE::autoAcquire},
    {132, 54, &IX_SOURCE::camera54},    {133, 53, &IX_SOURCE::camera53}, {134, 56, &IX_SOURCE::acquireTime},
    {137, 58, &IX_SOURCE::camera58},    {149, 63, &IX_SOURCE::camera63},
};
// These leave the device record untouched, so the test compares it with an unpatched copy. 126 can
// be written but has no read row, so reading it is refused.
const StoreSendRow kSendOnly[] = {{15, 42, nullptr}, {126, 64, nullptr}, {127, 65, nullptr}};

// Identifiers the writers accept at all (the rest answer 3).
bool isWritable(uint32_t id)
{
    // Every identifier up to 300 that is missing here is tried by
    // UnwritableIdentifiersChangeNothing. The list therefore also has to hold writable identifiers
    // that no write table covers, such as 138.
    static const uint32_t ids[] = {1,  2,  3,  4,  5,  6,  7,   8,   9,   10,  11,  12,  13,  14,  15,  17,
                                   18, 23, 24, 25, 29, 30, 31,  32,  33,  34,  38,  41,  42,  46,  47,  49,
                                   126, 127, 128, 129, 130, 132, 133, 134, 137, 138, 146, 149};
    for (uint32_t w : ids)
        if (w == id) return true;
    return false;
}

// Adds the marker values and the read model to the simulated camera fixture. It takes no parameter
// itself, so the TEST_F cases use it directly and the two parameterised fixtures derive from it.
class ControlsCatalogue : public ixtest::SimCamera {
protected:
    // The record the control exports work on. Writing through this pointer sets up state without
    // sending anything to the camera.
    IX_DEVICE *device() { return ixDeviceRecord(); }

    // Select a source, then give every field a value that names it.
    void prepare(uint16_t source)
    {
        // The source has to be chosen through the export before the markers go in, because the
        // setup writes real values into the record and would otherwise disturb them. ASSERT_EQ
        // needs a function returning void, so prepare() gives no result.
        open(IXSIM_WINUSB);
        ASSERT_EQ(IxSetControlValue(49, source, 2), IX_OK);
        IX_DEVICE *d = device();
        // Both blocks are filled with different markers so that a read from the wrong one shows.
        // Identifier 31 gives 0x101F in block 0 and 0x201F in block 1. As a side effect agc is
        // non-zero in both (0x1001 and 0x2001).
        for (int b = 0; b < 2; ++b)
            for (const CachedRow &r : kCached) d->source[b].*(r.field) = static_cast<uint16_t>(0x1000 * (b + 1) + r.id);
        // Identifier 129 is not in kCached because its read does not always come from this field,
        // so its marker (0x1081 or 0x2081) is set apart.
        for (int b = 0; b < 2; ++b) d->source[b].irIllumination = static_cast<uint16_t>(0x1000 * (b + 1) + 0x81);
        for (const DeviceRow &r : kDeviceRows) d->*(r.field) = static_cast<uint16_t>(0x2000 + r.id);
        d->frameLength = 0x12345678u;
        // 4 * 85 + 3 = 343, and 343 / 4 gives 85 = 0x55 again with the remainder dropped. The
        // extra 3 shows that the level is cut down and not rounded up.
        d->illumination = 4 * 0x55 + 3;  // the exposure control's level 0x55, in quarter levels
        // Both sources get the same register value, so these rows check which control is asked,
        // not which source.
        for (const CameraRow &r : kCameraRows)
            for (int s = 0; s < 2; ++s) ixsim_set_register(cam, s, r.control, static_cast<uint16_t>(0x3000 + r.id));
        // Opening and selecting the source leave events and trace lines behind. Both are cleared
        // so that tests count only their own calls.
        ixsim_log_clear(cam);
        trace.clear();
    }

    // The value a read of `id` gives with the fields set by prepare().
    bool expected(uint32_t id, uint16_t source, uint16_t *value, int *control)
    {
        *control = -1;
        // The comma expression stores the value first and then returns true. control stays -1,
        // which tells the caller that the camera must not be asked.
        for (const CachedRow &r : kCached)
            if (r.id == id) return *value = device()->source[source].*(r.field), true;
        for (const DeviceRow &r : kDeviceRows)
            if (r.id == id) return *value = device()->*(r.field), true;
        for (const CameraRow &r : kCameraRows) {
            if (r.id != id) continue;
            *control = r.control;
            // The register holds the marker from prepare(). For 50 it is 0x3032, whose low two
            // bits are 2, so the read gives 1. For 144 it is 0x3090, whose bit 0 is clear, so the
            // read gives 0.
            const uint16_t reg = static_cast<uint16_t>(0x3000 + r.id);
            *value = id == 50 ? ((reg & 3) != 0 ? 1 : 0) : id == 144 ? (reg & 1) : reg;
            return true;
        }
        // Identifiers with neither a field nor a register of their own: the selected source,
        // constants, and the level whose origin depends on the state.
        switch (id) {
        case 49: case 131: *value = source; return true;
        case 51: *value = 260; return true;
        case 135: *value = 0; return true;
        case 129:  // the exposure control's level only on source 0 with agc on
            *value = source == 0 ? 0x55 : device()->source[source].irIllumination;
            return true;
        default: return false;
        }
    }

    std::vector<ixsim_event> events() const { return ixtest::eventsOf(cam); }
};

// WithParamInterface adds GetParam() without bringing in a second test base class, which lets a
// fixture that is already a test take the source number as its parameter.
class ControlsCatalogueBySource : public ControlsCatalogue, public ::testing::WithParamInterface<uint16_t> {};

// Walks the whole identifier range, including the gaps, and compares each read with expected().
// The event log shows whether the value came from memory or from the camera.
TEST_P(ControlsCatalogueBySource, EveryIdentifierReadsItsOwnRow)
{
    const uint16_t source = GetParam();
    prepare(source);
    for (uint32_t id = 0; id <= 256; ++id) {
        if (isString(id)) continue;
        SCOPED_TRACE("control " + std::to_string(id));
        uint8_t buffer[8];
        // The 0xAA filling makes both kinds of change visible: bytes inside the length must be
        // overwritten, bytes after it must survive.
        std::memset(buffer, 0xAA, sizeof(buffer));
        uint32_t length = 0xDEADBEEF;
        ixsim_log_clear(cam);
        // 48 is the one 32-bit value. Asking for 6 bytes instead of 4 leaves two bytes after it,
        // which must come back as zero.
        const uint32_t len = id == 48 ? 6 : 4;
        const uint32_t rc = IxGetControlValue(id, buffer, len, &length);

        if (id == 256) {  // refused before any reader: nothing touched
            EXPECT_EQ(rc, IX_ERROR_INVALID_ID);
            EXPECT_EQ(length, 0xDEADBEEFu);
            EXPECT_EQ(buffer[0], 0xAA);
            continue;
        }
        // Holds for unknown identifiers below 256 too: the length is reported even though the read
        // is refused.
        EXPECT_EQ(length, len);
        for (uint32_t i = len; i < sizeof(buffer); ++i) EXPECT_EQ(buffer[i], 0xAA) << "byte " << i;
        if (id == 48) {
            EXPECT_EQ(rc, IX_OK);
            uint32_t v;
            std::memcpy(&v, buffer, 4);
            EXPECT_EQ(v, 0x12345678u);
            EXPECT_EQ(buffer[4] | buffer[5], 0);
            EXPECT_TRUE(events().empty());
            continue;
        }
        uint16_t want = 0;
        int control = -1;
        // An unknown identifier still has its buffer cleared, unlike 256, which leaves it alone.
        if (!expected(id, source, &want, &control)) {
            EXPECT_EQ(rc, IX_ERROR_INVALID_ID);
            for (uint32_t i = 0; i < len; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
            EXPECT_TRUE(events().empty());
            continue;
        }
        EXPECT_EQ(rc, IX_OK);
        // The value is put together low byte first, the order in which the export lays it out.
        EXPECT_EQ(buffer[0] | (buffer[1] << 8), want);
        EXPECT_EQ(buffer[2] | buffer[3], 0);  // the rest of the length is cleared
        const auto ev = events();
        // A cached value must not cause any traffic, while a camera row must cause exactly one
        // read of its own control.
        if (control < 0) {
            EXPECT_TRUE(ev.empty());
        } else {
            ASSERT_EQ(ev.size(), 1u);
            EXPECT_EQ(ev[0].kind, static_cast<uint32_t>(IXSIM_EV_CTRL_GET));
            EXPECT_EQ(ev[0].control, control);
        }
    }
    EXPECT_TRUE(trace.lines.empty());  // reads report nothing when they succeed
}

// Shows the order of the checks. The buffer is cleared first, then the identifier is looked up,
// and only a known one has its size checked. So with length 1 the first byte becomes 0 in both
// cases, but only an unknown identifier has its length reported.
TEST_P(ControlsCatalogueBySource, OneByteBufferIsRefusedUnlessTheIdentifierIsUnknown)
{
    const uint16_t source = GetParam();
    prepare(source);
    // Stops at 255 because 256 is refused before the buffer is cleared, which would break the
    // checks below.
    for (uint32_t id = 0; id < 256; ++id) {
        if (isString(id)) continue;
        SCOPED_TRACE("control " + std::to_string(id));
        uint16_t want = 0;
        int control = -1;
        // 48 is named here because expected() deals only in 16-bit values and does not know it.
        const bool known = id == 48 || expected(id, source, &want, &control);
        for (uint32_t len : {0u, 1u}) {
            uint8_t buffer[2] = {0xAA, 0xAA};
            uint32_t length = 0xDEADBEEF;
            ixsim_log_clear(cam);
            EXPECT_EQ(IxGetControlValue(id, buffer, len, &length), known ? IX_ERROR_BUFFER_TOO_SMALL : IX_ERROR_INVALID_ID);
            EXPECT_EQ(length, known ? 0xDEADBEEFu : len);
            EXPECT_EQ(buffer[0], len == 1 ? 0 : 0xAA);
            EXPECT_EQ(buffer[1], 0xAA);
            EXPECT_TRUE(events().empty());  // nothing asked of the camera
        }
    }
}

TEST_P(ControlsCatalogueBySource, IrLevelReadsTheStoredLevelWithoutAgc)
{
    const uint16_t source = GetParam();
    prepare(source);
    // prepare() left a non-zero agc, so the stored level is reached only after clearing it. On
    // source 0 the read then moves from 0x1081 to 0x55 as agc is switched on; on source 1 it gives
    // 0x2081 both times.
    device()->source[source].agc = 0;
    EXPECT_EQ(get16(129), device()->source[source].irIllumination);
    device()->source[source].agc = 1;
    EXPECT_EQ(get16(129), source == 0 ? 0x55 : device()->source[source].irIllumination);
}

TEST_P(ControlsCatalogueBySource, FailedCameraReadGivesZeroAndOnlyTheDistanceRowsFail)
{
    const uint16_t source = GetParam();
    prepare(source);
    for (const CameraRow &r : kCameraRows) {
        SCOPED_TRACE("control " + std::to_string(r.id));
        uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        uint32_t length = 0;
        ixsim_log_clear(cam);
        trace.clear();
        // Makes the next control read fail. It is armed for each row again, after the log is
        // cleared, so that one failure meets one read.
        ixsim_fail(cam, IXSIM_EV_CTRL_GET, 1);
        const uint32_t rc = IxGetControlValue(r.id, buffer, 4, &length);
        // For the other rows the caller sees success and a zero; the failure shows only in the
        // trace line.
        EXPECT_EQ(rc, (r.id == 141 || r.id == 144) ? IX_ERROR : IX_OK);
        EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0);
        EXPECT_EQ(length, 4u);
        const auto ev = events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].control, r.control);
        EXPECT_EQ(ev[0].ok, 0u);
        ASSERT_EQ(trace.lines.size(), 1u);
        // rfind with position 0 can match only at the start, so this is a prefix test that leaves
        // the rest of the message open.
        EXPECT_EQ(trace.lines[0].rfind("ixdCtrlGet Error: ", 0), 0u) << trace.lines[0];
    }
}

TEST_P(ControlsCatalogueBySource, PlainWritesStoreTheirFieldAndSendOneControl)
{
    const uint16_t source = GetParam();
    prepare(source);
    // The second pass writes different values (identifier 3 sends 0x0A03, then 0x0B03). A failing
    // send must therefore store the new value and cannot pass on what the first pass left.
    for (bool failing : {false, true}) {
        for (const StoreSendRow &r : kStoreSend) {
            SCOPED_TRACE("control " + std::to_string(r.id) + (failing ? " (send fails)" : ""));
            const uint16_t value = static_cast<uint16_t>(0x0A00 + r.id + (failing ? 0x100 : 0));
            // The copy is patched with the one change that is expected and then compared byte for
            // byte with the live record. A write to any other field makes the comparison fail.
            auto before = std::make_unique<IX_DEVICE>(*device());
            if (r.field) before->source[source].*(r.field) = value;
            else before->camera23 = value;
            ixsim_log_clear(cam);
            trace.clear();
            if (failing) ixsim_fail(cam, IXSIM_EV_CTRL_SET, 1);
            // The high half of the value never reaches the writer.
            EXPECT_EQ(IxSetControlValue(r.id, 0xBEEF0000u | value, 2), IX_OK);
            EXPECT_EQ(std::memcmp(before.get(), device(), sizeof(IX_DEVICE)), 0);
            const auto ev = events();
            ASSERT_EQ(ev.size(), 1u);
            EXPECT_EQ(ev[0].kind, static_cast<uint32_t>(IXSIM_EV_CTRL_SET));
            EXPECT_EQ(ev[0].control, r.control);
            EXPECT_EQ(ev[0].value, value);
            EXPECT_EQ(ev[0].ok, failing ? 0u : 1u);
            EXPECT_EQ(trace.lines.size(), failing ? 1u : 0u);
        }
        for (const StoreSendRow &r : kSendOnly) {
            SCOPED_TRACE("control " + std::to_string(r.id));
            auto before = std::make_unique<IX_DEVICE>(*device());
            ixsim_log_clear(cam);
            if (failing) ixsim_fail(cam, IXSIM_EV_CTRL_SET, 1);
            const uint16_t value = static_cast<uint16_t>(0x0B00 + r.id);
            // These go through the pointer form of the call, so both ways of passing a value are
            // exercised in this test.
            EXPECT_EQ(IxSetControlPValue(r.id, &value, 2), IX_OK);
            EXPECT_EQ(std::memcmp(before.get(), device(), sizeof(IX_DEVICE)), 0);  // nothing stored
            const auto ev = events();
            ASSERT_EQ(ev.size(), 1u);
            EXPECT_EQ(ev[0].control, r.control);
            EXPECT_EQ(ev[0].value, value);
        }
    }
}

TEST_P(ControlsCatalogueBySource, UnwritableIdentifiersChangeNothing)
{
    prepare(GetParam());
    // Runs past 256 so that identifiers too large for one byte are covered as well; 257 must not
    // be taken for 1.
    for (uint32_t id = 0; id <= 300; ++id) {
        if (isWritable(id)) continue;
        SCOPED_TRACE("control " + std::to_string(id));
        auto before = std::make_unique<IX_DEVICE>(*device());
        ixsim_log_clear(cam);
        const uint16_t value = 0x20;
        EXPECT_EQ(IxSetControlValue(id, 0x20, 2), IX_ERROR_INVALID_ID);
        EXPECT_EQ(IxSetControlPValue(id, &value, 2), IX_ERROR_INVALID_ID);
        EXPECT_EQ(std::memcmp(before.get(), device(), sizeof(IX_DEVICE)), 0);
        EXPECT_TRUE(events().empty());
    }
    // These refusals are silent: the trace has stayed empty since prepare() cleared it.
    EXPECT_TRUE(trace.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Sources, ControlsCatalogueBySource, ::testing::Values(uint16_t{0}, uint16_t{1}),
                         [](const ::testing::TestParamInfo<uint16_t> &info) {
                             // Gives the test names the endings Source0 and Source1. GoogleTest
                             // accepts only letters, digits and underscores here.
                             return "Source" + std::to_string(info.param);
                         });

// Refused writes: the state they need, and nothing stored or sent.
struct Refusal {
    const char *name;
    // State placed directly in the chosen source's block before the write; any non-zero agc or
    // capture counts as on.
    uint16_t source, agc, capture;
    // value is 32 bits wide so that a row can set the high half, as FormatHighHalf does with
    // 0x10000.
    uint32_t id, value, rc;
};
// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

class ControlsRefusal : public ControlsCatalogue, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ControlsRefusal, StoresAndSendsNothing)
{
    const Refusal &r = GetParam();
    open(IXSIM_WINUSB);
    // prepare() is not used here: its markers would leave agc and capture non-zero and replace the
    // real picture sizes that the limits are checked against.
    ASSERT_EQ(IxSetControlValue(30, 6, 2), IX_OK);  // 640 x 480 on a 1280 x 1024 sensor
    ASSERT_EQ(IxSetControlValue(49, r.source, 2), IX_OK);
    IX_SOURCE *s = &device()->source[r.source];
    // Set after the two control writes, since a resolution write is itself refused while capture
    // is on.
    s->agc = r.agc;
    s->capture = r.capture;
    auto before = std::make_unique<IX_DEVICE>(*device());
    ixsim_log_clear(cam);
    trace.clear();
    EXPECT_EQ(IxSetControlValue(r.id, r.value, 2), r.rc);
    EXPECT_EQ(std::memcmp(before.get(), device(), sizeof(IX_DEVICE)), 0);
    EXPECT_TRUE(events().empty());
}

// In these rows 4 and 5 answer a bad value and 7 a state that forbids the write. 0x8000 and 0xFFFF
// would be negative as signed 16-bit numbers, yet they are refused as too large just like 1281.
// IrOnSource1 has agc off, so the source alone causes its refusal.
INSTANTIATE_TEST_SUITE_P(
    Writes, ControlsRefusal,
    ::testing::Values(Refusal{"WindowXLowBits", 0, 1, 0, 2, 0x18, 4}, Refusal{"WindowXBit0", 1, 0, 0, 2, 0x101, 4},
                      Refusal{"FormatNotACode", 0, 1, 0, 13, 3, 5}, Refusal{"FormatHighHalf", 0, 1, 0, 13, 0x10000, 5},
                      Refusal{"DestWidthAboveSensor", 0, 1, 0, 31, 1281, 5},
                      Refusal{"DestHeightAboveSensor", 0, 1, 0, 32, 1025, 5},
                      Refusal{"SrcWidthAboveSensor", 1, 1, 0, 33, 0xFFFF, 5},
                      Refusal{"SrcHeightAboveSensor", 0, 1, 0, 34, 0x8000, 5},
                      Refusal{"DestWidthWhileCapturing", 0, 1, 1, 31, 320, 7},
                      Refusal{"SrcHeightWhileStill", 1, 1, 2, 34, 240, 7},
                      Refusal{"ShutterWithAgc", 0, 1, 0, 42, 100, 7}, Refusal{"ShutterWithAgcSource1", 1, 5, 0, 42, 100, 7},
                      Refusal{"IrWithAgc", 0, 1, 0, 129, 10, 7}, Refusal{"IrOnSource1", 1, 0, 0, 129, 10, 7},
                      Refusal{"IrAbove31", 0, 0, 0, 129, 32, 4}, Refusal{"ResolutionNotInTable", 0, 1, 0, 30, 13, 5},
                      Refusal{"ResolutionWhileCapturing", 0, 1, 1, 30, 4, 7},
                      Refusal{"ZoomZero", 0, 1, 0, 47, 0, 4}, Refusal{"ZoomTooLarge", 0, 1, 0, 47, 3, 4},
                      Refusal{"ZoomWhileCapturing", 1, 1, 1, 47, 1, 7}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

// Kept out of the refusal table because the field does change: the call answers with an error but
// overlay holds the new value afterwards.
TEST_F(ControlsCatalogue, OverlayOnSource1IsStoredThenRefused)
{
    open(IXSIM_WINUSB);
    ASSERT_EQ(IxSetControlValue(49, 1, 2), IX_OK);
    auto before = std::make_unique<IX_DEVICE>(*device());
    before->source[1].overlay = 1;
    ixsim_log_clear(cam);
    EXPECT_EQ(IxSetControlValue(130, 1, 2), IX_ERROR_WRONG_STATE);
    EXPECT_EQ(std::memcmp(before.get(), device(), sizeof(IX_DEVICE)), 0);
    EXPECT_TRUE(events().empty());
}

// The call answers IX_OK although the selection stays as it was; the trace line is the only sign.
// 0x10002 is cut to its low 16 bits first, so it is reported as 2.
TEST_F(ControlsCatalogue, VideoSourceOutOfRangeOnlyReportsItself)
{
    open(IXSIM_WINUSB);
    for (uint32_t value : {2u, 0x10002u, 0xFFFFu}) {
        auto before = std::make_unique<IX_DEVICE>(*device());
        ixsim_log_clear(cam);
        trace.clear();
        EXPECT_EQ(IxSetControlValue(49, value, 2), IX_OK);
        EXPECT_EQ(std::memcmp(before.get(), device(), sizeof(IX_DEVICE)), 0);
        EXPECT_TRUE(events().empty());
        EXPECT_EQ(trace.lines, std::vector<std::string>{"ixSetVideoSource: " + std::to_string(value & 0xFFFF) + "\n"});
    }
}

TEST_F(ControlsCatalogue, PointerValueIsReadAsTwoBytesAtAnyAddress)
{
    open(IXSIM_WINUSB);
    // Two bytes at an odd address, followed by a byte that must not count.
    const uint8_t bytes[4] = {0xFF, 0x00, 0x01, 0x7F};
    EXPECT_EQ(IxSetControlPValue(2, bytes + 1, 2), IX_OK);
    // The bytes 00 01 read low byte first give 0x0100. Starting one byte earlier would give
    // 0x00FF, and taking in the next byte would add 0x7F0000.
    EXPECT_EQ(device()->source[0].windowX, 0x0100);
    EXPECT_EQ(ixsim_get_register(cam, 0, 31), 0x0100);
}

}  // namespace
