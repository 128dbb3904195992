// What every parallel-port backend must do alike: ppdev on an emulated port and the simulated port.
#include "platform/PortBackend.h"

#include "EmulatedParport.h"
#include "Testbed.h"
#include "Unprivileged.h"
#include "platform/factory/BackendFactory.h"
#include "platform/simulated/SimulatedParallelDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

using ::testing::HasSubstr;

// The third backend, direct port I/O, is left out: it needs CAP_SYS_RAWIO and would write the
// registers of this machine's own port. DirectPortTest covers its refusal.

namespace {

// A way opening the port fails, where the implementation can fail at all.
struct OpenFailure {
    const char* Name;
    HardwareSettings Settings;
    std::function<void()> Arrange;
    bool AsUnprivilegedUser = false;
    const char* Cause; // part of the error text
};

// ---- The implementations ----

// ppdev on /dev/parport0 of the umockdev test bed (needs the umockdev preload). The port only
// records the ioctls; what a driver on its wires sees is the record played into a listening
// simulated driver.
class PpdevPorts {
public:
    static constexpr bool NeedsUmockdev = true;
    static constexpr bool HasClaims = true;

    HardwareSettings Settings() const {
        HardwareSettings settings;
        settings.PortBackend = HardwareSettings::PortKind::Ppdev;
        settings.PortDevice = "/dev/parport0";
        return settings;
    }

    const SimulatedParallelDriver& Wires(const PortBackendResult&) {
        wires_ = std::make_unique<SimulatedParallelDriver>();
        for (const std::string& call : parport_.Calls()) {
            const auto value = [&] {
                return static_cast<std::uint8_t>(std::stoul(call.substr(call.find(' ') + 1), nullptr, 16));
            };
            if (call.rfind("PPWDATA ", 0) == 0)
                wires_->WriteData(value());
            else if (call.rfind("PPWCONTROL ", 0) == 0)
                wires_->WriteControl(value());
        }
        return *wires_;
    }

    // Claims taken and not yet released.
    int ClaimsHeld() const {
        int held = 0;
        for (const std::string& call : parport_.Calls())
            held += call == "PPCLAIM" ? 1 : call == "PPRELEASE" ? -1 : 0;
        return held;
    }

    std::vector<OpenFailure> Failures() {
        HardwareSettings absent = Settings();
        absent.PortDevice = "/dev/parport7";
        return {
            {"no such device", absent, [] {}, false, "/dev/parport7: No such file or directory"},
            {"user without access", Settings(), [this] { testbed_.DenyNode("/dev/parport0"); }, true,
             "/dev/parport0: Permission denied"},
            {"port held by another driver", Settings(), [this] { parport_.RefuseClaim(EBUSY); }, false,
             "/dev/parport0: Device or resource busy"},
        };
    }

private:
    Testbed testbed_;
    EmulatedParport parport_{testbed_};
    std::unique_ptr<SimulatedParallelDriver> wires_;
};

// The simulated port is its own driver on the wires, and nothing can refuse it.
class SimulatedPorts {
public:
    static constexpr bool NeedsUmockdev = false;
    static constexpr bool HasClaims = false;

