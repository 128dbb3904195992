// The output engine on the real libusb backend against an emulated USB driver device.
#include "output/ZOLToutputThread.h"

#include "EmulatedUsbDevice.h"
#include "RecordedNotices.h"
#include "RecordingOutputView.h"
#include "Testbed.h"
#include "platform/LibusbBackend.h"
#include "platform/simulated/SimulatedUsbDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace {

constexpr std::uint16_t VendorId = 0x1234;
constexpr std::uint16_t ProductId = 0x5678;
const std::filesystem::path DriverFolder = ZOLT_SOURCE_DIR "/tests/output/data";

class UsbOutputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InMockEnvironment()) << "run under umockdev-wrapper"; }

    // The device first: the backend enumerates when it starts. A test bed keeps every device it
    // was given, so each start in one test takes a port of its own.
    void Start(OutputThreadOptions options, int port = 1) {
        EmulatedUsbDescription description;
        description.sysName = "1-" + std::to_string(port);
        description.bus = 1;
        description.address = 1 + port;
        description.vendorId = VendorId;
        description.productId = ProductId;
        description.manufacturer = u"ZOLT Optics Inc";
        description.endpoints = {{0x81, 2}, {0x02, 2}};
        Device = std::make_unique<EmulatedUsbDevice>(Bed, description);
        std::string error;
        std::unique_ptr<UsbBackend> usb = OpenLibusbBackend(VendorId, ProductId, error);
        ASSERT_NE(usb, nullptr) << error;
        Engine = std::make_unique<ZOLToutputThread>(Notice, DriverFolder, nullptr, std::move(usb),
                                                    "ZOLT Optic", options);
    }

    // The code each channel last took from an accepted packet, from transfer number from on.
    std::map<int, int> Taken(std::size_t from = 0) const {
        std::map<int, int> codes;
        const auto transfers = Device->BulkTransfers();
        for (std::size_t i = from; i < transfers.size(); ++i) {
            int channel = 0, code = 0;
            if (transfers[i].accepted &&
                SimulatedUsbDriver::DecodePacket(transfers[i].bytes.data(), transfers[i].bytes.size(),
                                                 channel, code))
                codes[channel] = code;
        }
        return codes;
    }
    std::size_t Transfers() const { return Device->BulkTransfers().size(); }
    int HaltsCleared() const {
        int n = 0;
        for (const std::string& request : Device->Requests())
            n += request.rfind("clear halt", 0) == 0 ? 1 : 0;
        return n;
    }

    Testbed Bed;
    std::unique_ptr<EmulatedUsbDevice> Device;
    RecordedNotices Notice;
    std::unique_ptr<ZOLToutputThread> Engine;
};

OutputThreadOptions NoThread() {
    OutputThreadOptions options;
    options.StartThread = false;
    options.UsbTimeoutMs = 50;
    return options;
}

// The endpoint halted: each write clears the halt once and lands; the driver's reload zeroes
// every channel, none keeps an old code.
TEST_F(UsbOutputTest, AHaltedEndpointIsClearedAndEveryChannelWritten) {
    Start(NoThread());
    ASSERT_TRUE(Engine->LoadDriver("USBDI_8ch.ini").Ok());
    Engine->SetVoltageLimit(300);
    ASSERT_EQ(Taken().size(), 8u);

    Device->SetFault(EmulatedUsbDevice::Fault::Halt);
    std::size_t from = Transfers();
    const int volts[8] = {10, 20, 0, 0, 0, 0, 0, 0};
    Engine->WriteVoltages(volts);
    EXPECT_EQ(Taken(from),
              (std::map<int, int>{{0, 136}, {1, 272}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}));
    EXPECT_EQ(Transfers() - from, 9u); // one stalled, then eight accepted
    EXPECT_EQ(HaltsCleared(), 1);

    Device->SetFault(EmulatedUsbDevice::Fault::Halt);
    from = Transfers();
    ASSERT_TRUE(Engine->LoadDriver("USBDI_8ch.ini").Ok());
    EXPECT_EQ(Taken(from),
              (std::map<int, int>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}));
    EXPECT_EQ(HaltsCleared(), 2);
    EXPECT_TRUE(Notice.Entries.empty());
}

OutputThreadOptions Threaded(unsigned timeoutMs) {
    OutputThreadOptions options;
    options.UsbTimeoutMs = timeoutMs;
    return options;
}

const std::string NotWritten18 = "The USB driver did not accept a write after 10 attempts. Driver channels "
                                 "not written: 1-8. The mirror may not "
                                 "have the voltages shown. Check the USB cable and the driver's power, then "
                                 "choose the driver again on the "
                                 "Driver Setup page.";

