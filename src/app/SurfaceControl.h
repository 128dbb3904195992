// SurfaceControl: keeps the predicted surface following the mirror and its voltages.
#pragma once

#include "app/SurfaceOpticsFile.h"
#include "model/PlotView.h"
#include "surface/SurfaceWorker.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ControlGroups;
class MirrorInfo;
class RunModes;
class TActuatorPlot;
class ZOLToutputThread;

// Runs before voltages found by the inverse are applied: put on as a whole, they replace what
// any running source would write (it stops) and what a Zernike shape described (it is forgotten).
void EndOtherSourcesForSurfaceApply(RunModes& modes, ControlGroups& groups);

// Registered with the display model as a view of its field, so every voltage change that the
// views are repainted for reaches the surface too (clicks, groups, patterns, Zernike, ...). A
// running waveform, which the output thread writes on its own, is taken from the output engine
// on each FollowOutput. It only hands the voltages to the worker: the voltage path never waits
// for a surface. GUI thread only, except news, which the worker calls on its own thread.
class SurfaceControl final : public PlotView {
public:
    // groups may be null (nothing can be applied); beforeApply runs before voltages found by the
    // inverse are applied (the window stops a running source and forgets a Zernike shape there).
    // output may be null (no waveform is followed).
    SurfaceControl(const MirrorInfo& mirror, TActuatorPlot& plot, ControlGroups* groups,
                   std::function<void()> beforeApply, std::function<void()> news,
                   const ZOLToutputThread* output = nullptr);
    ~SurfaceControl() override;
    SurfaceControl(const SurfaceControl&) = delete;
    SurfaceControl& operator=(const SurfaceControl&) = delete;

    // Whether the surface is shown: only then does it follow.
    void SetActive(bool active);
    bool Active() const { return IsActive; }

    // Sends the current mirror (when it changed) and voltages (when they changed) to the worker.
    void Follow();
    // For the window's idle pass: follows a running waveform, and the return to the displayed
    // voltages once it stops. Does nothing while no waveform runs or has just stopped.
    void FollowOutput();

    // Points across the aperture; the model is rebuilt.
    void SetGridSize(int points);
    int GridSize() const { return Settings.GridSize; }

    // The pupil, surface or wavefront, angle and wavelength of the mirror in the display, as stored
    // in the settings file (read again when another mirror comes), and setting them: stored at
    // once. Returns why they could not be stored (they are used all the same), or an empty text.
    const SurfaceOpticsChoice& OpticsChoice() const { return Choice; }
    // The mirror (device name) the choice is stored for.
    const std::string& OpticsMirror() const { return ChoiceMirror; }
    std::string SetOpticsChoice(const SurfaceOpticsChoice& choice);
    // Whether each surface comes with its point-spread function.
    void SetPsf(bool on);
    // Where the optics are stored: surface.ini in the directory the program runs in by default.
    void SetOpticsFile(std::filesystem::path file);
    const std::filesystem::path& OpticsFile() const { return OpticsPath; }

    // The inverse for Zernike terms in micrometres (of the quantity shown, over the pupil), within
    // 0..the mirror's voltage limit; from base (voltages by actuator number, the flat sheet when
    // empty) as the starting surface. Returns the answer's id.
    long RequestInverse(const std::array<double, ZernikeTermCount>& micrometres,
                        const std::vector<int>& base = {});
    std::shared_ptr<const SurfaceInverseAnswer> LatestInverse() const { return Worker->LatestInverse(); }
    // Puts volts (by actuator number) on the mirror through the control groups, each held to
    // 0..the voltage limit. Returns why it could not, or an empty text.
    std::string Apply(const std::vector<int>& volts);
    // Writes volts as a single pattern file. Returns why it could not, or an empty text.
    std::string SavePattern(const std::filesystem::path& path, const std::vector<int>& volts) const;
    // The voltages for each Zernike term at the amplitude (micrometres), within the limit.
    void RequestZernikeTable(double micrometres);
    std::shared_ptr<const SurfaceZernikeTable> LatestZernikeTable() const {
        return Worker->LatestZernikeTable();
    }
    // Writes a table as a twelve-pattern set in the order of the Zernike page, the layout of a
    // mirror's ZernikeFileName file. Returns why it could not, or an empty text.
    static std::string SaveZernikeTable(const std::filesystem::path& path, const SurfaceZernikeTable& table);

    SurfaceWorkerStatus Status() const { return Worker->Status(); }
    std::shared_ptr<const SurfaceFrame> LatestFrame() const { return Worker->LatestFrame(); }
    const SurfaceWorker& Work() const { return *Worker; }

    // PlotView
    bool IsVisible() const override { return IsActive; }
    void Repaint() override { Follow(); }

private:
    const MirrorInfo& Mirror;
    TActuatorPlot& Plot;
    ControlGroups* Groups;
    std::function<void()> BeforeApply;
    const ZOLToutputThread* Output;
    SurfaceSettings Settings;
    std::filesystem::path OpticsPath;
    SurfaceOpticsChoice Choice;
    std::string ChoiceMirror; // the mirror Choice was read for
    bool HaveChoice = false;
    bool PsfOn = false;
    double ApertureDiameter = 0.0; // metres, of the mirror last sent
    void SendOptics();
    bool IsActive = false;
    bool SentWave = false; // the latest voltages sent included a running waveform
    std::vector<int> SentVolts;
    bool SentAny = false;
    std::unique_ptr<SurfaceWorker> Worker;
};
