// AdaptiveLoop: the loop thread's calibration, closed loop and sensorless optimisation.
#include "loop/AdaptiveLoop.h"

#include "loop/CalibrationFile.h"
#include "loop/ControlMatrix.h"
#include "loop/LoopIntegrator.h"
#include "loop/ModalOptimiser.h"
#include "loop/PushPullCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// A poke frame with fewer of the registered sub-apertures lit than this share of them measures
// spots that have left their lenslets (or landed in a neighbour's): its slopes are not the
// mirror's response, and a matrix made of them sends the loop away.
constexpr double LeastLitShareWhilePoking = 0.9;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

} // namespace

const char* LoopPhaseName(LoopPhase phase) {
    switch (phase) {
    case LoopPhase::Open:
        return "open";
    case LoopPhase::Calibrating:
        return "calibrating";
    case LoopPhase::Closed:
        return "closed";
    case LoopPhase::Optimising:
        return "optimising";
    }
    return "open";
}

AdaptiveLoop::AdaptiveLoop(CameraFrames& camera, WavefrontSensor& sensor, LoopMirror& mirror,
                           LoopSettings settings)
    : Camera(camera), Sensor(sensor), Mirror(mirror), Current(std::move(settings)) {}

AdaptiveLoop::~AdaptiveLoop() {
    StopAndJoin("");
}

void AdaptiveLoop::StopAndJoin(const std::string& reason) {
    {
        std::lock_guard lock(Mutex);
        StopReason = reason;
    }
    if (Thread.joinable()) {
        StopRequested = true;
        Mirror.Interrupt();
        Thread.join();
    }
}

Result<void> AdaptiveLoop::RequireOpen() const {
    std::lock_guard lock(Mutex);
    if (State.Phase != LoopPhase::Open)
        return Failure{std::string("The loop is ") + LoopPhaseName(State.Phase) + ": open it first"};
    return {};
}

Result<void> AdaptiveLoop::SetSettings(const LoopSettings& settings) {
    if (Result<void> open = RequireOpen(); !open)
        return open;
    if (Result<void> fits = CheckLoopSettings(settings, Mirror.Actuators()); !fits)
        return fits;
    int modesKept = 0;
    {
        std::lock_guard lock(Mutex);
        modesKept = Current.ModesKept;
    }
    if (settings.ModesKept != modesKept)
        if (Result<void> replaced = ReplaceControl(settings.ModesKept); !replaced)
            return replaced;
    std::lock_guard lock(Mutex);
    Current = settings;
    return {};
}

LoopSettings AdaptiveLoop::Settings() const {
    std::lock_guard lock(Mutex);
    return Current;
}

Result<void> AdaptiveLoop::StartWork(LoopPhase phase, std::function<void()> work) {
    // The phase is open, so a thread still joinable has finished its work (or is telling the
    // notifier so): joining it takes no time.
    if (Thread.joinable())
        Thread.join();
    StopRequested = false;
    CancelRequested = false;
    Signals = Sensor.SignalCount();
    Mirror.Resume();
    {
        std::lock_guard lock(Mutex);
        State.Phase = phase;
        State.Progress = 0.0;
        State.Iteration = 0;
        if (phase != LoopPhase::Calibrating)
            State.History.clear();
        if (phase == LoopPhase::Optimising)
            State.Metric = NAN;
        StopReason.clear();
        Working = true;
    }
    Thread = std::thread([this, work = std::move(work)] {
        LoopSettings settings = Settings();
        if (!Camera.IsOpen())
            if (Result<void> opened = Camera.Open(settings.FrameWidth, settings.FrameHeight); !opened)
                return Finish(opened.Error());
        work();
    });
    return {};
}

