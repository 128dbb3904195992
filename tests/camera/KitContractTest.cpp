// The contract of the camera kit interface, run against every kit implementation this machine runs.
//
// Both kits face the same device model: the simulated kit directly, the libusb kit through umockdev's
// emulated usbfs node. What the library relies on must come out the same through either, statuses
// included, so that a client sees on the simulator what it would see on the device.
#include "KitBuses.h"
#include "PanxFixture.h"
#include "kit/FirmwareDownload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs each test once per bus type, with a SimulatedOrvanta behind the kit that the bus makes.
// Connect builds a kit, starts its watch and waits for the attach notification, which arrives on
// another thread and is passed over through a NotificationLog. Tests that need the firmware's
// endpoints go through ConnectWithFirmware, which connects twice because the device returns under
// a new identity. The tests then compare the kit's statuses and byte counts with fixed
// expectations, and read the device model's logs to see whether a refused request got that far.
constexpr uint16_t OrvantaVendor = 0x1388;
constexpr uint16_t OrvantaProduct = 0x0001;
// An upper limit and not a delay: waits end as soon as the awaited thing happens, so only a
// failing run spends all of it.
constexpr auto Patience = 5s;

// What the kit reported through its notifications, and on which thread.
class NotificationLog {
public:
    struct Attach {
        KitDevice* Device = nullptr;
        KitDeviceInfo Info;
        std::thread::id Thread;
    };

    // The callbacks capture this log by address, so it has to outlive any kit that may still call
    // them. The accept value is what the attach callback returns, telling the kit to keep or
    // decline the device.
    KitNotifications Notifications(bool accept) {
        KitNotifications n;
        n.Attach = [this, accept](KitDevice* device, const KitDeviceInfo& info) {
            std::lock_guard lock(Mutex);
            // The info is copied and the thread noted inside the callback, so the test can examine
            // both later on its own thread.
            Attaches.push_back({device, info, std::this_thread::get_id()});
            Changed.notify_all();
            return accept;
        };
        n.Detach = [this](KitDevice* device) {
            std::lock_guard lock(Mutex);
            Detaches.push_back(device);
            Changed.notify_all();
        };
        return n;
    }

    // Takes the oldest unread attach off the queue, so a second call waits for a further one.
    // Returns nullopt when the patience runs out.
    std::optional<Attach> NextAttach(std::chrono::milliseconds patience = Patience) {
        std::unique_lock lock(Mutex);
        if (!Changed.wait_for(lock, patience, [this] { return !Attaches.empty(); }))
            return std::nullopt;
        Attach a = Attaches.front();
        Attaches.pop_front();
        return a;
    }

    bool DetachOf(KitDevice* device) {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, Patience, [&] {
            // Detaches are searched and kept, so one that arrived before this call counts as well.
            return std::find(Detaches.begin(), Detaches.end(), device) != Detaches.end();
        });
    }

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<Attach> Attaches;
    std::vector<KitDevice*> Detaches;
};

// True once condition holds, polling until the patience runs out (for kit-side bookkeeping that
// finishes just after a notification returns).
bool Eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + Patience;
    // The condition is tested before the clock, so it is tried at least once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Holds one device model, its bus and the current kit for a test. A test may replace the kit
