// Tests of the libusb backend against emulated USB devices on the umockdev bus.
#include "platform/LibusbBackend.h"

#include "EmulatedUsbDevice.h"
#include "Testbed.h"
#include "Unprivileged.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Drives the libusb backend against emulated devices and checks both what the backend reports and
// what the devices recorded. A test adds its devices, calls Start to create the backend, then
// opens a device by index and sends packets or reads its description. Devices that the first
// enumeration should find must be added before Start; the hotplug test adds one afterwards to see
// the count change. The fixture owns the testbed and the devices.
constexpr std::uint16_t VendorId = 0x1234;
constexpr std::uint16_t ProductId = 0x5678;

// The order is part of the test: the first bulk endpoint is an IN and the first OUT endpoint is an
// interrupt one, so checking only type or only direction picks the wrong entry.
const std::vector<UsbEndpoint> DriverEndpoints = {
    {0x81, 2}, // bulk IN
    {0x01, 3}, // interrupt OUT
    {0x02, 2}, // first bulk OUT: the one to use
    {0x06, 2}, // second bulk OUT
};

// Describes a device that matches the configured ids and has a node; tests alter single fields of
// the result to get their special cases.
EmulatedUsbDescription Driver(const std::string& sysName, int bus, int address, std::u16string maker) {
    EmulatedUsbDescription description;
    description.sysName = sysName;
    description.bus = bus;
    description.address = address;
    description.vendorId = VendorId;
    description.productId = ProductId;
    description.manufacturer = std::move(maker);
    description.endpoints = DriverEndpoints;
    return description;
}

// Packets differ only in their first byte, which lets a test tell recorded transfers apart.
std::vector<std::uint8_t> Packet(std::uint8_t first) {
    std::vector<std::uint8_t> bytes(256, 0);
    bytes[0] = first;
    bytes[1] = 0x85;
    bytes[2] = 0x4D;
    bytes[3] = 0x81;
    return bytes;
}

class LibusbBackendTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so nothing is tried outside the
    // mock environment.
    void SetUp() override { ASSERT_TRUE(InMockEnvironment()) << "run under umockdev-wrapper"; }

    // The backend enumerates when it starts, so devices present from the start are added first.
    std::unique_ptr<UsbBackend> Start() {
        // Starts with text so that the check below shows that a successful start empties it.
        std::string error = "stale";
        std::unique_ptr<UsbBackend> backend = OpenLibusbBackend(VendorId, ProductId, error);
        // ASSERT_ macros need a void function, so a failure here does not stop the test; callers
        // must check the pointer before they use it.
        EXPECT_NE(backend, nullptr) << error;
        EXPECT_EQ(error, "");
        return backend;
    }

    // The returned reference stays valid when the vector grows, since only the owning pointers
    // move.
    EmulatedUsbDevice& Add(EmulatedUsbDescription description) {
        devices_.push_back(std::make_unique<EmulatedUsbDevice>(testbed_, std::move(description)));
        return *devices_.back();
    }

    // Declared before the devices, which are built with a reference to it, and so destroyed after
    // them.
    Testbed testbed_;
    std::vector<std::unique_ptr<EmulatedUsbDevice>> devices_;
};

