// Tests of the parallel-port register sequences and the USB packet, device search and retries.
#include "output/ParallelTransport.h"
#include "output/UsbTransport.h"

#include <gtest/gtest.h>

#include "OutputTestSupport.h"
#include "RecordedNotices.h"
#include "platform/Notices.h"
#include "platform/simulated/SimulatedUsbDriver.h"

namespace {

// Checks the exact writes and failure handling of the two transports that carry a code to a
// channel. The parallel tests give the transport a RecordingPort and compare the ordered control
// and data writes; Take also empties the record, so a test can discard its setup first. The USB
// tests run on a simulated driver that counts attempts, decodes accepted packets and can be told
// to fail, stall, time out or unplug. Constructing a USB transport already opens device 0, so many
// tests write without calling ConnectUsb first.
TEST(ParallelTransport, DISequenceByteForByte) {
    RecordingPort port;
    ParallelTransport transport(&port);
    transport.LatchAddress(3);
    port.Take();
    ASSERT_TRUE(transport.WriteChannelDI(200, 5));
    // Four bytes go out, three port writes each: the previous address 3 with bit 7 set (0x83), the
    // code 200 (0xC8), the new address 5 with bit 7 set (0x85), then 5 with it clear. Control 0x02
    // accompanies the address bytes and 0x01 the code, and control returns to 0x00 after each
    // byte.
    const std::vector<PortWrite> expected = {C(0x02), D(0x83), C(0x00), C(0x01), D(0xC8), C(0x00),
                                             C(0x02), D(0x85), C(0x00), C(0x02), D(0x05), C(0x00)};
    EXPECT_EQ(port.Take(), expected);
    // Remembered without bit 7; the next DI write begins with this address, sent as 0x85.
    EXPECT_EQ(transport.LastAddressByte(), 5);
}

TEST(ParallelTransport, FirstDIWriteLatches0x80AsPreviousAddress) {
    RecordingPort port;
    ParallelTransport transport(&port);
    EXPECT_EQ(transport.LastAddressByte(), 0);
    ASSERT_TRUE(transport.WriteChannelDI(1, 0));
    const std::vector<PortWrite> writes = port.Take();
    ASSERT_EQ(writes.size(), 12u);
    EXPECT_EQ(writes[1], D(0x80));
}

TEST(ParallelTransport, AXSequenceByteForByte) {
    RecordingPort port;
    ParallelTransport transport(&port);
    ASSERT_TRUE(transport.WriteChannelAX(0x9AB, 100));
    const std::vector<PortWrite> expected = {C(0x0B), D(0x03), C(0x0F), C(0x0B), D(0xAB),
                                             C(0x0A), C(0x0B), D(0x49), C(0x09), C(0x0B)};
    EXPECT_EQ(port.Take(), expected);
}

// Channel 1023 sets ten bits, seven in the address byte and three in the high byte, which also
// holds the top four code bits. Bit 7 stays clear in both, hence 0x7F twice.
TEST(ParallelTransport, AXHighestChannelAndCode) {
    EXPECT_EQ(ParallelTransport::AXAddressByte(1023), 0x7F);
    EXPECT_EQ(ParallelTransport::AXHighByte(4095, 1023), 0x7F);
    RecordingPort port;
    ParallelTransport transport(&port);
    ASSERT_TRUE(transport.WriteChannelAX(4095, 1023));
    const std::vector<PortWrite> writes = port.Take();
    EXPECT_EQ(writes[1], D(0x7F));
    EXPECT_EQ(writes[4], D(0xFF));
    EXPECT_EQ(writes[7], D(0x7F));
}

TEST(ParallelTransport, LogicalControlInvertsLines013) {
    RecordingPort port;
    ParallelTransport transport(&port);
    // The logical value is XORed with 0x0B on its way out, so 0x00 becomes 0x0B and 0x0F becomes
    // 0x04; the raw call sends 0x0C as it is.
    transport.ControlWriteLogical(0x00);
    transport.ControlWriteLogical(0x0F);
    transport.ControlWriteRaw(0x0C);
    EXPECT_EQ(port.Take(), (std::vector<PortWrite>{C(0x0B), C(0x04), C(0x0C)}));
}

// A channel or code the address mode cannot carry would alias onto another channel or wrap to a
// lower code: nothing at all reaches the port.
TEST(ParallelTransport, UnaddressableChannelOrCodeWritesNothing) {
    struct Case {
        bool AX;
        int Code;
        int Channel;
    };
    // One value per case is out of range, so a refusal has a single cause. 128 and 256 are the
    // first that no longer fit DI's seven address bits and eight data bits, 1024 and 4096 the
    // first past AX's ten and twelve. DI channel 128 with bit 7 set would be 0x80, the same byte
    // as channel 0.
    const Case cases[] = {{false, 1, 128}, {false, 1, -1}, {false, 256, 3}, {false, -1, 3},
                          {true, 1, 1024}, {true, 1, -5},  {true, 4096, 3}, {true, -1, 3}};
    for (const Case& c : cases) {
        RecordingPort port;
        ParallelTransport transport(&port);
        const bool written =
            c.AX ? transport.WriteChannelAX(c.Code, c.Channel) : transport.WriteChannelDI(c.Code, c.Channel);
        EXPECT_FALSE(written) << c.AX << " " << c.Code << " " << c.Channel;
        EXPECT_TRUE(port.Take().empty());
        // A refused write must not disturb the remembered address, because the next DI sequence
        // starts from it.
        EXPECT_EQ(transport.LastAddressByte(), 0);
    }
}

TEST(ParallelTransport, WithoutPortNothingIsInstalledOrWritten) {
    ParallelTransport transport;
    EXPECT_FALSE(transport.IsDriverInstalled());
    EXPECT_FALSE(transport.WriteChannelDI(1, 1));
    EXPECT_FALSE(transport.WriteChannelAX(1, 1));
}

// ---- USB ----

TEST(UsbTransport, PacketHeaderExamples) {
    struct Case {
        int Code;
        int Channel;
        std::array<std::uint8_t, 4> Bytes;
    };
    // The bytes are the low code byte, 0x80 plus the upper four code bits, the place within half a
    // block, and 0x80 plus the number of the 80-channel block. The third byte adds 0x40 for the
    // first 40 channels of a block and 0x80 for the other 40. Channel 93 is place 13 of block 1,
    // giving 0x4D 0x81; channel 639 is place 79 of block 7, so 39 in the second half, giving 0xA7
    // 0x87.
    const Case cases[] = {
        {0x5A3, 93, {0xA3, 0x85, 0x4D, 0x81}}, {0, 0, {0x00, 0x80, 0x40, 0x80}},
        {0, 39, {0x00, 0x80, 0x67, 0x80}},     {0, 40, {0x00, 0x80, 0x80, 0x80}},
        {0, 80, {0x00, 0x80, 0x40, 0x81}},     {0xFFF, 639, {0xFF, 0x8F, 0xA7, 0x87}},
        {0x1234, 1, {0x34, 0x82, 0x41, 0x80}}, // bits above 11 are dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsbTransport::PacketHeader(c.Code, c.Channel), c.Bytes) << c.Code << " " << c.Channel;
}

struct UsbFixture : ::testing::Test {
    RecordedNotices Notices;
};

using UsbTransportTest = UsbFixture;

TEST_F(UsbTransportTest, CreationOpensDeviceZero) {
    SimulatedUsbDriver usb(SimulatedUsbDriver::DefaultDevices());
    UsbTransport transport(&usb, "Quillvarek", Notices);
    EXPECT_EQ(usb.OpenDevice(), 0);
}

TEST_F(UsbTransportTest, ConnectFindsTheMakerAmongTwo) {
    SimulatedUsbDriver usb({{u"OtherMaker Inc", true}, {u"Quillvarek", true}});
    UsbTransport transport(&usb, "Quillvarek", Notices);
    EXPECT_EQ(transport.ConnectUsb(), UsbTransport::Connect::Ok);
    EXPECT_EQ(usb.OpenDevice(), 1);
    EXPECT_TRUE(Notices.Entries.empty());
}

TEST_F(UsbTransportTest, LongerManufacturerStringIsAccepted) {
    SimulatedUsbDriver usb({{u"Quillvarek Optics HV Driver", true}});
    UsbTransport transport(&usb, "Quillvarek", Notices);
    EXPECT_EQ(transport.ConnectUsb(), UsbTransport::Connect::Ok);
}

TEST_F(UsbTransportTest, NoMakerDeviceAsksAndCancelLeavesItClosed) {
    SimulatedUsbDriver usb({{u"OtherMaker Inc", true}, {u"Quillvare", true}});
    UsbTransport transport(&usb, "Quillvarek", Notices);
    Notices.QueueAnswer(NoticeAnswer::Cancel);
    EXPECT_EQ(transport.ConnectUsb(), UsbTransport::Connect::Cancel);
    EXPECT_FALSE(transport.IsOpen());
    ASSERT_EQ(Notices.Entries.size(), 1u);
    EXPECT_EQ(Notices.Entries[0].Caption, "ZOLT -- No USB");
    EXPECT_EQ(Notices.Entries[0].Text, "Unable to Establish USB Communication.");
    EXPECT_TRUE(Notices.Entries[0].Asked);
    EXPECT_FALSE(transport.WriteChannel(1, 1));
}

TEST_F(UsbTransportTest, NoDevicesAtAllStillTriesDeviceZeroAndAsks) {
    SimulatedUsbDriver usb({});
    UsbTransport transport(&usb, "Quillvarek", Notices);
    Notices.QueueAnswer(NoticeAnswer::Retry);
    EXPECT_EQ(transport.ConnectUsb(), UsbTransport::Connect::Retry);
    UsbTransport none(nullptr, "Quillvarek", Notices);
    EXPECT_EQ(none.ConnectUsb(), UsbTransport::Connect::Cancel);
}

TEST_F(UsbTransportTest, WriteSendsTheWholeZeroTailedPacket) {
    SimulatedUsbDriver usb({{u"Quillvarek", true}});
    UsbTransport transport(&usb, "Quillvarek", Notices);
    ASSERT_TRUE(transport.WriteChannel(0x5A3, 93));
    EXPECT_EQ(usb.Code(0, 93), 0x5A3);
    EXPECT_EQ(usb.Accepted(0), 1u);
    EXPECT_EQ(usb.Rejected(0), 0u);
    for (std::size_t i = 4; i < UsbTransport::PacketSize; ++i)
        ASSERT_EQ(transport.Packet()[i], 0);
}

TEST_F(UsbTransportTest, FailedTransfersAreRepeatedUpToTenAttempts) {
    struct Case {
        int Failures;
        bool Written;
        std::uint64_t Attempts;
    };
    // Ten is the total including the first attempt: nine failures leave the tenth to succeed, ten
    // use them all up. A count of -1 fails without end.
    const Case cases[] = {{0, true, 1}, {3, true, 4}, {9, true, 10}, {10, false, 10}, {-1, false, 10}};
    for (const Case& c : cases) {
        SimulatedUsbDriver usb({{u"Quillvarek", true}});
        UsbTransport transport(&usb, "Quillvarek", Notices);
        usb.FailTransfers(0, c.Failures);
        EXPECT_EQ(transport.WriteChannel(77, 12), c.Written) << c.Failures;
        EXPECT_EQ(usb.Attempts(0), c.Attempts) << c.Failures;
        EXPECT_EQ(usb.Code(0, 12), c.Written ? 77 : 0) << c.Failures;
    }
    EXPECT_TRUE(Notices.Entries.empty()); // dropped writes say nothing
}

// A stalled endpoint stays halted until the host clears it: the transport clears the halt after
// each stall and tries again, within the same ten attempts.
TEST_F(UsbTransportTest, AStalledEndpointIsClearedAndTriedAgain) {
    struct Case {
        int Stalls;
        bool Written;
        std::uint64_t Attempts;
        std::uint64_t Clears;
    };
    // Clears match stalls one for one, even on the tenth and last attempt, so a write that gives
    // up does not leave the endpoint halted by its last stall.
    const Case cases[] = {{1, true, 2, 1}, {9, true, 10, 9}, {10, false, 10, 10}, {-1, false, 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stalls);
        SimulatedUsbDriver usb({{u"Quillvarek", true}});
        UsbTransport transport(&usb, "Quillvarek", Notices);
        usb.StallTransfers(0, c.Stalls);
        EXPECT_EQ(transport.WriteChannel(77, 12), c.Written);
        EXPECT_EQ(usb.Attempts(0), c.Attempts);
        EXPECT_EQ(usb.HaltClears(0), c.Clears);
        EXPECT_EQ(usb.Code(0, 12), c.Written ? 77 : 0);
    }
    // Without the host clearing it, the halt outlives any number of attempts.
    SimulatedUsbDriver usb({{u"Quillvarek", true}});
    // The driver is used directly here, since a transport would clear the halt itself.
    usb.Open(0);
    usb.StallTransfers(0, 1);
    const std::array<std::uint8_t, 256> packet{0x05, 0x80, 0x41, 0x80};
    // One stall was requested, yet all twenty sends report it, because the halt persists until
    // ClearHalt.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(usb.SendBulkOut(packet.data(), packet.size(), 10), UsbBackend::Transfer::Stalled);
    EXPECT_TRUE(usb.Halted(0));
    EXPECT_TRUE(usb.ClearHalt());
    EXPECT_EQ(usb.SendBulkOut(packet.data(), packet.size(), 10), UsbBackend::Transfer::Done);
    EXPECT_EQ(usb.Code(0, 1), 5);
}

// Between two attempts the caller may stop the write; a stop never interrupts the first one.
TEST_F(UsbTransportTest, AStopEndsTheAttemptsBetweenTwoOfThem) {
    SimulatedUsbDriver usb({{u"Quillvarek", true}});
    UsbTransport transport(&usb, "Quillvarek", Notices);
    usb.FailTransfers(0, -1);
    int asked = 0;
    // The question follows a failed attempt: two answers of false allow the second and third
    // attempts, and the third answer ends the write.
    EXPECT_EQ(transport.Write(5, 5, [&] { return ++asked == 3; }), UsbTransport::WriteResult::Cancelled);
    EXPECT_EQ(usb.Attempts(0), 3u);
    EXPECT_EQ(transport.Write(5, 5, [] { return false; }), UsbTransport::WriteResult::Failed);
    EXPECT_EQ(usb.Attempts(0), 13u);
    usb.FailTransfers(0, 0);
    // The callback would stop at once, but the first attempt succeeds before it is asked.
    EXPECT_EQ(transport.Write(5, 5, [] { return true; }), UsbTransport::WriteResult::Written);
    EXPECT_EQ(transport.Write(5, 640, {}), UsbTransport::WriteResult::NotSent);
}

TEST_F(UsbTransportTest, TimedOutTransfersTakeTheShortenedTimeOutEach) {
    SimulatedUsbDriver usb({{u"Quillvarek", true}});
    unsigned slept = 0;
    // A counter replaces the real wait. Ten attempts of 5 ms add up to 50; at the default 10000 ms
    // they would add up to 100 seconds.
    usb.SetSleep([&](unsigned ms) { slept += ms; });
    UsbTransport transport(&usb, "Quillvarek", Notices);
    EXPECT_EQ(transport.GetTimeoutMs(), 10000u);
    transport.SetTimeoutMs(5);
    usb.TimeOutTransfers(0, -1);
    EXPECT_FALSE(transport.WriteChannel(1, 1));
    EXPECT_EQ(slept, 50u);
}

TEST_F(UsbTransportTest, NothingIsSentWithoutBulkOutOrForUnaddressableChannels) {
    // The false describes a device without a bulk-out endpoint. Such a write is given up before
    // any attempt, unlike a failing transfer, which is tried ten times.
    SimulatedUsbDriver usb({{u"Quillvarek", false}});
    UsbTransport transport(&usb, "Quillvarek", Notices);
    EXPECT_FALSE(transport.WriteChannel(1, 1));
    EXPECT_EQ(usb.Attempts(0), 0u);

    SimulatedUsbDriver good({{u"Quillvarek", true}});
    UsbTransport link(&good, "Quillvarek", Notices);
    EXPECT_FALSE(link.WriteChannel(1, 640)); // would alias onto channel 0 of block 0
    EXPECT_FALSE(link.WriteChannel(4096, 1));
    EXPECT_FALSE(link.WriteChannel(-1, 1));
    EXPECT_EQ(good.Attempts(0), 0u);
}

TEST_F(UsbTransportTest, UnpluggedDeviceFailsEveryAttemptAtOnce) {
    SimulatedUsbDriver usb({{u"Quillvarek", true}});
    UsbTransport transport(&usb, "Quillvarek", Notices);
    usb.Unplug(0);
    EXPECT_FALSE(transport.WriteChannel(5, 5));
    EXPECT_EQ(usb.Attempts(0), 10u);
    // Plugged in again, the old handle stays dead until the device is searched for again.
    usb.Plug(0);
    EXPECT_FALSE(transport.WriteChannel(5, 5));
    EXPECT_EQ(transport.ConnectUsb(), UsbTransport::Connect::Ok);
    EXPECT_TRUE(transport.WriteChannel(5, 5));
    EXPECT_EQ(usb.Code(0, 5), 5);
}

} // namespace