Result<void> AdaptiveLoop::Calibrate() {
    if (Result<void> open = RequireOpen(); !open)
        return open;
    const LoopSettings settings = Settings();
    const int actuators = Mirror.Actuators();
    if (Result<void> fits = CheckLoopSettings(settings, actuators); !fits)
        return fits;
    if (Sensor.SignalCount() <= 0)
        return Failure{"The sensor gives no signal to calibrate against"};
    const double limit = Mirror.VoltageLimit();
    CalibrationPlan plan;
    plan.BiasVolts = settings.BiasVolts.value_or(limit / 5.0);
    plan.PokeVolts = settings.PokeVolts.value_or(limit / 10.0);
    if (settings.Basis == PokeBasis::Zernike) {
        plan.Basis.resize(actuators, static_cast<Eigen::Index>(settings.Modes.size()));
        for (std::size_t k = 0; k < settings.Modes.size(); ++k)
            plan.Basis.col(static_cast<Eigen::Index>(k)) =
                Eigen::Map<const Eigen::VectorXd>(settings.Modes[k].data(), actuators);
    } else {
        plan.Basis = Eigen::MatrixXd::Identity(actuators, actuators);
    }
    if (Result<void> fits = PushPullCalibration::Check(plan.BiasVolts, plan.PokeVolts, limit, plan.Basis);
        !fits)
        return fits;
    plan.Setup = Mirror.Setup();
    plan.Geometry = Sensor.Geometry();
    return StartWork(LoopPhase::Calibrating,
                     [this, settings, plan = std::move(plan)] { RunCalibration(settings, plan); });
}

void AdaptiveLoop::Cancel() {
    std::lock_guard lock(Mutex);
    if (State.Phase == LoopPhase::Calibrating || State.Phase == LoopPhase::Optimising)
        CancelRequested = true;
}

Result<void> AdaptiveLoop::Close() {
    if (Result<void> open = RequireOpen(); !open)
        return open;
    std::optional<Calibration> calibration = CurrentCalibration();
    if (!calibration)
        return Failure{"There is no calibration: calibrate or load one before closing the loop"};
    if (const std::string setup = Mirror.Setup(); calibration->Setup != setup)
        return Failure{"The calibration was made for " + calibration->Setup + ", not " + setup};
    if (const std::string geometry = Sensor.Geometry(); calibration->Geometry != geometry)
        return Failure{"The calibration was made with the sensor " + calibration->Geometry + ", not " +
                       geometry};
    if (calibration->Actuators != Mirror.Actuators() || calibration->Signals() != Sensor.SignalCount())
        return Failure{"The calibration has " + std::to_string(calibration->Actuators) + " actuators and " +
                       std::to_string(calibration->Signals()) + " signals, the mirror and sensor " +
                       std::to_string(Mirror.Actuators()) + " and " + std::to_string(Sensor.SignalCount())};
    const LoopSettings settings = Settings();
    return StartWork(LoopPhase::Closed, [this, settings] { RunClosed(settings); });
}

void AdaptiveLoop::Open(std::string reason) {
    StopAndJoin(reason);
    std::lock_guard lock(Mutex);
    State.Phase = LoopPhase::Open;
    State.Reason = std::move(reason);
    Working = false;
}

void AdaptiveLoop::Wait() {
    {
        std::unique_lock lock(Mutex);
        Ended.wait(lock, [this] { return !Working; });
    }
    if (Thread.joinable())
        Thread.join();
}

Result<void> AdaptiveLoop::OptimiseSensorless(std::vector<int> modes) {
    if (Result<void> open = RequireOpen(); !open)
        return open;
    const LoopSettings settings = Settings();
    if (Result<void> fits = CheckLoopSettings(settings, Mirror.Actuators()); !fits)
        return fits;
    if (modes.empty())
        modes = settings.SensorlessModes;
    if (modes.empty())
        return Failure{"There are no modes to optimise: pick some"};
    for (int mode : modes)
        if (mode < 0 || mode >= static_cast<int>(settings.Modes.size()))
            return Failure{"There is no mode " + std::to_string(mode) + " to optimise: the basis has " +
                           std::to_string(settings.Modes.size())};
    if (!(settings.SensorlessAmplitude > 0.0))
        return Failure{"The sensorless amplitude must be above 0"};
    if (Sensor.SignalCount() <= 0)
        return Failure{"The sensor gives no signal to optimise"};
    return StartWork(LoopPhase::Optimising,
                     [this, settings, modes = std::move(modes)] { RunOptimisation(settings, modes); });
}

