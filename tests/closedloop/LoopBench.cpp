// LoopBench: zolt's core on the simulated bench, driven by script requests.
#include "LoopBench.h"

#include "sensing/PupilZernike.h"
#include "surface/SurfaceWorker.h"

#include <Eigen/Dense>

#include <cmath>
#include <sstream>
#include <unistd.h>

namespace {

HardwareSettings BenchSettingsFor(const std::filesystem::path& benchFile) {
    HardwareSettings settings;
    settings.PortBackend = HardwareSettings::PortKind::Simulated;
    settings.UsbBackend = HardwareSettings::UsbKind::Simulated;
    settings.MakerName = SimulatedUsbDriver::SimulatedMakerName;
    settings.BenchPublish = true;
    settings.BenchFile = benchFile;
    return settings;
}

} // namespace

LoopBench::LoopBench(const std::string& image, const std::string& bench) : Image(image), BenchLines(bench) {
    static int counter = 0;
    Dir = std::filesystem::temp_directory_path() /
          ("zloop" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir / "Patterns");
    BenchPath = Dir / "zolt-bench";
    WriteCamera("", bench);
    MirrorSystemOptions options;
    options.DeviceFolder = ZOLT_SOURCE_DIR "/demo/devices";
    options.StartDirectory = Dir;
    options.Drivers.PollMs = 2;
    System = std::make_unique<MirrorSystem>(Routed, BenchSettingsFor(BenchPath), Timer, Timer, options);
    Dispatcher = std::make_unique<RemoteDispatcher>(*System, &Routed);
    Ok(std::string(R"({"cmd":"load_mirror","file":")") + MirrorFile + R"("})");
    Ok(std::string(R"({"cmd":"load_driver","file":")") + DriverFile + R"("})");
    Ok(R"({"cmd":"zero"})");
    WaitPublished();
}

LoopBench::~LoopBench() {
    Dispatcher.reset();
    System.reset();
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
}

void LoopBench::WriteCamera(const std::string& simulator, const std::string& bench) {
    // Bright, so that every lit lenslet's spot stands well above the noise.
    Camera.Write(simulator, "Image=" + Image + "\nFile=" + BenchPath.string() +
                                "\nPhotonsPerMs=200000\nExposureMs=2\nSeed=7\n" + bench);
}

QJsonObject LoopBench::Send(const std::string& line) {
    const QByteArray reply = Dispatcher->HandleLine(QByteArray::fromStdString(line));
    return QJsonDocument::fromJson(reply).object();
}

QJsonObject LoopBench::Ok(const std::string& line) {
    const QJsonObject reply = Send(line);
    EXPECT_TRUE(reply.value("ok").toBool())
        << line << " -> " << reply.value("error").toString().toStdString();
    return reply;
}

bool LoopBench::PumpUntil(const std::function<bool()>& pred, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

QJsonObject LoopBench::State() {
    QCoreApplication::processEvents();
    return Send(R"({"cmd":"loop_state"})");
}

QJsonObject LoopBench::WaitOpen() {
    EXPECT_TRUE(
        PumpUntil([&] { return Send(R"({"cmd":"loop_state"})").value("phase").toString() == "open"; }));
    return State();
}

void LoopBench::WaitPublished() {
    BenchPublisher& bench = *System->Bench;
    ASSERT_TRUE(PumpUntil([&] {
        return !bench.Submitted().empty() &&
               bench.WaitPublished(bench.Submitted(), std::chrono::milliseconds(1));
    })) << bench.LastError();
}

LoopModelSource LoopBench::Model() {
    WaitPublished();
    LoopModelSource source;
    source.Model = System->Bench->Work().Status().Model;
    source.Analysis = System->Bench->Work().LatestFrame()->Analysis;
    return source;
}

BenchWavefront LoopBench::Published() {
    Result<BenchWavefront> read = BenchFileReader(BenchPath).Read();
    EXPECT_TRUE(read.Ok()) << read.Error();
    return read ? *read : BenchWavefront{};
}

std::vector<int> LoopBench::Codes() {
    return System->DriverCodes().value_or(std::vector<int>());
}

TruthFigures Truth(const BenchWavefront& w, const std::vector<double>& terms, double wavelengthNm) {
    const double radius = w.PupilDiameter / 2.0;
    std::vector<double> values, us, vs;
    for (int r = 0; r < w.Size; ++r)
        for (int c = 0; c < w.Size; ++c) {
            const float value = w.Micrometres[static_cast<std::size_t>(r * w.Size + c)];
            const double u = ((c + 0.5 - w.Size / 2.0) * w.Step - w.PupilX) / radius;
            const double v = ((r + 0.5 - w.Size / 2.0) * w.Step - w.PupilY) / radius;
            if (std::isnan(value) || u * u + v * v > 1.0)
                continue;
            values.push_back(value + ZernikeSumAt(terms, u, v));
            us.push_back(u);
            vs.push_back(v);
        }
    // Piston and tilt removed by least squares.
    Eigen::MatrixXd basis(static_cast<Eigen::Index>(values.size()), 3);
    Eigen::VectorXd y(static_cast<Eigen::Index>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        basis(static_cast<Eigen::Index>(i), 0) = 1.0;
        basis(static_cast<Eigen::Index>(i), 1) = us[i];
        basis(static_cast<Eigen::Index>(i), 2) = vs[i];
        y(static_cast<Eigen::Index>(i)) = values[i];
    }
    const Eigen::VectorXd fit = basis.colPivHouseholderQr().solve(y);
    const Eigen::VectorXd rest = y - basis * fit;
    TruthFigures t;
    t.RmsUm = std::sqrt(rest.squaredNorm() / static_cast<double>(rest.size()));
    const double phase = 2.0 * M_PI * t.RmsUm * 1000.0 / wavelengthNm;
    t.Strehl = std::exp(-phase * phase);
    return t;
}

std::string ZernikeLines(const std::vector<double>& terms) {
    std::ostringstream out;
    out.precision(9);
    for (std::size_t j = 2; j < terms.size(); ++j)
        out << "Z" << j << "=" << terms[j] << "\n";
    return out.str();
}
