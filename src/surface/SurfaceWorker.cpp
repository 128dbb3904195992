// SurfaceWorker: the request slots and the worker loop.
#include "surface/SurfaceWorker.h"

#include <cmath>

// Runs two loops that sleep on one condition variable and take work from single-entry slots under
// one mutex. The first loop builds models and computes surfaces; the second solves inverses on the
// model the first one published. Each loop takes its request and a shared pointer to the model
// under the lock, computes without it, and locks again to publish. Inverse results are stored only
// if their model is still the current one. The callback runs on the worker threads with the lock
// released, so it may call the getters.
SurfaceWorker::SurfaceWorker(std::function<void()> notify)
    : OnNews(std::move(notify)), Thread([this](std::stop_token stop) { Run(stop); }),
      InverseThread([this](std::stop_token stop) { RunInverse(stop); }) {}

SurfaceWorker::~SurfaceWorker() {
    // Both threads are told to stop before either is joined, so they wind down together. A build
    // or solve under way still runs to its end, because the stop token is looked at only between
    // jobs.
    Thread.request_stop();
    InverseThread.request_stop();
    Wake.notify_all();
}

void SurfaceWorker::SetMirror(const SurfaceMirror& mirror, const SurfaceSettings& settings) {
    {
        std::lock_guard guard(Lock);
        // Compared with the last mirror posted, not the last one built, so repeating a post while
        // its build still waits or runs does not start it again.
        if (HaveWanted && WantedMirror == mirror && WantedSettings == settings)
            return;
        HaveWanted = true;
        WantedMirror = mirror;
        WantedSettings = settings;
        PendingMirror.emplace(mirror, settings);
    }
    // Both loops wait on Wake with different conditions; waking only one could pick the loop that
    // has nothing to do.
    Wake.notify_all();
}

void SurfaceWorker::SubmitVoltages(std::vector<int> volts) {
    {
        std::lock_guard guard(Lock);
        // Only a set that was never started counts as dropped; one already taken by Run has left
        // the slot.
        if (PendingVolts)
            ++Dropped;
        PendingVolts = std::move(volts);
    }
    Wake.notify_all();
}

void SurfaceWorker::SetOptics(const SurfaceOptics& optics) {
    {
        std::lock_guard guard(Lock);
        if (WantedOptics == optics)
            return;
        WantedOptics = optics;
        // The last voltages are measured again with the new optics.
        if (!PendingVolts && Current.State == SurfaceModelState::Ready)
            PendingVolts = LastVolts;
    }
    Wake.notify_all();
}

SurfaceOptics SurfaceWorker::Optics() const {
    std::lock_guard guard(Lock);
    return WantedOptics;
}

void SurfaceWorker::RequestInverse(const ZernikeCoefficients& target, int limitVolts) {
    RequestInverse(InverseRequest{target, limitVolts, {}});
}

long SurfaceWorker::RequestInverse(const InverseRequest& request) {
    long id = 0;
    {
        std::lock_guard guard(Lock);
        id = ++LastInverseId;
        PendingInverse.emplace(request, id);
    }
    Wake.notify_all();
    return id;
}

std::shared_ptr<const SurfaceInverseAnswer> SurfaceWorker::LatestInverse() const {
    std::lock_guard guard(Lock);
    return Answer;
}

bool SurfaceWorker::InverseBusy() const {
    std::lock_guard guard(Lock);
    // A waiting request counts as busy too, so there is no idle gap between posting it and the
    // worker taking it.
    return Inverting || PendingInverse.has_value() || PendingTable.has_value();
}

void SurfaceWorker::RequestZernikeTable(double amplitude, int limitVolts) {
    {
        std::lock_guard guard(Lock);
        PendingTable.emplace(amplitude, limitVolts);
    }
    Wake.notify_all();
}

std::shared_ptr<const SurfaceZernikeTable> SurfaceWorker::LatestZernikeTable() const {
    std::lock_guard guard(Lock);
    return Table;
}

SurfaceWorkerStatus SurfaceWorker::Status() const {
    std::lock_guard guard(Lock);
    return Current;
}

std::shared_ptr<const SurfaceFrame> SurfaceWorker::LatestFrame() const {
    std::lock_guard guard(Lock);
    return Frame;
}

long SurfaceWorker::FramesComputed() const {
    std::lock_guard guard(Lock);
    return Computed;
}

long SurfaceWorker::FramesDropped() const {
    std::lock_guard guard(Lock);
    return Dropped;
}

