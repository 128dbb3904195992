// SurfaceWorker: computes predicted surfaces and inverses on threads of their own, newest first.
#pragma once

#include "surface/SurfaceFigures.h"
#include "surface/SurfaceInverse.h"
#include "surface/SurfaceModel.h"
#include "surface/SurfaceStatistics.h"
#include "surface/ZernikeFit.h"

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A model with its Zernike fit, built together on the worker.
struct PreparedSurfaceModel {
    std::unique_ptr<SurfaceModel> Model;
    std::unique_ptr<ZernikeFitter> Fitter;
};

// One computed surface and what is measured on it (metres), for the optics in force.
struct SurfaceFrame {
    std::shared_ptr<const PreparedSurfaceModel> Source;
    std::shared_ptr<const SurfaceAnalysis> Analysis; // the pupil and optics it was measured with
    std::vector<int> Volts;
    std::vector<double> Surface;  // the surface itself, whole grid, NaN outside the aperture
    SurfaceStatistics Statistics; // = Figures.Statistics: of the quantity shown, over the pupil
    ZernikeCoefficients Zernike;  // = Figures.Zernike
    SurfaceFigures Figures;
};

// The voltages found for a requested shape, and what was asked.
struct SurfaceInverseAnswer {
    std::shared_ptr<const PreparedSurfaceModel> Source;
    long Id = 0;                // as RequestInverse returned it
    ZernikeCoefficients Target; // metres, of the quantity the optics chose
    int LimitVolts = 0;
    InverseRequest Request; // as posted
    SurfaceOptics Optics;   // in force when it was solved
    InverseResult Result;   // of the surface (metres), over the pupil
    // The predicted result of Result.Volts, measured as a frame would be.
    SurfaceFigures Predicted;
    std::vector<double> PredictedSurface; // whole grid, metres of surface
};

// The voltages for each of the twelve Zernike terms at one amplitude: the mirror's influence
// table in the layout of a Zernike pattern file.
struct SurfaceZernikeTable {
    std::shared_ptr<const PreparedSurfaceModel> Source;
    double Amplitude = 0.0; // metres, of the quantity the optics chose
    int LimitVolts = 0;
    SurfaceOptics Optics; // in force when it was made (the pupil the terms are normalised over)
    std::array<InverseResult, ZernikeTermCount> Terms;
};

enum class SurfaceModelState { NoMirror, Building, Ready, Failed };

struct SurfaceWorkerStatus {
    SurfaceModelState State = SurfaceModelState::NoMirror;
    double Progress = 0.0; // of the build under way
    std::string Error;     // why the last build failed
    std::shared_ptr<const PreparedSurfaceModel> Model;
};

// The caller's thread only posts requests and reads results; the worker never blocks it for
// longer than a copy. A request waiting when a newer one of its kind arrives is dropped: a
// stream of voltage changes costs one surface per computation time, never a queue.
class SurfaceWorker {
public:
    // notify is called on the worker thread whenever a result or the status changed.
    explicit SurfaceWorker(std::function<void()> notify);
    ~SurfaceWorker();
    SurfaceWorker(const SurfaceWorker&) = delete;
    SurfaceWorker& operator=(const SurfaceWorker&) = delete;

    // Builds the model for this mirror unless it is the one built or being built; surfaces then
    // follow the last voltages posted.
    void SetMirror(const SurfaceMirror& mirror, const SurfaceSettings& settings);
    // Voltages by actuator number.
    void SubmitVoltages(std::vector<int> volts);
    // The pupil, surface or wavefront, wavelength and PSF for the figures of every frame, the
    // inverse and the Zernike table; the last voltages are measured again. An invalid pupil is
    // measured as the whole aperture (the frame's Analysis->Problem() says why).
    void SetOptics(const SurfaceOptics& optics);
    SurfaceOptics Optics() const;

