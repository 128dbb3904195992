// SimulatedBench: what the simulated camera sees: zolt's wavefront from the bench file, imaged.
#include "kit/SimulatedBench.h"

#include "kit/SensorReadout.h"
#include "platform/BenchFile.h"

const std::vector<float>& SimulatedBench::Light(const BenchSettings& settings, const BenchWavefront* mirror,
                                                int width, int height, std::uint32_t n) {
    // One exposure per frame: the turbulence moves on by the exposure time.
    const BeamState beam{mirror, n * settings.ExposureMs * 1e-3};
    if (settings.Image == BenchSettings::ImageKind::ShackHartmann)
        Lenslets.Render(settings, beam, width, height, Electrons);
    else
        Focal.Render(settings, beam, width, height, Electrons);
    return Electrons;
}

std::vector<std::uint8_t> SimulatedBench::Frame(const BenchSettings& settings, std::uint16_t width,
                                                std::uint16_t height, std::uint32_t n) {
    const BenchFileReader reader(settings.File.empty() ? DefaultBenchFilePath() : settings.File);
    Result<BenchWavefront> read = reader.Read();
    Problem = read.Error();
    if (Problem != Noticed) {
        Noticed = Problem;
        Pending = !Problem.empty();
    }
    Light(settings, read ? &*read : nullptr, width, height, n);
    return ReadOutSensor(settings, Electrons, n);
}

std::string SimulatedBench::TakeNotice() {
    if (!Pending)
        return {};
    Pending = false;
    return "ORVANTA Simulated Bench Shows The Flat Wavefront: " + Noticed;
}