void SurfaceWorker::Notify() {
    if (OnNews)
        OnNews();
}

void SurfaceWorker::Run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::optional<std::pair<SurfaceMirror, SurfaceSettings>> mirror;
        std::optional<std::vector<int>> volts;
        std::shared_ptr<const PreparedSurfaceModel> model;
        SurfaceOptics optics;
        {
            std::unique_lock guard(Lock);
            Wake.wait(guard, stop, [this] {
                return PendingMirror.has_value() ||
                       (PendingVolts.has_value() && Current.State == SurfaceModelState::Ready);
            });
            if (stop.stop_requested())
                return;
            if (PendingMirror) {
                mirror = std::move(PendingMirror);
                PendingMirror.reset();
                Current = {SurfaceModelState::Building, 0.0, {}, nullptr};
                Frame.reset();
                Answer.reset();
                Table.reset();
            } else {
                volts = std::move(PendingVolts);
                PendingVolts.reset();
                LastVolts = *volts;
                model = Current.Model;
                optics = WantedOptics;
            }
        }
        Notify();
        if (mirror)
            Build(mirror->first, mirror->second);
        else
            Compute(*volts, AnalysisFor(model, optics), model);
    }
}

void SurfaceWorker::RunInverse(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::optional<std::pair<InverseRequest, long>> inverse;
        std::optional<std::pair<double, int>> table;
        std::shared_ptr<const PreparedSurfaceModel> model;
        SurfaceOptics optics;
        {
            std::unique_lock guard(Lock);
            Wake.wait(guard, stop, [this] {
                return (PendingInverse.has_value() || PendingTable.has_value()) &&
                       Current.State == SurfaceModelState::Ready;
            });
            if (stop.stop_requested())
                return;
            if (PendingInverse) {
                inverse = std::move(PendingInverse);
                PendingInverse.reset();
            } else {
                table = std::move(PendingTable);
                PendingTable.reset();
            }
            Inverting = true;
            model = Current.Model;
            optics = WantedOptics;
        }
        Notify();
        if (inverse)
            Invert(*inverse, optics, model);
        else
            Tabulate(*table, optics, model);
    }
}

void SurfaceWorker::Build(const SurfaceMirror& mirror, const SurfaceSettings& settings) {
    double reported = 0.0;
    SurfaceModel::BuildResult built = SurfaceModel::Build(mirror, settings, [&](double fraction) {
        // Passes on progress in steps of at least 0.05 to spare the lock and the callback: after
        // 0.06, a report of 0.08 is skipped and 0.12 goes through. The final 1.0 is not held back.
        if (fraction - reported < 0.05 && fraction < 1.0)
            return;
        reported = fraction;
        {
            std::lock_guard guard(Lock);
            Current.Progress = fraction;
        }
        Notify();
    });
    std::shared_ptr<PreparedSurfaceModel> prepared;
    if (built.Model) {
        prepared = std::make_shared<PreparedSurfaceModel>();
        // The fitter reads the grid through built.Model, so it must be made before the next line
        // moves that pointer away.
        prepared->Fitter = std::make_unique<ZernikeFitter>(built.Model->Grid());
        prepared->Model = std::move(built.Model);
    }
    {
        std::lock_guard guard(Lock);
        if (prepared) {
            Current = {SurfaceModelState::Ready, 1.0, {}, prepared};
            // The new model shows the voltages the old one last showed, unless newer ones wait.
            if (!PendingVolts)
                PendingVolts = LastVolts;
        } else {
            Current = {SurfaceModelState::Failed, 0.0, built.Error, nullptr};
        }
    }
    // A finished build can release both loops: this one for the voltages, the other for inverses
    // that waited for a ready model.
    Wake.notify_all();
    Notify();
}

std::shared_ptr<const SurfaceAnalysis>
SurfaceWorker::AnalysisFor(const std::shared_ptr<const PreparedSurfaceModel>& model,
                           const SurfaceOptics& optics) {
    {
        std::lock_guard guard(Lock);
        if (CurrentAnalysis && AnalysedModel == model && CurrentAnalysis->Optics() == optics)
            return CurrentAnalysis;
    }
    // Made outside the lock: the caller's thread never waits for it.
    auto analysis = std::make_shared<const SurfaceAnalysis>(*model->Model, optics);
    std::lock_guard guard(Lock);
    if (Current.Model == model && optics == WantedOptics) {
        CurrentAnalysis = analysis;
        AnalysedModel = model;
    }
    return analysis;
}

