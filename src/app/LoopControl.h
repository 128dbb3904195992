// LoopControl: the adaptive-optics loop as the window and scripts use it: camera, sensor,
// calibration, the loop and its flat.
#pragma once

#include "app/LoopConfig.h"
#include "app/LoopModelResponse.h"
#include "camera/CameraFrame.h"
#include "loop/AdaptiveLoop.h"
#include "platform/Result.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CameraFrames;
class MainThreadPost;
class MirrorSystem;

// A snapshot of the loop (copied; safe to keep).
struct LoopControlStatus {
    LoopPhase Phase = LoopPhase::Open;
    bool CameraOpen = false;
    LoopSensorKind Sensor = LoopSensorKind::ShackHartmann;
    bool HasReference = false; // the sensor is registered on a reference frame
    bool Calibrated = false;   // a control matrix exists (measured or loaded)
    // What the present calibration poked; without one, what the next calibration pokes by default.
    PokeBasis Basis = PokeBasis::Actuators;
    long Iteration = 0;      // of the present (or last) closed loop
    double ResidualUm = NAN; // wavefront RMS of the last reading, piston and tilt removed
    double Strehl = NAN;     // of the last reading
    double Metric = NAN;     // the sensorless metric of the best shape so far
    // Why the loop last opened (the camera's, sensor's or mirror's failure text, the operator's
    // "Opened by the operator"), or how the last calibration or optimisation ended.
    std::string Reason;
    double Progress = 0.0; // 0..1 of a calibration or optimisation
    std::vector<double> SingularValues;
    int ModesKept = 0;
    double Gain = 0.0;
    double Leak = 0.0;
    std::vector<LoopPoint> History; // the last closed loop's, oldest first (at most 1000)
};

// What the Loop window draws: the last frame the sensor read with its sub-apertures (pixels;
// empty for the focal spot) and the centroids of the reference and of that frame.
struct LoopPicture {
    std::shared_ptr<const CameraFrame> Frame; // null before the first frame
    struct Box {
        int X = 0, Y = 0, Width = 0, Height = 0;
    };
    std::vector<Box> SubApertures;
    std::vector<double> ReferenceX, ReferenceY; // per sub-aperture, pixels
    std::vector<double> MeasuredX, MeasuredY;   // per sub-aperture, pixels
    std::vector<bool> Lit;                      // per sub-aperture
};

// The last reading's slopes (radians of wavefront tilt) per registered sub-aperture.
struct LoopSlopes {
    std::vector<double> X, Y;
    std::vector<bool> Lit;
};

// Everything runs from the GUI thread, except the loop's own work, which runs on its thread and
// reaches the mirror only through the poster: voltages are set with the core's voltage requests
// (so the limit, the map and the control groups hold, and the window shows them), and on the
// simulated bench each set waits until the bench shows its surface. Long work (calibration,
// closing the loop, optimisation) starts and returns at once; Status() tells how it goes.
//
// The loop's actuators are the control groups with members, in group order (one per actuator
// with one-to-one groups). The loop opens by itself on any camera or driver failure, when the
// mirror or the driver changes, or when another source (a waveform, pulse loop or pattern cycle)
// starts; the mirror keeps its last voltages and Status().Reason says why.
//
// MirrorSystem::Loop holds the one instance. Its poster comes from the script dispatcher, which
// the window and the headless program each make once, so both wire it the same way; until then
// nothing that moves the mirror starts.
//
// Every operation that fails changes nothing and says why in the operator's words.
class LoopControl {
public:
    // system is borrowed (it owns this object). settings come from ZOLT.ini [Loop].
    LoopControl(MirrorSystem& system, LoopConfig settings);
    ~LoopControl();
    LoopControl(const LoopControl&) = delete;
    LoopControl& operator=(const LoopControl&) = delete;

