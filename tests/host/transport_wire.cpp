// What crosses the wire for a control read, a control write and a data
// block, on both faces of the camera.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include <ixplatform/win32.h>

#include "sim_fixture.h"

namespace {

using ixtest::BothFaces;
using Wire = std::array<uint8_t, 8>;

Wire wireOf(const ixsim_event &e)
{
    Wire w;
    std::copy(std::begin(e.wire), std::end(e.wire), w.begin());
    return w;
}

class TransportWire : public BothFaces {
protected:
    // The events of one kind since the log was last cleared.
    std::vector<ixsim_event> eventsOfKind(uint32_t kind) const
    {
        std::vector<ixsim_event> out;
        for (const auto &e : log())
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    bool winusb() const { return face() == IXSIM_WINUSB; }
    // The setup packet on the WinUSB face, the request header on the driver face.
    Wire pick(const Wire &setup, const Wire &request) const { return winusb() ? setup : request; }
};

TEST_P(TransportWire, ControlWriteSendsTheLowHalfOfTheValue)
{
    openFace();
    ixsim_log_clear(cam);
    // Control 11 stores and sends camera control 7; the high half is dropped.
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAMERA_07, 0x00010020u, 2), IX_OK);
    auto sets = eventsOfKind(IXSIM_EV_CTRL_SET);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].face, uint32_t(face()));
    EXPECT_EQ(sets[0].control, 7);
    EXPECT_EQ(sets[0].value, 0x20);
    EXPECT_EQ(sets[0].length, 0u);
    EXPECT_EQ(wireOf(sets[0]), pick(Wire{0x40, 0x60, 0x20, 0x00, 0x07, 0x00, 0x00, 0x00},
                                  Wire{0x01, 0x00, 0x60, 0x00, 0x20, 0x00, 0x07, 0x00}));
    EXPECT_EQ(ixsim_get_register(cam, 0, 7), 0x20);
}

TEST_P(TransportWire, CompressedTransferSendsSixteenToCameraControlTen)
{
    openFace();
    ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSED_TX, 1, 2), IX_OK);
    ixsim_log_clear(cam);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_CAPTURE, IX_CAPTURE_STREAM, 2), IX_OK);
    bool seen = false;
    for (const auto &e : eventsOfKind(IXSIM_EV_CTRL_SET)) {
        if (e.control != 10) continue;
        seen = true;
        EXPECT_EQ(wireOf(e), pick(Wire{0x40, 0x60, 0x10, 0x00, 0x0A, 0x00, 0x00, 0x00},
                                  Wire{0x01, 0x00, 0x60, 0x00, 0x10, 0x00, 0x0A, 0x00}));
    }
    EXPECT_TRUE(seen);
}

TEST_P(TransportWire, ControlReadOfTheNominalDistanceAtOpen)
{
    openFace();
    bool seen = false;
    for (const auto &e : eventsOfKind(IXSIM_EV_CTRL_GET)) {
        if (e.control != 61) continue;
        seen = true;
        EXPECT_EQ(e.ok, 1u);
        EXPECT_EQ(e.value, 128);
        EXPECT_EQ(wireOf(e), pick(Wire{0xC0, 0x61, 0x00, 0x00, 0x3D, 0x00, 0x02, 0x00},
                                  Wire{0x00, 0x00, 0x61, 0x00, 0x00, 0x00, 0x3D, 0x00}));
    }
    EXPECT_TRUE(seen);
}

TEST_P(TransportWire, ControlReadThroughTheExport)
{
    openFace();
    ixsim_set_register(cam, 0, 16, 0xBEEF);
    ixsim_log_clear(cam);
    EXPECT_EQ(get16(IX_CTRL_CAMERA_16), 0xBEEF);
    auto gets = eventsOfKind(IXSIM_EV_CTRL_GET);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].control, 16);
    EXPECT_EQ(wireOf(gets[0]), pick(Wire{0xC0, 0x61, 0x00, 0x00, 0x10, 0x00, 0x02, 0x00},
                                  Wire{0x00, 0x00, 0x61, 0x00, 0x00, 0x00, 0x10, 0x00}));
}

TEST_P(TransportWire, DataBlockCarriesTwoHundredFiftySixBytes)
{
    openFace();
    ixsim_log_clear(cam);
    ASSERT_EQ(IxSetControlValue(IX_CTRL_COMPRESSION_QUALITY, 50, 2), IX_OK);
    auto blocks = eventsOfKind(IXSIM_EV_DATA_BLOCK);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].control, 25);
    EXPECT_EQ(blocks[0].length, 256u);
    EXPECT_EQ(blocks[0].ok, 1u);
    EXPECT_EQ(wireOf(blocks[0]), pick(Wire{0x40, 0x60, 0x00, 0x00, 0x19, 0x00, 0x00, 0x01},
                                  Wire{0x01, 0x00, 0x60, 0x00, 0x00, 0x00, 0x19, 0x00}));
    uint8_t block[256];
    EXPECT_EQ(ixsim_get_block(cam, 25, block), 0);
}

TEST_P(TransportWire, FailedDataBlockIsReportedOnItsFace)
{
    openFace();
    trace.clear();
    ixsim_fail(cam, IXSIM_EV_DATA_BLOCK, 1);
    EXPECT_EQ(IxSetControlValue(IX_CTRL_COMPRESSION_QUALITY, 50, 2), IX_ERROR);
    const std::string prefix = winusb() ? "ixio_VendorRequest Error: " : "  ixio_VendorRequest: Error - ";
    bool seen = false;
    for (const auto &l : trace.lines) seen = seen || l.rfind(prefix, 0) == 0;
    EXPECT_TRUE(seen) << prefix;
}

TEST_P(TransportWire, FailedControlRequestIsTracedOnlyOverWinUsb)
{
    openFace();
    // A stalled request: the WinUSB face reports it with the system error
    // code, the driver face fails silently.
    const std::string error = "ixdCtrlSet Error: 0000001F\n";
    ixplat_fail_call("WinUsb_ControlTransfer", 0, 1, ERROR_GEN_FAILURE);
    ixplat_fail_call("DeviceIoControl", 0, 1, ERROR_GEN_FAILURE);
    trace.clear();
    EXPECT_EQ(IxSetControlValue(IX_CTRL_CAMERA_07, 3, 2), IX_OK);   // the write still succeeds
    EXPECT_EQ(trace.lines, winusb() ? std::vector<std::string>{error} : std::vector<std::string>{});
}

TEST_P(TransportWire, FailedControlReadIsTracedOnlyOverWinUsb)
{
    openFace();
    ixplat_fail_call("WinUsb_ControlTransfer", 0, 1, ERROR_GEN_FAILURE);
    ixplat_fail_call("DeviceIoControl", 0, 1, ERROR_GEN_FAILURE);
    trace.clear();
    uint16_t v = 0x5A5A;
    EXPECT_EQ(IxGetControlValue(IX_CTRL_CAMERA_16, &v, 2, nullptr), IX_OK);   // only the trace tells
    EXPECT_EQ(v, 0);
    EXPECT_EQ(trace.lines, winusb() ? std::vector<std::string>{"ixdCtrlGet Error: 0000001F\n"}
                                    : std::vector<std::string>{});
}

IXTEST_BOTH_FACES(TransportWire);

}  // namespace
