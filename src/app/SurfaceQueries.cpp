// SurfaceQueries: the model kept for scripts, and the surface and inverse computed on request.
#include "app/SurfaceQueries.h"

#include "app/SurfaceMirrorOf.h"
#include "devices/MirrorInfo.h"
#include "model/TActuatorPlot.h"
#include "shaping/ControlGroups.h"

#include <algorithm>

std::vector<int> DisplayedVolts(const TActuatorPlot& plot) {
    std::vector<int> volts(static_cast<std::size_t>(std::max(plot.ShapeCount(), 0)));
    for (int i = 0; i < plot.ShapeCount(); ++i)
        volts[static_cast<std::size_t>(i)] = plot.GetActuatorVoltage(i);
    return volts;
}

std::string ApplySurfaceVoltages(ControlGroups* groups, const TActuatorPlot& plot, int limit,
                                 const std::vector<int>& volts, const std::function<void()>& beforeApply) {
    if (groups == nullptr || !groups->HasTable())
        return "There are no control groups to apply the voltages through.";
    if (static_cast<int>(volts.size()) != plot.ShapeCount())
        return "The mirror changed since these voltages were found.";
    if (beforeApply)
        beforeApply();
    const int top = std::max(limit, 0);
    for (std::size_t i = 0; i < volts.size(); ++i)
        groups->SetChannelVoltage(static_cast<int>(i), std::clamp(volts[i], 0, top));
    groups->ApplyVoltages();
    return {};
}

struct SurfaceQueries::Cache {
    SurfaceMirror Mirror;
    std::unique_ptr<SurfaceModel> Model;
    std::unique_ptr<SurfaceInverse> Inverse; // made on the first inverse
    std::unique_ptr<SurfaceAnalysis> Analysis;

    const SurfaceAnalysis& AnalysisFor(const SurfaceOptics& optics) {
        if (!Analysis || !(Analysis->Optics() == optics))
            Analysis = std::make_unique<SurfaceAnalysis>(*Model, optics);
        return *Analysis;
    }
};

SurfaceQueries::SurfaceQueries(const MirrorInfo& mirror, const TActuatorPlot& plot,
                               std::filesystem::path opticsFile)
    : Mirror(mirror), Plot(plot), Options(std::move(opticsFile)) {}

SurfaceQueries::~SurfaceQueries() = default;

const SurfaceQueries::Cache* SurfaceQueries::Current(std::string& error) {
    if (!Mirror.Model || Plot.ShapeCount() <= 0) {
        error = "no mirror loaded: load a mirror first";
        return nullptr;
    }
    SurfaceMirror wanted = SurfaceMirrorOf(*Mirror.Model, Plot);
    if (Built && Built->Mirror == wanted)
        return Built.get();
    SurfaceModel::BuildResult built = SurfaceModel::Build(wanted, SurfaceSettings{});
    if (!built.Model) {
        error = built.Error;
        return nullptr;
    }
    auto cache = std::make_unique<Cache>();
    cache->Mirror = std::move(wanted);
    cache->Model = std::move(built.Model);
    Built = std::move(cache);
    return Built.get();
}

namespace {

void Describe(SurfaceQueryResult& out, const SurfaceAnalysis& analysis, const SurfaceModel& model,
              std::vector<int> volts, std::vector<double> surface) {
    out.Optics = analysis.Optics();
    out.PupilProblem = analysis.Problem();
    out.Volts = std::move(volts);
    out.Surface = std::move(surface);
    out.Figures = analysis.Measure(out.Surface);
    out.Grid = &model.Grid();
}

} // namespace

SurfaceQueryResult SurfaceQueries::Measure(const std::vector<int>& volts, std::optional<bool> wavefront) {
    SurfaceQueryResult out;
    const Cache* cache = Current(out.Error);
    if (cache == nullptr)
        return out;
    out.Choice = LoadSurfaceOptics(Options, Mirror.DeviceName);
    if (wavefront)
        out.Choice.Wavefront = *wavefront;
    std::vector<int> used = volts.empty() ? DisplayedVolts(Plot) : volts;
    std::vector<double> asDouble(used.begin(), used.end());
    std::vector<double> surface = cache->Model->Surface(asDouble);
    const SurfaceAnalysis& analysis = Built->AnalysisFor(out.Choice.Optics(cache->Mirror.Diameter));
    Describe(out, analysis, *cache->Model, std::move(used), std::move(surface));
    return out;
}

SurfaceInverseQuery SurfaceQueries::FindVoltages(const std::array<double, 12>& micrometres, int limitVolts,
                                                 bool fromBias, std::optional<bool> wavefront) {
    SurfaceInverseQuery out;
    const Cache* cache = Current(out.Error);
    if (cache == nullptr)
        return out;
    out.Choice = LoadSurfaceOptics(Options, Mirror.DeviceName);
    if (wavefront)
        out.Choice.Wavefront = *wavefront;
    const SurfaceAnalysis& analysis = Built->AnalysisFor(out.Choice.Optics(cache->Mirror.Diameter));
    if (!Built->Inverse)
        Built->Inverse = std::make_unique<SurfaceInverse>(*cache->Model);
    out.Optics = analysis.Optics();
    out.PupilProblem = analysis.Problem();
    out.LimitVolts = std::max(limitVolts, 0);
    // The terms are of the quantity shown; the inverse works on the surface.
    const double factor = out.Optics.Factor() != 0.0 ? out.Optics.Factor() : 1.0;
    InverseRequest request;
    for (std::size_t k = 0; k < micrometres.size(); ++k)
        request.Target.Terms[k] = micrometres[k] * 1e-6 / factor;
    request.LimitVolts = out.LimitVolts;
    out.Result = Built->Inverse->Solve(analysis.Fitter(), request);
    if (fromBias && out.Result.NeedsPush && !out.Result.Bias.empty()) {
        // The answer from the bias, still saying that the shape needed the push.
        const InverseResult flat = out.Result;
        request.Base = flat.Bias;
        out.Result = Built->Inverse->Solve(analysis.Fitter(), request);
        out.Result.NeedsPush = flat.NeedsPush;
        out.Result.Bias = flat.Bias;
        out.Result.BiasResidualRms = flat.BiasResidualRms;
        out.FromBias = true;
    }
    std::vector<double> squares(out.Result.Volts.size());
    for (std::size_t i = 0; i < squares.size(); ++i)
        squares[i] = static_cast<double>(out.Result.Volts[i]) * out.Result.Volts[i];
    out.Predicted.Choice = out.Choice;
    Describe(out.Predicted, analysis, *cache->Model, out.Result.Volts,
             cache->Model->SurfaceOfSquares(squares));
    return out;
}
