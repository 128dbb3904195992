// ClosedLoopBench: one closed-loop iteration (centroids, reconstruction, voltages to the
// simulated driver) and a whole calibration of the 37-channel mirror on the simulated bench.
#include "RecordedNotices.h"
#include "SimulatedCameraConfig.h"
#include "app/GroupLoopMirror.h"
#include "app/LoopControl.h"
#include "app/MirrorSystem.h"
#include "loop/ControlMatrix.h"
#include "loop/LoopIntegrator.h"
#include "platform/MainThreadPost.h"
#include "platform/simulated/SimulatedUsbDriver.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RoutedNotices.h"
#include "sensing/ShackHartmannSensor.h"
#include "support/BenchMirror.h"
#include "support/BenchWindowParts.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

// The loop and the GUI thread are one thread here: the work runs in place.
class InPlacePost final : public MainThreadPost {
public:
    bool RunAndWait(std::function<void()> work, const std::function<bool()>&) override {
        work();
        return true;
    }
    void Post(std::function<void()> work) override { work(); }
};

struct IdleTimer final : RunTimerControl, RunModeView {
    void SetInterval(int) override {}
    void SetEnabled(bool) override {}
    void PaintGeneratorIndicator() override {}
    void UpdateRunIndicator() override {}
};

// A Shack-Hartmann frame: lenslets x lenslets spots of 16-pixel cells, each spot displaced a
// little from its cell's centre (seeded), on a faint background.
CameraFrame SpotFrame(int lenslets, double shift, unsigned seed) {
    constexpr int Pitch = 16;
    CameraFrame frame;
    frame.Width = frame.Height = lenslets * Pitch;
    frame.Pixels.assign(static_cast<std::size_t>(frame.Width * frame.Height), 4);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> offset(-shift, shift);
    for (int row = 0; row < lenslets; ++row)
        for (int col = 0; col < lenslets; ++col) {
            const double cx = col * Pitch + Pitch / 2.0 + offset(random);
            const double cy = row * Pitch + Pitch / 2.0 + offset(random);
            for (int y = row * Pitch; y < (row + 1) * Pitch; ++y)
                for (int x = col * Pitch; x < (col + 1) * Pitch; ++x) {
                    const double r2 = std::pow(x + 0.5 - cx, 2) + std::pow(y + 0.5 - cy, 2);
                    const double v = 4 + 220 * std::exp(-r2 / (2 * 1.3 * 1.3));
                    frame.Pixels[static_cast<std::size_t>(y * frame.Width + x)] =
                        static_cast<std::uint8_t>(v);
                }
        }
    frame.Number = 1;
    return frame;
}

// A registered sensor, a control matrix of a seeded interaction matrix, and an integrator.
struct Reconstruction {
    Reconstruction(int lenslets, int actuators) {
        ShackHartmannGeometry geometry;
        geometry.Lenslets = lenslets;
        Sensor = std::make_unique<ShackHartmannSensor>(geometry);
        if (Result<void> registered = Sensor->Register(SpotFrame(lenslets, 0.0, 1)); !registered)
            throw std::runtime_error(registered.Error());
        Frame = SpotFrame(lenslets, 1.5, 2);
        std::mt19937 random(3);
        std::normal_distribution<double> value(0.0, 1e-6);
        Eigen::MatrixXd interaction(Sensor->SignalCount(), actuators);
        for (Eigen::Index i = 0; i < interaction.size(); ++i)
            interaction.data()[i] = value(random);
        Result<ControlMatrix> built =
            ControlMatrix::Build(interaction, Eigen::MatrixXd::Identity(actuators, actuators), 0);
        if (!built)
            throw std::runtime_error(built.Error());
        Control = std::make_unique<ControlMatrix>(std::move(*built));
        Integrator = std::make_unique<LoopIntegrator>(Eigen::VectorXd::Constant(actuators, 1e4),
                                                      Eigen::VectorXd::Constant(actuators, 1e4));
        Correction.resize(static_cast<std::size_t>(actuators));
        Volts.resize(static_cast<std::size_t>(actuators));
    }
    // Centroids, reconstruction and the integrator's step: the volts of one iteration.
    void Step(double limit) {
        Result<SensorReading> reading = Sensor->Read(Frame);
        if (!reading)
            throw std::runtime_error(reading.Error());
        Control->Reconstruct(reading->Signal, Correction);
        Integrator->Step(Correction, 0.3, 0.0, limit, Volts);
    }
    std::unique_ptr<ShackHartmannSensor> Sensor;
    CameraFrame Frame;
    std::unique_ptr<ControlMatrix> Control;
    std::unique_ptr<LoopIntegrator> Integrator;
    std::vector<double> Correction, Volts;
};

std::filesystem::path ScratchFolder() {
    static const std::filesystem::path folder = MakeBenchFolder("loop");
    return folder;
}

