// Tests of opening and closing the device, the firmware download and the device queries.
#include "PanxFile.h"
#include "PanxFixture.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

// Exercises the life of a connection on a simulated device: open with firmware download, queries,
// close, unplugging and opening again. An open reads the firmware file named in the settings,
// sends it through control requests and lets the device attach a second time, now running it.
// Tests therefore prepare files, settings and faults before the open, then compare its result with
// the control log and the device's memory. The result is 1 on success, 0 on failure and 99 for an
// unsuitable endpoint count. Failures leave their reason in one shared error text.
class ConnectionTest : public PanxFixture {};

TEST_F(ConnectionTest, OpenDownloadsFirmwareAndLeavesTheAttachMessage) {
    EXPECT_EQ(OpenOrvanta(), 1);
    EXPECT_EQ(ReadError(), "ORVANTA Device Attach Vendor ID 1388 Product ID 1");
    // Reading the text also clears it, so a second read comes back empty. Later tests rely on this
    // to tie a message to the call just made.
    EXPECT_EQ(ReadError(), "");
    EXPECT_TRUE(Device->FirmwareRunning());
    EXPECT_EQ(Device->Enumerations(), 2); // re-attached with the firmware
    for (size_t i = 0; i < Firmware.size(); ++i)
        ASSERT_EQ(Device->Ram(0x0100 + i), Firmware[i]) << i;
}

// The log must be one write of 1 to 0xE600, which holds the CPU, then the firmware, then one write
// of 0 to the same address, which lets it run. Code replaced while the CPU was running could be
// executed half written.
TEST_F(ConnectionTest, FirmwareGoesInWhileTheCpuIsHeldInReset) {
    ASSERT_EQ(OpenOrvanta(), 1);
    const auto log = Device->ControlLog();
    // Three entries are the least possible: hold, one piece of firmware, release. The assertion
    // also keeps front() and back() from being used on an empty log.
    ASSERT_GE(log.size(), 3u);
    const auto& first = log.front();
    EXPECT_EQ(first.RequestType, 0x40);
    EXPECT_EQ(first.Request, 0xA0);
    EXPECT_EQ(first.Value, 0xE600);
    EXPECT_EQ(first.Index, 0);
    EXPECT_EQ(first.Data, std::vector<uint8_t>{1});
    const auto& last = log.back();
    EXPECT_EQ(last.Value, 0xE600);
    EXPECT_EQ(last.Data, std::vector<uint8_t>{0});
    size_t written = 0;
    uint32_t next = 0x0100;
    // The bounds skip the first and last entries, which are the reset writes. Each piece must
    // start where the previous one ended: after 64 bytes at 0x0100 the next address is 0x0140.
    // Gaps, overlaps and reordering would all show up here.
    for (size_t i = 1; i + 1 < log.size(); ++i) {
        EXPECT_EQ(log[i].RequestType, 0x40);
        EXPECT_EQ(log[i].Request, 0xA0);
        EXPECT_EQ(log[i].Index, 0);
        EXPECT_LE(log[i].Data.size(), 64u);
        EXPECT_EQ(log[i].Value, next);
        next += static_cast<uint32_t>(log[i].Data.size());
        written += log[i].Data.size();
    }
    // The address check alone would accept a download that stopped early, so the total is compared
    // as well.
    EXPECT_EQ(written, Firmware.size());
}

TEST_F(ConnectionTest, NoDeviceGivesCheckingOrvanta) {
    WriteIni("AttachTimeoutMs=20");
    SimulatedOrvantaFaults faults;
    faults.NoDevice = true;
    SetFaults(faults);
    EXPECT_EQ(OpenOrvanta(), 0);
    EXPECT_EQ(ReadError(), "Checking Orvanta!");
}

// The device in the other tests has four endpoints. A mismatch has its own result, 99, so that
// callers can tell it from a failed open, and the device is not left open afterwards.
TEST_F(ConnectionTest, TwoEndpointsGive99) {
    SimulatedOrvantaFaults faults;
    faults.EndpointCount = 2;
    SetFaults(faults);
    EXPECT_EQ(OpenOrvanta(), 99);
    EXPECT_EQ(ReadError(), "Orvanta USB not Compatabile: Error 2");
    int type = 0;
    EXPECT_EQ(GetUSBType(&type), 1); // closed
}

