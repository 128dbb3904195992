// fuzz_calibration_file: any bytes as a calibration file's text, read for a fixed set-up.
#include "loop/CalibrationFile.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The set-up and geometry lines of the seeds, so that inputs get past the set-up check.
const std::string Setup = "DM37 on driver 1, map default, 2 groups";
const std::string Geometry = "shack-hartmann 256x256, 4x4 lenslets of 16 px, 3 lit";

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<Calibration> read = CalibrationFile::Parse(text, "fuzz", Setup, Geometry);
    if (!read) {
        Check(read.Error().rfind("fuzz ", 0) == 0);
        return 0;
    }
    // What was read is whole and consistent, and writes back to text that reads the same.
    const Calibration& c = *read;
    Check(c.Actuators >= 1 && c.Commands() >= 1 && c.Signals() >= 1);
    Check(c.CommandBasis.rows() == c.Actuators && c.CommandBasis.cols() == c.Commands());
    Check(c.Basis == PokeBasis::Zernike || c.Commands() == c.Actuators);
    Check(c.SingularValues.size() == std::min(c.Interaction.rows(), c.Interaction.cols()));
    Check(c.Interaction.allFinite() && c.CommandBasis.allFinite() && c.SingularValues.allFinite());
    Check(c.ModesKept >= 0 && c.ModesKept <= c.Commands());
    Check(c.BiasVolts > 0.0 && c.PokeVolts > 0.0);
    const Result<Calibration> again =
        CalibrationFile::Parse(CalibrationFile::Format(c), "fuzz", Setup, Geometry);
    Check(again.Ok());
    Check(again->Interaction == c.Interaction && again->CommandBasis == c.CommandBasis &&
          again->SingularValues == c.SingularValues && again->BiasVolts == c.BiasVolts &&
          again->PokeVolts == c.PokeVolts && again->ModesKept == c.ModesKept);
    return 0;
}
