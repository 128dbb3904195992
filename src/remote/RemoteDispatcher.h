// RemoteDispatcher: applies script requests through the same core operations as the window.
#pragma once

#include "remote/RemoteRequest.h"
#include "remote/RoutedNotices.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <memory>

class MirrorSystem;
class QtMainThreadPost;
class SurfaceQueries;

struct RemoteDispatcherOptions {
    // Whether a script may start the waveform generator (the other sources are always there).
    // The generator page can stop a waveform a script started.
    bool WaveformGenerator = true;
};

// Decodes request lines and applies them to the system one at a time, on the GUI thread, with
// the operations the window's handlers call: the mirror and driver double clicks, the voltage
// limit, the core's voltage requests (a voltage for one actuator sets its whole group, as a click
// does), Zero All, the run-mode switch, the Sequence page's and File menu's pattern
// operations (with the script's file in the folder their dialogs open in) and the Zernike
// controls. Every limit, map and group rule therefore
// holds for a script as for a click, and the window's views hear of every change.
//
// The loop requests start long work (calibration, the closed loop, optimisation) and return at
// once: the work needs this thread to set the voltages, so a request that waited for it would
// wait for itself. "loop_state" tells how it goes.
//
// A request that fails a check changes nothing. Notices raised while a request is applied go into
// its reply ("messages") instead of message boxes when notices is given.
class RemoteDispatcher {
public:
    RemoteDispatcher(MirrorSystem& system, RoutedNotices* notices, RemoteDispatcherOptions options = {});
    ~RemoteDispatcher();

    // One request line (without its line end) -> one reply line (without its line end). A blank
    // line gives an empty result: no reply.
    QByteArray HandleLine(QByteArrayView line);

    // The reply to a decoded request ("id" not yet added).
    QJsonObject Apply(const RemoteRequest& request);

    // The reply to "state".
    QJsonObject State() const;

    static constexpr const char* NoMirrorText = "no mirror loaded: load a mirror first";
    static constexpr const char* EmptySetText = "the pattern set is empty: load one with load_pattern";

private:
    QJsonObject ApplyChecked(const RemoteRequest& request);
    QJsonObject ListMirrors() const;
    QJsonObject ListDrivers() const;
    QJsonObject LoadMirror(const std::string& file);
    QJsonObject LoadDriver(const std::string& file);
    QJsonObject SetVoltages(const RemoteRequest& request);
    QJsonObject SetGroupVoltages(const RemoteRequest& request);
    QJsonObject SetAll(std::int64_t volts);
    QJsonObject Zero();
    QJsonObject SetLimit(std::int64_t volts);
    QJsonObject SetRunMode(int mode, int state);
    QJsonObject GroupPreset(GroupPresetKind preset);
    QJsonObject LoadPattern(const std::string& file);
    QJsonObject SavePattern(const std::string& file);
    QJsonObject ApplyPattern(std::int64_t number);
    QJsonObject CyclePatterns(const RemoteRequest& request);
    QJsonObject SetZernike(const RemoteRequest& request);
    QJsonObject SetWaveform(const RemoteRequest::GeneratorSettings& settings);
    QJsonObject SetPulseLoop(const RemoteRequest::GeneratorSettings& settings);
    QJsonObject WaveformState() const;
    QJsonObject PulseLoopState() const;
    QJsonObject PatternState() const;
    QJsonObject ZernikeState() const;
    // The driver's codes as read back at its wire, null where they cannot be.
    QJsonValue ChannelCodes() const;
    // The predicted surface and the inverse, with the optics the Surface window stores for the
    // mirror (RemoteSurfaceRequests.cpp).
    QJsonObject Surface(const RemoteRequest& request);
    QJsonObject FindVoltages(const RemoteRequest& request);
    SurfaceQueries& Surfaces();
    // The adaptive-optics loop's requests (RemoteLoopRequests.cpp).
    QJsonObject Loop(const RemoteRequest& request);
    QJsonObject LoopState() const;

    MirrorSystem& System;
    RoutedNotices* Notices;
    const RemoteDispatcherOptions Options;
    std::unique_ptr<SurfaceQueries> SurfaceModel; // made on the first surface request
    // The loop's way to the GUI thread. The window and the headless program each make one
    // dispatcher, so both hand the loop its poster here, the same way.
    std::unique_ptr<QtMainThreadPost> Poster;
};
