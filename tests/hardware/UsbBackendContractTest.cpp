// What every USB backend must do alike: libusb on emulated devices and the simulated USB driver.
#include "platform/UsbBackend.h"

#include "EmulatedUsbDevice.h"
#include "Testbed.h"
#include "Unprivileged.h"
#include "WaitUntil.h"
#include "platform/LibusbBackend.h"
#include "platform/simulated/SimulatedUsbDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// One candidate device as the contract describes it.
struct DeviceModel {
    std::u16string Maker; // empty: the device has no manufacturer string
    bool BulkOut = true;
};

// What a device took from the transfers that completed, decoded as the driver firmware decodes a
// packet: the packets it accepted and rejected, and per loaded channel the last code and the
// number of loads.
struct Reception {
    std::uint64_t Accepted = 0;
    std::uint64_t Rejected = 0;
    std::map<int, std::pair<int, std::uint64_t>> Channels;
    bool operator==(const Reception&) const = default;
};

void PrintTo(const Reception& r, std::ostream* out) {
    *out << "{accepted " << r.Accepted << ", rejected " << r.Rejected << ", channels";
    for (const auto& [channel, entry] : r.Channels)
        *out << " " << channel << ":0x" << std::hex << entry.first << std::dec << "x" << entry.second;
    *out << "}";
}

// ---- The implementations ----

// libusb against devices on the umockdev bus (needs the umockdev preload). Devices sit on ports
// 1, 2, ... of bus 1, so that bus order is the order of the models.
class LibusbDevices {
public:
    static constexpr bool NeedsUmockdev = true;
    static constexpr bool CanDenyAccess = true;

    explicit LibusbDevices(const std::vector<DeviceModel>& models) {
        for (std::size_t i = 0; i < models.size(); ++i) {
            EmulatedUsbDescription description;
            description.sysName = "1-" + std::to_string(i + 1);
            description.bus = 1;
            description.address = static_cast<int>(i) + 2;
            description.vendorId = VendorId;
            description.productId = ProductId;
            description.manufacturer = models[i].Maker;
            description.endpoints = models[i].BulkOut ? std::vector<UsbEndpoint>{{0x81, 2}, {0x02, 2}}
                                                      : std::vector<UsbEndpoint>{{0x81, 2}, {0x02, 3}};
            devices_.push_back(std::make_unique<EmulatedUsbDevice>(testbed_, std::move(description)));
            lost_.emplace_back();
            faultFrom_.push_back(None);
        }
        std::string error = "stale";
        backend_ = OpenLibusbBackend(VendorId, ProductId, error);
        EXPECT_NE(backend_, nullptr) << error;
    }

    UsbBackend& Backend() { return *backend_; }

    // The emulated device keeps every transfer it was handed; those made while it refused or did
    // not answer never completed and do not count as received.
    Reception Received(int device) const {
        const std::size_t d = static_cast<std::size_t>(device);
        const auto transfers = devices_[d]->BulkTransfers();
        Reception reception;
        for (std::size_t i = 0; i < transfers.size(); ++i) {
            if (Lost(d, i))
                continue;
            int channel = 0;
            int code = 0;
            if (SimulatedUsbDriver::DecodePacket(transfers[i].bytes.data(), transfers[i].bytes.size(),
                                                 channel, code)) {
                ++reception.Accepted;
                auto& entry = reception.Channels[channel];
                entry.first = code;
                ++entry.second;
            } else {
                ++reception.Rejected;
            }
        }
        return reception;
    }

    // Transfers that ended because their time-out passed without an answer.
    std::size_t TimedOut(int device) const { return devices_[static_cast<std::size_t>(device)]->Discards(); }

