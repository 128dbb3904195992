// MirrorInfo: loading mirror description files into the model, and listing them.
#include "devices/MirrorInfo.h"

#include "devices/DeviceFolder.h"
#include "platform/Notices.h"
#include "platform/ProfileIni.h"

#include <cmath>
#include <cstdio>

namespace {

// Fills one long-lived mirror object from description files. Load opens and type-checks the file
// through OpenDescription, refuses a negative actuator count, and only then overwrites the general
// values, the model constants and the actuator records, in that order because later defaults use
// earlier values. The constructor runs the same Load on the placeholder file, and ScanCatalog
// lists the folder without touching the loaded mirror.
constexpr const char* General = "General";
constexpr const char* ModelSection = "DM Model";

// A decimal value truncated toward zero; one that no int can hold reads as def.
int ReadTruncated(const ProfileIni& ini, const char* section, const char* key, int def) {
    const double value = std::trunc(ini.ReadFloat(section, key, def));
    // Written as a negated range so that a NaN, which fails both comparisons, also returns def.
    // Truncating first lets 2147483647.9 through as 2147483647.
    if (!(value >= -2147483648.0 && value <= 2147483647.0))
        return def;
    return static_cast<int>(value);
}

} // namespace

MirrorInfo::MirrorInfo(Notices& notices, std::filesystem::path folder)
    : Model(std::make_unique<DM>()), Notice(notices),
      DeviceFolderPath(folder.empty() ? DefaultDeviceFolder() : std::move(folder)) {
    (void)Load("M0_No_Mirror.ini"); // its messages went to notices
}

Result<DescriptionUse> MirrorInfo::Load(const std::string& fileName) {
    const Result<ProfileIni> ini = OpenDescription(DeviceFolderPath, fileName, MirrorDescription);
    if (!ini) {
        Notice.Inform(ini.Error());
        return Failure{ini.Error()};
    }
    if (const Result<void> kind = CheckFileType(*ini, fileName, MirrorDescription); !kind) {
        Notice.Inform(kind.Error());
        return DescriptionUse::Refused;
    }
    const std::string quoted = "\"" + fileName + "\"";
    // A negative count would size the display and map arrays of this mirror: such a file is
    // refused before anything is taken from it.
    const int count = ini->ReadInteger(ModelSection, "Actuators", 1);
    if (count < 0) {
        Notice.Inform(quoted + " gives Actuators " + std::to_string(count) +
                      ": a mirror description needs an actuator count of 0 or more");
        return DescriptionUse::Refused;
    }

    DM& m = *Model;
    DeviceName = ini->ReadString(General, "DeviceName", "NoDeviceName");
    MapPrefix = ini->ReadString(General, "MapPrefix", "None");
    // The order matters where a default is a value read just before.
    LimitVoltage = ini->ReadInteger(ModelSection, "LimitVoltage", 100);
    MirrorWidth = static_cast<float>(ini->ReadFloat(ModelSection, "MirrorWidth", 0.127));
    m.Actuators = count;
    m.Diameter = ini->ReadFloat(ModelSection, "Diameter_m", 0.01);
    m.Thickness = ini->ReadFloat(ModelSection, "Thickness_m", 1e-6);
    m.Separation = ini->ReadFloat(ModelSection, "Separation_m", 0.01);
    m.Stress = ini->ReadFloat(ModelSection, "Stress_Pa", 1e8);
    m.Youngs = ini->ReadFloat(ModelSection, "Youngs_Pa", 1e8);
    m.Poissons = ini->ReadFloat(ModelSection, "Poissons", 0.3);
    m.Density = ini->ReadFloat(ModelSection, "Density_kg_m3", 2100);
    m.Square = ini->ReadBool(ModelSection, "Square", false);
    m.InterstitialStress = ini->ReadFloat(ModelSection, "InterstitialStress_Pa", 1e8);
    m.InterstitialThickness = ini->ReadFloat(ModelSection, "InterstitialThickness_m", m.Thickness);
    m.InterstitialYoungs = ini->ReadFloat(ModelSection, "InterstitialYoungs_Pa", 1e8);
    m.InterstitialPoissons = ini->ReadFloat(ModelSection, "InterstitialPoissons", 0.3);
    m.InterstitialType = ReadTruncated(*ini, ModelSection, "InterstitialType", 0);
    m.InterstitialDensity = ini->ReadFloat(ModelSection, "InterstitialDensity_kg_m3", 2100);
    m.InterstitialSpringConstant = ini->ReadFloat(ModelSection, "InterstitialSpringConstant_N_m", 1.0);
    m.ActuatorType = ini->ReadInteger(ModelSection, "ActuatorType_circ_rect_ring", Circ);
    m.QuarterRingGap = ini->ReadFloat(ModelSection, "QuarterRingGap_m", 0.0);
    m.PullUpVoltage = ini->ReadFloat(ModelSection, "PullUpVoltage_v", 0.0);
    m.PullUpSep = ini->ReadFloat(ModelSection, "PullUpSep_m", 1e-5);
    m.PullType = ini->ReadFloat(ModelSection, "PullType", 1.0);

    if (m.Separation < 0.0)
        m.Separation = -m.Separation;
    if (m.Actuators > MaxMirrorActuators) {
        Notice.Inform("Too many actuators, (=" + std::to_string(m.Actuators) + ")");
        m.Actuators = MaxMirrorActuators;
    }

    const double padDefault = 0.1 * m.Diameter;
    char section[32];
    for (int i = 0; i < m.Actuators; ++i) {
        std::snprintf(section, sizeof section, "Actuators%03d", i);
        DMActuator& a = m.Actuator[static_cast<size_t>(i)];
        a.Index = i;
        a.X = ini->ReadFloat(section, "X", 0.0);
        a.Y = ini->ReadFloat(section, "Y", 0.0);
        a.Rinner = ini->ReadFloat(section, "Rinner", 1.0);
        a.Router = ini->ReadFloat(section, "Router", 10.0);
        a.Dpad = ini->ReadFloat(section, "Dpad_m", padDefault);
        a.Dcontact = ini->ReadFloat(section, "Dcontact_m", padDefault);
        a.DpadY = ini->ReadFloat(section, "DpadY_m", a.Dpad);
        a.DcontactY = ini->ReadFloat(section, "DcontactY_m", a.Dcontact);
        a.Voltage = ini->ReadFloat(section, "Voltage", a.Voltage);
        a.InterstitialDiameter = ini->ReadFloat(section, "InterstitialDiameter", a.Dpad);
    }
    return DescriptionUse::Applied;
}

void MirrorInfo::ScanCatalog(std::vector<MirrorListEntry>& list) const {
    list.clear();
    // The bindings refer to pairs in the temporary result, which lives until the loop ends, so
    // their strings can be moved out.
    for (auto& [deviceName, fileName] : ScanDescriptions(DeviceFolderPath, MirrorDescription))
        list.push_back({std::move(deviceName), std::move(fileName)});
}
