// Tests of the calibration file: the round trip of every number, and the reason each broken or
// foreign file is refused with.
#include "loop/CalibrationFile.h"
#include "LinearPlant.h"
#include "loop/ControlMatrix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string PresentSetup = "DM37 on driver 1, map default, 2 groups";
const std::string PresentGeometry = "shack-hartmann 256x256, 4x4 lenslets of 16 px, 3 lit";

std::filesystem::path Fixture(const std::string& name) {
    return std::filesystem::path(ZOLT_TEST_DATA_DIR) / name;
}

Calibration Measured(PokeBasis basis) {
    Calibration calibration;
    calibration.Setup = "DM37 on driver 1, map default, 37 groups";
    calibration.Geometry = "shack-hartmann 256x256, 16x16 lenslets of 16 px, 208 lit";
    calibration.BiasVolts = 50.0;
    calibration.PokeVolts = 1.0 / 3.0; // no short decimal form
    calibration.Basis = basis;
    calibration.Actuators = 37;
    const int commands = basis == PokeBasis::Zernike ? 12 : 37;
    calibration.CommandBasis = basis == PokeBasis::Zernike
                                   ? Eigen::MatrixXd(Eigen::MatrixXd::Random(37, commands))
                                   : Eigen::MatrixXd(Eigen::MatrixXd::Identity(37, 37));
    calibration.Interaction = Eigen::MatrixXd::Random(416, commands) * 1e-4;
    calibration.Interaction(3, 2) = 1e-300;
    calibration.Interaction(4, 1) = -0.0;
    const Eigen::BDCSVD<Eigen::MatrixXd> svd(calibration.Interaction);
    calibration.SingularValues = svd.singularValues();
    calibration.ModesKept = 9;
    return calibration;
}

} // namespace

TEST(CalibrationFile, ReadsBackWhatItWroteToTheLastBit) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zolt-calibration-test";
    std::filesystem::create_directories(folder);
    for (PokeBasis basis : {PokeBasis::Actuators, PokeBasis::Zernike}) {
        const Calibration written = Measured(basis);
        const std::filesystem::path path = folder / "dm37.calibration";
        ASSERT_TRUE(CalibrationFile::Write(path, written).Ok());
        const Result<Calibration> read = CalibrationFile::Read(path, written.Setup, written.Geometry);
        ASSERT_TRUE(read.Ok()) << read.Error();
        EXPECT_EQ(read->Basis, basis);
        EXPECT_EQ(read->Actuators, 37);
        EXPECT_EQ(read->BiasVolts, written.BiasVolts);
        EXPECT_EQ(read->PokeVolts, written.PokeVolts);
        EXPECT_EQ(read->ModesKept, 9);
        EXPECT_EQ(read->Interaction, written.Interaction);
        EXPECT_EQ(read->CommandBasis, written.CommandBasis);
        EXPECT_EQ(read->SingularValues, written.SingularValues);

        const Result<ControlMatrix> before =
            ControlMatrix::Build(written.Interaction, written.CommandBasis, 9);
        const Result<ControlMatrix> after =
            ControlMatrix::Build(read->Interaction, read->CommandBasis, read->ModesKept);
        ASSERT_TRUE(before.Ok() && after.Ok());
        EXPECT_LE((before->Matrix() - after->Matrix()).norm(), 1e-12 * before->Matrix().norm());
    }
    std::filesystem::remove_all(folder);
}

TEST(CalibrationFile, ReadsTheDocumentedExampleAndLineBreaksOfEitherKind) {
    const Result<Calibration> read =
        CalibrationFile::Read(Fixture("good.calibration"), PresentSetup, PresentGeometry);
    ASSERT_TRUE(read.Ok()) << read.Error();
    EXPECT_EQ(read->Signals(), 3);
    EXPECT_EQ(read->Commands(), 2);
    EXPECT_EQ(read->Interaction(1, 1), 0.002);
    EXPECT_EQ(read->CommandBasis, Eigen::MatrixXd::Identity(2, 2));

    std::ifstream in(Fixture("good.calibration"));
    std::stringstream text;
    text << in.rdbuf();
    std::string crlf;
    for (char c : text.str())
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const Result<Calibration> windows = CalibrationFile::Parse(crlf, "dm37", PresentSetup, PresentGeometry);
    ASSERT_TRUE(windows.Ok()) << windows.Error();
    EXPECT_EQ(windows->Interaction, read->Interaction);
}