// through Connect while the device and the bus stay, which is how firmware loaded over one
// connection is still there for the next.
template <class Bus> class KitContractTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // Skipping leaves SetUp before anything is created, and the test body does not run.
        // TearDown still does, and resetting empty pointers is harmless.
        if (!Bus::Usable(why))
            GTEST_SKIP() << why;
        Device = std::make_shared<SimulatedOrvanta>();
        // The packets are recorded so that a test can show that nothing was sent to the device.
        Device->RecordOutPackets(true);
        TheBus = std::make_unique<Bus>(Device);
        // Plugged in before any kit exists, so the first attach reports a device that was already
        // present.
        TheBus->Plug();
    }

    void TearDown() override {
        // The kit must go first. Left to the destructor, Log would be destroyed before TheKit, as
        // members go in reverse order of declaration, and a late callback would reach a dead log.
        TheKit.reset();
        TheBus.reset();
    }

    // A new connection watching for the Orvanta; the device it reports, accepted or declined.
    KitDevice* Connect(bool accept = true) {
        // The old kit is destroyed before its log is replaced below, because its callbacks point
        // into that log. It also has to be gone before MakeKit, which may take the device off the
        // emulated bus and bring it back.
        TheKit.reset();
        TheKit = TheBus->MakeKit();
        Log = std::make_unique<NotificationLog>();
        EXPECT_EQ(TheKit->Init(OrvantaVendor, OrvantaProduct, Log->Notifications(accept)),
                  KitStatusCode::Success);
        const auto attach = Log->NextAttach();
        if (!attach) {
            ADD_FAILURE() << "no attach notification";
            return nullptr;
        }
        // Stored for declined devices too, so that a test can try the stale handle.
        Attached = *attach;
        return attach->Device;
    }

    // Opened as the library opens it: interface 0 claimed, firmware run, device back with its
    // firmware's interface.
    KitDevice* ConnectWithFirmware() {
        // The boot handle belongs to the first kit and must not be used after the second Connect,
        // which destroys that kit. On the emulated bus the re-enumeration itself happens inside
        // that Connect, when MakeKit finds it pending.
        KitDevice* boot = Connect();
        if (!boot)
            return nullptr;
        EXPECT_EQ(TheKit->SetInterface(boot, 0, 0), KitStatusCode::Success);
        EXPECT_EQ(DownloadFirmware(*TheKit, boot, Firmware(), nullptr), KitStatusCode::Success);
        KitDevice* device = Connect();
        if (device) {
            EXPECT_EQ(TheKit->SetInterface(device, 0, 0), KitStatusCode::Success);
        }
        return device;
    }

    static IntelHexImage Firmware() {
        IntelHexImage image;
        // 300 bytes from 0x0100 end at 0x022B, well below the 0x2000 boundary above which a loader
        // would be needed. The pattern is the same on each call, so a test can build it again to
        // compare with the device's RAM.
        image.Runs.push_back({0x0100, PanxTestFiles::Pattern(300, 7)});
        return image;
    }

    // The data is taken by value because Transfer wants a writable pointer even for an OUT
    // endpoint. The byte count is checked only on success, and the status is left to the caller.
    KitStatus Write(KitDevice* device, uint8_t endpoint, std::vector<uint8_t> data,
                    uint32_t timeoutMs = 1000) {
        uint32_t done = 0;
        const KitStatus status = TheKit->Transfer(device, endpoint, data.data(),
                                                  static_cast<uint32_t>(data.size()), &done, timeoutMs);
        if (status == KitStatusCode::Success) {
            EXPECT_EQ(done, data.size());
        }
        return status;
    }

    std::vector<uint8_t> Command(uint8_t code) {
        // A command fills a whole 512-byte packet, the packet size of endpoint 0x08, with the code
        // first and zeros after it.
        std::vector<uint8_t> packet(512);
        packet[0] = code;
        return packet;
    }

    std::shared_ptr<SimulatedOrvanta> Device;
    std::unique_ptr<Bus> TheBus;
    std::unique_ptr<Kit> TheKit;
    std::unique_ptr<NotificationLog> Log;
    NotificationLog::Attach Attached;
};

using Buses = ::testing::Types<SimulatedKitBus, LibusbKitBus>;

class BusNames {
public:
    // Puts the bus's Name into the test names in place of a bare index.
    template <class Bus> static std::string GetName(int) { return Bus::Name; }
};

TYPED_TEST_SUITE(KitContractTest, Buses, BusNames);

