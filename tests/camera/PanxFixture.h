// PanxFixture: a test fixture that points libpanx at a simulated device and files in a temp folder.
#pragma once

#include "PanxLibrary.h"
#include "kit/SimulatedKit.h"
#include "kit/SimulatedOrvanta.h"
#include "panx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace PanxTestFiles {
// An Intel HEX record line.
std::string Record(uint32_t address, const std::vector<uint8_t>& data, uint8_t type = 0);
// A whole HEX file holding data at address (16-byte records, end-of-file record).
std::string HexFile(uint32_t address, const std::vector<uint8_t>& data);
// A configuration file the simulator accepts: headerLength bytes without 0xFF, then dataLength
// bytes starting with 0xFF fill, the sync word and the mode's name.
std::vector<uint8_t> ConfigFile(const std::string& mode, size_t headerLength = 40, size_t dataLength = 3000);
std::vector<uint8_t> Pattern(size_t length, uint32_t seed = 0);
} // namespace PanxTestFiles

class PanxFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes panx.ini with the standard [Paths] plus extra lines ("Section|Key=Value" not needed:
    // pass whole sections).
    void WriteIni(const std::string& extra = "", const std::map<std::string, std::string>& paths = {});
    std::filesystem::path WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
    std::filesystem::path WriteText(const std::string& name, const std::string& text);

    std::string ReadError();
    void SetFaults(const SimulatedOrvantaFaults& faults) { Device->SetFaults(faults); }
    void Open();
    void OpenAndActivate(const std::string& mode);
    std::vector<SimulatedOrvanta::OutPacket> OutPackets(uint8_t endpoint) const;

    std::filesystem::path Dir;
    std::shared_ptr<SimulatedOrvanta> Device;
    std::vector<uint8_t> Firmware;
};