// A refused interface gives the same result and text as having no device at all, so a caller
// cannot tell the two apart.
TEST_F(ConnectionTest, RefusedInterfaceFailsTheOpen) {
    SimulatedOrvantaFaults faults;
    faults.FailSetInterface = true;
    SetFaults(faults);
    EXPECT_EQ(OpenOrvanta(), 0);
    EXPECT_EQ(ReadError(), "Checking Orvanta!");
}

TEST_F(ConnectionTest, PipeResetFailureNamesThePipe) {
    // Each round opens again after the failure of the round before, so a failed pipe reset must
    // not block later attempts. Pipe 0x08 appears in the text as "08", with its leading zero.
    for (uint8_t pipe : {0x08, 0x82, 0x81, 0x01}) {
        SimulatedOrvantaFaults faults;
        faults.FailResetPipe = pipe;
        SetFaults(faults);
        EXPECT_EQ(OpenOrvanta(), 0);
        char expected[100];
        std::snprintf(expected, sizeof expected, "Orvanta %02X ResetPipes Command Failed: Error 20000063",
                      pipe);
        EXPECT_EQ(ReadError(), expected);
    }
}

struct BadHex {
    const char* Name;
    std::string Text;
};

class BadFirmwareTest : public ConnectionTest, public ::testing::WithParamInterface<BadHex> {};

// The empty control log shows that the whole file is checked before the first request. A bad
// record near the end therefore cannot leave the device held in reset or partly loaded.
TEST_P(BadFirmwareTest, FailsWithoutSendingAnything) {
    WriteText("firmware.hex", GetParam().Text);
    EXPECT_EQ(OpenOrvanta(), 0);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA Firmware Download Failed!");
    EXPECT_TRUE(Device->ControlLog().empty());
    EXPECT_FALSE(Device->FirmwareRunning());
}

// These two valid records surround the faulty ones below, so that the fault is what fails the
// file.
const std::string GoodRecord = PanxTestFiles::Record(0x0000, {1, 2, 3, 4});
const std::string EndRecord = PanxTestFiles::Record(0, {}, 1);