    void Refuse(int device) { StartFault(device, EmulatedUsbDevice::Fault::Stall); }
    void StopAnswering(int device) { StartFault(device, EmulatedUsbDevice::Fault::NoAnswer); }
    void Heal(int device) {
        const std::size_t d = static_cast<std::size_t>(device);
        devices_[d]->SetFault(EmulatedUsbDevice::Fault::None);
        if (faultFrom_[d] != None)
            lost_[d].emplace_back(faultFrom_[d], devices_[d]->BulkTransfers().size());
        faultFrom_[d] = None;
    }

    // The kernel refuses new transfers on the vanished device and announces the removal.
    void Unplug(int device) {
        EmulatedUsbDevice& emulated = *devices_[static_cast<std::size_t>(device)];
        emulated.SetFault(EmulatedUsbDevice::Fault::Unplugged);
        testbed_.Uevent("/sys" + emulated.SysfsPath(), "remove");
        testbed_.RemoveDevice("/sys" + emulated.SysfsPath());
    }

    // Opening happens as a user outside the device node's group.
    bool OpenWithoutAccess(int device, int index) {
        char node[32];
        std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", device + 2);
        testbed_.DenyNode(node);
        Unprivileged nobody;
        return backend_->Open(index);
    }

private:
    static constexpr std::uint16_t VendorId = 0x1234;
    static constexpr std::uint16_t ProductId = 0x5678;
    static constexpr std::size_t None = static_cast<std::size_t>(-1);

    void StartFault(int device, EmulatedUsbDevice::Fault fault) {
        const std::size_t d = static_cast<std::size_t>(device);
        Heal(device);
        faultFrom_[d] = devices_[d]->BulkTransfers().size();
        devices_[d]->SetFault(fault);
    }

    bool Lost(std::size_t device, std::size_t transfer) const {
        if (faultFrom_[device] != None && transfer >= faultFrom_[device])
            return true;
        for (const auto& [from, to] : lost_[device])
            if (transfer >= from && transfer < to)
                return true;
        return false;
    }

    Testbed testbed_;
    std::vector<std::unique_ptr<EmulatedUsbDevice>> devices_;
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> lost_;
    std::vector<std::size_t> faultFrom_;
    std::unique_ptr<UsbBackend> backend_; // last: closed before the devices go
};

class SimulatedDevices {
public:
    static constexpr bool NeedsUmockdev = false;
    static constexpr bool CanDenyAccess = false;

    explicit SimulatedDevices(const std::vector<DeviceModel>& models) {
        std::vector<SimulatedUsbDriver::DeviceDescription> descriptions;
        for (const DeviceModel& model : models)
            descriptions.push_back({model.Maker, model.BulkOut});
        driver_ = std::make_unique<SimulatedUsbDriver>(std::move(descriptions));
        // A time-out is counted with the time it was given instead of being slept.
        driver_->SetSleep([this](unsigned ms) {
            std::lock_guard lock(timeOutsLock_);
            timeOuts_.push_back(ms);
        });
    }

    UsbBackend& Backend() { return *driver_; }

    Reception Received(int device) const {
        Reception reception;
        reception.Accepted = driver_->Accepted(device);
        reception.Rejected = driver_->Rejected(device);
        for (int channel = 0; channel < SimulatedUsbDriver::Channels; ++channel)
            if (const std::uint64_t loads = driver_->Loads(device, channel); loads > 0)
                reception.Channels[channel] = {driver_->Code(device, channel), loads};
        return reception;
    }

    std::size_t TimedOut(int) const {
        std::lock_guard lock(timeOutsLock_);
        return timeOuts_.size();
    }
    std::vector<unsigned> TimeOutsGiven() const {
        std::lock_guard lock(timeOutsLock_);
        return timeOuts_;
    }

    void Refuse(int device) { driver_->FailTransfers(device, -1); }
    void StopAnswering(int device) { driver_->TimeOutTransfers(device, -1); }
    void Heal(int device) {
        driver_->FailTransfers(device, 0);
        driver_->TimeOutTransfers(device, 0);
    }
    void Unplug(int device) { driver_->Unplug(device); }
    bool OpenWithoutAccess(int, int) { return false; }

private:
    std::unique_ptr<SimulatedUsbDriver> driver_;
    mutable std::mutex timeOutsLock_;
    std::vector<unsigned> timeOuts_;
};