// Three orders are kept apart here. Device 1-3 is added before 1-1 and has the lower address, 5
// against 7, yet 1-1 must get index 0 and 1-3 index 1: the bus comes first, then the port.
TEST_F(LibusbBackendTest, CandidatesAreTheConfiguredIdsInBusOrder) {
    EmulatedUsbDescription hub;
    hub.sysName = "usb1";
    hub.address = 1;
    hub.vendorId = 0x1D6B;
    hub.productId = 0x0002;
    Add(hub);
    EmulatedUsbDevice& other = Add(Driver("1-3", 1, 5, u"OtherMaker"));
    EmulatedUsbDevice& maker = Add(Driver("1-1", 1, 7, u"ZOLT Optics Inc"));
    EmulatedUsbDescription foreign = Driver("1-2", 1, 6, u"ZOLT Optics Inc");
    // One off the configured product id but with a matching maker: the ids decide, not the
    // manufacturer string.
    foreign.productId = 0x5679;
    Add(foreign);
    EmulatedUsbDevice& second = Add(Driver("2-1", 2, 2, u"ZOLT Optics Inc"));
    auto backend = Start();
    ASSERT_NE(backend, nullptr);

    EXPECT_EQ(backend->DeviceCount(), 3);
    EXPECT_FALSE(backend->IsOpen());

    struct Expected {
        int index;
        std::u16string maker;
        const char* node;
    };
    for (const Expected& expected : {Expected{0, u"ZOLT Optics Inc", "/dev/bus/usb/001/007"},
                                     Expected{1, u"OtherMaker", "/dev/bus/usb/001/005"},
                                     Expected{2, u"ZOLT Optics Inc", "/dev/bus/usb/002/002"}}) {
        SCOPED_TRACE(expected.index);
        // No Close between the rounds, so each Open has to release the device opened before it.
        ASSERT_TRUE(backend->Open(expected.index)) << backend->Describe();
        EXPECT_TRUE(backend->IsOpen());
        EXPECT_EQ(backend->ManufacturerString(), expected.maker);
        EXPECT_EQ(backend->Describe(), std::string("libusb 1234:5678 at ") + expected.node);
    }
    // Releases the third device, whose session would otherwise lack its final "release 0".
    backend->Close();
    EXPECT_FALSE(backend->IsOpen());
    EXPECT_EQ(backend->ManufacturerString(), u"");

    // Each open claims interface 0 and reads the language list, then the manufacturer string in
    // the first language; opening another device releases the previous one first.
    const std::vector<std::string> session = {"claim 0", "string 0 lang 0x0000", "string 1 lang 0x0409",
                                              "release 0"};
    EXPECT_EQ(maker.Requests(), session);
    EXPECT_EQ(other.Requests(), session);
    EXPECT_EQ(second.Requests(), session);
}

TEST_F(LibusbBackendTest, ManufacturerStringKeepsEveryUtf16Unit) {
    // Two of these characters do not fit in eight bits: keeping only the low byte would turn
    // U+4E2D into 0x2D and U+0141 into 0x41.
    const std::u16string maker = u"Zolt\u00C9\u4E2D\u0141 Ltd";
    Add(Driver("1-1", 1, 2, maker));
    auto backend = Start();
    ASSERT_NE(backend, nullptr);
    ASSERT_TRUE(backend->Open(0)) << backend->Describe();
    EXPECT_EQ(backend->ManufacturerString(), maker);
}

TEST_F(LibusbBackendTest, DeviceWithoutManufacturerStringOpensWithAnEmptyOne) {
    // An empty maker sets the descriptor's manufacturer index to 0, so there is no string to read,
    // and that must not make Open fail.
    Add(Driver("1-1", 1, 2, u""));
    auto backend = Start();
    ASSERT_NE(backend, nullptr);
    ASSERT_TRUE(backend->Open(0)) << backend->Describe();
    EXPECT_EQ(backend->ManufacturerString(), u"");
}

TEST_F(LibusbBackendTest, PacketGoesWholeToTheFirstBulkOutEndpoint) {
    EmulatedUsbDevice& device = Add(Driver("1-1", 1, 2, u"ZOLT Optics Inc"));
    auto backend = Start();
    ASSERT_NE(backend, nullptr);
    ASSERT_TRUE(backend->Open(0)) << backend->Describe();
    ASSERT_TRUE(backend->HasBulkOut());

    const std::vector<std::uint8_t> packet = Packet(0xA3);
    // The device answers at once, so the long time-out is not used up; it only leaves room for a
    // slow machine.
    EXPECT_TRUE(backend->BulkOut(packet.data(), packet.size(), 10000));
    const auto transfers = device.BulkTransfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].endpoint, 0x02);
    EXPECT_EQ(transfers[0].bytes, packet);
}