    // The main thread's poster (borrowed; null removes it and opens the loop first). Without one
    // nothing that moves the mirror can start.
    void SetPoster(MainThreadPost* poster);
    // Replaces the camera the loop opens (tests); the default is the camera through libpanx.
    void SetCameraFactory(std::function<std::unique_ptr<CameraFrames>()> make);

    const LoopConfig& Settings() const { return Config; }
    // The sensor the next reference uses; a change forgets the reference and the calibration.
    Result<void> SetSensor(LoopSensorKind kind);

    // Opens the camera (libpanx; the library's text on failure) with the frame size of the
    // settings, and closes it. The camera is optional: nothing else needs it until a reference.
    Result<void> OpenCamera();
    void CloseCamera();

    // Registers the sensor on the next frame (the mirror as it is now, flat for a Shack-Hartmann
    // reference). Forgets a calibration made on another reference. Waits for one frame.
    Result<void> TakeReference();

    // Push-pull calibration of every actuator, or of every Zernike mode of the settings' PokeModes
    // (the mirror's reach of each term, from the surface model), as basis says (unset: the
    // settings'), about biasVolts (<= 0: the settings' bias) with a poke of pokeVolts (<= 0: the
    // settings'), in V^2: +-2 bias poke. Starts and returns; Status() shows the progress;
    // CancelCalibration() stops it (the mirror returns to its voltages of before, the previous
    // calibration stays).
    Result<void> Calibrate(double biasVolts = 0.0, double pokeVolts = 0.0,
                           std::optional<PokeBasis> basis = std::nullopt);
    void CancelCalibration();

    // The control matrix keeps the modes with the largest singular values (0: all); gain (0, 1]
    // and leak [0, 1) of the integrator. Take effect at once, also while the loop runs.
    Result<void> SetModesKept(int modes);
    Result<void> SetGain(double gain);
    Result<void> SetLeak(double leak);

    // Closes the loop from the present voltages (needs a calibration); opens it ("opened by the
    // operator"). Opening when open is harmless.
    Result<void> CloseLoop();
    void OpenLoop();

    // Sensorless modal optimisation (focal-spot sensor) over Zernike modes (Noll indices 2..36 of
    // the surface model's Zernike fit; empty: the settings'), imagesPerMode images each (>= 3; 0:
    // the settings'), each mode tried up to amplitudeUm micrometres RMS of wavefront (0: the
    // settings'). Starts and returns; ends open with the best voltages on the mirror.
    Result<void> Optimise(std::vector<int> modes = {}, int imagesPerMode = 0, double amplitude = 0.0);

    // The flat (the voltages of the last closed loop or optimisation) as a single-pattern file of
    // the pattern folder (the one Save Pattern uses; the name must stay inside it). Returns the path.
    Result<std::filesystem::path> SaveFlat(const std::string& fileName);
    // The calibration as a file (docs/calibration-file.md), and back; a file made on another
    // mirror, map, groups or sensor geometry is refused with the reason.
    Result<void> SaveCalibration(const std::filesystem::path& file);
    Result<void> LoadCalibration(const std::filesystem::path& file);

    // The measured interaction matrix against the surface model's prediction (needs a
    // calibration and a mirror with a surface model).
    Result<LoopModelComparison> CompareModel();

    // Snapshots, safe to call at any time from the GUI thread.
    LoopControlStatus Status() const;
    LoopPicture Picture() const;
    LoopSlopes Slopes() const;
    // The loop's actuators (control groups with members) and the flat in volts per actuator.
    int Actuators() const;
    std::vector<double> FlatVolts() const;

    // Told on the GUI thread after the status changed (every iteration, step and phase change;
    // changes that come faster than the GUI thread takes them are told once). Empty: none.
    void SetChangeListener(std::function<void()> listener);

    struct Parts; // the camera, sensor and loop thread (LoopControl.cpp)

private:
    MirrorSystem& System;
    LoopConfig Config; // the gain, leak and modes kept follow the setters
    std::unique_ptr<Parts> Impl;
};
