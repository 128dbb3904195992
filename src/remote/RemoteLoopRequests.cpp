// RemoteLoopRequests: the script's adaptive-optics loop requests ("loop_...").
#include "remote/RemoteDispatcher.h"

#include "app/LoopControl.h"
#include "app/MirrorSystem.h"

#include <QJsonArray>

#include <cmath>
#include <filesystem>
#include <system_error>

namespace {

QJsonObject Fail(const std::string& error) {
    return QJsonObject{{"ok", false}, {"error", QString::fromStdString(error)}};
}

QJsonObject Done(const Result<void>& result) {
    return result ? QJsonObject{{"ok", true}} : Fail(result.Error());
}

// NaN (nothing measured) is null on the wire.
QJsonValue Number(double value) {
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

QJsonArray Numbers(const std::vector<double>& values) {
    QJsonArray array;
    for (double v : values)
        array.append(Number(v));
    return array;
}

// The folder calibration files of scripts live in: "Calibrations" in the start directory.
std::filesystem::path CalibrationFolder(const MirrorSystem& system) {
    return system.StartDirectory / "Calibrations";
}

} // namespace

QJsonObject RemoteDispatcher::LoopState() const {
    const LoopControlStatus s = System.Loop->Status();
    QJsonObject reply{{"ok", true},
                      {"phase", LoopPhaseName(s.Phase)},
                      {"camera_open", s.CameraOpen},
                      {"sensor", LoopSensorName(s.Sensor)},
                      {"reference", s.HasReference},
                      {"calibrated", s.Calibrated},
                      {"basis", PokeBasisName(s.Basis)},
                      {"iteration", static_cast<double>(s.Iteration)},
                      {"residual_um", Number(s.ResidualUm)},
                      {"strehl", Number(s.Strehl)},
                      {"metric", Number(s.Metric)},
                      {"reason", QString::fromStdString(s.Reason)},
                      {"progress", s.Progress},
                      {"singular_values", Numbers(s.SingularValues)},
                      {"modes_kept", s.ModesKept},
                      {"gain", s.Gain},
                      {"leak", s.Leak},
                      {"actuators", System.Loop->Actuators()}};
    return reply;
}

QJsonObject RemoteDispatcher::Loop(const RemoteRequest& request) {
    LoopControl& loop = *System.Loop;
    const RemoteRequest::LoopSettings& r = request.Loop;
    // Gain, leak and modes kept, each checked before any is set.
    const auto setTuning = [&]() -> Result<void> {
        if (r.Gain && !(*r.Gain > 0.0 && *r.Gain <= 1.0))
            return Failure{"\"gain\" must be a number above 0 and at most 1"};
        if (r.Leak && !(*r.Leak >= 0.0 && *r.Leak < 1.0))
            return Failure{"\"leak\" must be a number from 0 to below 1"};
        if (r.ModesKept && (*r.ModesKept < 0 || *r.ModesKept > 100000))
            return Failure{"\"modes_kept\" must be 0 (every mode) or more"};
        if (r.ModesKept)
            if (Result<void> set = loop.SetModesKept(static_cast<int>(*r.ModesKept)); !set)
                return set;
        if (r.Gain)
            if (Result<void> set = loop.SetGain(*r.Gain); !set)
                return set;
        if (r.Leak)
            if (Result<void> set = loop.SetLeak(*r.Leak); !set)
                return set;
        return {};
    };
    switch (request.Command) {
    case RemoteCommand::LoopOpenCamera: {
        if (r.Sensor) {
            const LoopSensorKind kind =
                *r.Sensor == "focal-spot" ? LoopSensorKind::FocalSpot : LoopSensorKind::ShackHartmann;
            if (Result<void> set = loop.SetSensor(kind); !set)
                return Fail(set.Error());
        }
        if (Result<void> opened = loop.OpenCamera(); !opened)
            return Fail(opened.Error());
        return QJsonObject{{"ok", true},
                           {"sensor", LoopSensorName(loop.Status().Sensor)},
                           {"width", loop.Settings().FrameWidth},
                           {"height", loop.Settings().FrameHeight}};
    }
    case RemoteCommand::LoopCloseCamera:
        loop.CloseCamera();
        return QJsonObject{{"ok", true}};
    case RemoteCommand::LoopReference: {
        if (Result<void> taken = loop.TakeReference(); !taken)
            return Fail(taken.Error());
        return QJsonObject{{"ok", true},
                           {"subapertures", static_cast<int>(loop.Picture().SubApertures.size())}};
    }
    case RemoteCommand::LoopCalibrate:
        if (r.BiasVolts && *r.BiasVolts <= 0.0)
            return Fail("\"bias\" must be a number of volts above 0");
        if (r.PokeVolts && *r.PokeVolts <= 0.0)
            return Fail("\"poke\" must be a number of volts above 0");
        if (Result<void> started = loop.Calibrate(r.BiasVolts.value_or(0.0), r.PokeVolts.value_or(0.0),
                                                  r.Basis ? PokeBasisNamed(*r.Basis) : std::nullopt);
            !started)
            return Fail(started.Error());
        return QJsonObject{{"ok", true}, {"phase", "calibrating"}};
    case RemoteCommand::LoopCancel:
        loop.CancelCalibration();
        return QJsonObject{{"ok", true}};
    case RemoteCommand::LoopClose: {
        if (Result<void> tuned = setTuning(); !tuned)
            return Fail(tuned.Error());
        if (Result<void> closed = loop.CloseLoop(); !closed)
            return Fail(closed.Error());
        return QJsonObject{{"ok", true}, {"phase", "closed"}};
    }
    case RemoteCommand::LoopOpen:
        loop.OpenLoop();
        return QJsonObject{{"ok", true}, {"phase", LoopPhaseName(loop.Status().Phase)}};
    case RemoteCommand::LoopSet:
        return Done(setTuning());
    case RemoteCommand::LoopState:
        return LoopState();
    case RemoteCommand::LoopSlopes: {
        const LoopSlopes slopes = loop.Slopes();
        QJsonArray lit;
        for (bool l : slopes.Lit)
            lit.append(l);
        return QJsonObject{{"ok", true}, {"x", Numbers(slopes.X)}, {"y", Numbers(slopes.Y)}, {"lit", lit}};
    }
    case RemoteCommand::LoopSaveFlat: {
        Result<std::filesystem::path> saved = loop.SaveFlat(request.File);
        if (!saved)
            return Fail(saved.Error());
        return QJsonObject{{"ok", true}, {"path", QString::fromStdString(saved->string())}};
    }
    case RemoteCommand::LoopSaveCalibration: {
        const std::filesystem::path folder = CalibrationFolder(System);
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (Result<void> saved = loop.SaveCalibration(folder / request.File); !saved)
            return Fail(saved.Error());
        return QJsonObject{{"ok", true}, {"path", QString::fromStdString((folder / request.File).string())}};
    }
    case RemoteCommand::LoopLoadCalibration: {
        const std::filesystem::path path = CalibrationFolder(System) / request.File;
        if (Result<void> loaded = loop.LoadCalibration(path); !loaded)
            return Fail(loaded.Error());
        return QJsonObject{{"ok", true}, {"path", QString::fromStdString(path.string())}};
    }
    case RemoteCommand::LoopOptimise: {
        if (r.ImagesPerMode && (*r.ImagesPerMode < 3 || *r.ImagesPerMode > 101))
            return Fail("\"images_per_mode\" must be a whole number from 3 to 101");
        if (r.AmplitudeUm && !(*r.AmplitudeUm > 0.0 && *r.AmplitudeUm <= 100.0))
            return Fail("\"amplitude_um\" must be a number of micrometres above 0 and at most 100");
        if (Result<void> started = loop.Optimise(r.Modes, static_cast<int>(r.ImagesPerMode.value_or(0)),
                                                 r.AmplitudeUm.value_or(0.0));
            !started)
            return Fail(started.Error());
        return QJsonObject{{"ok", true}, {"phase", "optimising"}};
    }
    case RemoteCommand::LoopCompareModel: {
        Result<LoopModelComparison> c = loop.CompareModel();
        if (!c)
            return Fail(c.Error());
        return QJsonObject{{"ok", true},
                           {"relative_difference", c->RelativeDifference},
                           {"scale", c->Scale},
                           {"median_correlation", c->MedianCorrelation},
                           {"min_correlation", c->MinimumCorrelation},
                           {"worst_actuator", c->WorstActuator},
                           {"column_correlation", Numbers(c->ColumnCorrelation)}};
    }
    default:
        return Fail("unknown command \"" + request.Name + "\"");
    }
}
