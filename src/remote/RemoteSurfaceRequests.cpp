// RemoteSurfaceRequests: the script's "surface" and "find_voltages" requests.
#include "remote/RemoteDispatcher.h"

#include "app/MirrorSystem.h"
#include "app/SurfaceControl.h"
#include "app/SurfaceQueries.h"

#include <QJsonArray>

#include <cmath>

namespace {

constexpr double Micrometre = 1e6;
constexpr double Millimetre = 1e3;

QJsonObject Fail(const QString& error) {
    return QJsonObject{{"ok", false}, {"error", error}};
}

// A length in micrometres, rounded to a picometre so the replies stay short.
double Um(double metres) {
    return std::round(metres * Micrometre * 1e6) / 1e6;
}

QJsonArray IntArray(const std::vector<int>& values) {
    QJsonArray array;
    for (int v : values)
        array.append(v);
    return array;
}

QJsonObject PupilJson(const SurfaceQueryResult& result) {
    QJsonObject pupil{
        {"diameter_mm", result.Choice.PupilDiameterMm > 0.0 ? QJsonValue(result.Choice.PupilDiameterMm)
                                                            : QJsonValue(QJsonValue::Null)},
        {"offset_x_mm", result.Choice.PupilOffsetXMm},
        {"offset_y_mm", result.Choice.PupilOffsetYMm},
        {"whole_aperture", result.Optics.Pupil.WholeAperture() || result.PupilProblem.has_value()}};
    if (result.PupilProblem)
        pupil.insert("problem", QString::fromStdString(*result.PupilProblem));
    return pupil;
}

// The figures of one surface, of the quantity chosen; the grid (micrometres of that quantity,
// null outside the aperture, rows from the lowest y) when asked.
QJsonObject FiguresJson(const SurfaceQueryResult& result, bool grid) {
    const SurfaceFigures& f = result.Figures;
    QJsonArray terms;
    for (double t : f.Zernike.Terms)
        terms.append(Um(t));
    QJsonObject reply{{"quantity", f.Optics.QuantityName()},
                      {"incidence_deg", f.Optics.IncidenceDegrees},
                      {"pupil", PupilJson(result)},
                      {"pv_um", Um(f.Statistics.PeakToValley)},
                      {"rms_um", Um(f.Statistics.Rms)},
                      {"peak_um", Um(f.Peak)},
                      {"terms_um", terms},
                      {"out_of_range", f.OutOfRange}};
    if (f.OutOfRange)
        reply.insert("warning", QString::fromStdString(f.RangeWarning));
    if (grid && result.Grid != nullptr) {
        const SurfaceGrid& g = *result.Grid;
        const double factor = f.Optics.Factor();
        QJsonArray axis;
        for (int i = 0; i < g.Size; ++i)
            axis.append(g.Coordinate(i) * Millimetre);
        QJsonArray rows;
        for (int r = 0; r < g.Size; ++r) {
            QJsonArray row;
            for (int c = 0; c < g.Size; ++c) {
                const double v = result.Surface[static_cast<std::size_t>(r * g.Size + c)];
                row.append(std::isnan(v) ? QJsonValue(QJsonValue::Null) : QJsonValue(Um(v * factor)));
            }
            rows.append(row);
        }
        reply.insert("grid", QJsonObject{{"size", g.Size}, {"axis_mm", axis}, {"um", rows}});
    }
    return reply;
}

} // namespace

SurfaceQueries& RemoteDispatcher::Surfaces() {
    if (!SurfaceModel)
        SurfaceModel = std::make_unique<SurfaceQueries>(System.CurrentMirror, System.Plot,
                                                        System.StartDirectory / SurfaceOpticsFileName);
    return *SurfaceModel;
}

QJsonObject RemoteDispatcher::Surface(const RemoteRequest& request) {
    if (!System.Groups.HasTable() || System.Plot.ShapeCount() == 0)
        return Fail(NoMirrorText);
    std::vector<int> volts;
    if (request.VoltsList) {
        const int shapes = System.Plot.ShapeCount();
        const int limit = System.CurrentMirror.LimitVoltage;
        if (static_cast<int>(request.Volts.size()) != shapes)
            return Fail(QString("expected %1 voltages, one per actuator, got %2")
                            .arg(shapes)
                            .arg(request.Volts.size()));
        for (std::size_t i = 0; i < request.Volts.size(); ++i) {
            if (request.Volts[i] < 0 || request.Volts[i] > limit)
                return Fail(QString("voltage %1 for actuator %2 is outside 0..%3 V (the voltage limit)")
                                .arg(request.Volts[i])
                                .arg(i)
                                .arg(limit));
            volts.push_back(static_cast<int>(request.Volts[i]));
        }
    }
    const SurfaceQueryResult result = Surfaces().Measure(volts, request.Surface.Wavefront);
    if (!result.Error.empty())
        return Fail(QString::fromStdString(result.Error));
    QJsonObject reply = FiguresJson(result, request.Surface.Grid);
    reply.insert("ok", true);
    reply.insert("volts", IntArray(result.Volts));
    return reply;
}

QJsonObject RemoteDispatcher::FindVoltages(const RemoteRequest& request) {
    if (!System.Groups.HasTable() || System.Plot.ShapeCount() == 0)
        return Fail(NoMirrorText);
    std::array<double, 12> um{};
    for (std::size_t k = 0; k < um.size() && k < request.Surface.Terms.size(); ++k)
        um[k] = request.Surface.Terms[k];
    const SurfaceInverseQuery found = Surfaces().FindVoltages(
        um, System.CurrentMirror.LimitVoltage, request.Surface.Bias, request.Surface.Wavefront);
    if (!found.Error.empty())
        return Fail(QString::fromStdString(found.Error));
    const InverseResult& r = found.Result;
    const double factor = found.Optics.Factor();
    QJsonObject reply{{"ok", true},
                      {"volts", IntArray(r.Volts)},
                      {"limit", found.LimitVolts},
                      {"residual_rms_um", Um(r.ResidualRms * factor)},
                      {"requested_rms_um", Um(r.RequestedRms * factor)},
                      {"converged", r.Converged},
                      {"range_limited", r.RangeLimited},
                      {"needs_push", r.NeedsPush},
                      {"from_bias", found.FromBias},
                      {"predicted", FiguresJson(found.Predicted, false)},
                      {"applied", false}};
    if (r.NeedsPush) {
        reply.insert("bias_volts", IntArray(r.Bias));
        reply.insert("bias_residual_rms_um", Um(r.BiasResidualRms * factor));
        if (!found.FromBias)
            reply.insert("hint",
                         "the shape needs the sheet pushed, which a flat sheet cannot do: ask again with "
                         "\"bias\": true to start from the mid-range voltage on every actuator");
    }
    if (found.Predicted.Figures.OutOfRange)
        reply.insert("warning", QString::fromStdString(found.Predicted.Figures.RangeWarning));
    if (request.Surface.Apply) {
        const std::string error =
            ApplySurfaceVoltages(&System.Groups, System.Plot, System.CurrentMirror.LimitVoltage, r.Volts,
                                 [this] { EndOtherSourcesForSurfaceApply(System.Modes, System.Groups); });
        if (!error.empty())
            return Fail(QString::fromStdString(error));
        reply.insert("applied", true);
    }
    return reply;
}
