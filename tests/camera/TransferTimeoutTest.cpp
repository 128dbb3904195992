// Tests of which time-out each transfer of each export waits: only three long reads may wait long.
#include "PanxFixture.h"
#include "RecordingKit.h"

#include <functional>

namespace {

// Checks the time-out handed to the kit with each transfer, by placing a RecordingKit between the
// library and the simulated kit. A table takes the exports through activate, start and call, and
// compares each recorded time-out with the short or the long setting. Two further tests cover
// stops that get no answer from the device and the values used when the settings are absent. The
// record is cleared just before the calls under test, so set-up traffic does not count.
constexpr uint32_t ShortMs = 40;
// Far from the short value, so a mix-up shows at once, yet small enough that a test can really
// wait it out.
constexpr uint32_t LongMs = 4000;

class TransferTimeoutTest : public PanxFixture {
protected:
    void SetUp() override {
        // Must run first: it creates the folder and the Device used below, and it writes an ini
        // file and installs a factory that the next two steps replace.
        PanxFixture::SetUp();
        WriteIni("TransferTimeoutMs=" + std::to_string(ShortMs) +
                 "\nLongTransferTimeoutMs=" + std::to_string(LongMs));
        // Each connection gets a new RecordingKit, but all of them write to the same Record, so
        // the list spans reconnects.
        PanxTesting::SetKitFactory([device = Device, record = Record] {
            return std::make_unique<RecordingKit>(std::make_unique<SimulatedKit>(device), record);
        });
    }