    // Finds the voltages (0..limitVolts) for the Zernike terms of target (metres) on the model that
    // is current when the worker comes to it (a mirror posted before is built first); the actuator
    // influences are computed on the first request for a model. A new model drops the answers.
    void RequestInverse(const ZernikeCoefficients& target, int limitVolts);
    // The same with a base (see InverseRequest; the terms are of the quantity the optics choose):
    // returns the answer's Id.
    long RequestInverse(const InverseRequest& request);
    // The newest answer for the current model, or null; whether a request is still being worked.
    std::shared_ptr<const SurfaceInverseAnswer> LatestInverse() const;
    bool InverseBusy() const;
    // The same for each Zernike term at amplitude (metres) in turn, answered as one table.
    void RequestZernikeTable(double amplitude, int limitVolts);
    std::shared_ptr<const SurfaceZernikeTable> LatestZernikeTable() const;

    SurfaceWorkerStatus Status() const;
    // The newest surface of the current model, or null.
    std::shared_ptr<const SurfaceFrame> LatestFrame() const;
    // Voltage sets computed, and dropped because a newer one came first.
    long FramesComputed() const;
    long FramesDropped() const;

private:
    void Run(std::stop_token stop);
    void RunInverse(std::stop_token stop);
    void Build(const SurfaceMirror& mirror, const SurfaceSettings& settings);
    void Compute(const std::vector<int>& volts, const std::shared_ptr<const SurfaceAnalysis>& analysis,
                 const std::shared_ptr<const PreparedSurfaceModel>& model);
    void Invert(const std::pair<InverseRequest, long>& request, const SurfaceOptics& optics,
                const std::shared_ptr<const PreparedSurfaceModel>& model);
    void Tabulate(const std::pair<double, int>& request, const SurfaceOptics& optics,
                  const std::shared_ptr<const PreparedSurfaceModel>& model);
    // The analysis of model for optics, made again only when either changed.
    std::shared_ptr<const SurfaceAnalysis>
    AnalysisFor(const std::shared_ptr<const PreparedSurfaceModel>& model, const SurfaceOptics& optics);
    // The influences of model, computed on the first request for it.
    const SurfaceInverse& InverseFor(const std::shared_ptr<const PreparedSurfaceModel>& model);
    void Notify();

    std::function<void()> OnNews;
    mutable std::mutex Lock;
    std::condition_variable_any Wake;

    // Requests (guarded by Lock).
    std::optional<std::pair<SurfaceMirror, SurfaceSettings>> PendingMirror;
    std::optional<std::vector<int>> PendingVolts;
    std::optional<std::pair<InverseRequest, long>> PendingInverse;
    long LastInverseId = 0;
    SurfaceOptics WantedOptics;
    std::optional<std::pair<double, int>> PendingTable;
    bool Inverting = false;
    std::vector<int> LastVolts;
    SurfaceMirror WantedMirror;
    SurfaceSettings WantedSettings;
    bool HaveWanted = false;

    // Results (guarded by Lock).
    SurfaceWorkerStatus Current;
    std::shared_ptr<const SurfaceFrame> Frame;
    std::shared_ptr<const SurfaceInverseAnswer> Answer;
    std::shared_ptr<const SurfaceZernikeTable> Table;
    long Computed = 0;
    long Dropped = 0;

    // The analyses in use (guarded by Lock): one per model and optics.
    std::shared_ptr<const SurfaceAnalysis> CurrentAnalysis;
    std::shared_ptr<const PreparedSurfaceModel> AnalysedModel;

    // The influences for the inverse, for one model (inverse thread only).
    std::shared_ptr<const PreparedSurfaceModel> InverseModel;
    std::unique_ptr<SurfaceInverse> InverseData;

    // Last: they stop and join first. Surfaces and set-ups run on Thread; inverses, which take
    // seconds for a large mirror, on InverseThread, so that the surface keeps following meanwhile.
    std::jthread Thread;
    std::jthread InverseThread;
};
