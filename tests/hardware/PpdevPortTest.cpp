// Tests of the ppdev port backend against an emulated /dev/parport0.
#include "platform/PpdevPort.h"

#include "EmulatedParport.h"
#include "Testbed.h"
#include "Unprivileged.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Drives the ppdev backend against an emulated port and checks both of its sides: the returned
// pointer and error text the caller sees, and the log of ioctls the port received. A successful
// open logs a claim, each register write adds one entry, and destroying the backend logs the
// release. The failure tests arrange a refusal first and then open. Where they read the log, it
// shows how far the backend got before giving up.
class PpdevPortTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so without the preload no test goes
    // on to open a device path.
    void SetUp() override { ASSERT_TRUE(InMockEnvironment()) << "run under umockdev-wrapper"; }

    Testbed testbed_;
    // Built from testbed_, so it must be declared after it; members are destroyed in reverse
    // order, which ends the port before its bed.
    EmulatedParport parport_{testbed_};
};

struct RegisterWrite {
    bool control;
    std::uint8_t value;
};

struct SequenceCase {
    const char* name;
    std::vector<RegisterWrite> writes;
    // The log entries expected between claim and release, one per write, with the value as two
    // uppercase hex digits.
    std::vector<std::string> ioctls;
};

// The register sequences of one channel write of each driver type reach the port unchanged:
// raw control values, no inversion and nothing added between the claim and the release.
TEST_F(PpdevPortTest, ClaimsOnceWritesEveryRegisterInOrderAndReleases) {
    // In the first case code 200 appears as the data byte 0xC8.
    const std::vector<SequenceCase> cases = {
        {"DI channel 5 code 200 after address 3",
         {{true, 0x02},
          {false, 0x83},
          {true, 0x00},
          {true, 0x01},
          {false, 0xC8},
          {true, 0x00},
          {true, 0x02},
          {false, 0x85},
          {true, 0x00},
          {true, 0x02},
          {false, 0x05},
          {true, 0x00}},
         {"PPWCONTROL 0x02", "PPWDATA 0x83", "PPWCONTROL 0x00", "PPWCONTROL 0x01", "PPWDATA 0xC8",
          "PPWCONTROL 0x00", "PPWCONTROL 0x02", "PPWDATA 0x85", "PPWCONTROL 0x00", "PPWCONTROL 0x02",
          "PPWDATA 0x05", "PPWCONTROL 0x00"}},
        {"AX channel 100 code 0x9AB",
         {{true, 0x0B},
          {false, 0x03},
          {true, 0x0F},
          {true, 0x0B},
          {false, 0xAB},
          {true, 0x0A},
          {true, 0x0B},
          {false, 0x49},
          {true, 0x09},
          {true, 0x0B}},
         {"PPWCONTROL 0x0B", "PPWDATA 0x03", "PPWCONTROL 0x0F", "PPWCONTROL 0x0B", "PPWDATA 0xAB",
          "PPWCONTROL 0x0A", "PPWCONTROL 0x0B", "PPWDATA 0x49", "PPWCONTROL 0x09", "PPWCONTROL 0x0B"}},
        {"extreme values",
         {{false, 0xFF}, {true, 0xFF}, {false, 0x00}},
         {"PPWDATA 0xFF", "PPWCONTROL 0xFF", "PPWDATA 0x00"}},
    };
    for (const SequenceCase& sequence : cases) {
        SCOPED_TRACE(sequence.name);
        // All cases share one fixture, so the log keeps growing. The first case adds 12 writes, a
        // claim and a release, so the second one starts comparing at entry 14.
        const std::size_t before = parport_.Calls().size();
        // Starts non-empty to prove that a successful open clears the text.
        std::string error = "stale";
        {
            std::unique_ptr<PortBackend> port = OpenPpdevPort("/dev/parport0", error);
            ASSERT_NE(port, nullptr) << error;
            EXPECT_EQ(error, "");
            EXPECT_EQ(port->Describe(), "ppdev /dev/parport0");
            for (const RegisterWrite& write : sequence.writes) {
                if (write.control)
                    port->WriteControl(write.value);
                else
                    port->WriteData(write.value);
            }
        }
        // Read only after the block above has destroyed the port, because that is what logs
        // PPRELEASE. The local vector also gives both iterators below the same container.
        const std::vector<std::string> calls = parport_.Calls();
        std::vector<std::string> expected = {"PPCLAIM"};
        expected.insert(expected.end(), sequence.ioctls.begin(), sequence.ioctls.end());
        expected.push_back("PPRELEASE");
        EXPECT_THAT(
            std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
            ElementsAreArray(expected));
    }
}

TEST_F(PpdevPortTest, MissingDeviceNodeNamesTheDeviceAndTheDriverToLoad) {
    std::string error;
    EXPECT_EQ(OpenPpdevPort("/dev/parport7", error), nullptr);
    EXPECT_THAT(error, HasSubstr("/dev/parport7"));
    EXPECT_THAT(error, HasSubstr("No such file or directory"));
    EXPECT_THAT(error, HasSubstr("modprobe ppdev"));
    // The port that does exist was not touched in place of the missing one.
    EXPECT_TRUE(parport_.Calls().empty());
}

TEST_F(PpdevPortTest, DeniedDeviceNodeHintsAtTheLpGroup) {
    testbed_.DenyNode("/dev/parport0");
    std::string error;
    std::unique_ptr<PortBackend> port;
    {
        // Lasts for the open alone, so the checks run as the original user again. It must come
        // after DenyNode, which changes file modes and needs the original rights.
        Unprivileged nobody;
        port = OpenPpdevPort("/dev/parport0", error);
    }
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(error, "Cannot open the parallel port device /dev/parport0: Permission denied. Give your user "
                     "access to the port: add it to the group that owns the device (usually \"lp\") and log "
                     "in again, or add a udev rule.");
    EXPECT_TRUE(parport_.Calls().empty());
}

TEST_F(PpdevPortTest, RefusedClaimIsReportedAndNothingIsWritten) {
    parport_.RefuseClaim(EBUSY);
    std::string error;
    EXPECT_EQ(OpenPpdevPort("/dev/parport0", error), nullptr);
    EXPECT_THAT(error, HasSubstr("Cannot claim the parallel port /dev/parport0"));
    EXPECT_THAT(error, HasSubstr("Device or resource busy"));
    // The refused claim itself is logged, but no release follows, since nothing was held.
    EXPECT_THAT(parport_.Calls(), ElementsAre("PPCLAIM"));
}

TEST_F(PpdevPortTest, FileThatIsNoParportIsRejected) {
    // mkstemp writes the final name over the X characters, so this must be a writable array.
    char path[] = "/tmp/zolt-not-a-port-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string error;
    // The file exists and belongs to this user, so the rejection cannot come from a missing file
    // or denied access.
    EXPECT_EQ(OpenPpdevPort(path, error), nullptr);
    EXPECT_THAT(error, HasSubstr(path));
    EXPECT_THAT(error, HasSubstr("not a ppdev parallel port"));
    std::remove(path);
}

} // namespace