    // Initialised with the object, so it already exists when SetUp captures it in the factory.
    std::shared_ptr<TransferRecord> Record = std::make_shared<TransferRecord>();
    // 1,310,720 zeroed bytes, which serve as the destination of the reads and as the mask of the
    // load calls.
    std::vector<uint8_t> Buffer = std::vector<uint8_t>(2560 * 512);
};

struct TimeoutCase {
    const char* Name;
    const char* Mode; // activated first ("" for none)
    std::function<int()> Start;
    std::function<int(unsigned char*)> Call;
    bool LongReads; // its reads may wait the long time-out
};

int NoStart() {
    return 0;
}

// The long reads belong to GetROIData_256, GetROIData_128 and StopROI_128; StopROI_256 stays short
// although its sibling does not. ActivateFC has an empty mode because the activation is itself the
// call under test.
const TimeoutCase TimeoutCases[] = {
    {"ActivateFC", "", NoStart, [](auto*) { return ActivateFC(); }, false},
    {"StartFrameCapture", "FC", NoStart,
     [](auto*) { return StartFrameCapture(0, 0, 0, 0, 16, 1, 0, 0, 0, 0); }, false},
    {"PollFrameCapture", "FC", [] { return StartFrameCapture(0, 0, 0, 0, 16, 1, 0, 0, 0, 0); },
     [](auto* b) { return PollFrameCapture(b); }, false},
    {"StartQuadDetect", "QD", NoStart, [](auto*) { return StartQuadDetect(0, 0); }, false},
    {"StopQuadDetect", "QD", [] { return StartQuadDetect(0, 0); }, [](auto*) { return StopQuadDetect(); },
     false},
    {"GetQuadDetectData", "QD", [] { return StartQuadDetect(0, 0); },
     [](auto* b) { return GetQuadDetectData(b); }, false},
    {"StartFPD", "FPD", NoStart, [](auto*) { return StartFPD(0, 0, 0, 0, 0, 0); }, false},
    {"StopFPD", "FPD", [] { return StartFPD(0, 0, 0, 0, 0, 0); }, [](auto*) { return StopFPD(); }, false},
    {"GetFPDData", "FPD", [] { return StartFPD(0, 0, 0, 0, 0, 0); }, [](auto* b) { return GetFPDData(b); },
     false},
    {"LoadROIMask", "ROI", NoStart, [](auto* b) { return LoadROIMask(b); }, false},
    {"StartROI", "ROI", NoStart, [](auto*) { return StartROI(0, 0); }, false},
    {"StopROI", "ROI", [] { return StartROI(0, 0); }, [](auto*) { return StopROI(); }, false},
    {"GetROIData", "ROI", [] { return StartROI(0, 0); }, [](auto* b) { return GetROIData(b); }, false},
    {"LoadROIMask_256", "ROI256", NoStart, [](auto* b) { return LoadROIMask_256(b, 3); }, false},
    {"StartROI_256", "ROI256", NoStart, [](auto*) { return StartROI_256(0, 0, 0, 0, 0, 0); }, false},
    {"StopROI_256", "ROI256", [] { return StartROI_256(0, 0, 0, 0, 0, 0); },
     [](auto*) { return StopROI_256(2); }, false},
    {"GetROIData_256", "ROI256", [] { return StartROI_256(0, 0, 0, 0, 0, 0); },
     [](auto* b) { return GetROIData_256(b, 2); }, true},
    {"LoadROIMask_128", "ROI256", NoStart, [](auto* b) { return LoadROIMask_128(b, 3); }, false},
    {"StartROI_128", "ROI256", NoStart, [](auto*) { return StartROI_128(0, 0, 0, 0, 0, 0); }, false},
    {"StopROI_128", "ROI256", [] { return StartROI_128(0, 0, 0, 0, 0, 0); },
     [](auto*) { return StopROI_128(2); }, true},
    {"GetROIData_128", "ROI256", [] { return StartROI_128(0, 0, 0, 0, 0, 0); },
     [](auto* b) { return GetROIData_128(b, 2); }, true},
    {"StartRS170", "RS170", NoStart, [](auto*) { return StartRS170(0, 0, 0, 0); }, false},
    {"StartLS", "LS", NoStart, [](auto*) { return StartLS(0, 0, 0, 0, 0, 0, 0); }, false},
    {"StopLS", "LS", [] { return StartLS(0, 0, 0, 0, 0, 0, 0); }, [](auto*) { return StopLS(); }, false},
    {"GetLSData", "LS", [] { return StartLS(0, 0, 0, 0, 0, 0, 0); },
     [](auto* b) { return GetLSData(b, nullptr); }, false},
    {"StartSRAM", "TEST", NoStart, [](auto*) { return StartSRAM(0); }, false},
};

class TransferTimeoutTableTest : public TransferTimeoutTest,
                                 public ::testing::WithParamInterface<TimeoutCase> {};

// Takes one row through its mode, start and call, then judges each transfer by its direction.
TEST_P(TransferTimeoutTableTest, OnlyTheLongReadsWaitLong) {
    const TimeoutCase& c = GetParam();
    if (*c.Mode) {
        OpenAndActivate(c.Mode);
    } else {
        Open();
    }
    // Tests against the failure value 1 rather than for 0, because a success may return something
    // else: StopROI_256(1) gives 255 in the last test.
    ASSERT_NE(c.Start(), 1) << ReadError();
    Record->Clear();
    EXPECT_NE(c.Call(Buffer.data()), 1) << ReadError();
    const auto transfers = Record->Transfers();
    // Without this, a call that made no transfer would pass the loop below unchecked.
    ASSERT_FALSE(transfers.empty());
    for (const auto& t : transfers) {
        // The 0x80 bit marks an IN endpoint. Commands that a long-reading call sends must still
        // use the short time-out, so for StopROI_128 a write expects 40 and a read 4000.
        const bool longRead = c.LongReads && (t.Endpoint & 0x80);
        EXPECT_EQ(t.TimeoutMs, longRead ? LongMs : ShortMs) << "endpoint " << std::hex << int(t.Endpoint);
    }
}

INSTANTIATE_TEST_SUITE_P(All, TransferTimeoutTableTest, ::testing::ValuesIn(TimeoutCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// In frame capture the device answers a stop with nothing: the drain of either region-of-interest
// stop meets a quiet pipe, and only StopROI_128 may wait long for it.
TEST_F(TransferTimeoutTest, StopsMeetingAQuietDeviceGiveUpAfterTheirOwnTimeOut) {
    const std::pair<std::function<int()>, uint32_t> stops[] = {{[] { return StopROI_256(1); }, ShortMs},
                                                               {[] { return StopROI_128(1); }, LongMs}};
    OpenAndActivate("FC");
    for (const auto& [stop, timeoutMs] : stops) {
        // Each stop gets a freshly started capture, so the second does not depend on what the
        // first left behind.
        ASSERT_EQ(StartFrameCapture(0, 0, 0, 0, 16, 1, 0, 0, 0, 0), 0);
        Record->Clear();
        EXPECT_EQ(stop(), 1);
        EXPECT_EQ(ReadError(), "ERROR: ORVANTA Read Failed For Stop ROI Cmd Response: Error 20000007");
        const auto transfers = Record->Transfers();
        // The stop command and one read: the first time-out ends the drain, with no second
        // attempt.
        ASSERT_EQ(transfers.size(), 2u);
        EXPECT_EQ(transfers[1].Endpoint, 0x82);
        EXPECT_EQ(transfers[1].Status, KitStatusCode::Timeout);
        EXPECT_EQ(transfers[1].TimeoutMs, timeoutMs);
    }
}

// Writing the ini again without extra lines removes the fixture's two time-out settings, so the
// library falls back to its own values. This has to happen before Open.
TEST_F(TransferTimeoutTest, DefaultsAreThreeAndThirtySeconds) {
    WriteIni();
    Open();
    ASSERT_EQ(ActivateROI256(), 0);
    ASSERT_EQ(StartROI_256(0, 0, 0, 0, 0, 0), 0);
    Record->Clear();
    EXPECT_EQ(GetROIData_256(Buffer.data(), 1), 0);
    EXPECT_EQ(StopROI_256(1), 255);
    const auto transfers = Record->Transfers();
    // At least the data read, the stop command and one read of the drain.
    ASSERT_GE(transfers.size(), 3u);
    // The data read comes first and is the only one of these transfers that gets the long default;
    // the stop command and its drain use the short one.
    EXPECT_EQ(transfers[0].TimeoutMs, 30000u);
    for (size_t i = 1; i < transfers.size(); ++i)
        EXPECT_EQ(transfers[i].TimeoutMs, 3000u) << i;
}

} // namespace
