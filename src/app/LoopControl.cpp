// LoopControl: the adaptive-optics loop as the window and scripts use it.
#include "app/LoopControl.h"

#include "app/GroupLoopMirror.h"
#include "app/MirrorSystem.h"
#include "app/SurfaceMirrorOf.h"
#include "camera/PanxCamera.h"
#include "devices/PatternFiles.h"
#include "platform/MainThreadPost.h"
#include "sensing/FocalSpotMetric.h"
#include "sensing/ShackHartmannSensor.h"
#include "surface/SurfaceWorker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

constexpr const char* NoMirrorText = "no mirror loaded: load a mirror first";
constexpr const char* NoPosterText =
    "the loop cannot reach the mirror: the program has no main-thread poster";
constexpr const char* NotOpenText = "the loop is running: open it first";
constexpr const char* NoCameraText = "the camera is not open: open it first";

// The camera the loop reads, replaceable while nothing reads it. Tells whether it is open to any
// thread (the camera itself is read by one thread at a time).
class CameraSlot final : public CameraFrames {
public:
    Result<void> Open(int width, int height) override {
        if (!Camera)
            return Failure{NoCameraText};
        Result<void> opened = Camera->Open(width, height);
        Opened = opened.Ok();
        return opened;
    }
    Result<CameraFrame> Next(int timeoutMs) override {
        if (!Camera || !Opened)
            return Failure{NoCameraText};
        Result<CameraFrame> frame = Camera->Next(timeoutMs);
        if (!frame)
            Opened = false;
        return frame;
    }
    void Close() override {
        if (Camera)
            Camera->Close();
        Opened = false;
    }
    bool IsOpen() const override { return Opened.load(); }

    std::unique_ptr<CameraFrames> Camera;
    std::atomic<bool> Opened{false};
};

// The sensor in use, with a copy of what the window draws of each reading.
class SensorSlot final : public WavefrontSensor {
public:
    Result<SensorReading> Read(const CameraFrame& frame) override {
        Result<SensorReading> reading =
            Sensor ? Sensor->Read(frame) : Result<SensorReading>(Failure{"no sensor"});
        LoopPicture picture;
        picture.Frame = std::make_shared<const CameraFrame>(frame);
        if (ShackHartmann) {
            const auto& subs = ShackHartmann->SubApertures();
            const auto& centroids = ShackHartmann->LastCentroids();
            for (std::size_t i = 0; i < subs.size(); ++i) {
                picture.SubApertures.push_back(
                    {subs[i].Box.X, subs[i].Box.Y, subs[i].Box.Width, subs[i].Box.Height});
                picture.ReferenceX.push_back(subs[i].ReferenceX);
                picture.ReferenceY.push_back(subs[i].ReferenceY);
                picture.MeasuredX.push_back(i < centroids.size() ? centroids[i].X : subs[i].ReferenceX);
                picture.MeasuredY.push_back(i < centroids.size() ? centroids[i].Y : subs[i].ReferenceY);
            }
            picture.Lit = ShackHartmann->LastLit();
        }
        std::lock_guard guard(Lock);
        Last = std::move(picture);
        if (reading)
            LastReading = *reading;
        return reading;
    }
    int SignalCount() const override { return Sensor ? Sensor->SignalCount() : 0; }
    std::string Geometry() const override { return Sensor ? Sensor->Geometry() : std::string(); }

    LoopPicture Picture() const {
        std::lock_guard guard(Lock);
        return Last;
    }
    SensorReading Reading() const {
        std::lock_guard guard(Lock);
        return LastReading;
    }
    void Forget() {
        std::lock_guard guard(Lock);
        Last = {};
        LastReading = {};
    }

    std::unique_ptr<WavefrontSensor> Sensor;
    ShackHartmannSensor* ShackHartmann = nullptr; // Sensor, when it is one

private:
    mutable std::mutex Lock;
    LoopPicture Last;          // guarded by Lock
    SensorReading LastReading; // guarded by Lock
};

