// The libusb kit against an emulated usbfs device (umockdev) that answers as the simulated Orvanta.
#include "EmulatedBus.h"
#include "PanxFixture.h"
#include "RecordingKit.h"
#include "kit/LibusbKit.h"

#include <chrono>
#include <thread>

namespace {

class UmockdevKitTest : public PanxFixture {
protected:
    void SetUp() override {
        if (!EmulatedBus::Preloaded())
            GTEST_SKIP() << "needs umockdev-wrapper (or libumockdev-preload in LD_PRELOAD)";
        PanxFixture::SetUp();
        Bus = std::make_unique<EmulatedBus>(Device);
        PanxTesting::SetKitFactory([bus = Bus.get()] {
            bus->RenumerateIfPending();
            return std::make_unique<LibusbKit>();
        });
    }
    void TearDown() override {
        if (!Bus)
            return;
        PanxFixture::TearDown();
        Bus.reset();
    }

    std::unique_ptr<EmulatedBus> Bus;
};

TEST_F(UmockdevKitTest, OpenDownloadsFirmwareReattachesAndExchangesCommands) {
    Bus->AddDevice();
    ASSERT_EQ(OpenOrvanta(), 1) << ReadError();
    EXPECT_EQ(ReadError(), "ORVANTA Device Attach Vendor ID 1388 Product ID 1");
    EXPECT_TRUE(Device->FirmwareRunning());
    EXPECT_EQ(Device->Enumerations(), 2);

    // The download reached the device as vendor control writes.
    const auto log = Device->ControlLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front().Request, 0xA0);
    EXPECT_EQ(log.front().Value, 0xE600);
    EXPECT_EQ(log.front().Data, std::vector<uint8_t>{1});
    EXPECT_EQ(log.back().Data, std::vector<uint8_t>{0});
    for (size_t i = 0; i < Firmware.size(); ++i)
        ASSERT_EQ(Device->Ram(0x0100 + i), Firmware[i]);

    // Pipes reset in order on the firmware's device.
    EXPECT_EQ(Bus->ClearedHalts(), (std::vector<unsigned>{0x08, 0x82, 0x81, 0x01}));

    unsigned char endpoints = 0;
    int type = -1;
    EXPECT_EQ(GetEndPontValue(&endpoints), 1);
    EXPECT_EQ(endpoints, 4);
    EXPECT_EQ(GetUSBType(&type), 0);
    EXPECT_EQ(type, 2);

    // A configuration transfer and a command/response exchange over bulk URBs.
    ASSERT_EQ(ActivateQD(), 0) << ReadError();
    EXPECT_EQ(Device->Mode(), "QD");
    ASSERT_EQ(StartQuadDetect(0x01020304, 1), 0) << ReadError();
    const std::vector<uint8_t> start = Device->LastStart();
    EXPECT_EQ(std::vector<uint8_t>(start.begin(), start.begin() + 6),
              (std::vector<uint8_t>{0x02, 0x04, 0x03, 0x02, 0x01, 0x04}));
    unsigned char packet[512] = {};
    EXPECT_EQ(GetQuadDetectData(packet), 0);
    EXPECT_EQ(packet[0], 0xA5);
    EXPECT_EQ(StopQuadDetect(), 255);

    // Unplugged: the kit's thread reports the detach.
    Bus->RemoveDevice();
    for (int i = 0; i < 5000 && PanxLibrary::Instance().Context.Device.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(PanxLibrary::Instance().Context.Device.load(), nullptr);
    EXPECT_EQ(ReadError(), "ORVANTA Device Detach Error!");
    EXPECT_EQ(StartQuadDetect(0, 0), 1);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA Write Failed On Quad Cmd Setup:  Error 20000100");
}

TEST_F(UmockdevKitTest, NoDeviceOnTheBus) {
    WriteIni("AttachTimeoutMs=50");
    EXPECT_EQ(OpenOrvanta(), 0);
    EXPECT_EQ(ReadError(), "Checking Orvanta!");
}

TEST_F(UmockdevKitTest, TwoEndpointFirmwareIsRefused) {
    SimulatedOrvantaFaults faults;
    faults.EndpointCount = 2;
    SetFaults(faults);
    Bus->AddDevice();
    EXPECT_EQ(OpenOrvanta(), 99);
    EXPECT_EQ(ReadError(), "Orvanta USB not Compatabile: Error 2");
}

// A device that stays quiet after a stop: StopROI_256 gives up after the short time-out, which
// libusb really waits here (shortened, so that the long one would show as a hang).
TEST_F(UmockdevKitTest, QuietDeviceEndsStopRoi256AfterTheShortTimeOut) {
    WriteIni("TransferTimeoutMs=30\nLongTransferTimeoutMs=60000");
    auto record = std::make_shared<TransferRecord>();
    PanxTesting::SetKitFactory([bus = Bus.get(), record] {
        bus->RenumerateIfPending();
        return std::make_unique<RecordingKit>(std::make_unique<LibusbKit>(), record);
    });
    Bus->AddDevice();
    ASSERT_EQ(OpenOrvanta(), 1) << ReadError();
    ASSERT_EQ(ActivateFC(), 0) << ReadError();
    ASSERT_EQ(StartFrameCapture(0, 0, 0, 0, 16, 1, 0, 0, 0, 0), 0) << ReadError();
    record->Clear();
    EXPECT_EQ(StopROI_256(1), 1);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA Read Failed For Stop ROI Cmd Response: Error 20000007");
    const auto transfers = record->Transfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[1].Endpoint, 0x82);
    EXPECT_EQ(transfers[1].TimeoutMs, 30u);
}

// The libusb kit sees no null mask either: the library refuses it first, as on the simulator.
TEST_F(UmockdevKitTest, NullMaskIsRefusedBeforeTheBus) {
    Bus->AddDevice();
    ASSERT_EQ(OpenOrvanta(), 1) << ReadError();
    ASSERT_EQ(ActivateROI(), 0) << ReadError();
    Device->ClearLogs();
    EXPECT_EQ(LoadROIMask(nullptr), 1);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA LoadROIMask Called With A NULL Mask");
    EXPECT_TRUE(Device->OutLog().empty());
}

} // namespace