Result<void> AdaptiveLoop::SetGain(double gain) {
    if (!(gain > 0.0 && gain <= 1.0))
        return Failure{"The gain must lie above 0 and at most 1, not " + Number(gain)};
    std::lock_guard lock(Mutex);
    Current.Gain = gain;
    return {};
}

Result<void> AdaptiveLoop::SetLeak(double leak) {
    if (!(leak >= 0.0 && leak < 1.0))
        return Failure{"The leak must lie from 0 up to below 1, not " + Number(leak)};
    std::lock_guard lock(Mutex);
    Current.Leak = leak;
    return {};
}

Result<void> AdaptiveLoop::SetModesKept(int modes) {
    if (modes < 0)
        return Failure{"The modes kept must be 0 (all) or more, not " + std::to_string(modes)};
    if (Result<void> replaced = ReplaceControl(modes); !replaced)
        return replaced;
    std::lock_guard lock(Mutex);
    Current.ModesKept = modes;
    return {};
}

Result<void> AdaptiveLoop::ReplaceControl(int modesKept) {
    std::shared_ptr<const ControlMatrix> control;
    int commands = 0;
    {
        std::lock_guard lock(Mutex);
        if (State.Phase == LoopPhase::Calibrating)
            return Failure{"The loop is calibrating: wait for it to end"};
        control = Control;
        commands = Calibrated ? Calibrated->Commands() : 0;
    }
    if (!control)
        return {};
    if (modesKept > commands)
        return Failure{"The calibration has " + std::to_string(commands) + " modes; " +
                       std::to_string(modesKept) + " cannot be kept"};
    // Formed outside the lock: for a thousand actuators it takes a while, and the loop goes on
    // with the old matrix until the new one is in.
    auto replacement = std::make_shared<const ControlMatrix>(control->Truncated(modesKept));
    std::lock_guard lock(Mutex);
    Control = std::move(replacement);
    Calibrated->ModesKept = modesKept;
    State.ModesKept = Control->ModesKept();
    return {};
}

Result<void> AdaptiveLoop::LoadCalibration(const std::filesystem::path& path) {
    if (Result<void> open = RequireOpen(); !open)
        return open;
    Result<Calibration> read = CalibrationFile::Read(path, Mirror.Setup(), Sensor.Geometry());
    if (!read)
        return Failure{read.Error()};
    if (read->Actuators != Mirror.Actuators() || read->Signals() != Sensor.SignalCount())
        return Failure{path.string() + " has " + std::to_string(read->Actuators) + " actuators and " +
                       std::to_string(read->Signals()) + " signals, the mirror and sensor " +
                       std::to_string(Mirror.Actuators()) + " and " + std::to_string(Sensor.SignalCount())};
    Result<ControlMatrix> control =
        ControlMatrix::Build(read->Interaction, read->CommandBasis, read->ModesKept);
    if (!control)
        return Failure{path.string() + ": " + control.Error()};
    std::lock_guard lock(Mutex);
    Control = std::make_shared<const ControlMatrix>(std::move(*control));
    State.Calibrated = true;
    State.SingularValues.assign(Control->SingularValues().data(),
                                Control->SingularValues().data() + Control->SingularValues().size());
    State.ModesKept = Control->ModesKept();
    Current.ModesKept = read->ModesKept;
    Calibrated = std::move(*read);
    return {};
}

Result<void> AdaptiveLoop::SaveCalibration(const std::filesystem::path& path) const {
    std::optional<Calibration> calibration = CurrentCalibration();
    if (!calibration)
        return Failure{"There is no calibration to save"};
    return CalibrationFile::Write(path, *calibration);
}

void AdaptiveLoop::SetNotifier(std::function<void()> notifier) {
    std::lock_guard lock(Mutex);
    Notifier = std::move(notifier);
}

LoopStatus AdaptiveLoop::Status() const {
    std::lock_guard lock(Mutex);
    return State;
}

