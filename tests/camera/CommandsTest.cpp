// Tests of the acquisition commands: packet layouts, answers, data, masks, stops and failures.
#include "PanxFixture.h"

#include <functional>

namespace {

// Runs the camera's acquisition calls against a simulated device and checks the bytes that leave
// on endpoint 0x08, the results, the data delivered and the error texts. A test opens the device
// and activates a mode, may set faults, then starts, polls and stops. In the results 0 is success,
// 1 a failure whose text ReadError returns, 2 means no data yet, and 255 is the acknowledged stop
// of the calls that read one. Two tables, StartCases and FailureCases, drive the parameterised
// tests. Head cuts a packet to its first n bytes, or fewer if it is shorter, so that a comparison
// covers only the bytes that matter.
std::vector<uint8_t> Head(const std::vector<uint8_t>& packet, size_t n) {
    return std::vector<uint8_t>(packet.begin(),
                                packet.begin() + static_cast<long>(std::min(n, packet.size())));
}

class CommandsTest : public PanxFixture {
protected:
    // Takes the newest packet on endpoint 0x08, which also carries status queries, stops and mask
    // data. It returns an empty vector if nothing was sent, which makes a comparison through Head
    // fail cleanly.
    std::vector<uint8_t> LastCommand() const {
        const auto packets = OutPackets(0x08);
        return packets.empty() ? std::vector<uint8_t>{} : packets.back().Data;
    }
    std::vector<uint8_t> Buffer = std::vector<uint8_t>(2560 * 512); // a full sensor frame
};

// The arguments have differing bytes so that a swapped or misplaced one shows up. Numbers wider
// than a byte go out low byte first: 0x01020304 is sent as 04 03 02 01. Each mode is activated
// before its start is tried.
TEST_F(CommandsTest, StartPacketLayouts) {
    OpenAndActivate("QD");
    ASSERT_EQ(StartQuadDetect(0x01020304, 1), 0);
    EXPECT_EQ(Head(LastCommand(), 6), (std::vector<uint8_t>{0x02, 0x04, 0x03, 0x02, 0x01, 0x04}));
    // The command fills a whole 512-byte packet although only its first bytes are compared.
    EXPECT_EQ(LastCommand().size(), 512u);

    ASSERT_EQ(ActivateRS170(), 0);
    // The fourth argument travels ahead of the third: after 80 02 and 00 comes the 07, and only
    // then E0 01 for 0x01E0.
    ASSERT_EQ(StartRS170(0x0280, 0, 0x01E0, 7), 0);
    EXPECT_EQ(Head(LastCommand(), 7), (std::vector<uint8_t>{0x02, 0x80, 0x02, 0x00, 0x07, 0xE0, 0x01}));

    ASSERT_EQ(ActivateFC(), 0);
    const unsigned int p10 = 0x12345; // only 16 bits reach the device
    // Byte 5 gathers three switches: 0x0D is 0x04 from the second argument, 0x08 from the seventh
    // and 0x01 from the eighth. The two starts that follow set the first two of these on their
    // own.
    ASSERT_EQ(StartFrameCapture(0xA1B2C3D4, 1, 0x11, 0x22, 0x3344, 0x5566, 1, 1, 0x778899AA,
                                static_cast<unsigned short>(p10)),
              0);
    EXPECT_EQ(Head(LastCommand(), 20),
              (std::vector<uint8_t>{0x02, 0xD4, 0xC3, 0xB2, 0xA1, 0x0D, 0x11, 0x22, 0x44, 0x33,
                                    0x66, 0x55, 0xAA, 0x99, 0x88, 0x77, 0x45, 0x23, 0x00, 0x00}));
    ASSERT_EQ(StartFrameCapture(0, 1, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(LastCommand()[5], 0x04);
    ASSERT_EQ(StartFrameCapture(0, 0, 0, 0, 0, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(LastCommand()[5], 0x08);

    ASSERT_EQ(ActivateFPD(), 0);
    // The two arguments that are 1 share byte 8, where they add up to 0x0C; the 16-bit numbers
    // around it keep their low byte first.
    ASSERT_EQ(StartFPD(0x01020304, 1, 0x0506, 0x07, 0x0809, 1), 0);
    EXPECT_EQ(Head(LastCommand(), 11),
              (std::vector<uint8_t>{0x02, 0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x07, 0x0C, 0x09, 0x08}));

    ASSERT_EQ(ActivateLS(), 0);
    // Bytes 5 to 7 stay zero and byte 8 holds the switches, 0x0D with all three set. The second
    // 0x0D, in byte 11, is the low byte of 0x0C0D.
    ASSERT_EQ(StartLS(0x01020304, 1, 0x0A0B, 1, 1, 0x0C0D, 0x0E0F), 0);
    EXPECT_EQ(Head(LastCommand(), 15), (std::vector<uint8_t>{0x02, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0x0D,
                                                             0x0B, 0x0A, 0x0D, 0x0C, 0x0F, 0x0E}));

    ASSERT_EQ(ActivateROI(), 0);
    ASSERT_EQ(StartROI(0x01020304, 0), 0);
    EXPECT_EQ(Head(LastCommand(), 6), (std::vector<uint8_t>{0x02, 0x04, 0x03, 0x02, 0x01, 0x00}));

    ASSERT_EQ(ActivateROI256(), 0);
    // One expectation serves both calls below: the 256 and 128 variants must send the same layout,
    // with the 5 in byte 5 and four 16-bit numbers from byte 6 on.
    const std::vector<uint8_t> roi = {0x02, 0x04, 0x03, 0x02, 0x01, 0x05, 0x07,
                                      0x06, 0x09, 0x08, 0x0B, 0x0A, 0x0D, 0x0C};
    ASSERT_EQ(StartROI_256(0x01020304, 5, 0x0607, 0x0809, 0x0A0B, 0x0C0D), 0);
    EXPECT_EQ(Head(LastCommand(), 14), roi);
    ASSERT_EQ(StartROI_128(0x01020304, 5, 0x0607, 0x0809, 0x0A0B, 0x0C0D), 0);
    EXPECT_EQ(Head(LastCommand(), 14), roi);
}

// One start command with the outcomes expected when the device refuses it and when it answers with
// an unknown byte. Name becomes part of the test's name, so it must be unique in the table and
// made of letters and digits.
struct StartCase {
    const char* Name;
    const char* Mode;
    std::function<int()> Call;
    // 1 in the rows below except for RS170, where a refused start is expected to return 0 and
    // leave no text.
    int RefusedResult;
    const char* RefusedText;
    const char* UnknownText; // with byte 0 = 0x7E
};

// The ROI128 row runs in mode ROI256, since the 128 variant has no activation of its own here. The
// calls pass zeros throughout because only the answer matters, not the packet.
const StartCase StartCases[] = {
    {"FrameCapture", "FC", [] { return StartFrameCapture(0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, 1,
     "ERROR: ORVANTA Failed On Response To Frame Capture Init Cmd: BA",
     "ERROR: ORVANTA Failed On Response To Frame Capture Init Cmd: 7E"},
    {"QuadDetect", "QD", [] { return StartQuadDetect(0, 0); }, 1,
     "ERROR: ORVANTA Received Error First QD Response!",
     "ERROR: ORVANTA Received Unknown First QD Response: 7E"},
    {"FPD", "FPD", [] { return StartFPD(0, 0, 0, 0, 0, 0); }, 1,
     "ERROR: ORVANTA Received Error First FPD Response!",
     "ERROR: ORVANTA Received Unknown First FPD Response: 7E"},
    {"ROI", "ROI", [] { return StartROI(0, 0); }, 1, "ERROR: ORVANTA Received Error First ROI Response!",
     "ERROR: ORVANTA Received Unknown First ROI Response: 7E"},
    {"ROI256", "ROI256", [] { return StartROI_256(0, 0, 0, 0, 0, 0); }, 1,
     "ERROR: ORVANTA Received Error First ROI Response!",
     "ERROR: ORVANTA Received Unknown First ROI Response: 7E"},
    {"ROI128", "ROI256", [] { return StartROI_128(0, 0, 0, 0, 0, 0); }, 1,
     "ERROR: ORVANTA Received Error First ROI Response!",
     "ERROR: ORVANTA Received Unknown First ROI Response: 7E"},
    {"LS", "LS", [] { return StartLS(0, 0, 0, 0, 0, 0, 0); }, 1,
     "ERROR: ORVANTA Received Error First LS Response!",
     "ERROR: ORVANTA Received Unknown First LS Response: 7E"},
    {"RS170", "RS170", [] { return StartRS170(0, 0, 0, 0); }, 0, "",
     "ERROR: ORVANTA Received Unknown RS170 Cmd Response: 7E"},
};

class StartAnswerTest : public CommandsTest, public ::testing::WithParamInterface<StartCase> {};

// Makes the same call three times on one open device: without faults, with starts refused, and
// with a scripted answer byte. A start may follow another without a stop in between.
TEST_P(StartAnswerTest, AcceptedRefusedAndUnknownAnswers) {
    const StartCase& c = GetParam();
    OpenAndActivate(c.Mode);
    EXPECT_EQ(c.Call(), 0);
    EXPECT_EQ(ReadError(), "");

    SimulatedOrvantaFaults faults;
    faults.RefuseStarts = true;
    SetFaults(faults);
    EXPECT_EQ(c.Call(), c.RefusedResult);
    EXPECT_EQ(ReadError(), c.RefusedText);

    // Clears the refusal first, so that the scripted byte is the only fault in the last round.
    faults = {};
    faults.StartAnswer = 0x7E;
    SetFaults(faults);
    EXPECT_EQ(c.Call(), 1);
    EXPECT_EQ(ReadError(), c.UnknownText);
}

INSTANTIATE_TEST_SUITE_P(All, StartAnswerTest, ::testing::ValuesIn(StartCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// With two statuses per data the polls alternate between 2 and 0, so four polls bring two frames.
// The size, 100 by 20, is given to the start as its fifth and sixth arguments and to
// SyntheticFrame in the same order.
TEST_F(CommandsTest, FrameCaptureDeliversWholeFrames) {
    OpenAndActivate("FC");
    SimulatedOrvantaFaults faults;
    faults.StatusesPerData = 2;
    SetFaults(faults);
    ASSERT_EQ(StartFrameCapture(0, 0, 8, 0, 100, 20, 0, 0, 0, 0), 0);
    // A marker: if a poll without data wrote to the buffer, this byte would change.
    Buffer[0] = 0x33;
    EXPECT_EQ(PollFrameCapture(Buffer.data()), 2);
    EXPECT_EQ(Buffer[0], 0x33); // nothing read
    EXPECT_EQ(PollFrameCapture(Buffer.data()), 0);
    const auto frame = SimulatedOrvanta::SyntheticFrame(100, 20, 0);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), Buffer.begin()));
    EXPECT_EQ(PollFrameCapture(Buffer.data()), 2);
    EXPECT_EQ(PollFrameCapture(Buffer.data()), 0);
    // The last argument counts the frames from 0, so delivering the first frame again would not
    // pass for the second.
    const auto second = SimulatedOrvanta::SyntheticFrame(100, 20, 1);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), Buffer.begin()));
    // The last thing sent is the status query; fetching the image needs no further command.
    EXPECT_EQ(Head(LastCommand(), 1), std::vector<uint8_t>{0x99});
}

TEST_F(CommandsTest, UnexpectedStatusAnswerQuotesFiveBytes) {
    OpenAndActivate("QD");
    ASSERT_EQ(StartQuadDetect(0, 0), 0);
    EXPECT_EQ(PollFrameCapture(Buffer.data()), 1); // a quad data packet is not a frame status
    // The two spaces after ORVANTA are part of the expected text, which is compared exactly.
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA  Unknown FC Status Cmd Response: A5 01 02 03 04");
}

// Runs the same sequence for both modes, because the two getters are expected to behave alike.
// They take a single answer that lands in the caller's buffer whether or not it holds data.
TEST_F(CommandsTest, QuadAndRoiDataArriveInTheCallersBuffer) {
    for (const char* mode : {"QD", "ROI"}) {
        OpenAndActivate(mode);
        SimulatedOrvantaFaults faults;
        faults.StatusesPerData = 2;
        SetFaults(faults);
        const bool qd = std::string(mode) == "QD";
        auto get = [qd](unsigned char* b) { return qd ? GetQuadDetectData(b) : GetROIData(b); };
        ASSERT_EQ(qd ? StartQuadDetect(0, 0) : StartROI(0, 0), 0);
        EXPECT_EQ(get(Buffer.data()), 2);
        // Unlike PollFrameCapture and GetFPDData, which leave the buffer alone when they return 2,
        // these getters have already put the status answer there.
        EXPECT_EQ(Buffer[0], 0x99);
        EXPECT_EQ(get(Buffer.data()), 0);
        EXPECT_EQ(Buffer[0], 0xA5);
        // 255 is the success value of these two stops, not an error.
        EXPECT_EQ(qd ? StopQuadDetect() : StopROI(), 255);
        // Stopped: the status answers "no data".
        EXPECT_EQ(get(Buffer.data()), 2);
        // An answer that is neither.
        ASSERT_EQ(ActivateFC(), 0);
        ASSERT_EQ(StartFrameCapture(0, 0, 0, 0, 16, 1, 0, 0, 0, 0), 0);
        EXPECT_EQ(get(Buffer.data()), 2); // a frame status is 0x99 too
        // Closes the device so that the next mode opens it afresh.
        CloseOrvanta();
    }
}

TEST_F(CommandsTest, StopAnswersOtherThanStoppedFail) {
    OpenAndActivate("QD");
    SimulatedOrvantaFaults faults;
    faults.StartAnswer = 0x05; // any answer works as a scripted reply here
    SetFaults(faults);
    // In frame-capture mode the device answers a stop with nothing; the status query's 0x99 then
    // shows up as the stop answer.
    ASSERT_EQ(ActivateFC(), 0);
    SetFaults({});
    ASSERT_EQ(StartFrameCapture(0, 0, 0, 0, 16, 1, 0, 0, 0, 0), 0);
    ASSERT_EQ(StopFPD(), 0); // sends the stop, reads nothing
    // Unlike StopFPD, this stop reads an answer. None arrives in this mode, so the read fails and
    // the result is 1 instead of 255.
    EXPECT_EQ(StopQuadDetect(), 1);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA Read Failed For Stop QD Cmd Response: Error 20000007");
}

// Covers the two modes whose stop returns 0 instead of 255. Both getters are polled twice, since
// two statuses per data make the first poll come back empty.
TEST_F(CommandsTest, FpdAndLsData) {
    OpenAndActivate("FPD");
    SimulatedOrvantaFaults faults;
    faults.StatusesPerData = 2;
    SetFaults(faults);
    ASSERT_EQ(StartFPD(0, 0, 0, 0, 0, 0), 0);
    // The marker must survive the poll that finds no data.
    Buffer[0] = 0x33;
    EXPECT_EQ(GetFPDData(Buffer.data()), 2);
    EXPECT_EQ(Buffer[0], 0x33);
    EXPECT_EQ(GetFPDData(Buffer.data()), 0);
    EXPECT_EQ(Buffer[0], 0xA5);
    EXPECT_EQ(StopFPD(), 0);

    ASSERT_EQ(ActivateLS(), 0);
    // Sets the same faults again after the change of mode, so that the LS polls also alternate
    // between 2 and 0.
    SetFaults(faults);
    ASSERT_EQ(StartLS(0, 0, 0, 0, 0, 0, 0), 0);
    unsigned short value = 0;
    EXPECT_EQ(GetLSData(Buffer.data(), &value), 2);
    // Without data the caller's value is left at the 0 it was given.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(GetLSData(Buffer.data(), &value), 0);
    EXPECT_EQ(value, 0x0100); // the simulator numbers its data from 0x100
    EXPECT_EQ(Buffer[0], 0xA5);
    // Byte 5119 is the last of 5120, and 5119 modulo 256 is 255. Checking it shows that the whole
    // block arrived, not just its first packet.
    EXPECT_EQ(Buffer[5119], static_cast<uint8_t>(5119));
    EXPECT_EQ(StopLS(), 0);
    EXPECT_EQ(ReadError(), "");
}

// A mask goes out as one command packet followed by 512-byte data packets. The full mask takes
// 2560 of them, while the 256 and 128 variants send as many as the caller asks for.
TEST_F(CommandsTest, MasksGoOutAfterTheAcknowledgement) {
    OpenAndActivate("ROI");
    const auto mask = PanxTestFiles::Pattern(2560 * 512, 9);
    ASSERT_EQ(LoadROIMask(mask.data()), 0) << ReadError();
    const auto packets = OutPackets(0x08);
    ASSERT_EQ(packets.size(), 1u + 2560u);
    // For the full mask the two bytes after 0x01 are zero; the 256 variant below puts its packet
    // count there, low byte first.
    EXPECT_EQ(Head(packets[0].Data, 3), (std::vector<uint8_t>{0x01, 0x00, 0x00}));
    // Packet 0 is the command, so mask row i is in packet i + 1: packet 3, for instance, must
    // equal the 512 mask bytes from offset 1024.
    for (size_t i = 0; i < 2560; ++i)
        ASSERT_TRUE(
            std::equal(packets[i + 1].Data.begin(), packets[i + 1].Data.end(), mask.begin() + i * 512))
            << i;
    EXPECT_EQ(Device->MaskPacketsReceived(), 2560u);

    ASSERT_EQ(ActivateROI256(), 0);
    // Without this, index 0 below would still be the command of the full mask, and the count would
    // include its 2561 packets.
    Device->ClearLogs();
    ASSERT_EQ(LoadROIMask_256(mask.data(), 0x0105), 0);
    EXPECT_EQ(Head(OutPackets(0x08)[0].Data, 3), (std::vector<uint8_t>{0x01, 0x05, 0x01}));
    // 0x105 is 261, so 262 packets in all.
    EXPECT_EQ(OutPackets(0x08).size(), 1u + 0x105u);
    EXPECT_EQ(LoadROIMask_128(mask.data(), 3), 0);
    // The simulator counts afresh for each mask: 3, not 261 + 3.
    EXPECT_EQ(Device->MaskPacketsReceived(), 3u);

    ASSERT_EQ(ActivateFC(), 0); // frame capture takes no mask
    EXPECT_EQ(LoadROIMask(mask.data()), 1);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA Received Unknown ROI Mask Cmd Response: BA");
}

// One start serves both readers: the 256 and the 128 call each take data from the same running
// stream. A stop has to read past data still on its way before it finds the acknowledgement.
TEST_F(CommandsTest, RegionOfInterest256And128StreamAndDrain) {
    OpenAndActivate("ROI256");
    ASSERT_EQ(StartROI_256(0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(GetROIData_256(Buffer.data(), 4), 0);
    EXPECT_EQ(Buffer[0], 0xA5);
    EXPECT_EQ(GetROIData_128(Buffer.data(), 4), 0);
    // Empties the log so that the command checked below can only come from the stop.
    Device->ClearLogs();
    EXPECT_EQ(StopROI_256(4), 255);
    EXPECT_FALSE(Device->Running());
    EXPECT_EQ(Head(LastCommand(), 1), std::vector<uint8_t>{0x05});

    SimulatedOrvantaFaults faults;
    faults.StatusesPerData = 2;
    SetFaults(faults);
    // The device can be started again after a stop without a new activation. With two statuses per
    // data the first read now finds nothing.
    ASSERT_EQ(StartROI_256(0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(GetROIData_256(Buffer.data(), 1), 2); // no data yet
    EXPECT_EQ(GetROIData_256(Buffer.data(), 1), 0);
}

// Tries both sides of the limit: with 99 reads to drain, the acknowledgement is the 100th and the
// stop succeeds; with 100 it would be the 101st and the stop gives up with 1.
TEST_F(CommandsTest, StopRoi128GivesUpAfter100Reads) {
    OpenAndActivate("ROI256");
    SimulatedOrvantaFaults faults;
    faults.StopDrainReads = 99; // the 100th read carries the acknowledgement
    SetFaults(faults);
    ASSERT_EQ(StartROI_128(0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(StopROI_128(2), 255);
    // This text is left after a successful stop too, so only the result tells success from
    // failure.
    EXPECT_EQ(ReadError(), "Got to Stop!!");

    faults.StopDrainReads = 100;
    SetFaults(faults);
    ASSERT_EQ(StartROI_128(0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(StopROI_128(2), 1);
    EXPECT_EQ(ReadError(), "Got to Stop!!");

    // With no acknowledgement ever coming, the limit on reads is what lets the call return at all.
    faults.EndlessStopDrain = true;
    SetFaults(faults);
    ASSERT_EQ(StartROI_128(0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(StopROI_128(2), 1);
    EXPECT_EQ(ReadError(), "Got to Stop!!");
}

// Looks at the ways a 256 or 128 read can fail without a running stream: first with nothing to
// read, then with an answer that belongs to another command.
TEST_F(CommandsTest, UnknownRoi256DataAnswer) {
    OpenAndActivate("ROI256");
    // Not started: the device has nothing to send, and the read times out.
    EXPECT_EQ(GetROIData_256(Buffer.data(), 1), 1);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA Read Failed For ROI Status Cmd Response: Error 20000007");
    EXPECT_EQ(GetROIData_128(Buffer.data(), 1), 1);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA Read Failed For ROI Status Cmd Response: Error 20000007");
    // A stray answer left in the pipe: a mask acknowledgement.
    std::vector<uint8_t> mask(512);
    SimulatedOrvantaFaults faults;
    // 0x82 is the endpoint for reads, and failing after 0 transfers hits the very first one. The
    // mask command itself has gone out by then, so its acknowledgement is waiting unread.
    faults.FailEndpoint = 0x82;
    faults.FailAfter = 0;
    SetFaults(faults);
    EXPECT_EQ(LoadROIMask_256(mask.data(), 1), 1); // acknowledgement stays queued
    ReadError();
    // Reads work again from here, so the next call picks up the waiting acknowledgement. Its 0x01
    // is no data answer, and the text quotes the first five bytes.
    SetFaults({});
    EXPECT_EQ(GetROIData_256(Buffer.data(), 1), 1);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA  Unknown ROI Response: 01 00 00 00 00");
}

// Every exchange with a failing command write or a failing read, and its text. Fail is the index
// of the failing transfer on that pipe within the call; Started runs the mode's start first.
struct FailureCase {
    const char* Name;
    const char* Mode;
    bool Started;
    // Receives the test's frame buffer; the rows for starts and stops ignore it.
    std::function<int(unsigned char*)> Call;
    // 0x08 makes a write fail, 0x82 a read.
    uint8_t Endpoint;
    int Fail;
    const char* Text;
};

// Starts a mode that is already active, with zeros for nearly all arguments. Frame capture asks
// for 16 by 1, which fits in one packet; the "Packets To Get: 1" in the table depends on that. A
// name not listed here falls through to RS170, so a misspelt mode in the table would start the
// wrong one.
int StartMode(const std::string& mode) {
    if (mode == "FC")
        return StartFrameCapture(0, 0, 0, 0, 16, 1, 0, 0, 0, 0);
    if (mode == "QD")
        return StartQuadDetect(0, 0);
    if (mode == "FPD")
        return StartFPD(0, 0, 0, 0, 0, 0);
    if (mode == "ROI")
        return StartROI(0, 0);
    if (mode == "ROI256")
        return StartROI_256(0, 0, 0, 0, 0, 0);
    if (mode == "LS")
        return StartLS(0, 0, 0, 0, 0, 0, 0);
    return StartRS170(0, 0, 0, 0);
}

// The index picks the step that fails. In FcPollData read 0 is the status answer and read 1 the
// image; in MaskData write 0 is the command and write 1 the first mask packet. The 256 and 128
// stops fail at read 1, once one read has gone through. The texts are compared exactly, including
// uneven spacing and the one that begins with "WD".
const FailureCase FailureCases[] = {
    {"FcStartWrite", "FC", false, [](auto*) { return StartMode("FC"); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed On Frame Capture Mode Cmd Setup: 20000007"},
    {"FcStartRead", "FC", false, [](auto*) { return StartMode("FC"); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed On Frame Capture Mode Cmd Setup: 20000007"},
    {"FcPollWrite", "FC", true, [](auto* b) { return PollFrameCapture(b); }, 0x08, 0,
     "ERROR: WD Write Failed For FC Status Cmd: Error 20000007"},
    {"FcPollRead", "FC", true, [](auto* b) { return PollFrameCapture(b); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For FC Status Cmd Response: Error 20000007"},
    {"FcPollData", "FC", true, [](auto* b) { return PollFrameCapture(b); }, 0x82, 1,
     "ERROR: ORVANTA Read Failed On Frame Capture Image Data Read: 20000007 Num Bytes: 512 Packets To Get: "
     "1"},
    {"QdStartWrite", "QD", false, [](auto*) { return StartMode("QD"); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed On Quad Cmd Setup:  Error 20000007"},
    {"QdStartRead", "QD", false, [](auto*) { return StartMode("QD"); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For Start Quad Cmd Setup: Error 20000007"},
    {"QdStopWrite", "QD", true, [](auto*) { return StopQuadDetect(); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed For Stop QD Cmd: Error 20000007"},
    {"QdStopRead", "QD", true, [](auto*) { return StopQuadDetect(); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For Stop QD Cmd Response: Error 20000007"},
    {"QdDataWrite", "QD", true, [](auto* b) { return GetQuadDetectData(b); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed For QUAD Status Cmd: Error 20000007"},
    {"QdDataRead", "QD", true, [](auto* b) { return GetQuadDetectData(b); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For QUAD Status Cmd Response: Error 20000007"},
    {"FpdStartWrite", "FPD", false, [](auto*) { return StartMode("FPD"); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed On FPD Start Cmd Setup:  Error 20000007"},
    {"FpdStartRead", "FPD", false, [](auto*) { return StartMode("FPD"); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For Start FPD Cmd Setup: Error 20000007"},
    {"FpdStopWrite", "FPD", true, [](auto*) { return StopFPD(); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed For Stop FPD Mode Cmd: Error 20000007"},
    {"FpdDataWrite", "FPD", true, [](auto* b) { return GetFPDData(b); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed For FPD Status Cmd: Error 20000007"},
    {"FpdDataRead", "FPD", true, [](auto* b) { return GetFPDData(b); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For FPD Status Cmd Response: Error 20000007"},
    {"FpdDataPacket", "FPD", true, [](auto* b) { return GetFPDData(b); }, 0x82, 1,
     "ERROR: ORVANTA Read Failed For FPD Read Data: Error 20000007"},
    {"MaskWrite", "ROI", false, [](auto* b) { return LoadROIMask(b); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed On ROI Start Mask Cmd Setup:  Error 20000007"},
    {"MaskRead", "ROI", false, [](auto* b) { return LoadROIMask(b); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For ROI Start Mask Cmd Response: Error 20000007"},
    {"MaskData", "ROI", false, [](auto* b) { return LoadROIMask(b); }, 0x08, 1,
     "ERROR: ORVANTA Write Failed On ROI Mask Data:  Error 20000007"},
    {"RoiStartWrite", "ROI", false, [](auto*) { return StartMode("ROI"); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed On ROI Start Cmd Setup:  Error 20000007"},
    {"RoiStartRead", "ROI", false, [](auto*) { return StartMode("ROI"); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For Start ROI Cmd Setup: Error 20000007"},
    {"RoiStopWrite", "ROI", true, [](auto*) { return StopROI(); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed For Stop ROI Cmd: Error 20000007"},
    {"RoiStopRead", "ROI", true, [](auto*) { return StopROI(); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For Stop ROI Cmd Response: Error 20000007"},
    {"RoiDataWrite", "ROI", true, [](auto* b) { return GetROIData(b); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed For ROI Status Cmd: Error 20000007"},
    {"RoiDataRead", "ROI", true, [](auto* b) { return GetROIData(b); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For ROI Status Cmd Response: Error 20000007"},
    {"Roi256StopWrite", "ROI256", true, [](auto*) { return StopROI_256(1); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed For Stop ROI Cmd: Error 20000007"},
    {"Roi256StopRead", "ROI256", true, [](auto*) { return StopROI_256(1); }, 0x82, 1,
     "ERROR: ORVANTA Read Failed For Stop ROI Cmd Response: Error 20000007"},
    {"Roi128StopWrite", "ROI256", true, [](auto*) { return StopROI_128(1); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed For Stop ROI Cmd: Error 20000007"},
    {"Roi128StopRead", "ROI256", true, [](auto*) { return StopROI_128(1); }, 0x82, 1,
     "ERROR: ORVANTA Read Failed For Stop ROI Cmd Response: Error 20000007"},
    {"Roi256DataRead", "ROI256", true, [](auto* b) { return GetROIData_256(b, 1); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For ROI Status Cmd Response: Error 20000007"},
    {"Rs170StartWrite", "RS170", false, [](auto*) { return StartMode("RS170"); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed On RS170 Start Cmd Setup:  Error 20000007"},
    {"Rs170StartRead", "RS170", false, [](auto*) { return StartMode("RS170"); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For Start RS170 Cmd Setup: Error 20000007"},
    {"LsStartWrite", "LS", false, [](auto*) { return StartMode("LS"); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed On LS Start Cmd Setup:  Error 20000007"},
    {"LsStartRead", "LS", false, [](auto*) { return StartMode("LS"); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For Start LS Cmd Setup: Error 20000007"},
    {"LsStopWrite", "LS", true, [](auto*) { return StopLS(); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed For Stop LS Mode Cmd: Error 20000007"},
    {"LsDataWrite", "LS", true, [](auto* b) { return GetLSData(b, nullptr); }, 0x08, 0,
     "ERROR: ORVANTA Write Failed For LS Status Cmd: Error 20000007"},
    {"LsDataRead", "LS", true, [](auto* b) { return GetLSData(b, nullptr); }, 0x82, 0,
     "ERROR: ORVANTA Read Failed For LS Status Cmd Response: Error 20000007"},
    {"LsDataPacket", "LS", true, [](auto* b) { return GetLSData(b, nullptr); }, 0x82, 4,
     "ERROR: ORVANTA Read Failed For LS Read Data: Error 20000007"},
};

class TransferFailureTest : public CommandsTest, public ::testing::WithParamInterface<FailureCase> {};

// Runs one row of the table: start the mode if the row asks for it, make one transfer fail, and
// expect 1 together with the row's text.
TEST_P(TransferFailureTest, EndsAtOnceWithItsText) {
    const FailureCase& c = GetParam();
    OpenAndActivate(c.Mode);
    if (c.Started) {
        // Stops the test here if the start fails, since the call under test would then fail for
        // another reason.
        ASSERT_EQ(StartMode(c.Mode), 0) << ReadError();
    }
    SimulatedOrvantaFaults faults;
    faults.FailEndpoint = c.Endpoint;
    faults.FailAfter = c.Fail;
    // Set only after the start, so that the start's own transfers neither fail nor use up the
    // count.
    SetFaults(faults);
    EXPECT_EQ(c.Call(Buffer.data()), 1);
    EXPECT_EQ(ReadError(), c.Text);
}

// Names each test after its row, so a failure report shows the exchange and the step, such as
// FcPollData, instead of a number.
INSTANTIATE_TEST_SUITE_P(All, TransferFailureTest, ::testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