void SurfaceWorker::Compute(const std::vector<int>& volts,
                            const std::shared_ptr<const SurfaceAnalysis>& analysis,
                            const std::shared_ptr<const PreparedSurfaceModel>& model) {
    auto frame = std::make_shared<SurfaceFrame>();
    frame->Source = model;
    frame->Analysis = analysis;
    frame->Volts = volts;
    std::vector<double> squares(volts.size());
    for (std::size_t i = 0; i < volts.size(); ++i)
        squares[i] = static_cast<double>(volts[i]) * volts[i];
    frame->Surface = model->Model->SurfaceOfSquares(squares);
    frame->Figures = analysis->Measure(frame->Surface);
    frame->Statistics = frame->Figures.Statistics;
    frame->Zernike = frame->Figures.Zernike;
    {
        std::lock_guard guard(Lock);
        ++Computed;
        // A mirror change while computing makes this surface stale.
        if (Current.Model != model)
            return;
        Frame = std::move(frame);
    }
    Notify();
}

namespace {

// Terms of the quantity the optics show, as terms of the surface.
ZernikeCoefficients OfSurface(ZernikeCoefficients terms, const SurfaceOptics& optics) {
    const double factor = optics.Factor();
    if (factor != 0.0) {
        terms.Piston /= factor;
        for (double& t : terms.Terms)
            t /= factor;
    }
    return terms;
}

} // namespace

void SurfaceWorker::Invert(const std::pair<InverseRequest, long>& request, const SurfaceOptics& optics,
                           const std::shared_ptr<const PreparedSurfaceModel>& model) {
    const SurfaceInverse& inverse = InverseFor(model);
    const std::shared_ptr<const SurfaceAnalysis> analysis = AnalysisFor(model, optics);
    auto answer = std::make_shared<SurfaceInverseAnswer>();
    answer->Source = model;
    answer->Id = request.second;
    answer->Target = request.first.Target;
    answer->LimitVolts = request.first.LimitVolts;
    answer->Request = request.first;
    answer->Optics = analysis->Optics();
    InverseRequest ofSurface = request.first;
    ofSurface.Target = OfSurface(request.first.Target, analysis->Optics());
    answer->Result = inverse.Solve(analysis->Fitter(), ofSurface);
    std::vector<double> squares(answer->Result.Volts.size());
    for (std::size_t i = 0; i < squares.size(); ++i)
        squares[i] = static_cast<double>(answer->Result.Volts[i]) * answer->Result.Volts[i];
    answer->PredictedSurface = model->Model->SurfaceOfSquares(squares);
    answer->Predicted = analysis->Measure(answer->PredictedSurface);
    {
        std::lock_guard guard(Lock);
        Inverting = false;
        if (Current.Model == model)
            Answer = std::move(answer);
    }
    Notify();
}

const SurfaceInverse& SurfaceWorker::InverseFor(const std::shared_ptr<const PreparedSurfaceModel>& model) {
    // Comparing pointers is enough, because InverseModel keeps its model alive and no new one can
    // appear at the same address. Only the inverse thread comes here, hence no lock.
    if (InverseModel != model) {
        // The new influences are built before the key changes, so an exception here cannot pair
        // the new model with the old data.
        InverseData = std::make_unique<SurfaceInverse>(*model->Model);
        InverseModel = model;
    }
    return *InverseData;
}

void SurfaceWorker::Tabulate(const std::pair<double, int>& request, const SurfaceOptics& optics,
                             const std::shared_ptr<const PreparedSurfaceModel>& model) {
    const SurfaceInverse& inverse = InverseFor(model);
    const std::shared_ptr<const SurfaceAnalysis> analysis = AnalysisFor(model, optics);
    auto table = std::make_shared<SurfaceZernikeTable>();
    table->Source = model;
    table->Amplitude = request.first;
    table->LimitVolts = request.second;
    table->Optics = analysis->Optics();
    for (int k = 0; k < ZernikeTermCount; ++k) {
        ZernikeCoefficients target;
        target.Terms[static_cast<std::size_t>(k)] = request.first;
        table->Terms[static_cast<std::size_t>(k)] =
            inverse.Solve(analysis->Fitter(), OfSurface(target, analysis->Optics()), request.second);
    }
    {
        std::lock_guard guard(Lock);
        Inverting = false;
        if (Current.Model == model)
            Table = std::move(table);
    }
    Notify();
}