// ---- The contract ----

template <typename Devices> class UsbBackendContract : public ::testing::Test {
protected:
    void SetUp() override {
        if constexpr (Devices::NeedsUmockdev) {
            // umockdev counts as active only while a test bed exists.
            Testbed probe;
            ASSERT_TRUE(InMockEnvironment()) << "run under umockdev-wrapper";
        }
    }
};

class ImplementationNames {
public:
    template <typename T> static std::string GetName(int) {
        return std::is_same_v<T, LibusbDevices> ? "Libusb" : "Simulated";
    }
};

using Implementations = ::testing::Types<LibusbDevices, SimulatedDevices>;
TYPED_TEST_SUITE(UsbBackendContract, Implementations, ImplementationNames);

using Packet = std::vector<std::uint8_t>;

// A channel packet: the four header bytes, then zeros to 256 bytes.
Packet ChannelPacket(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    Packet packet(SimulatedUsbDriver::PacketSize, 0);
    packet[0] = b0;
    packet[1] = b1;
    packet[2] = b2;
    packet[3] = b3;
    return packet;
}

constexpr unsigned LongTimeoutMs = 3000;

bool Send(UsbBackend& backend, const Packet& packet, unsigned timeoutMs = LongTimeoutMs) {
    return backend.BulkOut(packet.data(), packet.size(), timeoutMs);
}

// libusb learns of a removal from its event thread, a moment after the kernel's announcement.
int CountSettlingAt(UsbBackend& backend, int count) {
    WaitUntil([&] { return backend.DeviceCount() == count; }, std::chrono::seconds(5));
    return backend.DeviceCount();
}

TYPED_TEST(UsbBackendContract, EnumeratesTheCandidatesInOrderWithTheirManufacturerStrings) {
    const std::vector<DeviceModel> models = {
        {u"Ostrava Measurement GmbH"},
        {u"Quillvarek Optics HV Driver"},
        {u""},
        {u"Zolt\u00C9\u4E2D\u0141 Ltd"}, // every UTF-16 unit kept, not only the low bytes
    };
    TypeParam devices(models);
    UsbBackend& backend = devices.Backend();

    EXPECT_EQ(backend.DeviceCount(), 4);
    EXPECT_FALSE(backend.IsOpen());
    EXPECT_EQ(backend.ManufacturerString(), u"");
    EXPECT_FALSE(backend.HasBulkOut());
    EXPECT_NE(backend.Describe(), "");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(backend.Open(i)) << backend.Describe();
        EXPECT_TRUE(backend.IsOpen());
        EXPECT_EQ(backend.ManufacturerString(), models[static_cast<std::size_t>(i)].Maker);
        EXPECT_TRUE(backend.HasBulkOut());
        EXPECT_NE(backend.Describe(), "");
    }
    backend.Close();
    EXPECT_FALSE(backend.IsOpen());
    EXPECT_EQ(backend.ManufacturerString(), u"");
    EXPECT_FALSE(backend.HasBulkOut());
    // Closing twice is harmless.
    backend.Close();
    EXPECT_FALSE(backend.IsOpen());
}

