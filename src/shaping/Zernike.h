// Zernike: the twelve aberration controls: base capture, influences, and the voltages they give.
#pragma once

#include "shaping/VoltageChangeListener.h"
#include "shaping/ZernikeView.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ControlGroups;
class MirrorInfo;
class RunModes;
class TActuatorPlot;

inline constexpr int ZernikeControlCount = 12;
// The range of each control's scroll bar.
inline constexpr int ZernikeMinControl = -200;
inline constexpr int ZernikeMaxControl = 200;

// A pattern-set file read and normalised per pattern: Patterns[k][i] = value i of pattern k
// divided by the pattern's largest value. Empty optional: the file did not load.
using ZernikeInfluenceFile = std::vector<std::vector<double>>;
using ZernikeFileReader = std::function<std::optional<ZernikeInfluenceFile>(const std::filesystem::path&)>;

// Reads an influence file with PatternClass: the normalised values when it loaded.
std::optional<ZernikeInfluenceFile> ReadZernikeInfluenceFile(const std::filesystem::path& path);

class Zernike final : public VoltageChangeListener {
public:
    // All borrowed from the main window. descriptionPath gives the loaded mirror's description
    // file (empty when none); readFile reads an influence pattern file.
    Zernike(const MirrorInfo& mirror, ControlGroups& groups, RunModes& modes, const TActuatorPlot& plot,
            std::function<std::filesystem::path()> descriptionPath, ZernikeFileReader readFile);

    void SetView(ZernikeView* view) { View = view; }

    // Change of scroll bar k to position; boxText is what its edit box shows.
    void ZernikeControlChanged(int k, int position, const std::string& boxText);
    // True when a move of a control now ends in a message box or the one-to-one question rather
    // than in a change: a mirror that is not hexagonal, or groups that are not one-to-one.
    bool MoveOpensABox() const;
    void InitZernike();
    void ApplyZernike();
    void ZeroZernikeControls();
    void InvalidateZernike();
    // Voltages changed by other means (all voltages set, mirror or driver load): controls stay.
    void ClearZernikeReady() { ZernikeReady = false; }
    // Either way Zernike control ends: a Reset keeps the controls (ClearZernikeReady), a Shape
    // returns them to 0 (InvalidateZernike).
    void VoltagesReplaced(VoltageChange change) override;

    // Controls set by the program (a script) rather than moved: the given ones (values held to the
    // bars' range), with the checks of a move; the one-to-one question is answered no. Zernike
    // control starts as a move starts it, then the new values are shown and applied at once.
    // Empty on success; otherwise why nothing changed.
    std::string SetControls(const std::array<std::optional<int>, ZernikeControlCount>& values);

    void ZernikeZeroButtonClick();
    void ZernikeSetButtonClick();
    void ZernikeRestoreButtonClick();

    bool Ready() const { return ZernikeReady; }
    const std::array<int, ZernikeControlCount>& Coefficients() const { return ZernikeCoefficients; }
    const std::vector<double>& Base() const { return ZernikeBase; }
    const std::vector<std::array<double, ZernikeControlCount>>& Influence() const { return ZernikeInfluence; }

    static constexpr const char* HexagonalOnlyText =
        "Zernike aberrations can only be applied to hexagonal array mirrors";
    static constexpr const char* OneToOneText =
        "Application of Zernike aberrations requires that group numbering be set to 1-to-1.";
    static constexpr const char* OneToOneQuestion =
        "Application of Zernike aberrations requires that group numbering be set to 1-to-1.  Set group "
        "numbering to 1-to-1?";
    // Why a control does nothing on a mirror without influences.
    static std::string NoInfluencesText(int actuators);

private:
    int ActuatorCount() const;
    bool NotAHexagonalArray() const;
    using InfluenceTable = std::vector<std::array<double, ZernikeControlCount>>;
    std::optional<InfluenceTable> ReadInfluenceFile(int n) const;

    const MirrorInfo& Mirror;
    ControlGroups& Groups;
    RunModes& Modes;
    const TActuatorPlot& Plot;
    std::function<std::filesystem::path()> DescriptionPath;
    ZernikeFileReader ReadFile;
    ZernikeView* View = nullptr;

    std::array<int, ZernikeControlCount> ZernikeCoefficients{};
    std::vector<double> ZernikeBase;
    InfluenceTable ZernikeInfluence; // one row per actuator when ready
    bool ZernikeReady = false;
};
