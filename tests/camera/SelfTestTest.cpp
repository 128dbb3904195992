// Tests of the SRAM and camera self-test.
#include "PanxFixture.h"

namespace {

// Runs StartSRAM against a simulated device whose reply bytes or failing endpoint the test
// chooses, then checks the return code and the error text. The result is 0 for a pass, 1 for a
// reply that is bad or of the wrong kind, and 2 for a failed transfer. Faults are set after
// activation, so the mode is first loaded on a healthy device.
struct SelfTestCase {
    const char* Name;
    uint8_t Byte1;
    uint8_t Byte2;
    int Result;
    const char* Text;
};

class SelfTestTest : public PanxFixture, public ::testing::WithParamInterface<SelfTestCase> {};

TEST_P(SelfTestTest, ResultRestsOnTheCameraBit) {
    OpenAndActivate("TEST");
    SimulatedOrvantaFaults faults;
    faults.SelfTestByte1 = GetParam().Byte1;
    faults.SelfTestByte2 = GetParam().Byte2;
    SetFaults(faults);
    EXPECT_EQ(StartSRAM(0), GetParam().Result);
    EXPECT_EQ(ReadError(), GetParam().Text);
    const auto packets = Device->OutLog();
    // The whole self-test may send just one command packet; everything else is reading.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(packets[0].Data.begin(), packets[0].Data.begin() + 4),
              (std::vector<uint8_t>{0x01, 0x00, 0xFF, 0xFF}));
}

// Bit 1 of Byte2 decides between pass and failure: clearing it gives 1, while clearing bit 1 of
// Byte1 (0x01) still gives 0. A Byte1 of 0 counts as not run, even with the camera bit set.
INSTANTIATE_TEST_SUITE_P(
    Replies, SelfTestTest,
    ::testing::Values(SelfTestCase{"AllPassed", 0x03, 0x02, 0, "SRAM Test Complete\n"},
                      SelfTestCase{"CameraFailed", 0x03, 0x00, 1, "SRAM Test did not Pass 0"},
                      SelfTestCase{"SramFailedCameraPassed", 0x01, 0x02, 0, "SRAM Test Complete\n"},
                      SelfTestCase{"NotRun", 0x00, 0x02, 1, "SRAM Test not Run 0"}),
    [](const auto& info) { return std::string(info.param.Name); });

class SelfTestFaultTest : public PanxFixture {};

TEST_F(SelfTestFaultTest, WrongModeAnswerIsAnIncorrectPacket) {
    OpenAndActivate("FC");
    EXPECT_EQ(StartSRAM(0), 1);
    EXPECT_EQ(ReadError(), "Received Incorrect Test Response Packet 0");
}

TEST_F(SelfTestFaultTest, TransferFailuresGive2) {
    OpenAndActivate("TEST");
    SimulatedOrvantaFaults faults;
    // Fails the command on its way out; 0x82 below, with the direction bit 0x80 set, fails the
    // reply instead.
    faults.FailEndpoint = 0x08;
    SetFaults(faults);
    EXPECT_EQ(StartSRAM(0), 2);
    EXPECT_EQ(ReadError(), "panxTest: WDU_Transfer() failed: error 0x20000007 (\"Operation timed out\")\n");

    faults.FailEndpoint = 0x82;
    SetFaults(faults);
    EXPECT_EQ(StartSRAM(0), 2);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA Read Failed On SRAM Test Reply: 20000007");

    ASSERT_EQ(ActivateSRAM(), 0);
    faults.FailAfter = 11; // the reply, then ten frame packets
    SetFaults(faults);
    EXPECT_EQ(StartSRAM(0), 2);
    // Iterations count from 0: the ten good frame packets are 0 to 9, so the failing read is
    // number 10.
    EXPECT_EQ(ReadError(),
              "ERROR: ORVANTA Read Failed For SRAM(Frame) Read Data: Error 20000007 at 10 Iteration");
}

} // namespace
