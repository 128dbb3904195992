// BenchPublisher: writes the wavefront of the predicted surface to the bench file as voltages change.
#include "app/BenchPublisher.h"

#include "app/SurfaceMirrorOf.h"
#include "app/SurfaceOpticsFile.h"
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
    : Mirror(mirror), Plot(plot), Writer(std::move(writer)) {
    std::error_code ec;
    OpticsPath = std::filesystem::current_path(ec) / SurfaceOpticsFileName;
}

BenchPublisher::~BenchPublisher() = default;

void BenchPublisher::VoltagesWritten(std::span<const int> volts) {
    if (!Mirror.Model)
        return;
    const std::size_t shapes =
        std::min(volts.size(), static_cast<std::size_t>(std::max(Plot.ShapeCount(), 0)));
    Written.assign(volts.begin(), volts.begin() + static_cast<std::ptrdiff_t>(shapes));
    Submit();
}

void BenchPublisher::FollowWave(const std::optional<WaveSnapshot>& wave) {
    const auto same = [](const std::optional<WaveSnapshot>& a, const std::optional<WaveSnapshot>& b) {
        return a.has_value() == b.has_value() &&
               (!a || (a->Actuators == b->Actuators && a->Volts == b->Volts));
    };
    if (same(wave, Wave) || Written.empty() || !Mirror.Model)
        return;
    Wave = wave;
    Submit();
}

void BenchPublisher::Submit() {
    // The worker rebuilds only when the mirror changed, and drops voltages a newer set overtook.
    const SurfaceMirror mirror = SurfaceMirrorOf(*Mirror.Model, Plot);
    Worker.SetMirror(mirror, Settings);
    if (!Wave)
        FollowOptics(mirror.Diameter);
    std::vector<int> volts = Written;
    if (Wave)
        for (const int a : Wave->Actuators)
            if (a >= 0 && static_cast<std::size_t>(a) < volts.size())
                volts[static_cast<std::size_t>(a)] = Wave->Volts;
    SubmittedVolts = volts;
    Worker.SubmitVoltages(std::move(volts));
}

void BenchPublisher::FollowOptics(double apertureDiameter) {
    // Read at each voltage set (a few lines): the Surface window stores a new pupil there at once.
    // Only the pupil: the bench always sees the wavefront at normal incidence.
    SurfaceOptics optics;
    optics.Pupil = LoadSurfaceOptics(OpticsPath, Mirror.DeviceName).Optics(apertureDiameter).Pupil;
    if (!(Worker.Optics() == optics))
        Worker.SetOptics(optics);
}

BenchWavefront BenchPublisher::WavefrontOf(const SurfaceFrame& frame) {
    const SurfaceGrid& grid = frame.Source->Model->Grid();
    BenchWavefront w;
    w.Size = grid.Size;
    w.Step = grid.Step();
    w.PupilDiameter = 2.0 * grid.HalfWidth;
    w.PupilShape = frame.Source->Model->Mirror().Square ? BenchPupilShape::Square : BenchPupilShape::Disk;
    // The pupil the surface was measured over (a pupil the grid cannot hold is the whole aperture).
    if (frame.Analysis && !frame.Analysis->Pupil().WholeAperture) {
        const PupilSampling& pupil = frame.Analysis->Pupil();
        w.PupilDiameter = 2.0 * pupil.Radius;
        w.PupilX = pupil.CentreX;
        w.PupilY = pupil.CentreY;
        w.PupilShape = BenchPupilShape::Disk;
    }
    w.Micrometres.resize(frame.Surface.size());
    // Reflection at normal incidence doubles the path: 2 x metres of surface = 2e6 micrometres.
    std::transform(frame.Surface.begin(), frame.Surface.end(), w.Micrometres.begin(),
                   [](double metres) { return static_cast<float>(2e6 * metres); });
    return w;
}

bool BenchPublisher::WaitPublished(const std::vector<int>& volts, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(ErrorLock);
    return Shown.wait_for(guard, timeout, [&] { return PublishedVolts == volts; });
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
        if (written)
            PublishedVolts = frame->Volts;
    }
    Shown.notify_all();
    if (written)
        ++Count;
}