SensorReading AdaptiveLoop::LastReading() const {
    std::lock_guard lock(Mutex);
    return Reading;
}

CameraFrame AdaptiveLoop::LastFrame() const {
    std::lock_guard lock(Mutex);
    return Frame;
}

std::vector<double> AdaptiveLoop::FlatVoltages() const {
    std::lock_guard lock(Mutex);
    return Flat;
}

std::optional<Calibration> AdaptiveLoop::CurrentCalibration() const {
    std::lock_guard lock(Mutex);
    return Calibrated;
}

// --- The loop thread ---

void AdaptiveLoop::Finish(const std::string& reason) {
    {
        std::lock_guard lock(Mutex);
        State.Phase = LoopPhase::Open;
        State.Reason = Stopping() ? StopReason : reason;
        Working = false;
    }
    Ended.notify_all();
    Notify();
}

void AdaptiveLoop::Notify() {
    std::function<void()> notifier;
    {
        std::lock_guard lock(Mutex);
        notifier = Notifier;
    }
    if (notifier)
        notifier();
}

Result<std::vector<double>> AdaptiveLoop::StartVolts() {
    std::vector<double> volts = Mirror.Volts();
    if (static_cast<int>(volts.size()) != Mirror.Actuators())
        return Failure{"The mirror gave " + std::to_string(volts.size()) + " voltages for its " +
                       std::to_string(Mirror.Actuators()) + " actuators"};
    return volts;
}

Result<SensorReading> AdaptiveLoop::Grab(const LoopSettings& settings) {
    Result<CameraFrame> frame = Camera.Next(settings.FrameTimeoutMs);
    if (!frame)
        return Failure{frame.Error()};
    Result<SensorReading> reading = Sensor.Read(*frame);
    if (!reading)
        return Failure{reading.Error()};
    if (static_cast<int>(reading->Signal.size()) != Signals)
        return Failure{"The sensor gave " + std::to_string(reading->Signal.size()) +
                       " signals where it has " + std::to_string(Signals)};
    for (double value : reading->Signal)
        if (!std::isfinite(value))
            return Failure{"The sensor gave a signal that is not a number"};
    std::lock_guard lock(Mutex);
    Frame = std::move(*frame);
    Reading = *reading;
    State.ResidualRmsUm = reading->ResidualRmsUm;
    State.Strehl = reading->Strehl;
    return reading;
}

Result<void> AdaptiveLoop::Write(std::span<const double> volts, const LoopSettings& settings) {
    if (Result<void> applied = Put(volts); !applied)
        return applied;
    return Settle(settings);
}

Result<void> AdaptiveLoop::Put(std::span<const double> volts) {
    if (Stopping())
        return Failure{"Stopped"}; // Finish then gives Open's reason
    return Mirror.Apply(volts);
}

Result<void> AdaptiveLoop::Settle(const LoopSettings& settings) {
    for (int i = 0; i < settings.SettleFrames; ++i) {
        if (Stopping())
            return Failure{"Stopped"};
        if (Result<CameraFrame> frame = Camera.Next(settings.FrameTimeoutMs); !frame)
            return Failure{frame.Error()};
    }
    return {};
}

void AdaptiveLoop::Record(const SensorReading& reading) {
    std::lock_guard lock(Mutex);
    ++State.Iteration;
    State.History.push_back({State.Iteration, reading.ResidualRmsUm, reading.Strehl});
    if (State.History.size() > HistoryLength)
        State.History.erase(State.History.begin());
}