TEST(CalibrationFile, RefusesBrokenAndForeignFilesNamingThem) {
    struct Case {
        const char* File;
        std::string Reason; // after the file's path
    };
    const Case cases[] = {
        {"not-calibration.calibration", " is not a calibration file"},
        {"empty.calibration", " is not a calibration file"},
        {"version-2.calibration", " has version 2; this program reads version 1"},
        {"truncated.calibration", " is truncated: it ends before the Row line"},
        {"other-mirror.calibration",
         " was calibrated for DM140 on driver 2, map default, 2 groups, not " + PresentSetup},
        {"other-sensor.calibration",
         " was calibrated with the sensor shack-hartmann 256x256, 8x8 lenslets of 32 px, "
         "3 lit, not " +
             PresentGeometry},
        {"bad-number.calibration", " is corrupt at line 10: \"0.002x\" is not a number"},
        {"not-finite.calibration", " is corrupt at line 10: \"nan\" is not a finite number"},
        {"short-row.calibration", " is corrupt at line 10: the counts give 2 values, the line has 1"},
        {"counts-misfit.calibration",
         " has counts that do not fit: 2 actuators, 3 commands, 3 signals (the actuator "
         "basis has one command per actuator)"},
        {"counts-too-large.calibration",
         " is truncated: 2 actuators, 2 commands, 1000000 signals do not fit in its 258 bytes"},
        {"unsorted-singular.calibration",
         " is corrupt at line 12: the singular values must be 0 or more, largest first"},
        {"unknown-basis.calibration",
         " is corrupt at line 6: the basis \"pistons\" is neither actuators nor zernike"},
        {"misspelt-key.calibration",
         " is corrupt at line 8: expected \"ModesKept <count>\", found \"Modes kept 0\""},
        {"after-end.calibration", " is corrupt at line 14: text after the End line"},
        {"missing.calibration", " does not exist"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = Fixture(c.File);
        EXPECT_EQ(CalibrationFile::Read(path, PresentSetup, PresentGeometry).Error(),
                  path.string() + c.Reason)
            << c.File;
    }
}

TEST(CalibrationFile, ASaveThatFailsSaysWhy) {
    Calibration calibration = Measured(PokeBasis::Actuators);
    const std::filesystem::path nowhere = "/nonexistent-folder/dm37.calibration";
    EXPECT_EQ(
        CalibrationFile::Write(nowhere, calibration).Error().rfind("Could not save the calibration: ", 0),
        0u);
    calibration.Setup += "\nsecond line";
    EXPECT_EQ(
        CalibrationFile::Write(nowhere, calibration).Error(),
        "Could not save /nonexistent-folder/dm37.calibration: the set-up or the sensor geometry holds a line "
        "break");
}

TEST(CalibrationFile, TheFuzzSeedsForBothBasesRead) {
    const std::filesystem::path seeds =
        std::filesystem::path(ZOLT_SOURCE_DIR) / "fuzz/loop/corpus/calibration_file";
    const Result<Calibration> zernike =
        CalibrationFile::Read(seeds / "zernike", PresentSetup, PresentGeometry);
    ASSERT_TRUE(zernike.Ok()) << zernike.Error();
    EXPECT_EQ(zernike->Basis, PokeBasis::Zernike);
    EXPECT_EQ(zernike->ModesKept, 1);
    EXPECT_EQ(zernike->CommandBasis.col(1), Eigen::Vector3d(0.25, 0.25, -1.0));
    EXPECT_EQ(zernike->Interaction(3, 0), -1.2345678901234567e-05);
    const Result<Calibration> one = CalibrationFile::Read(seeds / "crlf-one", PresentSetup, PresentGeometry);
    ASSERT_TRUE(one.Ok()) << one.Error();
    EXPECT_EQ(one->Interaction(0, 0), 0.5);
}
