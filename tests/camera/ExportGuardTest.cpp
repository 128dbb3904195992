// Tests that no C++ exception crosses an export: each fails with its own code and a text instead.
#include "PanxFixture.h"
#include "RecordingKit.h"

#include <functional>

namespace {

// Runs one parameterized test over a table that pairs each exported function with the value it
// returns on failure. The fixture puts a RecordingKit around the simulated kit and shares one
// TransferRecord with it, so the test can switch throwing on from outside. The library must be
// opened before the switch, because the exception has to come from the call under test. Afterwards
// throwing is switched off, and the library is closed and opened again to show that it recovered.
struct GuardCase {
    const char* Name;
    std::function<int(unsigned char*)> Call;
    int Failure;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const GuardCase& c, std::ostream* out) {
    *out << c.Name;
}

// Name serves twice: it must match the function name in the error text, and as a test name it must
// be unique and hold only letters, digits and underscores. Failure differs by export:
// GetEndPontValue and OpenOrvanta report it as 0, the others as 1.
const GuardCase GuardCases[] = {
    {"GetUSBType",
     [](auto*) {
         int v = 0;
         return GetUSBType(&v);
     },
     1},
    {"GetEndPontValue", [](auto* b) { return GetEndPontValue(b); }, 0},
    {"ActivateFC", [](auto*) { return ActivateFC(); }, 1},
    {"ActivateQD", [](auto*) { return ActivateQD(); }, 1},
    {"ActivateFPD", [](auto*) { return ActivateFPD(); }, 1},
    {"ActivateROI", [](auto*) { return ActivateROI(); }, 1},
    {"ActivateROI256", [](auto*) { return ActivateROI256(); }, 1},
    {"ActivateLS", [](auto*) { return ActivateLS(); }, 1},
    {"ActivateRS170", [](auto*) { return ActivateRS170(); }, 1},
    {"ActivateSRAM", [](auto*) { return ActivateSRAM(); }, 1},
    {"ActivateGeneric", [](auto*) { return ActivateGeneric("FC File"); }, 1},
    {"StartFrameCapture", [](auto*) { return StartFrameCapture(0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }, 1},
    {"PollFrameCapture", [](auto* b) { return PollFrameCapture(b); }, 1},
    {"StartQuadDetect", [](auto*) { return StartQuadDetect(0, 0); }, 1},
    {"StopQuadDetect", [](auto*) { return StopQuadDetect(); }, 1},
    {"GetQuadDetectData", [](auto* b) { return GetQuadDetectData(b); }, 1},
    {"StartFPD", [](auto*) { return StartFPD(0, 0, 0, 0, 0, 0); }, 1},
    {"StopFPD", [](auto*) { return StopFPD(); }, 1},
    {"GetFPDData", [](auto* b) { return GetFPDData(b); }, 1},
    {"LoadROIMask", [](auto* b) { return LoadROIMask(b); }, 1},
    {"StartROI", [](auto*) { return StartROI(0, 0); }, 1},
    {"StopROI", [](auto*) { return StopROI(); }, 1},
    {"GetROIData", [](auto* b) { return GetROIData(b); }, 1},
    {"LoadROIMask_256", [](auto* b) { return LoadROIMask_256(b, 1); }, 1},
    {"StartROI_256", [](auto*) { return StartROI_256(0, 0, 0, 0, 0, 0); }, 1},
    {"StopROI_256", [](auto*) { return StopROI_256(1); }, 1},
    {"GetROIData_256", [](auto* b) { return GetROIData_256(b, 1); }, 1},
    {"LoadROIMask_128", [](auto* b) { return LoadROIMask_128(b, 1); }, 1},
    {"StartROI_128", [](auto*) { return StartROI_128(0, 0, 0, 0, 0, 0); }, 1},
    {"StopROI_128", [](auto*) { return StopROI_128(1); }, 1},
    {"GetROIData_128", [](auto* b) { return GetROIData_128(b, 1); }, 1},
    {"StartRS170", [](auto*) { return StartRS170(0, 0, 0, 0); }, 1},
    {"StartLS", [](auto*) { return StartLS(0, 0, 0, 0, 0, 0, 0); }, 1},
    {"StopLS", [](auto*) { return StopLS(); }, 1},
    {"GetLSData", [](auto* b) { return GetLSData(b, nullptr); }, 1},
    {"StartSRAM", [](auto*) { return StartSRAM(0); }, 1},
    {"OpenOrvanta", [](auto*) { return OpenOrvanta(); }, 0},
};

class ExportGuardTest : public PanxFixture, public ::testing::WithParamInterface<GuardCase> {
protected:
    void SetUp() override {
        PanxFixture::SetUp();
        // The lambda holds its own shared pointers, so the device and the record live as long as
        // the factory does. Kits made by a later open get the same record and obey the same
        // switch.
        PanxTesting::SetKitFactory([device = Device, record = Record] {
            return std::make_unique<RecordingKit>(std::make_unique<SimulatedKit>(device), record);
        });
    }

    std::shared_ptr<TransferRecord> Record = std::make_shared<TransferRecord>();
    // One zero-filled buffer of 1,310,720 bytes serves all the cases that take a pointer.
    std::vector<uint8_t> Buffer = std::vector<uint8_t>(2560 * 512);
};

// The open device's kit throws (as a failed allocation would) from the next call on.
TEST_P(ExportGuardTest, AnExceptionBecomesTheFailureCodeAndAText) {
    const GuardCase& c = GetParam();
    Open();
    Record->SetThrowing(true);
    EXPECT_EQ(c.Call(Buffer.data()), c.Failure);
    // For StopLS the text must be "ERROR: ORVANTA Internal Error In StopLS: kit failure".
    EXPECT_EQ(ReadError(), std::string("ERROR: ORVANTA Internal Error In ") + c.Name + ": kit failure");
    // Switched off before closing, so that neither the close nor the reopening meets the
    // exception.
    Record->SetThrowing(false);
    CloseOrvanta();
    EXPECT_EQ(OpenOrvanta(), 1) << ReadError(); // and the library still works
}

INSTANTIATE_TEST_SUITE_P(All, ExportGuardTest, ::testing::ValuesIn(GuardCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