ShackHartmannGeometry GeometryOf(const LoopConfig& c) {
    ShackHartmannGeometry g;
    g.Lenslets = c.Lenslets;
    g.PitchPixels = c.LensletPitchUm / c.PixelUm;
    g.FocalMm = c.LensletFocalMm;
    g.PixelUm = c.PixelUm;
    g.WavelengthNm = c.WavelengthNm;
    return g;
}

} // namespace

struct LoopControl::Parts {
    MainThreadPost* Poster = nullptr;
    std::function<std::unique_ptr<CameraFrames>()> MakeCamera = [] { return std::make_unique<PanxCamera>(); };
    std::function<void()> Listener;
    std::atomic<bool> ListenerDue{false};
    LoopSensorKind Kind = LoopSensorKind::ShackHartmann;
    // Declared in this order so that the loop stops first, then its mirror goes.
    CameraSlot Camera;
    SensorSlot Sensor;
    std::unique_ptr<GroupLoopMirror> Mirror;
    std::unique_ptr<AdaptiveLoop> Loop;
    // The sensorless modes last computed, for the Noll indices asked.
    std::vector<int> ModeNolls;
};

LoopControl::LoopControl(MirrorSystem& system, LoopConfig settings)
    : System(system), Config(std::move(settings)), Impl(std::make_unique<Parts>()) {
    (void)SetSensor(Config.Sensor);
}

LoopControl::~LoopControl() {
    Impl->Loop.reset();
    Impl->Camera.Close();
}

namespace {

LoopSettings LoopSettingsOf(const LoopConfig& c) {
    LoopSettings s;
    s.Gain = c.Gain;
    s.Leak = c.Leak;
    s.ModesKept = c.ModesKept;
    if (c.BiasVolts > 0.0)
        s.BiasVolts = c.BiasVolts;
    if (c.PokeVolts > 0.0)
        s.PokeVolts = c.PokeVolts;
    s.FrameWidth = c.FrameWidth;
    s.FrameHeight = c.FrameHeight;
    s.FrameTimeoutMs = c.FrameTimeoutMs;
    s.SettleFrames = c.SettleFrames;
    s.ImagesPerMode = c.ImagesPerMode;
    return s;
}

bool IsOpenPhase(const AdaptiveLoop* loop) {
    return !loop || loop->Status().Phase == LoopPhase::Open;
}

} // namespace

void LoopControl::SetPoster(MainThreadPost* poster) {
    if (poster == Impl->Poster)
        return;
    Impl->Loop.reset(); // stops the thread (its mirror is interrupted first)
    Impl->Mirror.reset();
    Impl->Poster = poster;
}

void LoopControl::SetCameraFactory(std::function<std::unique_ptr<CameraFrames>()> make) {
    Impl->MakeCamera = std::move(make);
}

void LoopControl::SetChangeListener(std::function<void()> listener) {
    Impl->Listener = std::move(listener);
}

Result<void> LoopControl::SetSensor(LoopSensorKind kind) {
    if (!IsOpenPhase(Impl->Loop.get()))
        return Failure{NotOpenText};
    Impl->Loop.reset(); // its calibration belongs to the old sensor
    Impl->Sensor.Forget();
    if (kind == LoopSensorKind::ShackHartmann) {
        auto sensor = std::make_unique<ShackHartmannSensor>(GeometryOf(Config));
        Impl->Sensor.ShackHartmann = sensor.get();
        Impl->Sensor.Sensor = std::move(sensor);
    } else {
        Impl->Sensor.ShackHartmann = nullptr;
        Impl->Sensor.Sensor = std::make_unique<FocalSpotMetric>(FocalSpotMeasure::Sharpness,
                                                                Config.FrameWidth, Config.FrameHeight);
    }
    Impl->Kind = kind;
    return {};
}