void AdaptiveLoop::RunCalibration(const LoopSettings& settings, const CalibrationPlan& plan) {
    const Result<std::vector<double>> start = StartVolts();
    if (!start)
        return Finish(start.Error());
    auto putBack = [&]() -> Result<void> {
        const std::vector<double> volts =
            LoopIntegrator::Volts(LoopIntegrator::Squares(*start), Mirror.VoltageLimit());
        return Write(volts, settings);
    };
    PushPullCalibration calibration(plan.BiasVolts, plan.PokeVolts, plan.Basis, Signals);
    std::vector<double> volts(static_cast<std::size_t>(calibration.Actuators()));
    for (int step = 0; step < calibration.Steps(); ++step) {
        if (CancelRequested) {
            const Result<void> restored = putBack();
            return Finish(restored ? "Calibration cancelled" : restored.Error());
        }
        const Eigen::VectorXd pose = calibration.Pose(step);
        LoopIntegrator::Volts(std::span<const double>(pose.data(), volts.size()), Mirror.VoltageLimit(),
                              volts);
        if (Result<void> written = Write(volts, settings); !written)
            return Finish(written.Error());
        const Result<SensorReading> reading = Grab(settings);
        if (!reading)
            return Finish(reading.Error());
        if (const std::size_t registered = reading->Lit.size(); registered > 0) {
            const auto lit =
                static_cast<std::size_t>(std::count(reading->Lit.begin(), reading->Lit.end(), true));
            if (static_cast<double>(lit) < LeastLitShareWhilePoking * static_cast<double>(registered)) {
                const Result<void> restored = putBack();
                return Finish(restored ? "Calibration refused: only " + std::to_string(lit) + " of " +
                                             std::to_string(registered) +
                                             " sub-apertures were lit while poking about a bias of " +
                                             Number(plan.BiasVolts) + " V with " + Number(plan.PokeVolts) +
                                             " V: the spots leave their lenslets; lower the bias or the poke"
                                       : restored.Error());
            }
        }
        if (Result<void> recorded = calibration.Record(step, reading->Signal); !recorded)
            return Finish(recorded.Error());
        {
            std::lock_guard lock(Mutex);
            State.Progress = static_cast<double>(step + 1) / calibration.Steps();
        }
        Notify();
    }

    if (CancelRequested) { // came during the last step: still a cancel
        const Result<void> restored = putBack();
        return Finish(restored ? "Calibration cancelled" : restored.Error());
    }
    Result<ControlMatrix> control =
        ControlMatrix::Build(calibration.Interaction(), calibration.CommandBasis(), settings.ModesKept);
    if (!control) {
        // The failure to tell is the calibration's, whether or not the voltages went back.
        static_cast<void>(putBack());
        return Finish(control.Error());
    }
    Calibration measured;
    measured.Setup = plan.Setup;
    measured.Geometry = plan.Geometry;
    measured.BiasVolts = plan.BiasVolts;
    measured.PokeVolts = plan.PokeVolts;
    measured.Basis = settings.Basis;
    measured.Actuators = calibration.Actuators();
    measured.CommandBasis = calibration.CommandBasis();
    measured.Interaction = calibration.Interaction();
    measured.SingularValues = control->SingularValues();
    measured.ModesKept = std::min(settings.ModesKept, calibration.Commands());
    const std::string done = "Calibrated: " + std::to_string(measured.Signals()) + " signals, " +
                             std::to_string(measured.Commands()) + " commands";
    {
        std::lock_guard lock(Mutex);
        Control = std::make_shared<const ControlMatrix>(std::move(*control));
        State.Calibrated = true;
        State.SingularValues.assign(measured.SingularValues.data(),
                                    measured.SingularValues.data() + measured.SingularValues.size());
        State.ModesKept = Control->ModesKept();
        Calibrated = std::move(measured);
    }
    const Result<void> restored = putBack();
    Finish(restored ? done : restored.Error());
}

