// ZoltMirrorDriver: the deformable mirror of a running zolt as an INDI device.
#pragma once

#include "ZoltCatalogue.h"
#include "ZoltLauncher.h"
#include "ZoltSocketClient.h"

#include <defaultdevice.h>
#include <json.h>

#include <optional>
#include <string>
#include <vector>

// Every property change becomes one request on zolt's script socket, so the limit, the map and
// the control groups hold as they do for the window, and the window follows. Values shown are
// always the ones zolt reports back: a refused request leaves them as they were.
class ZoltMirrorDriver : public INDI::DefaultDevice {
public:
    ZoltMirrorDriver();
    ~ZoltMirrorDriver() override;

    const char* getDefaultName() override { return "ZOLT Mirror"; }
    bool initProperties() override;
    bool updateProperties() override;
    void ISGetProperties(const char* dev) override;
    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) override;
    bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) override;
    bool ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) override;
    void TimerHit() override;

protected:
    bool Connect() override;
    bool Disconnect() override;
    bool saveConfigItems(FILE* fp) override;

private:
    // One request; nullopt when zolt refused it or could not be reached (error says why).
    std::optional<nlohmann::json> Perform(const nlohmann::json& request, std::string& error);
    bool Refuse(INumberVectorProperty& property, const std::string& error);
    bool Refuse(ISwitchVectorProperty& property, const std::string& error);
    bool Refuse(ITextVectorProperty& property, const std::string& error);
    // After a request was applied: the state read back, what changed sent, the touched property Ok.
    template <typename Property> bool Applied(Property& touched);

    bool ReadCatalogues(std::string& error);
    bool ReadState(std::string& error);
    // Brings every property to LastState and sends none (before they are defined), what changed,
    // or all of them.
    enum class SyncMode { Silent, Changed, All };
    void Sync(SyncMode mode);
    // Sends a property unless it is the one being answered.
    template <typename Property> void Send(Property& property);
    // One element per actuator, limit as the maximum; redefine replaces a defined vector of
    // another size.
    void ResizeVoltages(int count, double limit, bool redefine);
    void DefineOrDelete(bool define);

    // The figures zolt predicts for the surface, asked once per change of the mirror or its
    // voltages: the first request after a mirror change builds the model, which takes a while.
    void UpdateSurface();

    bool SetVoltages(double values[], char* names[], int n);
    bool SetPatternDelay(double value);
    bool CyclePatterns(const char* action);

    ZoltSocketClient Client;
    ZoltLauncher Launcher;
    nlohmann::json LastState;
    std::optional<double> PendingDelayMs; // a cycling delay set while no cycling runs
    int TimerId = -1;
    bool LaunchConfigLoaded = false;
    const void* Answering = nullptr; // the property a request came for, while its answer is built
    std::string SurfaceKey;          // the mirror and voltages the figures shown were computed for

    // Options
    std::vector<IText> LaunchT;
    ITextVectorProperty LaunchTP{};
    // Main Control
    std::vector<INumber> VoltageN;
    INumberVectorProperty VoltageNP{};
    INumber SetAllN[1]{};
    INumberVectorProperty SetAllNP{};
    ISwitch ZeroS[1]{};
    ISwitchVectorProperty ZeroSP{};
    INumber LimitN[1]{};
    INumberVectorProperty LimitNP{};
    ILight StatusL[3]{};
    ILightVectorProperty StatusLP{};
    // Setup
    ZoltCatalogue Mirrors;
    ZoltCatalogue Drivers;
    ISwitch PresetS[3]{};
    ISwitchVectorProperty PresetSP{};
    IText MirrorInfoT[3]{};
    ITextVectorProperty MirrorInfoTP{};
    // Patterns
    IText PatternLoadT[1]{};
    ITextVectorProperty PatternLoadTP{};
    IText PatternSetT[2]{};
    ITextVectorProperty PatternSetTP{};
    INumber PatternApplyN[1]{};
    INumberVectorProperty PatternApplyNP{};
    INumber PatternDelayN[1]{};
    INumberVectorProperty PatternDelayNP{};
    ISwitch CycleS[4]{};
    ISwitchVectorProperty CycleSP{};
    // Zernike
    INumber ZernikeN[12]{};
    INumberVectorProperty ZernikeNP{};
    // Generator
    ISwitch RunModeS[5]{};
    ISwitchVectorProperty RunModeSP{};
    ISwitch RunStateS[3]{};
    ISwitchVectorProperty RunStateSP{};
    ISwitch ShapeS[3]{};
    ISwitchVectorProperty ShapeSP{};
    INumber WaveformN[3]{};
    INumberVectorProperty WaveformNP{};
    INumber PulseN[4]{};
    INumberVectorProperty PulseNP{};
    ISwitch SkipS[2]{};
    ISwitchVectorProperty SkipSP{};
    // Surface
    INumber SurfaceN[15]{};
    INumberVectorProperty SurfaceNP{};
    IText SurfaceInfoT[3]{};
    ITextVectorProperty SurfaceInfoTP{};
    ILight SurfaceRangeL[1]{};
    ILightVectorProperty SurfaceRangeLP{};
};