Result<void> LoopControl::OpenCamera() {
    if (!IsOpenPhase(Impl->Loop.get()))
        return Failure{NotOpenText};
    Impl->Camera.Close();
    Impl->Camera.Camera.reset();
    Impl->Camera.Camera = Impl->MakeCamera();
    return Impl->Camera.Open(Config.FrameWidth, Config.FrameHeight);
}

void LoopControl::CloseCamera() {
    if (Impl->Loop)
        Impl->Loop->Open("The camera was closed");
    Impl->Camera.Close();
}

namespace {

// The loop for the present set-up, made again when the mirror, driver, map or groups changed.
Result<AdaptiveLoop*> LoopFor(LoopControl::Parts& p, MirrorSystem& system, const LoopConfig& config,
                              const std::function<void()>& notify) {
    if (!p.Poster)
        return Failure{NoPosterText};
    if (!system.Groups.HasTable() || system.Plot.ShapeCount() == 0)
        return Failure{NoMirrorText};
    if (p.Loop && p.Mirror && p.Mirror->Setup() == GroupLoopMirror::SetupOf(system))
        return p.Loop.get();
    if (!IsOpenPhase(p.Loop.get()))
        return Failure{NotOpenText};
    p.Loop.reset();
    p.Mirror = std::make_unique<GroupLoopMirror>(system, *p.Poster);
    if (p.Mirror->Actuators() == 0)
        return Failure{"the mirror has no control group with members: set groups first"};
    p.Loop = std::make_unique<AdaptiveLoop>(p.Camera, p.Sensor, *p.Mirror);
    if (Result<void> set = p.Loop->SetSettings(LoopSettingsOf(config)); !set)
        return Failure{set.Error()};
    p.Loop->SetNotifier(notify);
    return p.Loop.get();
}

} // namespace

Result<void> LoopControl::TakeReference() {
    if (!IsOpenPhase(Impl->Loop.get()))
        return Failure{NotOpenText};
    if (!Impl->Camera.IsOpen())
        return Failure{NoCameraText};
    if (!Impl->Sensor.ShackHartmann)
        return Failure{"the focal-spot sensor takes no reference"};
    // The first frame may have been exposed before the mirror took its present shape.
    Result<CameraFrame> frame = Impl->Camera.Next(Config.FrameTimeoutMs);
    if (frame)
        frame = Impl->Camera.Next(Config.FrameTimeoutMs);
    if (!frame)
        return Failure{frame.Error()};
    if (Result<void> registered = Impl->Sensor.ShackHartmann->Register(*frame); !registered)
        return registered;
    Impl->Loop.reset(); // a calibration on another reference no longer fits
    (void)Impl->Sensor.Read(*frame);
    return {};
}

namespace {
std::function<void()> Notifier(LoopControl::Parts& p) {
    // Loop thread: one post at a time, so a fast loop never floods the GUI thread.
    return [&p] {
        if (!p.Listener || !p.Poster || p.ListenerDue.exchange(true))
            return;
        p.Poster->Post([&p] {
            p.ListenerDue = false;
            if (p.Listener)
                p.Listener();
        });
    };
}
} // namespace

namespace {

// The surface model the bench publishes with (and its pupil), or one built now.
Result<LoopModelSource> ModelOf(MirrorSystem& system) {
    if (!system.CurrentMirror.Model || system.Plot.ShapeCount() == 0)
        return Failure{NoMirrorText};
    LoopModelSource source;
    if (system.Bench) {
        const SurfaceWorkerStatus status = system.Bench->Work().Status();
        if (status.State == SurfaceModelState::Ready && status.Model) {
            source.Model = status.Model;
            if (const std::shared_ptr<const SurfaceFrame> frame = system.Bench->Work().LatestFrame();
                frame && frame->Source == status.Model)
                source.Analysis = frame->Analysis;
            return source;
        }
    }
    SurfaceModel::BuildResult built =
        SurfaceModel::Build(SurfaceMirrorOf(*system.CurrentMirror.Model, system.Plot), {});
    if (!built.Model)
        return Failure{"the surface model cannot be built: " + built.Error};
    auto prepared = std::make_shared<PreparedSurfaceModel>();
    prepared->Model = std::move(built.Model);
    source.Model = prepared;
    return source;
}

} // namespace

