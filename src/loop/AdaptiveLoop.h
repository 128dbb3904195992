// AdaptiveLoop: the adaptive-optics loop's thread: calibration, the closed loop, sensorless optimisation.
#pragma once

#include "camera/CameraFrame.h"
#include "camera/CameraFrames.h"
#include "loop/Calibration.h"
#include "loop/LoopMirror.h"
#include "loop/LoopSettings.h"
#include "platform/Result.h"
#include "sensing/SensorReading.h"
#include "sensing/WavefrontSensor.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ControlMatrix;

enum class LoopPhase { Open, Calibrating, Closed, Optimising };

// "open", "calibrating", "closed", "optimising": the names scripts and the window show.
const char* LoopPhaseName(LoopPhase phase);

// One closed-loop iteration (or one optimisation image) for the live plot.
struct LoopPoint {
    std::uint64_t Iteration = 0;
    double ResidualRmsUm = NAN;
    double Strehl = NAN;
};

// A copy of the loop's state at one moment.
struct LoopStatus {
    LoopPhase Phase = LoopPhase::Open;
    // Frames used by the present (or the last) closed loop or optimisation, from 1.
    std::uint64_t Iteration = 0;
    // From the last reading (NaN before any).
    double ResidualRmsUm = NAN;
    double Strehl = NAN;
    // The sensorless metric of the last image of the present (or the last) optimisation (NaN
    // when none ran).
    double Metric = NAN;
    // Why the loop is open: the operator's reason given to Open, the failure text of the camera,
    // the sensor or the mirror that opened it, or how the last calibration or optimisation ended
    // ("Calibrated: 512 signals, 37 commands", "Calibration cancelled", ...). Empty at the start.
    std::string Reason;
    // How far the present (or the last) calibration or optimisation is, 0..1.
    double Progress = 0.0;
    bool Calibrated = false;
    // The calibration's singular values, largest first, and how many the control matrix keeps
    // (all of them when the setting is 0).
    std::vector<double> SingularValues;
    int ModesKept = 0;
    // The last AdaptiveLoop::HistoryLength points, oldest first; cleared when a loop closes or
    // an optimisation starts.
    std::vector<LoopPoint> History;
};

// The loop over one camera, one sensor and one mirror, all of which must outlive it.
//
// Threads. The operations that start or stop work (Calibrate, Cancel, Close, Open,
// OptimiseSensorless, SetSettings, SetGain, SetLeak, SetModesKept, LoadCalibration,
// SaveCalibration, SetNotifier) belong to one controlling thread (the GUI's, or a test's). The
// queries (Status, LastReading, LastFrame, FlatVoltages, CurrentCalibration, Settings) may be
// called from any thread, the notifier included: they copy under the loop's mutex.
//
// While calibrating, closed or optimising the loop owns one std::thread, the only one that calls
// the camera, the sensor's Read and LoopMirror::Apply / Volts (LoopMirror::Actuators and
// VoltageLimit are read by both threads; Setup, Interrupt, Resume and the sensor's SignalCount
// and Geometry only by the controlling thread). It grabs a frame with CameraFrames::Next,
// reads it with the sensor, computes, calls Apply, then drops Settings().SettleFrames frames. It
// reads VoltageLimit() before every write, and every voltage passes LoopIntegrator::Volts, so no
// voltage above the present limit is ever handed to Apply. The camera is opened (when not open
// already) at the settings' frame size when work starts and left open when the work ends.
//
// Guarded by the mutex: the status, the last reading and frame, the flat voltages, the
// calibration and the control matrix in use (replaced whole by SetModesKept, taken once per
// iteration by the loop thread), the gain and the leak (read once per iteration). The stop and
// cancel requests are atomics the loop thread checks before each frame and each write.
//
// Failures. Any camera, sensor or mirror failure ends the work: the loop opens with the failure
// text as the reason and writes nothing more, so the mirror keeps its last voltages (it is never
// zeroed). A failed operation leaves the previous state as it was.
//
// The notifier (SetNotifier) is called from the loop thread, with no lock held, after each
// change of the status: every iteration, every calibration step, every change of phase (the last
// call comes after the phase is Open again). It must return quickly and must not wait for the
// controlling thread: a GUI posts it on (a queued signal) and reads Status() there. It must not
// call the controlling thread's operations.
class AdaptiveLoop {
public:
    static constexpr std::size_t HistoryLength = 1000;

    AdaptiveLoop(CameraFrames& camera, WavefrontSensor& sensor, LoopMirror& mirror,
                 LoopSettings settings = {});
    // Stops the work like Open and joins the thread; the camera is left as it is.
    ~AdaptiveLoop();
    AdaptiveLoop(const AdaptiveLoop&) = delete;
    AdaptiveLoop& operator=(const AdaptiveLoop&) = delete;

    // Replaces every setting; only while the loop is open. Fails (keeping the old settings) with
    // why the new ones do not fit the mirror. A new ModesKept applies to the calibration at once.
    Result<void> SetSettings(const LoopSettings& settings);
    LoopSettings Settings() const;