// Open closes what was open first, so a failed open leaves nothing open.
TYPED_TEST(UsbBackendContract, AFailedOpenLeavesNoDeviceOpen) {
    struct Case {
        const char* Name;
        int Devices;
        int Index;
    };
    const Case cases[] = {
        {"no device at all", 0, 0},
        {"negative index", 2, -1},
        {"index one past the last", 2, 2},
        {"index far beyond", 2, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TypeParam devices(
            std::vector<DeviceModel>(static_cast<std::size_t>(c.Devices), {u"Quillvarek Optics"}));
        UsbBackend& backend = devices.Backend();
        EXPECT_EQ(backend.DeviceCount(), c.Devices);
        if (c.Devices > 0) {
            ASSERT_TRUE(backend.Open(0)) << backend.Describe();
        }
        EXPECT_FALSE(backend.Open(c.Index));
        EXPECT_FALSE(backend.IsOpen());
        EXPECT_EQ(backend.ManufacturerString(), u"");
        EXPECT_FALSE(backend.HasBulkOut());
        EXPECT_FALSE(Send(backend, ChannelPacket(0x00, 0x80, 0x40, 0x80)));
        for (int d = 0; d < c.Devices; ++d)
            EXPECT_EQ(devices.Received(d), Reception{}) << "device " << d;
    }
}

// Each transfer reaches the open device whole and in order; the other devices receive nothing.
TYPED_TEST(UsbBackendContract, PacketsReachOnlyTheOpenDeviceInOrder) {
    TypeParam devices({{u"Ostrava Measurement GmbH"}, {u"Quillvarek Optics HV Driver"}});
    UsbBackend& backend = devices.Backend();
    ASSERT_TRUE(backend.Open(1)) << backend.Describe();

    const Packet sent[] = {
        ChannelPacket(0xA3, 0x85, 0x4D, 0x81), // channel 93, code 0x5A3
        ChannelPacket(0x00, 0x80, 0x40, 0x80), // channel 0, code 0
        ChannelPacket(0x23, 0x81, 0x4D, 0x81), // channel 93 again, code 0x123
        ChannelPacket(0xFF, 0x8F, 0xA7, 0x87), // channel 639, code 0xFFF
    };
    for (const Packet& packet : sent)
        EXPECT_TRUE(Send(backend, packet));
    // A packet the firmware cannot decode is still delivered; it changes no channel.
    Packet tail = ChannelPacket(0x11, 0x81, 0x41, 0x80);
    tail[200] = 1;
    EXPECT_TRUE(Send(backend, tail));

    Reception expected;
    expected.Accepted = 4;
    expected.Rejected = 1;
    expected.Channels = {{0, {0x000, 1}}, {93, {0x123, 2}}, {639, {0xFFF, 1}}};
    EXPECT_EQ(devices.Received(1), expected);
    EXPECT_EQ(devices.Received(0), Reception{});
}

TYPED_TEST(UsbBackendContract, NothingIsSentWithoutAnOpenDeviceABulkOutEndpointOrData) {
    TypeParam devices({{u"Quillvarek Optics HV Driver", false}, {u"Quillvarek Optics HV Driver", true}});
    UsbBackend& backend = devices.Backend();
    const Packet packet = ChannelPacket(0x01, 0x80, 0x41, 0x80);

    EXPECT_FALSE(Send(backend, packet)) << "nothing open";
    ASSERT_TRUE(backend.Open(0)) << backend.Describe();
    EXPECT_FALSE(backend.HasBulkOut());
    EXPECT_FALSE(Send(backend, packet)) << "no bulk OUT endpoint";
    ASSERT_TRUE(backend.Open(1)) << backend.Describe();
    EXPECT_TRUE(backend.HasBulkOut());
    // The kernel refuses a transfer whose buffer is missing.
    EXPECT_FALSE(backend.BulkOut(nullptr, SimulatedUsbDriver::PacketSize, LongTimeoutMs)) << "no data";
    backend.Close();
    EXPECT_FALSE(Send(backend, packet)) << "closed";

    EXPECT_EQ(devices.Received(0), Reception{});
    EXPECT_EQ(devices.Received(1), Reception{});
}

// A refused (stalled) transfer fails at once, one that is never answered fails after its
// time-out; neither changes a channel, and once the device answers again the next one arrives.
TYPED_TEST(UsbBackendContract, FailedTransfersAreReportedAndTheNextOneArrives) {
    struct Case {
        const char* Name;
        void (*Fault)(TypeParam&, int);
        unsigned TimeoutMs;
        bool WaitsForTheTimeout;
    };
    const Case cases[] = {
        {"refused", [](TypeParam& d, int device) { d.Refuse(device); }, LongTimeoutMs, false},
        {"not answered", [](TypeParam& d, int device) { d.StopAnswering(device); }, 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TypeParam devices({{u"Quillvarek Optics HV Driver"}});
        UsbBackend& backend = devices.Backend();
        ASSERT_TRUE(backend.Open(0)) << backend.Describe();

        c.Fault(devices, 0);
        EXPECT_FALSE(Send(backend, ChannelPacket(0x44, 0x81, 0x45, 0x80), c.TimeoutMs)); // channel 5
        EXPECT_EQ(devices.TimedOut(0), c.WaitsForTheTimeout ? 1u : 0u);
        if constexpr (std::is_same_v<TypeParam, SimulatedDevices>) {
            if (c.WaitsForTheTimeout) {
                EXPECT_EQ(devices.TimeOutsGiven(), std::vector<unsigned>{c.TimeoutMs});
            }
        }
        EXPECT_TRUE(backend.IsOpen());

        devices.Heal(0);
        EXPECT_TRUE(Send(backend, ChannelPacket(0x07, 0x80, 0x46, 0x80))); // channel 6, code 7
        Reception expected;
        expected.Accepted = 1;
        expected.Channels = {{6, {7, 1}}};
        EXPECT_EQ(devices.Received(0), expected);
    }
}

// An unplugged device leaves the count; its open handle stays open, but every transfer on it
// fails at once instead of waiting for the time-out.
TYPED_TEST(UsbBackendContract, AnUnpluggedDeviceLeavesTheCountAndItsTransfersFailAtOnce) {
    TypeParam devices({{u"Ostrava Measurement GmbH"}, {u"Quillvarek Optics HV Driver"}});
    UsbBackend& backend = devices.Backend();
    ASSERT_TRUE(backend.Open(1)) << backend.Describe();
    ASSERT_TRUE(Send(backend, ChannelPacket(0x07, 0x80, 0x46, 0x80)));

    devices.Unplug(1);
    EXPECT_EQ(CountSettlingAt(backend, 1), 1);
    EXPECT_TRUE(backend.IsOpen());
    EXPECT_FALSE(Send(backend, ChannelPacket(0x08, 0x80, 0x46, 0x80)));
    EXPECT_EQ(devices.TimedOut(1), 0u);

    Reception before;
    before.Accepted = 1;
    before.Channels = {{6, {7, 1}}};
    EXPECT_EQ(devices.Received(1), before);

    // The remaining device moves up to index 0; there is no index 1 any more.
    EXPECT_FALSE(backend.Open(1));
    EXPECT_FALSE(backend.IsOpen());
    ASSERT_TRUE(backend.Open(0)) << backend.Describe();
    EXPECT_EQ(backend.ManufacturerString(), u"Ostrava Measurement GmbH");
}

TYPED_TEST(UsbBackendContract, ADeviceTheUserMayNotOpenIsNotOpened) {
    if constexpr (!TypeParam::CanDenyAccess) {
        GTEST_SKIP() << "the simulated USB driver has no access rights to deny";
    } else {
        TypeParam devices({{u"Quillvarek Optics HV Driver"}});
        UsbBackend& backend = devices.Backend();
        EXPECT_FALSE(devices.OpenWithoutAccess(0, 0));
        EXPECT_FALSE(backend.IsOpen());
        EXPECT_EQ(backend.ManufacturerString(), u"");
        EXPECT_FALSE(Send(backend, ChannelPacket(0x01, 0x80, 0x41, 0x80)));
        EXPECT_EQ(devices.Received(0), Reception{});
    }
}

} // namespace