TYPED_TEST(KitContractTest, AttachReportsTheBootDeviceOnTheKitsOwnThread) {
    // Members are reached through this-> because the fixture is a template and its base depends on
    // the bus type.
    KitDevice* device = this->Connect();
    ASSERT_NE(device, nullptr);
    const KitDeviceInfo& info = this->Attached.Info;
    EXPECT_EQ(info.VendorId, OrvantaVendor);
    EXPECT_EQ(info.ProductId, OrvantaProduct);
    EXPECT_EQ(info.InterfaceNumber, 0);
    EXPECT_EQ(info.AlternateSetting, 0);
    EXPECT_EQ(info.EndpointCount, 0); // the chip's boot interface
    // Callbacks come from a thread other than the caller's, so whatever they touch needs a lock,
    // as NotificationLog has.
    EXPECT_NE(this->Attached.Thread, std::this_thread::get_id());

    EXPECT_EQ(this->TheKit->SetInterface(device, 0, 0), KitStatusCode::Success);
    KitDeviceInfo again;
    ASSERT_EQ(this->TheKit->GetDeviceInfo(device, again), KitStatusCode::Success);
    EXPECT_EQ(again.VendorId, OrvantaVendor);
    EXPECT_EQ(again.EndpointCount, 0);
    // One watch per connection.
    NotificationLog other;
    EXPECT_EQ(this->TheKit->Init(OrvantaVendor, OrvantaProduct, other.Notifications(true)),
              KitStatusCode::Busy);
}

TYPED_TEST(KitContractTest, OtherIdsAreNotReported) {
    this->TheKit = this->TheBus->MakeKit();
    NotificationLog log;
    ASSERT_EQ(this->TheKit->Init(OrvantaVendor, 0x0002, log.Notifications(true)), KitStatusCode::Success);
    // That nothing arrives can only be shown by waiting, and this wait is spent in full on each
    // passing run, hence 200 ms and not the usual patience.
    EXPECT_FALSE(log.NextAttach(200ms));
}

TYPED_TEST(KitContractTest, ADeclinedDeviceIsForgotten) {
    KitDevice* device = this->Connect(false);
    ASSERT_NE(device, nullptr);
    KitDeviceInfo info;
    // The kit drops the device only after the attach callback has returned false, while Connect is
    // released from inside that callback. The first query may therefore still find the device.
    EXPECT_TRUE(
        Eventually([&] { return this->TheKit->GetDeviceInfo(device, info) == KitStatusCode::NoDevice; }));
    EXPECT_EQ(this->TheKit->SetInterface(device, 0, 0), KitStatusCode::NoDevice);
    EXPECT_EQ(this->TheKit->ResetPipe(device, 0x08), KitStatusCode::NoDevice);
    EXPECT_EQ(this->Write(device, 0x08, this->Command(0x99)), KitStatusCode::NoDevice);
    const uint8_t hold = 1;
    EXPECT_EQ(this->TheKit->ControlWrite(device, Fx2::VendorOut, Fx2::RequestInternalRam,
                                         Fx2::CpuControlRegister, 0, &hold, 1, 1000),
              KitStatusCode::NoDevice);
    // An empty log shows that the kit refused the control write itself and sent nothing to the
    // device.
    EXPECT_TRUE(this->Device->ControlLog().empty());
}

TYPED_TEST(KitContractTest, FirmwareRunsAndTheDeviceReturnsWithItsInterface) {
    KitDevice* device = this->ConnectWithFirmware();
    ASSERT_NE(device, nullptr);
    const auto firmware = this->Firmware().Runs[0].Data;
    for (size_t i = 0; i < firmware.size(); ++i)
        ASSERT_EQ(this->Device->Ram(0x0100 + static_cast<uint32_t>(i)), firmware[i]) << i;
    // The attach notification and GetDeviceInfo must agree on the new interface, so the endpoint
    // count is checked through both.
    EXPECT_EQ(this->Attached.Info.EndpointCount, 4);
    EXPECT_EQ(this->Attached.Info.InterfaceProtocol, 2);
    KitDeviceInfo info;
    ASSERT_EQ(this->TheKit->GetDeviceInfo(device, info), KitStatusCode::Success);
    EXPECT_EQ(info.EndpointCount, 4);
}