Result<void> LoopControl::Calibrate(double biasVolts, double pokeVolts, std::optional<PokeBasis> basis) {
    Result<AdaptiveLoop*> loop = LoopFor(*Impl, System, Config, Notifier(*Impl));
    if (!loop)
        return Failure{loop.Error()};
    if (!Impl->Camera.IsOpen())
        return Failure{NoCameraText};
    if (Impl->Sensor.ShackHartmann && !Impl->Sensor.ShackHartmann->Registered())
        return Failure{"there is no reference: take one with the mirror flat first"};
    LoopSettings settings = (*loop)->Settings();
    settings.BiasVolts.reset();
    settings.PokeVolts.reset();
    if (biasVolts > 0.0)
        settings.BiasVolts = biasVolts;
    else if (Config.BiasVolts > 0.0)
        settings.BiasVolts = Config.BiasVolts;
    if (pokeVolts > 0.0)
        settings.PokeVolts = pokeVolts;
    else if (Config.PokeVolts > 0.0)
        settings.PokeVolts = Config.PokeVolts;
    settings.Basis = basis.value_or(Config.Basis);
    if (settings.Basis == PokeBasis::Zernike) {
        Result<LoopModelSource> model = ModelOf(System);
        if (!model)
            return Failure{model.Error()};
        settings.Modes = ZernikeModes(*model, Impl->Mirror->Members(), Config.PokeModes);
        // The sensorless modes index the optimiser's own basis, which this one replaces.
        settings.SensorlessModes.clear();
    }
    if (Result<void> set = (*loop)->SetSettings(settings); !set)
        return set;
    return (*loop)->Calibrate();
}

void LoopControl::CancelCalibration() {
    if (Impl->Loop)
        Impl->Loop->Cancel();
}

Result<void> LoopControl::SetModesKept(int modes) {
    if (modes < 0)
        return Failure{"modes kept must be 0 (all) or more"};
    if (Impl->Loop) {
        if (Result<void> set = Impl->Loop->SetModesKept(modes); !set)
            return set;
    }
    Config.ModesKept = modes;
    return {};
}

Result<void> LoopControl::SetGain(double gain) {
    if (!(gain > 0.0 && gain <= 1.0))
        return Failure{"the gain must be above 0 and at most 1"};
    if (Impl->Loop) {
        if (Result<void> set = Impl->Loop->SetGain(gain); !set)
            return set;
    }
    Config.Gain = gain;
    return {};
}

Result<void> LoopControl::SetLeak(double leak) {
    if (!(leak >= 0.0 && leak < 1.0))
        return Failure{"the leak must be at least 0 and below 1"};
    if (Impl->Loop) {
        if (Result<void> set = Impl->Loop->SetLeak(leak); !set)
            return set;
    }
    Config.Leak = leak;
    return {};
}

Result<void> LoopControl::CloseLoop() {
    Result<AdaptiveLoop*> loop = LoopFor(*Impl, System, Config, Notifier(*Impl));
    if (!loop)
        return Failure{loop.Error()};
    if (!Impl->Camera.IsOpen())
        return Failure{NoCameraText};
    return (*loop)->Close();
}

void LoopControl::OpenLoop() {
    if (Impl->Loop)
        Impl->Loop->Open("Opened by the operator");
}

