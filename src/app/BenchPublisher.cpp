// BenchPublisher: writes the wavefront of the predicted surface to the bench file as voltages change.
#include "app/BenchPublisher.h"

#include "app/SurfaceMirrorOf.h"
#include "devices/MirrorInfo.h"
#include "model/TActuatorPlot.h"

#include <algorithm>
#include <cmath>

Result<std::unique_ptr<BenchPublisher>>
BenchPublisher::Open(const MirrorInfo& mirror, const TActuatorPlot& plot, const std::filesystem::path& file) {
    Result<std::unique_ptr<BenchFileWriter>> writer = BenchFileWriter::Open(file);
    if (!writer)
        return Failure{writer.Error()};
    return std::unique_ptr<BenchPublisher>(new BenchPublisher(mirror, plot, std::move(*writer)));
}

BenchPublisher::BenchPublisher(const MirrorInfo& mirror, const TActuatorPlot& plot,
                               std::unique_ptr<BenchFileWriter> writer)
    : Mirror(mirror), Plot(plot), Writer(std::move(writer)) {}

BenchPublisher::~BenchPublisher() = default;

void BenchPublisher::VoltagesWritten(std::span<const int> volts) {
    if (!Mirror.Model)
        return;
    // The worker rebuilds only when the mirror changed, and drops voltages a newer set overtook.
    Worker.SetMirror(SurfaceMirrorOf(*Mirror.Model, Plot), Settings);
    const std::size_t shapes =
        std::min(volts.size(), static_cast<std::size_t>(std::max(Plot.ShapeCount(), 0)));
    Worker.SubmitVoltages(
        std::vector<int>(volts.begin(), volts.begin() + static_cast<std::ptrdiff_t>(shapes)));
}

BenchWavefront BenchPublisher::WavefrontOf(const SurfaceFrame& frame) {
    const SurfaceGrid& grid = frame.Source->Model->Grid();
    BenchWavefront w;
    w.Size = grid.Size;
    w.Step = grid.Step();
    w.PupilDiameter = 2.0 * grid.HalfWidth;
    w.PupilShape = frame.Source->Model->Mirror().Square ? BenchPupilShape::Square : BenchPupilShape::Disk;
    w.Micrometres.resize(frame.Surface.size());
    // Reflection at normal incidence doubles the path: 2 x metres of surface = 2e6 micrometres.
    std::transform(frame.Surface.begin(), frame.Surface.end(), w.Micrometres.begin(),
                   [](double metres) { return static_cast<float>(2e6 * metres); });
    return w;
}

std::string BenchPublisher::LastError() const {
    std::lock_guard guard(ErrorLock);
    return Error;
}

void BenchPublisher::News() {
    std::shared_ptr<const SurfaceFrame> frame = Worker.LatestFrame();
    if (!frame || frame == Last)
        return;
    Last = frame;
    const Result<void> written = Writer->Publish(WavefrontOf(*frame));
    {
        std::lock_guard guard(ErrorLock);
        Error = written.Error();
    }
    if (written)
        ++Count;
}
