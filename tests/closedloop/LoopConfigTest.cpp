// LoopConfigTest: ZOLT.ini [Loop] read into the loop's settings, comments and bad values included.
#include "app/LoopConfig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

std::filesystem::path WriteIni(const std::string& text) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("loopconfig" + std::to_string(::getpid()) + ".ini");
    std::ofstream(path) << text;
    return path;
}

} // namespace

TEST(LoopConfig, TheDemoSettingsReadAsWritten) {
    std::vector<std::string> problems;
    const LoopConfig c = LoopConfig::Load(ZOLT_SOURCE_DIR "/demo/run/ZOLT.ini", &problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(c.Sensor, LoopSensorKind::ShackHartmann);
    EXPECT_EQ(c.Lenslets, 16);
    EXPECT_DOUBLE_EQ(c.LensletPitchUm, 150.0);
    EXPECT_DOUBLE_EQ(c.PixelUm, 9.375);
    EXPECT_DOUBLE_EQ(c.BiasVolts, 40.0);
    EXPECT_DOUBLE_EQ(c.PokeVolts, 20.0);
    EXPECT_EQ(c.OptimiseModes, (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(LoopConfig, AValueThatCannotBeReadIsNamedAndKeepsItsDefault) {
    const LoopConfig defaults;
    const struct {
        const char* Line;
        const char* Problem;
    } cases[] = {
        {"Gain=2", "[Loop] Gain=2 is not a number from 1e-06 to 1; using 0.3."},
        {"Lenslets=many", "[Loop] Lenslets=many is not a whole number from 2 to 256; using 16."},
        {"Sensor=pyramid ; a comment",
         "[Loop] Sensor=pyramid is not shack-hartmann or focal-spot; using shack-hartmann."},
        {"OptimiseModes=4, 1", "[Loop] OptimiseModes=4, 1 is not a list of Zernike indices 2..36 separated "
                               "by commas; using the default."},
        {"PokeBasis=Zernike", "[Loop] PokeBasis=Zernike is not actuators or zernike; using actuators."},
        {"PokeModes=2,,3", "[Loop] PokeModes=2,,3 is not a list of Zernike indices 2..36 separated by "
                           "commas; using the default."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> problems;
        const LoopConfig read =
            LoopConfig::Load(WriteIni(std::string("[Loop]\n") + c.Line + "\n"), &problems);
        ASSERT_EQ(problems.size(), 1u) << c.Line;
        EXPECT_EQ(problems[0], c.Problem);
        EXPECT_DOUBLE_EQ(read.Gain, defaults.Gain);
        EXPECT_EQ(read.Lenslets, defaults.Lenslets);
        EXPECT_EQ(read.OptimiseModes, defaults.OptimiseModes);
        EXPECT_EQ(read.Basis, PokeBasis::Actuators);
        EXPECT_EQ(read.PokeModes, defaults.PokeModes);
    }
    std::vector<std::string> none;
    const LoopConfig focal = LoopConfig::Load(WriteIni("[loop]\nsensor=focal-spot\nOptimiseModes= 5 ,6\n"
                                                       "PokeBasis=zernike\nPokeModes=4,7\n"),
                                              &none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(focal.Sensor, LoopSensorKind::FocalSpot);
    EXPECT_EQ(focal.OptimiseModes, (std::vector<int>{5, 6}));
    EXPECT_EQ(focal.Basis, PokeBasis::Zernike);
    EXPECT_EQ(focal.PokeModes, (std::vector<int>{4, 7}));
}