// A failed transfer is reported, and the next attempt on the same open device can succeed,
// which is what the transport's retries rely on.
TEST_F(LibusbBackendTest, FailedTransfersAreReportedAndTheNextOneCanSucceed) {
    EmulatedUsbDevice& device = Add(Driver("1-1", 1, 2, u"ZOLT Optics Inc"));
    auto backend = Start();
    ASSERT_NE(backend, nullptr);
    ASSERT_TRUE(backend->Open(0)) << backend->Describe();

    struct FaultCase {
        const char* name;
        EmulatedUsbDevice::Fault fault;
    };
    // NoAnswer takes the longest path: the URB stays parked until the backend gives up and
    // discards it, and is then reaped as cancelled. Unplugged takes the shortest, failing at
    // submission before the device records any bytes.
    const std::vector<FaultCase> faults = {
        {"stall", EmulatedUsbDevice::Fault::Stall},
        {"short transfer", EmulatedUsbDevice::Fault::Short},
        {"no answer within the time-out", EmulatedUsbDevice::Fault::NoAnswer},
        {"unplugged", EmulatedUsbDevice::Fault::Unplugged},
    };
    std::uint8_t marker = 0;
    for (const FaultCase& fault : faults) {
        SCOPED_TRACE(fault.name);
        device.SetFault(fault.fault);
        // The failing packet and its retry share a marker that is new in each round, so the last
        // check cannot be met by a packet from an earlier round.
        const std::vector<std::uint8_t> failing = Packet(++marker);
        EXPECT_FALSE(backend->BulkOut(failing.data(), failing.size(), 20));
        device.SetFault(EmulatedUsbDevice::Fault::None);
        const std::vector<std::uint8_t> retry = Packet(marker);
        EXPECT_TRUE(backend->BulkOut(retry.data(), retry.size(), 10000));
        const auto transfers = device.BulkTransfers();
        ASSERT_FALSE(transfers.empty());
        EXPECT_EQ(transfers.back().bytes, retry);
    }
}

// A halted endpoint stalls every transfer, whatever the device would do, until the host clears
// the halt; the backend tells a stall from other failures so that the transport can clear it.
TEST_F(LibusbBackendTest, AHaltedEndpointStallsUntilItsHaltIsCleared) {
    EmulatedUsbDevice& device = Add(Driver("1-1", 1, 2, u"ZOLT Optics Inc"));
    auto backend = Start();
    ASSERT_NE(backend, nullptr);
    ASSERT_TRUE(backend->Open(0)) << backend->Describe();
    device.SetFault(EmulatedUsbDevice::Fault::Halt);
    const std::vector<std::uint8_t> packet = Packet(7);
    EXPECT_EQ(backend->SendBulkOut(packet.data(), packet.size(), 1000), UsbBackend::Transfer::Stalled);
    // The first transfer used up the Halt fault; this one stalls because the endpoint is still in
    // the halted set.
    EXPECT_EQ(backend->SendBulkOut(packet.data(), packet.size(), 1000), UsbBackend::Transfer::Stalled);
    EXPECT_TRUE(backend->ClearHalt());
    EXPECT_EQ(backend->SendBulkOut(packet.data(), packet.size(), 1000), UsbBackend::Transfer::Done);
    const auto transfers = device.BulkTransfers();
    // Stalled attempts are recorded too, so all three sends appear, and the accepted flag tells
    // them apart.
    ASSERT_EQ(transfers.size(), 3u);
    EXPECT_FALSE(transfers[0].accepted);
    EXPECT_FALSE(transfers[1].accepted);
    EXPECT_TRUE(transfers[2].accepted);
    EXPECT_EQ(device.Requests().back(), "clear halt 0x02");
    // A time-out is a failure, not a stall: clearing a halt would not help it.
    device.SetFault(EmulatedUsbDevice::Fault::NoAnswer);
    EXPECT_EQ(backend->SendBulkOut(packet.data(), packet.size(), 20), UsbBackend::Transfer::Failed);
}

TEST_F(LibusbBackendTest, NothingIsSentWithoutABulkOutEndpointOrAnOpenDevice) {
    EmulatedUsbDescription description = Driver("1-1", 1, 2, u"ZOLT Optics Inc");
    // Each endpoint meets half of the condition: 0x81 is bulk but IN, 0x02 is OUT but interrupt.
    description.endpoints = {{0x81, 2}, {0x02, 3}};
    EmulatedUsbDevice& device = Add(description);
    auto backend = Start();
    ASSERT_NE(backend, nullptr);
    const std::vector<std::uint8_t> packet = Packet(1);

    // Checked once before Open and once after it, since a closed backend and a device without a
    // suitable endpoint must both refuse to send.
    EXPECT_FALSE(backend->HasBulkOut());
    EXPECT_FALSE(backend->BulkOut(packet.data(), packet.size(), 20));
    ASSERT_TRUE(backend->Open(0)) << backend->Describe();
    EXPECT_FALSE(backend->HasBulkOut());
    EXPECT_FALSE(backend->BulkOut(packet.data(), packet.size(), 20));
    EXPECT_TRUE(device.BulkTransfers().empty());
}

