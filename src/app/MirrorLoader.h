// MirrorLoader: applies a mirror description with its display slots, and loads actuator maps.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class ActuatorMapDialog;
class ControlGroups;
class DeviceSetupView;
class MirrorCtrl;
class Notices;
class TActuatorPlot;
class ZOLTdriverInfo;
class ZOLToutputThread;

// The main window's mirror and map operations. Every object it works on is borrowed from the
// window, which owns them; all operations run on the GUI thread while the output thread idles.
//
// Map lengths: N = the mirror's actuator count, C = the window's driver channel count, and the
// map covers L = max(C, N) indices: 0..N-1 are actuators, N..L-1 extra driver channels.
// Where LoadActuatorMap takes the map from.
enum class ActuatorMapSource { Automatic = 0, Chosen = 1 };

class MirrorLoader {
public:
    MirrorLoader(MirrorCtrl& mirror, const ZOLTdriverInfo& driver, TActuatorPlot& plot, ControlGroups& groups,
                 ZOLToutputThread& output, Notices& notices, std::filesystem::path deviceFolder);
    MirrorLoader(const MirrorLoader&) = delete;
    MirrorLoader& operator=(const MirrorLoader&) = delete;

    // Both may be null (nothing shown / mode 1 does nothing).
    void SetView(DeviceSetupView* view) { View = view; }
    void SetMapDialog(ActuatorMapDialog* dialog) { Dialog = dialog; }

    // Applies the mirror description fileName (inside the device folder): description, voltage
    // limit, fresh control groups, display shapes (with the display-slot file of a Circ mirror),
    // one-to-one groups, the current-mirror memo and the automatic actuator map; the control
    // groups then report a reset of the voltages (Zernike control ends). A missing file gets the
    // loader's message and the load goes on with the description as it was.
    // The mirror starts in the safe state the picture shows: 0 V is written to every channel of
    // the old map before it is replaced and to every channel of the new one, and every stored
    // voltage is 0, so no hidden voltage stays on the driver or comes back with the next click.
    void LoadMirrorFile(const std::string& fileName);

    // Automatic: the map "ActMap<mirror prefix>-<driver prefix>.dat", or the one-to-one map when
    // there is no such file. Chosen: a file the operator picks; cancelling or a file that cannot
    // be opened changes nothing. Any other value does nothing.
    void LoadActuatorMap(ActuatorMapSource source);

    // The voltage limit: held to 1..1000, stored in the current mirror, shown in the limit box,
    // handed to the output thread (which keeps the smaller of it and the driver's maximum) and
    // made the display's full scale. A lower limit protects the mirror at once: every stored
    // voltage above it is cut to it and written, the status line says so and the Clipping lamp
    // comes on. The window and the script endpoint both set the limit here.
    void SetLimitVoltage(int volts);
    // The limit box text once it is committed (Enter, leaving the box), never per keystroke: the
    // text as a decimal integer, the current limit when it is none.
    void OnLimitVoltageBoxChange(const std::string& text);
    // The limit arrows: one volt up or down.
    void OnLimitVoltageUpDnClick(bool up);

    // Reads a candidate description into a preview object of its own (nothing current changes)
    // and returns the lines of its parameter memo, with the status "Scanned Mirror File ...";
    // nothing, after a message, when no such file exists.
    std::optional<std::vector<std::string>> PreviewMirrorFile(const std::string& fileName);

    bool NoMapFileLoadedYet() const { return NoMapFile; }
    bool NoRealMirrorLoadedYet() const { return NoRealMirror; }
    // Empty until the first mirror load.
    const std::string& CurrentMirrorFile() const { return MirrorFile; }
    // The device name of the last mirror applied (for the setup page background).
    const std::string& MirrorDeviceName() const { return DeviceName; }
    // What CurrentActuatorMapEditBox shows.
    const std::string& ActuatorMapText() const { return MapText; }
    int ExtraChannelCount() const { return ExtraCount; }
    // The map handed to the output thread by the last map load (1-based channels, <= 0 unconnected).
    const std::vector<int>& LastChannelMap() const { return LastMap; }
    const std::filesystem::path& DeviceFolder() const { return Folder; }

    // The automatic map file for the current mirror and driver prefixes.
    std::filesystem::path AutomaticMapPath() const;
    static std::string ActuatorMapFileName(const std::string& mirrorPrefix, const std::string& driverPrefix);
    static std::string DisplaySlotFileName(const std::string& mirrorPrefix);

    static constexpr const char* DefaultMapText = "1:1 mapping, no file loaded";
    static constexpr const char* NoMapText = "No actuator map loaded";
    static constexpr const char* MapFilterText = "Actuator map files (ActMap*.dat)";
    static constexpr const char* MapFilterMask = "ActMap*.dat";
    static constexpr int MinLimitVoltage = 1;
    static constexpr int MaxLimitVoltage = 1000;
    // The status line after a lower limit cut stored voltages.
    static std::string LimitCutText(int volts);

private:
    void PlaceActuators(int n);
    // Every stored voltage to 0, written through the current map.
    void ApplySafeState();
    // Asks the output loop to idle and waits until it does (at most 5 s).
    void IdleOutputLoop();
    // After new wiring at 0 V: the voltage listeners and views told, a waveform that ran resumed.
    void ResumeAfterRewiring(bool waveform);
    std::vector<int> ReadDisplaySlots(int n) const;
    void Status(const std::string& text);
    // folder/name, or a file of the folder whose name differs only in case (files copied from
    // a system that ignores case).
    std::filesystem::path DeviceFile(const std::string& name) const;

    MirrorCtrl& Mirror;
    const ZOLTdriverInfo& Driver;
    TActuatorPlot& Plot;
    ControlGroups& Groups;
    ZOLToutputThread& Output;
    Notices& Notice;
    const std::filesystem::path Folder;
    DeviceSetupView* View = nullptr;
    ActuatorMapDialog* Dialog = nullptr;

    bool NoMapFile = true;
    bool NoRealMirror = true;
    std::string MirrorFile;
    std::string DeviceName;
    std::string MapText = NoMapText;
    int ExtraCount = 0;
    std::vector<int> LastMap;
};