HardwareSettings Simulated() {
    HardwareSettings settings;
    settings.PortBackend = HardwareSettings::PortKind::Simulated;
    settings.UsbBackend = HardwareSettings::UsbKind::Simulated;
    settings.MakerName = SimulatedUsbDriver::SimulatedMakerName;
    return settings;
}

QJsonObject Request(RemoteDispatcher& dispatcher, const std::string& line) {
    const QJsonObject reply =
        QJsonDocument::fromJson(dispatcher.HandleLine(QByteArray::fromStdString(line))).object();
    if (!reply.value("ok").toBool())
        throw std::runtime_error(line + " -> " + reply.value("error").toString().toStdString());
    return reply;
}

// The 37-channel demo mirror on the simulated USB driver through the program's voltage path:
// the loop's mirror sets the groups' voltages, the output engine writes the driver's packets.
void BM_LoopIteration37(benchmark::State& state) {
    RecordedNotices notices;
    RoutedNotices routed(notices);
    IdleTimer timer;
    MirrorSystemOptions options;
    options.DeviceFolder = ZOLT_SOURCE_DIR "/demo/devices";
    options.StartDirectory = ScratchFolder();
    MirrorSystem system(routed, Simulated(), timer, timer, options);
    RemoteDispatcher dispatcher(system, &routed);
    Request(dispatcher, R"({"cmd":"load_mirror","file":"MMDM_37ch_15mm.ini"})");
    Request(dispatcher, R"({"cmd":"load_driver","file":"USB_DI_40ch_12bit.ini"})");
    Request(dispatcher, R"({"cmd":"group_preset","preset":"one_to_one"})");
    InPlacePost post;
    GroupLoopMirror mirror(system, post);
    Reconstruction loop(16, mirror.Actuators());
    for (auto _ : state) {
        loop.Step(mirror.VoltageLimit());
        if (Result<void> applied = mirror.Apply(loop.Volts); !applied)
            state.SkipWithError(applied.Error().c_str());
    }
    state.counters["iterations_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["signals"] = loop.Sensor->SignalCount();
}
BENCHMARK(BM_LoopIteration37)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 1000 actuators, 32 x 32 sub-apertures on a 512 x 512 frame: the volts go through the control
// groups' voltage path to the simulated parallel driver of the 1000-channel benchmark mirror.
void BM_LoopIteration1000(benchmark::State& state) {
    WriteBenchDriver(ScratchFolder(), BenchActuators);
    BenchWindowParts parts(ScratchFolder());
    Reconstruction loop(32, BenchActuators);
    for (auto _ : state) {
        loop.Step(300.0);
        for (int a = 0; a < BenchActuators; ++a)
            parts.Groups->SetGroupVoltage(
                a + 1, static_cast<int>(std::lround(loop.Volts[static_cast<std::size_t>(a)])));
        parts.Groups->ApplyVoltages();
    }
    state.counters["iterations_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["signals"] = loop.Sensor->SignalCount();
}
BENCHMARK(BM_LoopIteration1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A whole push-pull calibration of the 37-channel mirror on the simulated bench: zolt's core
// publishing to its bench file, the simulated camera rendering Shack-Hartmann frames of it.
void BM_Calibration37OnTheBench(benchmark::State& state) {
    SimulatedCameraConfig camera;
    const std::filesystem::path bench = ScratchFolder() / "zolt-bench";
    camera.Write("", "Image=shack-hartmann\nFile=" + bench.string() + "\nPhotonsPerMs=20000\nExposureMs=2\n");
    RecordedNotices notices;
    RoutedNotices routed(notices);
    IdleTimer timer;
    MirrorSystemOptions options;
    options.DeviceFolder = ZOLT_SOURCE_DIR "/demo/devices";
    options.StartDirectory = ScratchFolder();
    HardwareSettings settings = Simulated();
    settings.BenchPublish = true;
    settings.BenchFile = bench;
    MirrorSystem system(routed, settings, timer, timer, options);
    RemoteDispatcher dispatcher(system, &routed);
    Request(dispatcher, R"({"cmd":"load_mirror","file":"MMDM_37ch_15mm.ini"})");
    Request(dispatcher, R"({"cmd":"load_driver","file":"USB_DI_40ch_12bit.ini"})");
    Request(dispatcher, R"({"cmd":"group_preset","preset":"one_to_one"})");
    Request(dispatcher, R"({"cmd":"zero"})");
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    pumpUntil([&] { return system.Bench->Published() > 0; });
    Request(dispatcher, R"({"cmd":"loop_open_camera"})");
    Request(dispatcher, R"({"cmd":"loop_reference"})");
    for (auto _ : state) {
        Request(dispatcher, R"({"cmd":"loop_calibrate","bias":100})");
        pumpUntil([&] { return system.Loop->Status().Phase == LoopPhase::Open; });
        if (!system.Loop->Status().Calibrated)
            state.SkipWithError(system.Loop->Status().Reason.c_str());
    }
}
BENCHMARK(BM_Calibration37OnTheBench)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return RunBenchmarks(argc, argv, ScratchFolder);
}