void AdaptiveLoop::RunClosed(const LoopSettings& settings) {
    const Result<std::vector<double>> start = StartVolts();
    if (!start)
        return Finish(start.Error());
    double biasVolts = 0.0;
    {
        std::lock_guard lock(Mutex);
        biasVolts = Calibrated->BiasVolts;
    }
    const std::size_t actuators = start->size();
    LoopIntegrator integrator(
        Eigen::VectorXd::Constant(static_cast<Eigen::Index>(actuators), biasVolts * biasVolts),
        LoopIntegrator::Squares(*start));
    std::vector<double> correction(actuators), volts(actuators);
    while (!Stopping()) {
        const Result<SensorReading> reading = Grab(settings);
        if (!reading)
            return Finish(reading.Error());
        std::shared_ptr<const ControlMatrix> control;
        double gain = 0.0, leak = 0.0;
        {
            std::lock_guard lock(Mutex);
            control = Control;
            gain = Current.Gain;
            leak = Current.Leak;
        }
        control->Reconstruct(reading->Signal, correction);
        integrator.Step(correction, gain, leak, Mirror.VoltageLimit(), volts);
        if (Result<void> written = Put(volts); !written)
            return Finish(written.Error());
        {
            std::lock_guard lock(Mutex);
            Flat = volts;
        }
        Record(*reading);
        Notify();
        if (Result<void> settled = Settle(settings); !settled)
            return Finish(settled.Error());
    }
    Finish("");
}

void AdaptiveLoop::RunOptimisation(const LoopSettings& settings, const std::vector<int>& modes) {
    const Result<std::vector<double>> start = StartVolts();
    if (!start)
        return Finish(start.Error());
    auto metricOf = [&](const SensorReading& reading) -> Result<double> {
        const double metric = reading.Signal.size() == 1 ? reading.Signal[0] : reading.Strehl;
        if (!std::isfinite(metric))
            return Failure{"The sensor gives no metric to optimise (no Strehl ratio)"};
        return metric;
    };
    auto measure = [&](const Eigen::VectorXd& u, std::vector<double>& volts) -> Result<double> {
        LoopIntegrator::Volts(std::span<const double>(u.data(), volts.size()), Mirror.VoltageLimit(), volts);
        if (Result<void> written = Write(volts, settings); !written)
            return Failure{written.Error()};
        const Result<SensorReading> reading = Grab(settings);
        if (!reading)
            return Failure{reading.Error()};
        Record(*reading);
        Result<double> metric = metricOf(*reading);
        if (metric) {
            std::lock_guard lock(Mutex);
            State.Metric = *metric;
        }
        return metric;
    };

    std::vector<Eigen::VectorXd> basis;
    for (const std::vector<double>& mode : settings.Modes)
        basis.push_back(
            Eigen::Map<const Eigen::VectorXd>(mode.data(), static_cast<Eigen::Index>(mode.size())));
    const ModalOptimiser optimiser(std::move(basis));
    const std::vector<double> amplitudes =
        ModalOptimiser::Amplitudes(settings.SensorlessAmplitude, settings.ImagesPerMode);
    const double images = static_cast<double>(modes.size() * amplitudes.size() + 2);
    std::vector<double> volts(start->size());
    Eigen::VectorXd u = LoopIntegrator::Squares(*start);

    const Result<double> first = measure(u, volts);
    if (!first)
        return Finish(first.Error());
    int taken = 1;
    for (int mode : modes) {
        std::vector<double> metrics;
        for (double amplitude : amplitudes) {
            if (CancelRequested) {
                const Result<void> restored = Write(
                    LoopIntegrator::Volts(LoopIntegrator::Squares(*start), Mirror.VoltageLimit()), settings);
                return Finish(restored ? "Optimisation cancelled" : restored.Error());
            }
            const Result<double> metric = measure(optimiser.Trial(u, mode, amplitude), volts);
            if (!metric)
                return Finish(metric.Error());
            metrics.push_back(*metric);
            {
                std::lock_guard lock(Mutex);
                State.Progress = ++taken / images;
            }
            Notify();
        }
        // Held to what the mirror can have, as the integrator's state is.
        u = LoopIntegrator::Squares(LoopIntegrator::Volts(
            optimiser.Trial(u, mode, ModalOptimiser::BestAmplitude(amplitudes, metrics)),
            Mirror.VoltageLimit()));
    }
    const Result<double> last = measure(u, volts);
    if (!last)
        return Finish(last.Error());
    {
        std::lock_guard lock(Mutex);
        Flat = volts;
        State.Progress = 1.0;
    }
    Finish("Optimised " + std::to_string(modes.size()) + " modes: metric " + Number(*first) + " -> " +
           Number(*last));
}
