// The output engine on the real libusb backend against an emulated USB driver device.
#include "output/ZOLToutputThread.h"

#include "EmulatedUsbDevice.h"
#include "RecordedNotices.h"
#include "Testbed.h"
#include "platform/LibusbBackend.h"
#include "platform/SimulatedUsbDriver.h"

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr std::uint16_t VendorId = 0x1234;
constexpr std::uint16_t ProductId = 0x5678;
const std::filesystem::path DriverFolder = ZOLT_SOURCE_DIR "/tests/output/data";

class UsbOutputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InMockEnvironment()) << "run under umockdev-wrapper"; }

    // The device first: the backend enumerates when it starts.
    void Start(OutputThreadOptions options) {
        EmulatedUsbDescription description;
        description.sysName = "1-1";
        description.bus = 1;
        description.address = 2;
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
    ASSERT_EQ(Engine->LoadDriver("USBDI_8ch.ini"), 0);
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
    ASSERT_EQ(Engine->LoadDriver("USBDI_8ch.ini"), 0);
    EXPECT_EQ(Taken(from),
              (std::map<int, int>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}));
    EXPECT_EQ(HaltsCleared(), 2);
    EXPECT_TRUE(Notice.Entries.empty());
}

} // namespace