    // Starts a push-pull calibration on the loop thread about the bias, in V^2: for each command
    // (actuator or mode) push, settle, read, pull, settle, read; Status().Progress goes 0..1. At
    // the end the mirror gets back the voltages it had when the calibration started, the new
    // calibration replaces the old one (ModesKept from the settings) and the loop is open with
    // the reason "Calibrated: <signals> signals, <commands> commands". Fails at once when the
    // loop is not open, the settings do not fit, or the sensor has no signal.
    Result<void> Calibrate();
    // Ends a calibration or an optimisation: the loop thread puts back the voltages the work
    // started from and opens with the reason "Calibration cancelled" ("Optimisation cancelled").
    // Returns at once (putting them back needs the mirror, which may need the calling thread);
    // the old calibration stays. Does nothing in another phase.
    void Cancel();
    // Closes the loop from the mirror's present voltages with the calibration in use. Fails at
    // once when there is none ("There is no calibration: calibrate or load one before closing
    // the loop"), when it belongs to another mirror or sensor set-up, or when the loop is not open.
    Result<void> Close();
    // Stops whatever runs and waits for the thread: after it returns no write is under way or to
    // come, and the mirror keeps its last voltages. Calls LoopMirror::Interrupt first (and
    // LoopMirror::Resume before the next work starts). May take up to one frame time-out when
    // the camera is waiting for a frame. The
    // reason (the operator's, e.g. "Opened by the operator") is shown in Status().Reason; when the
    // loop is open already only the reason changes.
    void Open(std::string reason);
    // Blocks until the work in progress ends by itself (calibration done, cancelled or failed;
    // optimisation done). Only for callers whose mirror never waits for the calling thread.
    void Wait();
    // Sensorless: optimises the modes (indices into Settings().Modes; empty: SensorlessModes)
    // one after the other from the present voltages. Each mode is tried at ImagesPerMode
    // amplitudes, a parabola is fitted to the metric (the signal's single value, or the reading's
    // Strehl for a sensor with more than one signal), and the best amplitude (within the range
    // tried) is kept before the next mode. Ends open with the reason "Optimised <n> modes: metric
    // <first> -> <last>"; the optimised voltages become the flat voltages.
    Result<void> OptimiseSensorless(std::vector<int> modes = {});

    // Apply to the running loop from its next iteration. Each fails, changing nothing, when the
    // value is out of range: gain in (0, 1], leak in [0, 1), modes kept 0 (all) up to the
    // calibration's command count.
    Result<void> SetGain(double gain);
    Result<void> SetLeak(double leak);
    // Rebuilds the control matrix from the calibration's SVD at once (no new calibration).
    Result<void> SetModesKept(int modes);

    // Reads a calibration file made on the present mirror and sensor set-up (CalibrationFile);
    // only while the loop is open. The file's modes kept become the setting.
    Result<void> LoadCalibration(const std::filesystem::path& path);
    Result<void> SaveCalibration(const std::filesystem::path& path) const;

    // Set while the loop is open (no thread runs); an empty function removes it.
    void SetNotifier(std::function<void()> notifier);

    LoopStatus Status() const;
    // The last sensor reading (its Signal holds the slopes) and the frame it came from.
    SensorReading LastReading() const;
    CameraFrame LastFrame() const;
    // The voltages of the last closed loop's last write (or of the last optimisation's result);
    // empty when no loop has closed yet.
    std::vector<double> FlatVoltages() const;
    // The calibration in use, for comparisons and saving.
    std::optional<Calibration> CurrentCalibration() const;

private:
    // What Calibrate worked out for the loop thread before starting it.
    struct CalibrationPlan {
        double BiasVolts = 0.0;
        double PokeVolts = 0.0;
        Eigen::MatrixXd Basis;
        std::string Setup;
        std::string Geometry;
    };

    Result<void> StartWork(LoopPhase phase, std::function<void()> work);
    void RunCalibration(const LoopSettings& settings, const CalibrationPlan& plan);
    void RunClosed(const LoopSettings& settings);
    void RunOptimisation(const LoopSettings& settings, const std::vector<int>& modes);
    // Ends the work on the loop thread: the loop opens with the reason (or the one Open gave).
    void Finish(const std::string& reason);
    void Notify();
    // The mirror's voltages as the work starts, one per actuator, or why not.
    Result<std::vector<double>> StartVolts();
    Result<SensorReading> Grab(const LoopSettings& settings);
    // Put hands the voltages to the mirror, Settle drops the frames after it, Write does both.
    Result<void> Write(std::span<const double> volts, const LoopSettings& settings);
    Result<void> Put(std::span<const double> volts);
    Result<void> Settle(const LoopSettings& settings);
    void Record(const SensorReading& reading);
    bool Stopping() const { return StopRequested.load(); }
    void StopAndJoin(const std::string& reason);
    Result<void> RequireOpen() const;
    Result<void> ReplaceControl(int modesKept);

    CameraFrames& Camera;
    WavefrontSensor& Sensor;
    LoopMirror& Mirror;

    mutable std::mutex Mutex;
    std::condition_variable Ended;
    LoopSettings Current;
    LoopStatus State;
    SensorReading Reading;
    CameraFrame Frame;
    std::vector<double> Flat;
    std::optional<Calibration> Calibrated;
    std::shared_ptr<const ControlMatrix> Control;
    std::function<void()> Notifier;
    std::string StopReason;
    bool Working = false; // the thread has work it has not finished
    int Signals = 0;      // the sensor's signal count when the work started

    std::atomic<bool> StopRequested{false};
    std::atomic<bool> CancelRequested{false};
    std::thread Thread;
};