// Control writes the device refuses, and arguments the kit refuses before anything is sent.
struct ControlCase {
    const char* Name;
    // Whether the CPU is held in reset before the case's own write; the chip accepts RAM writes
    // only while it is held.
    bool HoldReset;
    uint8_t RequestType;
    uint8_t Request;
    uint16_t Value;
    uint16_t Length;
    bool NullData;
    KitStatus Status;
    // Whether the request reaches the device's control log: a stall is the device's answer, while
    // an invalid parameter is refused by the kit.
    bool Sent;
};

// The piece across the boundary starts at 0x1FF0 and is 64 bytes long, so it ends at 0x2030, past
// 0x2000. Type 0xC0 has the direction bit 0x80 set, which makes it a read that ControlWrite must
// refuse.
const ControlCase ControlCases[] = {
    {"RamWhileTheCpuRuns", false, 0x40, 0xA0, 0x0100, 4, false, KitStatusCode::Stall, true},
    {"PieceAcrossTheLoaderBoundary", true, 0x40, 0xA0, 0x1FF0, 64, false, KitStatusCode::Stall, true},
    {"UnknownRequest", true, 0x40, 0xA5, 0x0100, 4, false, KitStatusCode::Stall, true},
    {"ReadRequestType", true, 0xC0, 0xA0, 0x0100, 4, false, KitStatusCode::InvalidParameter, false},
    {"NullData", true, 0x40, 0xA0, 0x0100, 4, true, KitStatusCode::InvalidParameter, false},
};

TYPED_TEST(KitContractTest, FirmwareWritesTheDeviceOrKitRefuses) {
    KitDevice* device = this->Connect();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(this->TheKit->SetInterface(device, 0, 0), KitStatusCode::Success);
    const std::vector<uint8_t> data(64, 0x5A);
    for (const ControlCase& c : ControlCases) {
        SCOPED_TRACE(c.Name);
        // Each case sets the reset state anew, so it does not depend on the case before it.
        const uint8_t hold = c.HoldReset ? 1 : 0;
        ASSERT_EQ(this->TheKit->ControlWrite(device, Fx2::VendorOut, Fx2::RequestInternalRam,
                                             Fx2::CpuControlRegister, 0, &hold, 1, 1000),
                  KitStatusCode::Success);
        // Cleared after the reset write, so that only the request under test is counted.
        this->Device->ClearLogs();
        EXPECT_EQ(this->TheKit->ControlWrite(device, c.RequestType, c.Request, c.Value, 0,
                                             c.NullData ? nullptr : data.data(), c.Length, 1000),
                  c.Status);
        EXPECT_EQ(this->Device->ControlLog().size(), c.Sent ? 1u : 0u);
    }
    // Firmware above the chip's own RAM needs a loader: refused before the first write.
    IntelHexImage high;
    // 0x2000 is the first address past the boundary, so even the smallest image there must be
    // refused.
    high.Runs.push_back({0x2000, {1, 2, 3}});
    this->Device->ClearLogs();
    EXPECT_EQ(DownloadFirmware(*this->TheKit, device, high, nullptr), KitStatusCode::InvalidParameter);
    EXPECT_TRUE(this->Device->ControlLog().empty());
}