Result<void> LoopControl::Optimise(std::vector<int> modes, int imagesPerMode, double amplitudeUm) {
    Result<AdaptiveLoop*> loop = LoopFor(*Impl, System, Config, Notifier(*Impl));
    if (!loop)
        return Failure{loop.Error()};
    if (!Impl->Camera.IsOpen())
        return Failure{NoCameraText};
    if (modes.empty())
        modes = Config.OptimiseModes;
    for (int noll : modes)
        if (noll < 2 || noll > 36)
            return Failure{"Zernike mode " + std::to_string(noll) + " is outside 2..36"};
    if (imagesPerMode == 0)
        imagesPerMode = Config.ImagesPerMode;
    if (imagesPerMode < 3)
        return Failure{"at least 3 images per mode are needed for a parabola"};
    if (amplitudeUm <= 0.0)
        amplitudeUm = Config.OptimiseAmplitudeUm;
    Result<LoopModelSource> model = ModelOf(System);
    if (!model)
        return Failure{model.Error()};
    LoopSettings settings = (*loop)->Settings();
    settings.Modes = ZernikeModes(*model, Impl->Mirror->Members(), modes);
    settings.SensorlessModes.clear();
    for (std::size_t k = 0; k < modes.size(); ++k)
        settings.SensorlessModes.push_back(static_cast<int>(k));
    settings.SensorlessAmplitude = amplitudeUm;
    settings.ImagesPerMode = imagesPerMode;
    if (settings.Basis == PokeBasis::Zernike)
        settings.Basis = PokeBasis::Actuators;
    if (Result<void> set = (*loop)->SetSettings(settings); !set)
        return set;
    Impl->ModeNolls = modes;
    return (*loop)->OptimiseSensorless();
}

std::vector<double> LoopControl::FlatVolts() const {
    return Impl->Loop ? Impl->Loop->FlatVoltages() : std::vector<double>();
}

int LoopControl::Actuators() const {
    if (Impl->Mirror)
        return Impl->Mirror->Actuators();
    int count = 0;
    if (System.Groups.HasTable())
        for (int g = 1; g <= System.Groups.TableActuators(); ++g)
            count += System.Groups.GroupMemberCount(g) > 0 ? 1 : 0;
    return count;
}

Result<std::filesystem::path> LoopControl::SaveFlat(const std::string& fileName) {
    if (!System.Groups.HasTable())
        return Failure{NoMirrorText};
    const std::vector<double> flat = FlatVolts();
    if (flat.empty() || !Impl->Mirror)
        return Failure{"there is no flat yet: close the loop (or optimise) first"};
    if (Impl->Mirror->Setup() != GroupLoopMirror::SetupOf(System))
        return Failure{"the flat belongs to another mirror, driver, map or groups"};
    const std::filesystem::path folder = System.Patterns.FolderFor(PatternFileUse::SaveSingle);
    if (Result<void> inside = CheckInsidePatternFolder(folder, fileName); !inside)
        return Failure{inside.Error()};
    const int n = System.Plot.ShapeCount();
    PatternInfo pattern;
    pattern.Name = "Loop flat";
    pattern.Voltages.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        pattern.Voltages[static_cast<std::size_t>(i)] = System.Plot.GetActuatorVoltage(i);
    const int limit = System.CurrentMirror.LimitVoltage;
    const auto& members = Impl->Mirror->Members();
    for (std::size_t a = 0; a < members.size() && a < flat.size(); ++a)
        for (int m : members[a])
            if (m >= 0 && m < n)
                pattern.Voltages[static_cast<std::size_t>(m)] =
                    std::clamp(static_cast<int>(std::lround(flat[a])), 0, std::max(limit, 0));
    const std::filesystem::path path = folder / fileName;
    if (Result<void> saved = SaveSinglePattern(path, pattern, n); !saved)
        return Failure{saved.Error()};
    return path;
}

Result<void> LoopControl::SaveCalibration(const std::filesystem::path& file) {
    if (!Impl->Loop || !Impl->Loop->CurrentCalibration())
        return Failure{"there is no calibration to save: calibrate first"};
    return Impl->Loop->SaveCalibration(file);
}