// Whatever makes the device fail, an update ends after one write's ten attempts, handed to the
// output thread; what it did not write is told once, and the indicator shows it until a write
// succeeds again.
TEST_F(UsbOutputTest, AFailingDeviceIsToldOnceAndTheRestOfTheUpdateIsNotTried) {
    struct Case {
        const char* Name;
        EmulatedUsbDevice::Fault Fault;
        std::size_t Transfers; // seen by the device (an unplugged one sees none)
        bool Waits;            // ten time-outs take long enough for the wait dialog
    };
    const Case cases[] = {
        {"unplugged", EmulatedUsbDevice::Fault::Unplugged, 0, false},
        {"stalling", EmulatedUsbDevice::Fault::Stall, 10, false},
        {"not answering", EmulatedUsbDevice::Fault::NoAnswer, 10, true},
    };
    int port = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Engine.reset();
        if (Device)
            Bed.RemoveDevice("/sys" + Device->SysfsPath());
        Device.reset();
        Notice.Clear();
        RecordingOutputView view;
        Start(Threaded(60), ++port);
        Engine->SetView(&view);
        ASSERT_TRUE(Engine->LoadDriver("USBDI_8ch.ini").Ok());
        Engine->SetVoltageLimit(300);

        Device->SetFault(c.Fault);
        std::size_t from = Transfers();
        Engine->WriteVoltages(std::vector<int>(8, 10));
        // Ten attempts for the first channel only, not for each of the eight.
        EXPECT_EQ(Transfers() - from, c.Transfers);
        EXPECT_TRUE(Taken(from).empty());
        EXPECT_EQ(view.WaitsBegun, c.Waits ? 1 : 0);
        EXPECT_EQ(Notice.Texts(), std::vector<std::string>{NotWritten18});
        EXPECT_EQ(view.Statuses, std::vector<std::string>{"USB write failed: 8 channels not written"});
        EXPECT_EQ(view.Failing, std::vector<bool>{true});

        // Answering again: every channel is written and the indicator is back.
        Device->SetFault(EmulatedUsbDevice::Fault::None);
        from = Transfers();
        Engine->WriteVoltages(std::vector<int>(8, 20));
        EXPECT_EQ(Taken(from),
                  (std::map<int, int>{
                      {0, 272}, {1, 272}, {2, 272}, {3, 272}, {4, 272}, {5, 272}, {6, 272}, {7, 272}}));
        EXPECT_EQ(view.Failing, (std::vector<bool>{true, false}));
        EXPECT_EQ(Notice.Entries.size(), 1u);
    }
}

// Cancel ends the attempts at the transfer under way; nothing of the update was written.
TEST_F(UsbOutputTest, CancelEndsTheAttempts) {
    RecordingOutputView view;
    Start(Threaded(100));
    Engine->SetView(&view);
    ASSERT_TRUE(Engine->LoadDriver("USBDI_8ch.ini").Ok());
    Engine->SetVoltageLimit(300);
    Device->SetFault(EmulatedUsbDevice::Fault::NoAnswer);
    view.CancelAtSlice = 2;
    const std::size_t from = Transfers();
    Engine->WriteVoltages(std::vector<int>(3, 10));
    EXPECT_LT(Transfers() - from, 10u);
    EXPECT_TRUE(Taken(from).empty());
    EXPECT_EQ(
        Notice.Texts(),
        std::vector<std::string>{
            "The USB write was cancelled. Driver channels not written: 1-3. The mirror may not have the "
            "voltages shown. Check the USB cable and the driver's power, then choose the driver again on the "
            "Driver Setup page."});
    EXPECT_EQ(view.Statuses, std::vector<std::string>{"USB write cancelled: 3 channels not written"});
}

// A running waveform whose device is unplugged stops by itself and is told.
TEST_F(UsbOutputTest, AWaveformOnAnUnpluggedDeviceStops) {
    RecordingOutputView view;
    Start(Threaded(60));
    Engine->SetView(&view);
    ASSERT_TRUE(Engine->LoadDriver("USBDI_8ch.ini").Ok());
    Engine->SetVoltageLimit(300);
    const std::vector<std::vector<int>> groups{{}, {2}};
    Engine->FollowGroupMembership(groups);
    Engine->SetWaveTarget(1);
    Engine->SetWaveType(WaveShape::Square);
    Engine->SetWaveFrequency(0.01f); // a 100 s period: its high half lasts while the test looks
    Engine->SetOutputMode(OutputMode::Waveform);
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    const std::size_t from = Transfers();
    ASSERT_TRUE(waitFor([&] { return Transfers() > from + 20; }));
    EXPECT_EQ(Taken(from), (std::map<int, int>{{2, 1365}}));
    Device->SetFault(EmulatedUsbDevice::Fault::Unplugged);
    ASSERT_TRUE(waitFor([&] { return Engine->GetCurrentMode() == OutputMode::Idle; }));
    Engine->PollOutput();
    EXPECT_EQ(view.Stops, 1);
    EXPECT_EQ(view.Statuses, std::vector<std::string>{"Waveform stopped: USB write failed"});
    EXPECT_EQ(Notice.Texts(),
              std::vector<std::string>{
                  "The USB driver did not accept a waveform write after 10 attempts, so the waveform "
                  "was stopped. Driver channels not written: 3. Check the USB cable and the driver's "
                  "power, then choose the driver again on the Driver Setup page."});
    Engine->SetOutputMode(OutputMode::Idle);
}

} // namespace