TYPED_TEST(KitContractTest, TransfersCarryCommandsConfigurationAndAnswers) {
    KitDevice* device = this->ConnectWithFirmware();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(this->Write(device, 0x08, this->Command(0x99)), KitStatusCode::Success);
    // Filled with a value other than the expected answer, so the check on the first byte shows
    // that data really arrived.
    std::vector<uint8_t> answer(512, 0xEE);
    uint32_t done = 0;
    ASSERT_EQ(this->TheKit->Transfer(device, 0x82, answer.data(), 512, &done, 1000), KitStatusCode::Success);
    EXPECT_EQ(done, 512u);
    EXPECT_EQ(answer[0], 0x99);

    // One block of a frame-capture configuration: header packet, 16 packets, one reply.
    const auto config = PanxTestFiles::ConfigFile("FC", 0, 1024);
    std::vector<uint8_t> header(64);
    header[0] = 0x5A;
    header[1] = 1;
    ASSERT_EQ(this->Write(device, 0x01, header), KitStatusCode::Success);
    // Packets 0 to 15 carry bytes 0 to 1023 of the file in order, 64 at a time.
    for (size_t p = 0; p < 16; ++p)
        ASSERT_EQ(this->Write(device, 0x01,
                              std::vector<uint8_t>(config.begin() + p * 64, config.begin() + p * 64 + 64)),
                  KitStatusCode::Success);
    std::vector<uint8_t> reply(64);
    ASSERT_EQ(this->TheKit->Transfer(device, 0x81, reply.data(), 64, &done, 1000), KitStatusCode::Success);
    EXPECT_EQ(done, 64u);
    EXPECT_EQ(reply[3], 1);
    EXPECT_EQ(this->Device->Mode(), "FC");
    // The count of bytes moved is optional.
    EXPECT_EQ(this->TheKit->Transfer(device, 0x08, this->Command(0x05).data(), 512, nullptr, 1000),
              KitStatusCode::Success);
}

TYPED_TEST(KitContractTest, AQuietPipeTimesOutAndStaysUsable) {
    KitDevice* device = this->ConnectWithFirmware();
    ASSERT_NE(device, nullptr);
    for (uint8_t endpoint : {uint8_t{0x82}, uint8_t{0x81}}) {
        std::vector<uint8_t> buffer(512);
        // Starts at 99 so that the check for 0 proves the kit wrote the count on a timeout too.
        uint32_t done = 99;
        EXPECT_EQ(this->TheKit->Transfer(device, endpoint, buffer.data(), 512, &done, 30),
                  KitStatusCode::Timeout);
        EXPECT_EQ(done, 0u);
    }
    // The timed-out read must be fully withdrawn. One still pending on 0x82 could take this
    // answer, and the next read would find nothing.
    ASSERT_EQ(this->Write(device, 0x08, this->Command(0x99)), KitStatusCode::Success);
    std::vector<uint8_t> answer(512);
    uint32_t done = 0;
    EXPECT_EQ(this->TheKit->Transfer(device, 0x82, answer.data(), 512, &done, 1000), KitStatusCode::Success);
    EXPECT_EQ(answer[0], 0x99);
}

TYPED_TEST(KitContractTest, InjectedTransferFailuresKeepTheirStatus) {
    KitDevice* device = this->ConnectWithFirmware();
    ASSERT_NE(device, nullptr);
    // On the emulated bus the two travel differently: a stall finishes the URB with EPIPE, while a
    // timeout leaves it in flight until the host cancels it. The kit must still report each as it
    // was injected.
    for (const KitStatus status : {KitStatusCode::Stall, KitStatusCode::Timeout}) {
        for (const uint8_t endpoint : {uint8_t{0x08}, uint8_t{0x82}}) {
            SCOPED_TRACE(int(endpoint));
            SimulatedOrvantaFaults faults;
            faults.FailEndpoint = endpoint;
            faults.FailStatus = status;
            this->Device->SetFaults(faults);
            // The same 512-byte packet serves as data to send on 0x08 and as space to receive on
            // 0x82.
            std::vector<uint8_t> packet = this->Command(0x99);
            uint32_t done = 99;
            EXPECT_EQ(this->TheKit->Transfer(device, endpoint, packet.data(), 512, &done, 30), status);
            EXPECT_EQ(done, 0u);
        }
    }
}