TEST_F(LibusbBackendTest, NoDeviceMeansNothingToOpen) {
    auto backend = Start();
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->DeviceCount(), 0);
    EXPECT_FALSE(backend->Open(0));
    EXPECT_FALSE(backend->IsOpen());
    // A failed Open leaves its reason in the description: first the index asked for, then the
    // number of candidates.
    EXPECT_EQ(backend->Describe(), "libusb 1234:5678 (no driver device with index 0 (0 present))");
}

TEST_F(LibusbBackendTest, MissingDeviceNodeIsNamedInTheDescription) {
    EmulatedUsbDescription description = Driver("1-1", 1, 4, u"ZOLT Optics Inc");
    // The device is still counted, because its record and descriptors exist; only opening it needs
    // the node.
    description.withNode = false;
    Add(description);
    auto backend = Start();
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->DeviceCount(), 1);
    EXPECT_FALSE(backend->Open(0));
    EXPECT_FALSE(backend->IsOpen());
    EXPECT_THAT(backend->Describe(), HasSubstr("cannot open /dev/bus/usb/001/004"));
    EXPECT_THAT(backend->Describe(), HasSubstr("No such device"));
}

TEST_F(LibusbBackendTest, DeniedDeviceNodeHintsAtAUdevRule) {
    EmulatedUsbDevice& device = Add(Driver("1-1", 1, 3, u"ZOLT Optics Inc"));
    auto backend = Start();
    ASSERT_NE(backend, nullptr);
    testbed_.DenyNode("/dev/bus/usb/001/003");
    // Starts as true, so the check below passes only if Open really returned false.
    bool opened = true;
    {
        // The block ends this object's lifetime right after Open, so the checks run outside it.
        Unprivileged nobody;
        opened = backend->Open(0);
    }
    EXPECT_FALSE(opened);
    EXPECT_THAT(backend->Describe(), HasSubstr("cannot open /dev/bus/usb/001/003"));
    EXPECT_THAT(backend->Describe(), HasSubstr("Access denied"));
    EXPECT_THAT(backend->Describe(), HasSubstr("udev rule"));
    // The open was refused before any request could reach the device, not even a claim.
    EXPECT_TRUE(device.Requests().empty());
}

// A device plugged in or out while the program runs is seen by the next count.
TEST_F(LibusbBackendTest, DeviceCountFollowsHotplug) {
    EmulatedUsbDevice& first = Add(Driver("1-1", 1, 2, u"ZOLT Optics Inc"));
    auto backend = Start();
    ASSERT_NE(backend, nullptr);
    ASSERT_EQ(backend->DeviceCount(), 1);

    // Hotplug events arrive with a delay, so the count is polled up to 500 times with 10 ms
    // between, about five seconds in all. Returning a fresh count lets a failed check show the
    // value that was reached.
    auto waitForCount = [&](int count) {
        for (int i = 0; i < 500 && backend->DeviceCount() != count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return backend->DeviceCount();
    };
    // umockdev announces a device it adds with an "add" uevent.
    Add(Driver("1-4", 1, 9, u"OtherMaker"));
    EXPECT_EQ(waitForCount(2), 2);
    // Port 4 sorts after port 1 on the same bus, so the new device has index 1.
    ASSERT_TRUE(backend->Open(1)) << backend->Describe();
    EXPECT_EQ(backend->ManufacturerString(), u"OtherMaker");

    // The event names a sysfs path, so it is sent before the next line takes that path away. The
    // second device stays open meanwhile.
    testbed_.Uevent("/sys" + first.SysfsPath(), "remove");
    testbed_.RemoveDevice("/sys" + first.SysfsPath());
    EXPECT_EQ(waitForCount(1), 1);
}

} // namespace
