// Tests of the configuration transfer that activates an acquisition mode.
#include "PanxFile.h"
#include "PanxFixture.h"

#include <fstream>
#include <sys/stat.h>

namespace {

// Drives configuration transfers against a simulated device and checks both ends: the return value
// and error text the caller sees, and the packets and mode the device records. A test opens the
// device, writes a configuration file into its own folder, points a [Paths] setting at it and
// activates. The data from the 0xFF byte on goes out on endpoint 0x01 as one header packet
// followed by blocks of 1024 bytes, and one reply per block is read from endpoint 0x81. Settings
// written after the open still take effect at the next activation.
class ConfigTransferTest : public PanxFixture {};

// The data is one byte longer than two blocks, so 2049 = 2 * 1024 + 1 forces a third block holding
// a single data byte. That makes 3 * 16 = 48 data packets after the header packet.
TEST_F(ConfigTransferTest, StreamsBlocksOf16PacketsAfterTheHeader) {
    Open();
    // 100 header bytes, then 2049 bytes of data that begin with 0xFF.
    WriteFile("example.cfg", PanxTestFiles::ConfigFile("FC", 100, 2049));
    WriteIni("", {{"Example", (Dir / "example.cfg").string()}});
    ASSERT_EQ(ActivateGeneric("Example"), 0) << ReadError();
    EXPECT_EQ(Device->Mode(), "FC");
    const auto packets = OutPackets(0x01);
    ASSERT_EQ(packets.size(), 1u + 48u);
    std::vector<uint8_t> header(64);
    header[0] = 0x5A;
    // The second header byte is the block count, with the partly filled last block included: 2049
    // bytes give 3.
    header[1] = 3;
    EXPECT_EQ(packets[0].Data, header);
    EXPECT_EQ(packets[1].Data[0], 0xFF); // the first byte after the header packet is the data's 0xFF
    const auto file = PanxTestFiles::ConfigFile("FC", 100, 2049);
    std::vector<uint8_t> sent;
    for (size_t i = 1; i < packets.size(); ++i) {
        ASSERT_EQ(packets[i].Data.size(), 64u);
        sent.insert(sent.end(), packets[i].Data.begin(), packets[i].Data.end());
    }
    ASSERT_EQ(sent.size(), 3u * 1024u);
    EXPECT_TRUE(std::equal(file.begin() + 100, file.end(), sent.begin()));
    // The last 1023 bytes of block 2 are padding.
    EXPECT_TRUE(std::all_of(sent.begin() + 2049, sent.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(ConfigTransferTest, EveryActivationUsesItsOwnSetting) {
    Open();
    const std::pair<int (*)(), const char*> cases[] = {
        {ActivateFC, "FC"},         {ActivateQD, "QD"}, {ActivateFPD, "FPD"},     {ActivateROI, "ROI"},
        {ActivateROI256, "ROI256"}, {ActivateLS, "LS"}, {ActivateRS170, "RS170"}, {ActivateSRAM, "TEST"},
    };
    // The activations follow one another on a single open. Each replaces the mode left by the one
    // before, so a function that picked up another's setting would show the wrong mode here.
    for (const auto& [activate, mode] : cases) {
        EXPECT_EQ(activate(), 0) << mode << ": " << ReadError();
        EXPECT_EQ(Device->Mode(), mode);
    }
}

// Files that cannot be a configuration: each activation fails at once with a text naming the
// setting and the reason, and nothing is sent. None of them may block, read without end or throw.
TEST_F(ConfigTransferTest, UnusableFilesFailWithTheirReasonWithoutSending) {
    Open();
    WriteFile("noff.cfg", std::vector<uint8_t>(3000, 0x11));
    ASSERT_EQ(::mkfifo((Dir / "fifo.cfg").c_str(), 0600), 0);
    {
        // The file starts with 0xFF so that its size, one byte over the limit, is the only reason
        // to refuse it.
        std::ofstream(Dir / "huge.cfg").put('\xFF'); // sparse: costs no disk
        std::filesystem::resize_file(Dir / "huge.cfg", PanxFile::MaxBytes + 1);
    }
    std::filesystem::create_symlink("/dev/zero", Dir / "zero.cfg");
    const std::string dir = Dir.string();
    // The slash and 79 letters make 80 characters, one over the limit. The file does not exist
    // either, so the expected text also shows that the length is checked before the file is looked
    // up.
    const std::string path80 = "/" + std::string(79, 'p');
    // Name is the key under [Paths], and Text is what follows the "ERROR: ORVANTA " prefix in the
    // error.
    const struct {
        const char* Name;
        std::string Path; // empty: not set
        std::string Text;
    } cases[] = {
        {"No FF", dir + "/noff.cfg",
         "[Paths] \"No FF\" (" + dir + "/noff.cfg): no 0xFF byte, where configuration data starts"},
        {"Missing", dir + "/nothere.cfg",
         "[Paths] \"Missing\" (" + dir + "/nothere.cfg): No such file or directory"},
        {"Directory", "/tmp", "[Paths] \"Directory\" (/tmp): a directory, not a file"},
        {"FIFO", dir + "/fifo.cfg", "[Paths] \"FIFO\" (" + dir + "/fifo.cfg): not a regular file"},
        {"Device", "/dev/zero", "[Paths] \"Device\" (/dev/zero): not a regular file"},
        {"Device Link", dir + "/zero.cfg",
         "[Paths] \"Device Link\" (" + dir + "/zero.cfg): not a regular file"},
        {"Huge", dir + "/huge.cfg", "[Paths] \"Huge\" (" + dir + "/huge.cfg): larger than 67107840 bytes"},
        {"Long", path80, "[Paths] \"Long\" is 80 characters long; file paths are limited to 79"},
        {"Not Set", "", "[Paths] \"Not Set\" is not set (in " + dir + "/config/panx/panx.ini)"},
    };
    std::map<std::string, std::string> paths;
    for (const auto& c : cases)
        paths[c.Name] = c.Path;
    WriteIni("", paths);
    for (const auto& c : cases) {
        EXPECT_EQ(ActivateGeneric(c.Name), 1) << c.Name;
        EXPECT_EQ(ReadError(), "ERROR: ORVANTA " + c.Text) << c.Name;
    }
    // Checked once after the loop, this covers the whole table: a single packet sent for one of
    // the settings would fail it.
    EXPECT_TRUE(OutPackets(0x01).empty());
    EXPECT_EQ(ActivateGeneric(nullptr), 1);
}

// panx.ini itself is read only when it is a regular file within the limit.
TEST_F(ConfigTransferTest, OversizedSettingsFileIsNotRead) {
    Open();
    const auto ini = Dir / "config" / "panx" / "panx.ini";
    // Growing the file keeps its old contents at the front, so only the size can stop the settings
    // from being read. The setting then counts as not set, and the reason is added in brackets.
    std::filesystem::resize_file(ini, PanxFile::MaxBytes + 1);
    EXPECT_EQ(ActivateFC(), 1);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA [Paths] \"FC File\" is not set (" + ini.string() +
                               " cannot be read: larger than 67107840 bytes)");
}

TEST_F(ConfigTransferTest, PathsUpTo79CharactersAreRead) {
    Open();
    // Pad the folder part so the whole path is exactly 79 characters.
    std::string name = "x.cfg";
    const size_t base = (Dir / "").string().size();
    // The subtraction below is unsigned and would wrap to a huge padding length if the folder path
    // were too long. With a base of 20, for example, it gives 79 - 20 - 5 = 54 letters.
    ASSERT_LT(base + name.size(), 79u);
    name = std::string(79 - base - name.size(), 'a') + name;
    WriteFile(name, PanxTestFiles::ConfigFile("QD"));
    ASSERT_EQ((Dir / name).string().size(), 79u);
    WriteIni("", {{"QD File", (Dir / name).string()}});
    EXPECT_EQ(ActivateQD(), 0) << ReadError();
    // One character more is refused.
    WriteFile("a" + name, PanxTestFiles::ConfigFile("QD"));
    // The 80-character file exists and has valid contents, so the length of its path is what gets
    // it refused.
    WriteIni("", {{"QD File", (Dir / ("a" + name)).string()}});
    EXPECT_EQ(ActivateQD(), 1);
}

TEST_F(ConfigTransferTest, MalformedStreamGetsAnErrorReply) {
    Open();
    // The leading 0xFF gets this file past the check made before sending. The failure therefore
    // comes from the device's reply to block 0, and no mode is set.
    std::vector<uint8_t> bad(2000, 0xFF); // no sync word
    WriteFile("bad.cfg", bad);
    WriteIni("", {{"Bad", (Dir / "bad.cfg").string()}});
    EXPECT_EQ(ActivateGeneric("Bad"), 1);
    EXPECT_EQ(ReadError(), "ERROR: ORVANTA Received Error On Block: 0");
    EXPECT_EQ(Device->Mode(), "");
}

// After is the number of transfers on Endpoint that still succeed before one fails.
struct TransferFault {
    uint8_t Endpoint;
    int After;
    const char* Text;
};

class ConfigTransferFaultTest : public PanxFixture, public ::testing::WithParamInterface<TransferFault> {};

TEST_P(ConfigTransferFaultTest, FailedTransferNamesTheBlock) {
    Open();
    SimulatedOrvantaFaults faults;
    faults.FailEndpoint = GetParam().Endpoint;
    faults.FailAfter = GetParam().After;
    // The faults are set only after the open, so the transfers counted are those of the
    // activation.
    SetFaults(faults);
    EXPECT_EQ(ActivateFC(), 1);
    EXPECT_EQ(ReadError(), GetParam().Text);
}

// On 0x01 each packet counts as a transfer. After 0 hits the header, 1 hits the first packet of
// block 0, and 17 (the header plus 16 packets) hits the first packet of block 1. On 0x81 there is
// one reply per block, so the count equals the block number.
INSTANTIATE_TEST_SUITE_P(
    Faults, ConfigTransferFaultTest,
    ::testing::Values(TransferFault{0x01, 0,
                                    "ERROR: ORVANTA WritePipes Failed For Bit File Transfer: 20000007"},
                      TransferFault{0x01, 1, "ERROR: ORVANTA WritePipes Failed On Block 0: 20000007"},
                      TransferFault{0x01, 17, "ERROR: ORVANTA WritePipes Failed On Block 1: 20000007"},
                      TransferFault{0x81, 0, "ERROR: ORVANTA Read Failed On Block 0: 20000007"},
                      TransferFault{0x81, 2, "ERROR: ORVANTA Read Failed On Block 2: 20000007"}));

} // namespace