TYPED_TEST(KitContractTest, PipeResets) {
    KitDevice* device = this->ConnectWithFirmware();
    ASSERT_NE(device, nullptr);
    for (uint8_t endpoint : {0x08, 0x82, 0x81, 0x01})
        EXPECT_EQ(this->TheKit->ResetPipe(device, endpoint), KitStatusCode::Success) << int(endpoint);
    // No interface of the device has endpoint 0x03. The emulated bus answers that with ENOENT,
    // which must come back as NotFound and not as a general failure.
    EXPECT_EQ(this->TheKit->ResetPipe(device, 0x03), KitStatusCode::NotFound);
    SimulatedOrvantaFaults faults;
    faults.FailResetPipe = 0x82;
    this->Device->SetFaults(faults);
    EXPECT_EQ(this->TheKit->ResetPipe(device, 0x82), KitStatusCode::Other);
}

TYPED_TEST(KitContractTest, DetachIsReportedAndTheHandleGoesStale) {
    KitDevice* device = this->ConnectWithFirmware();
    ASSERT_NE(device, nullptr);
    this->TheBus->Unplug();
    // The detach arrives on another thread, so the stale handle is tried only after it has been
    // reported.
    ASSERT_TRUE(this->Log->DetachOf(device));
    KitDeviceInfo info;
    EXPECT_EQ(this->TheKit->GetDeviceInfo(device, info), KitStatusCode::NoDevice);
    EXPECT_EQ(this->TheKit->ResetPipe(device, 0x08), KitStatusCode::NoDevice);
    EXPECT_EQ(this->Write(device, 0x08, this->Command(0x99)), KitStatusCode::NoDevice);
    // Plugged in again, the same connection reports the (power-cycled) device anew.
    this->TheBus->Plug();
    // No new Connect here: the same kit and log stay in use. The earlier attach was already taken
    // from the queue, so this one can only be the return.
    const auto again = this->Log->NextAttach();
    ASSERT_TRUE(again);
    // No endpoints means the boot interface again: the firmware did not survive the unplugging.
    EXPECT_EQ(again->Info.EndpointCount, 0);
}

TYPED_TEST(KitContractTest, NullAndInvalidArguments) {
    KitDevice* device = this->ConnectWithFirmware();
    ASSERT_NE(device, nullptr);
    std::vector<uint8_t> buffer(512);
    uint32_t done = 99;
    KitDeviceInfo info;
    const uint8_t byte = 0;
    Kit& kit = *this->TheKit;
    // No device at all.
    EXPECT_EQ(kit.SetInterface(nullptr, 0, 0), KitStatusCode::DeviceNotFound);
    EXPECT_EQ(kit.GetDeviceInfo(nullptr, info), KitStatusCode::DeviceNotFound);
    EXPECT_EQ(kit.ResetPipe(nullptr, 0x08), KitStatusCode::DeviceNotFound);
    EXPECT_EQ(kit.Transfer(nullptr, 0x08, buffer.data(), 512, &done, 100), KitStatusCode::DeviceNotFound);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(kit.ControlWrite(nullptr, 0x40, 0xA0, 0xE600, 0, &byte, 1, 100), KitStatusCode::DeviceNotFound);
    // No buffer behind a length: refused before anything reaches the device, in either direction.
    this->Device->ClearLogs();
    // Set back to 99, since the call before left it at 0 and would hide a count that was not
    // written.
    done = 99;
    EXPECT_EQ(kit.Transfer(device, 0x08, nullptr, 512, &done, 100), KitStatusCode::InvalidParameter);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(kit.Transfer(device, 0x82, nullptr, 512, &done, 100), KitStatusCode::InvalidParameter);
    EXPECT_TRUE(this->Device->OutLog().empty());
    // Interface numbers and settings are never negative.
    EXPECT_EQ(kit.SetInterface(device, -1, 0), KitStatusCode::InvalidParameter);
    EXPECT_EQ(kit.SetInterface(device, 0, -1), KitStatusCode::InvalidParameter);
    // A setting the device does not have.
    EXPECT_EQ(kit.SetInterface(device, 0, 1), KitStatusCode::NotFound);
    // The refused settings must leave the interface usable, so a valid one is selected last.
    EXPECT_EQ(kit.SetInterface(device, 0, 0), KitStatusCode::Success);
}

} // namespace
