// Tests of every export that takes a buffer or pointer, called with NULL in the middle of its mode.
#include "PanxFixture.h"

#include <functional>

namespace {

// Runs each listed export with a null pointer while its mode is active, and checks the return
// value, the exact error text and that no OUT packet was sent. A table row carries two callables,
// so one parameterised test can take every export through the same steps: activate the mode, run
// Start, clear the device logs, run Call. The order matters because the log must hold only what
// the null call itself sent. A separate test covers a null destination for the error text.
struct NullCase {
    const char* Name;
    const char* Mode;           // activated first
    std::function<int()> Start; // run before the call (the mode's start)
    std::function<int()> Call;  // the call with NULL
    // Not the same for all rows: GetEndPontValue returns 1 on success, so its failure is 0, while
    // the other rows fail with 1.
    int Failure;                // the function's failure code
    const char* Text;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const NullCase& c, std::ostream* out) {
    *out << c.Name;
}

// Returns 0 because the test asserts that value from Start, so rows without a start step pass
// through.
int NoStart() {
    return 0;
}
int StartFc() {
    return StartFrameCapture(0, 0, 0, 0, 16, 1, 0, 0, 0, 0);
}
int StartRoi256() {
    return StartROI_256(0, 0, 0, 0, 0, 0);
}

const NullCase NullCases[] = {
    {"GetUSBType", "FC", NoStart, [] { return GetUSBType(nullptr); }, 1,
     "ERROR: ORVANTA GetUSBType Called With A NULL Pointer"},
    {"GetEndPontValue", "FC", NoStart, [] { return GetEndPontValue(nullptr); }, 0,
     "ERROR: ORVANTA GetEndPontValue Called With A NULL Pointer"},
    {"ActivateGeneric", "FC", NoStart, [] { return ActivateGeneric(nullptr); }, 1,
     "ERROR: ORVANTA ActivateGeneric Called With A NULL Value Name"},
    {"PollFrameCapture", "FC", StartFc, [] { return PollFrameCapture(nullptr); }, 1,
     "ERROR: ORVANTA PollFrameCapture Called With A NULL Buffer"},
    {"GetQuadDetectData", "QD", [] { return StartQuadDetect(0, 0); },
     [] { return GetQuadDetectData(nullptr); }, 1,
     "ERROR: ORVANTA GetQuadDetectData Called With A NULL Buffer"},
    {"GetFPDData", "FPD", [] { return StartFPD(0, 0, 0, 0, 0, 0); }, [] { return GetFPDData(nullptr); }, 1,
     "ERROR: ORVANTA GetFPDData Called With A NULL Buffer"},
    {"LoadROIMask", "ROI", NoStart, [] { return LoadROIMask(nullptr); }, 1,
     "ERROR: ORVANTA LoadROIMask Called With A NULL Mask"},
    {"GetROIData", "ROI", [] { return StartROI(0, 0); }, [] { return GetROIData(nullptr); }, 1,
     "ERROR: ORVANTA GetROIData Called With A NULL Buffer"},
    {"LoadROIMask_256", "ROI256", NoStart, [] { return LoadROIMask_256(nullptr, 4); }, 1,
     "ERROR: ORVANTA LoadROIMask_256 Called With A NULL Mask"},
    {"GetROIData_256", "ROI256", StartRoi256, [] { return GetROIData_256(nullptr, 4); }, 1,
     "ERROR: ORVANTA GetROIData_256 Called With A NULL Buffer"},
    {"LoadROIMask_128", "ROI256", NoStart, [] { return LoadROIMask_128(nullptr, 4); }, 1,
     "ERROR: ORVANTA LoadROIMask_128 Called With A NULL Mask"},
    {"GetROIData_128", "ROI256", StartRoi256, [] { return GetROIData_128(nullptr, 4); }, 1,
     "ERROR: ORVANTA GetROIData_128 Called With A NULL Buffer"},
    {"GetLSData", "LS", [] { return StartLS(0, 0, 0, 0, 0, 0, 0); },
     [] {
         // A real second pointer leaves the buffer as the only null argument.
         unsigned short value = 0;
         return GetLSData(nullptr, &value);
     },
     1, "ERROR: ORVANTA GetLSData Called With A NULL Buffer"},
};

class NullArgumentTest : public PanxFixture, public ::testing::WithParamInterface<NullCase> {};

TEST_P(NullArgumentTest, FailsWithItsTextBeforeTouchingTheDevice) {
    const NullCase& c = GetParam();
    OpenAndActivate(c.Mode);
    ASSERT_EQ(c.Start(), 0) << ReadError();
    // Drops the packets of the start step, which would otherwise fail the empty-log check below.
    Device->ClearLogs();
    EXPECT_EQ(c.Call(), c.Failure);
    EXPECT_EQ(ReadError(), c.Text);
    EXPECT_TRUE(Device->OutLog().empty());
    // Nothing was closed or left half done: the device still answers.
    unsigned char endpoints = 0;
    EXPECT_EQ(GetEndPontValue(&endpoints), 1) << ReadError();
    EXPECT_EQ(endpoints, 4);
}

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(All, NullArgumentTest, ::testing::ValuesIn(NullCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Needs no fixture, since the text is set directly on the library instance. The second read, with
// a real buffer, proves that the null one did not use the text up.
TEST(OrvantaReadErrorTest, NullDestinationLeavesTheText) {
    PanxLibrary::Instance().SetError("kept");
    EXPECT_EQ(OrvantaReadError(nullptr), nullptr);
    char text[PANX_ERROR_TEXT_SIZE];
    EXPECT_STREQ(OrvantaReadError(text), "kept");
}

} // namespace