Result<void> LoopControl::LoadCalibration(const std::filesystem::path& file) {
    Result<AdaptiveLoop*> loop = LoopFor(*Impl, System, Config, Notifier(*Impl));
    if (!loop)
        return Failure{loop.Error()};
    if (Result<void> loaded = (*loop)->LoadCalibration(file); !loaded)
        return loaded;
    Config.ModesKept = (*loop)->Settings().ModesKept;
    return {};
}

Result<LoopModelComparison> LoopControl::CompareModel() {
    if (!Impl->Loop || !Impl->Mirror)
        return Failure{"there is no calibration to compare: calibrate first"};
    const std::optional<Calibration> calibration = Impl->Loop->CurrentCalibration();
    if (!calibration)
        return Failure{"there is no calibration to compare: calibrate first"};
    if (calibration->Basis != PokeBasis::Actuators)
        return Failure{"only a calibration of the actuators can be compared with the model"};
    if (!Impl->Sensor.ShackHartmann || !Impl->Sensor.ShackHartmann->Registered())
        return Failure{"the model can only be compared for a registered Shack-Hartmann sensor"};
    if (calibration->Geometry != Impl->Sensor.Geometry())
        return Failure{"the calibration was made with another sensor registration"};
    if (!IsOpenPhase(Impl->Loop.get()))
        return Failure{NotOpenText};
    Result<LoopModelSource> model = ModelOf(System);
    if (!model)
        return Failure{model.Error()};
    const ShackHartmannSensor& sensor = *Impl->Sensor.ShackHartmann;
    const Eigen::MatrixXd predicted =
        PredictedInteraction(*model, Impl->Mirror->Members(), calibration->BiasVolts, calibration->PokeVolts,
                             [&sensor](const BenchWavefront& w) { return sensor.ModelSignal(w); });
    return CompareInteraction(calibration->Interaction, predicted);
}

LoopControlStatus LoopControl::Status() const {
    LoopControlStatus s;
    s.CameraOpen = Impl->Camera.IsOpen();
    s.Sensor = Impl->Kind;
    s.HasReference = Impl->Sensor.ShackHartmann && Impl->Sensor.ShackHartmann->Registered();
    s.Gain = Config.Gain;
    s.Leak = Config.Leak;
    s.ModesKept = Config.ModesKept;
    s.Basis = Config.Basis;
    if (!Impl->Loop)
        return s;
    const LoopStatus l = Impl->Loop->Status();
    s.Phase = l.Phase;
    s.Calibrated = l.Calibrated;
    if (l.Calibrated)
        if (const std::optional<Calibration> calibration = Impl->Loop->CurrentCalibration())
            s.Basis = calibration->Basis;
    s.Iteration = static_cast<long>(l.Iteration);
    s.ResidualUm = l.ResidualRmsUm;
    s.Strehl = l.Strehl;
    s.Metric = l.Metric;
    s.Reason = l.Reason;
    s.Progress = l.Progress;
    s.SingularValues = l.SingularValues;
    s.ModesKept = l.ModesKept;
    s.History = l.History;
    return s;
}

LoopPicture LoopControl::Picture() const {
    return Impl->Sensor.Picture();
}

LoopSlopes LoopControl::Slopes() const {
    const SensorReading reading = Impl->Sensor.Reading();
    LoopSlopes slopes;
    if (reading.Lit.empty())
        return slopes;
    const std::size_t n = reading.Lit.size();
    if (reading.Signal.size() == 2 * n) {
        slopes.X.assign(reading.Signal.begin(), reading.Signal.begin() + static_cast<std::ptrdiff_t>(n));
        slopes.Y.assign(reading.Signal.begin() + static_cast<std::ptrdiff_t>(n), reading.Signal.end());
    }
    slopes.Lit = reading.Lit;
    return slopes;
}