// In BadChecksum the record's bytes add up to 0x1E, so its checksum would have to be E2, not E0.
// CountMismatch overwrites the two count digits after the colon, claiming 5 bytes where 2 follow.
// BeyondTheImage puts 4 bytes at 0xFFFE, the last two of which fall past 0xFFFF.
// ExtendedAddressBeyond sets the upper address half to 1, which moves the good record from 0x0000
// to 0x10000. The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Malformed, BadFirmwareTest,
    ::testing::Values(BadHex{"BadChecksum", GoodRecord + "\n:0400100001020304E0\n" + EndRecord + "\n"},
                      BadHex{"NotARecord", GoodRecord + "\nhello\n" + EndRecord + "\n"},
                      BadHex{"OddDigits", GoodRecord + "\n:04001000010203\n" + EndRecord + "\n"},
                      BadHex{"CountMismatch", PanxTestFiles::Record(0x10, {1, 2}).replace(1, 2, "05") + "\n"},
                      BadHex{"BeyondTheImage",
                             PanxTestFiles::Record(0xFFFE, {1, 2, 3, 4}) + "\n" + EndRecord},
                      BadHex{"ExtendedAddressBeyond", PanxTestFiles::Record(0, {0x00, 0x01}, 4) + "\n" +
                                                          GoodRecord + "\n" + EndRecord},
                      BadHex{"UnknownType", PanxTestFiles::Record(0, {1}, 7) + "\n" + EndRecord},
                      BadHex{"NoEndRecord", GoodRecord + "\n"}, BadHex{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// An empty path counts as not set. Unlike an activation error, the text does not name the setting.
TEST_F(ConnectionTest, MissingFirmwareSettingFailsTheDownload) {
    WriteIni("", {{"HEX File", ""}});
    EXPECT_EQ(OpenOrvanta(), 0);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA Firmware Download Failed!");
}

// A firmware setting naming something that is not a readable firmware file fails the open at
// once: no hang on a FIFO, no endless read of a device, no exception through the C interface.
TEST_F(ConnectionTest, UnusableFirmwareFilesFailTheDownload) {
    ASSERT_EQ(::mkfifo((Dir / "fifo.hex").c_str(), 0600), 0);
    {
        std::ofstream(Dir / "huge.hex") << ':';
        std::filesystem::resize_file(Dir / "huge.hex", PanxFile::MaxBytes + 1);
    }
    const std::string paths[] = {"/tmp", (Dir / "fifo.hex").string(), "/dev/zero",
                                 (Dir / "huge.hex").string(), "/" + std::string(79, 'p')};
    for (const std::string& path : paths) {
        WriteIni("", {{"HEX File", path}});
        // The logs are cleared for each path so that the check for an empty log applies to this
        // open alone.
        Device->ClearLogs();
        EXPECT_EQ(OpenOrvanta(), 0) << path;
        EXPECT_EQ(ReadError(), "ERROR: ORVANTA Firmware Download Failed!") << path;
        EXPECT_TRUE(Device->ControlLog().empty()) << path;
    }
}

// A record at 0x2000 needs a loader, and none is set here. The low record is valid, yet it is not
// sent either: the need for a loader is found before anything goes out.
TEST_F(ConnectionTest, HighRecordsWithoutLoaderFailBeforeSending) {
    WriteText("firmware.hex", PanxTestFiles::Record(0x0000, {1, 2}) + "\n" +
                                  PanxTestFiles::Record(0x2000, {3, 4}) + "\n" + EndRecord + "\n");
    EXPECT_EQ(OpenOrvanta(), 0);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA Firmware Download Failed!");
    EXPECT_TRUE(Device->ControlLog().empty());
}

TEST_F(ConnectionTest, HighRecordsGoThroughTheNamedLoader) {
    const std::vector<uint8_t> high = PanxTestFiles::Pattern(100, 3);
    // The low record covers 0x1FF0 to 0x1FFF, ending just below the first address that needs the
    // loader.
    WriteText("firmware.hex", PanxTestFiles::Record(0x1FF0, PanxTestFiles::Pattern(16, 1)) + "\n" +
                                  PanxTestFiles::HexFile(0x3000, high));
    WriteText("loader.hex", PanxTestFiles::HexFile(0x0000, {0x02, 0x00, 0x80}));
    WriteIni("", {{"Loader File", (Dir / "loader.hex").string()}});
    ASSERT_EQ(OpenOrvanta(), 1) << ReadError();
    const auto log = Device->ControlLog();
    // Loader: reset, its bytes, run; then 0xA3 for the high part; then the low firmware.
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[0].Data, std::vector<uint8_t>{1});
    EXPECT_EQ(log[1].Request, 0xA0);
    EXPECT_EQ(log[1].Value, 0x0000);
    // The loader must be released from reset before the high part is sent, since it has to be
    // running when the 0xA3 requests arrive.
    EXPECT_EQ(log[2].Data, std::vector<uint8_t>{0});
    EXPECT_EQ(log[3].Request, 0xA3);
    EXPECT_EQ(log[3].Value, 0x3000);
    // Memory is read after the complete download, so this also shows that loading the low firmware
    // left the high part intact.
    for (size_t i = 0; i < high.size(); ++i)
        ASSERT_EQ(Device->Ram(0x3000 + i), high[i]);
    EXPECT_TRUE(Device->FirmwareRunning());
}

TEST_F(ConnectionTest, CloseIsHarmlessAnyTime) {
    // Closing is tried before any open and again right after a close. Neither may leave an error
    // text.
    CloseOrvanta();
    CloseOrvanta();
    Open();
    CloseOrvanta();
    CloseOrvanta();
    EXPECT_EQ(ReadError(), "");
    EXPECT_EQ(OpenOrvanta(), 1); // and the device opens again
}

// The two queries report success in opposite ways, GetUSBType with 0 and GetEndPontValue with 1.
// The starting values differ from the expected ones, so a query that wrote nothing would be
// noticed.
TEST_F(ConnectionTest, DeviceQueries) {
    Open();
    int type = -1;
    unsigned char endpoints = 0;
    EXPECT_EQ(GetUSBType(&type), 0);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(GetEndPontValue(&endpoints), 1);
    EXPECT_EQ(endpoints, 4);
    EXPECT_EQ(ReadError(), "");
}

// Nothing is opened here. Each call still reaches its first transfer or query and reports the same
// code, 20000100, in its own wording.
TEST_F(ConnectionTest, CallsWithoutADeviceFailInTheKit) {
    int type = -1;
    unsigned char endpoints = 0;
    EXPECT_EQ(GetUSBType(&type), 1);
    EXPECT_EQ(ReadError(), "Orvanta GetDeviceInfo Command Failed: Error 20000100");
    EXPECT_EQ(GetEndPontValue(&endpoints), 0);
    EXPECT_EQ(ReadError(), "Orvanta GetDeviceInfo Command Failed: Error 20000100");
    EXPECT_EQ(StartQuadDetect(1, 0), 1);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA Write Failed On Quad Cmd Setup:  Error 20000100");
    EXPECT_EQ(ActivateFC(), 1);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA WritePipes Failed For Bit File Transfer: 20000100");
}

TEST_F(ConnectionTest, DetachDuringAcquisition) {
    OpenAndActivate("FC");
    SimulatedOrvantaFaults faults;
    // With this fault the start and the first poll still succeed, and the second poll is the one
    // that meets the detached device.
    faults.DetachAfterStatus = 2;
    SetFaults(faults);
    ASSERT_EQ(StartFrameCapture(0, 0, 8, 0, 64, 8, 0, 0, 0, 0), 0);
    std::vector<uint8_t> frame(65535 * 512);
    EXPECT_EQ(PollFrameCapture(frame.data()), 0);
    EXPECT_EQ(PollFrameCapture(frame.data()), 1);
    // The detach notice comes from the kit's thread; wait for it rather than for a time-out.
    for (int i = 0; i < 2000 && PanxLibrary::Instance().Context.Device.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(PanxLibrary::Instance().Context.Device.load(), nullptr);
    // The detach notice and the failed poll come from different threads and share one error text,
    // so either message may be found here. The next poll is predictable again: the device is gone,
    // and the code changes from 20000004 to 20000100.
    const std::string text = ReadError();
    EXPECT_TRUE(text == "ORVANTA Device Detach Error!" ||
                text == "ERROR: WD Write Failed For FC Status Cmd: Error 20000004")
        << text;
    EXPECT_EQ(PollFrameCapture(frame.data()), 1);
    EXPECT_EQ(ReadError(), "ERROR: WD Write Failed For FC Status Cmd: Error 20000100");

    // Plugged in again, the next open starts afresh.
    SetFaults({});
    // The faults are cleared before plugging in, so that the detach fault does not carry over into
    // the new connection.
    Device->Plug();
    EXPECT_EQ(OpenOrvanta(), 1) << ReadError();
}

// New firmware knows nothing of the run before: a mask announced but never sent must not swallow
// the commands after the next open.
TEST_F(ConnectionTest, AReopenStartsAfreshAfterAMaskCutShort) {
    OpenAndActivate("ROI");
    SimulatedOrvantaFaults faults;
    faults.FailEndpoint = 0x82;
    SetFaults(faults);
    std::vector<uint8_t> mask(2560 * 512);
    EXPECT_EQ(LoadROIMask(mask.data()), 1);
    SetFaults({});
    OpenAndActivate("FC");
    EXPECT_EQ(StartFrameCapture(0, 0, 8, 0, 64, 8, 0, 0, 0, 0), 0) << ReadError();
}

TEST_F(ConnectionTest, ReadErrorCopiesAtMost256Bytes) {
    const std::string longText(1000, 'x');
    PanxLibrary::Instance().SetError("%s", longText.c_str());
    // The 16 extra bytes are a guard zone. They must keep their '#' fill, which shows that the
    // copy stays within PANX_ERROR_TEXT_SIZE bytes, terminating null included, although the text
    // set is 1000 characters long.
    char buffer[PANX_ERROR_TEXT_SIZE + 16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(OrvantaReadError(buffer), buffer);
    EXPECT_EQ(std::strlen(buffer), PANX_ERROR_TEXT_SIZE - 1);
    for (size_t i = PANX_ERROR_TEXT_SIZE; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], '#');
}

} // namespace