    HardwareSettings Settings() const {
        HardwareSettings settings;
        settings.PortBackend = HardwareSettings::PortKind::Simulated;
        return settings;
    }
    const SimulatedParallelDriver& Wires(const PortBackendResult& port) { return *port.Simulator; }
    int ClaimsHeld() const { return 0; }
    std::vector<OpenFailure> Failures() { return {}; }
};

// ---- The contract ----

template <typename Ports> class PortBackendContract : public ::testing::Test {
protected:
    void SetUp() override {
        if constexpr (Ports::NeedsUmockdev) {
            ASSERT_TRUE(InMockEnvironment()) << "run under umockdev-wrapper";
        }
    }

    Ports ports_;
};

class ImplementationNames {
public:
    template <typename T> static std::string GetName(int) {
        return std::is_same_v<T, PpdevPorts> ? "Ppdev" : "Simulated";
    }
};

using Implementations = ::testing::Types<PpdevPorts, SimulatedPorts>;
TYPED_TEST_SUITE(PortBackendContract, Implementations, ImplementationNames);

struct RegisterWrite {
    bool Control;
    std::uint8_t Value;
};

// One channel write of each driver type, and the extreme byte values.
const std::vector<RegisterWrite> DIChannel5Code200AfterAddress3 = {
    {true, 0x02}, {false, 0x83}, {true, 0x00}, {true, 0x01}, {false, 0xC8}, {true, 0x00},
    {true, 0x02}, {false, 0x85}, {true, 0x00}, {true, 0x02}, {false, 0x05}, {true, 0x00},
};
const std::vector<RegisterWrite> AXChannel100Code0x9AB = {
    {true, 0x0B}, {false, 0x03}, {true, 0x0F},  {true, 0x0B}, {false, 0xAB},
    {true, 0x0A}, {true, 0x0B},  {false, 0x49}, {true, 0x09}, {true, 0x0B},
};
const std::vector<RegisterWrite> Extremes = {{false, 0xFF}, {true, 0xFF}, {false, 0x00}, {true, 0x00}};

TYPED_TEST(PortBackendContract, OpensWithoutErrorAndNamesItself) {
    PortBackendResult port = OpenPortBackend(this->ports_.Settings(), 3);
    ASSERT_NE(port.Backend, nullptr) << port.Error;
    EXPECT_EQ(port.Error, "");
    EXPECT_EQ(port.Attempts, 1);
    EXPECT_NE(port.Backend->Describe(), "");
    EXPECT_EQ(this->ports_.Wires(port).RegisterWrites(), 0u) << "opening writes no register";
}

// Every write reaches its register at once, unchanged, one register write per call, and leaves
// the other register alone; a whole channel write loads the driver channel it addresses.
TYPED_TEST(PortBackendContract, EveryWriteReachesItsRegisterInOrder) {
    struct Sequence {
        const char* Name;
        std::vector<RegisterWrite> Writes;
        std::function<int(const SimulatedParallelDriver&)> Loaded; // the code the channel then holds, if any
        int Expected;
    };
    const Sequence sequences[] = {
        {"DI channel 5, code 200, after address 3", DIChannel5Code200AfterAddress3,
         [](const SimulatedParallelDriver& wires) { return wires.DICode(5); }, 200},
        {"AX channel 100, code 0x9AB", AXChannel100Code0x9AB,
         [](const SimulatedParallelDriver& wires) { return wires.AXCode(100); }, 0x9AB},
        {"extreme bytes", Extremes, nullptr, 0},
    };
    PortBackendResult port = OpenPortBackend(this->ports_.Settings(), 1);
    ASSERT_NE(port.Backend, nullptr) << port.Error;
    std::uint64_t writes = 0;
    std::uint8_t data = this->ports_.Wires(port).DataRegister();
    std::uint8_t control = this->ports_.Wires(port).ControlRegister();
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.Name);
        for (const RegisterWrite& write : sequence.Writes) {
            if (write.Control) {
                port.Backend->WriteControl(write.Value);
                control = write.Value;
            } else {
                port.Backend->WriteData(write.Value);
                data = write.Value;
            }
            ++writes;
            const SimulatedParallelDriver& wires = this->ports_.Wires(port);
            ASSERT_EQ(wires.RegisterWrites(), writes);
            ASSERT_EQ(wires.DataRegister(), data) << "after write " << writes;
            ASSERT_EQ(wires.ControlRegister(), control) << "after write " << writes;
        }
        if (sequence.Loaded) {
            EXPECT_EQ(sequence.Loaded(this->ports_.Wires(port)), sequence.Expected);
        }
    }
}

TYPED_TEST(PortBackendContract, TheOpenPortIsHeldUntilItIsClosed) {
    if constexpr (!TypeParam::HasClaims) {
        GTEST_SKIP() << "the simulated port has no claim to hold";
    } else {
        for (int session = 1; session <= 2; ++session) {
            SCOPED_TRACE(session);
            {
                PortBackendResult port = OpenPortBackend(this->ports_.Settings(), 1);
                ASSERT_NE(port.Backend, nullptr) << port.Error;
                EXPECT_EQ(this->ports_.ClaimsHeld(), 1);
                port.Backend->WriteData(static_cast<std::uint8_t>(session));
                EXPECT_EQ(this->ports_.ClaimsHeld(), 1);
            }
            EXPECT_EQ(this->ports_.ClaimsHeld(), 0);
        }
    }
}

// A port that cannot be opened is reported with its cause after every attempt, and nothing reaches
// its wires.
TYPED_TEST(PortBackendContract, APortThatCannotBeOpenedIsReportedWithTheCause) {
    const std::vector<OpenFailure> failures = this->ports_.Failures();
    if (failures.empty())
        GTEST_SKIP() << "the simulated port is always present and free";
    for (const OpenFailure& failure : failures) {
        SCOPED_TRACE(failure.Name);
        failure.Arrange();
        PortBackendResult port;
        {
            std::optional<Unprivileged> nobody;
            if (failure.AsUnprivilegedUser)
                nobody.emplace();
            port = OpenPortBackend(failure.Settings, 3);
        }
        EXPECT_EQ(port.Backend, nullptr);
        EXPECT_EQ(port.Attempts, 3);
        EXPECT_THAT(port.Error, HasSubstr(failure.Cause));
        EXPECT_EQ(this->ports_.Wires(port).RegisterWrites(), 0u);
    }
}

} // namespace
