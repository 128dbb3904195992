// PatternDialogs: the title, filter and overwrite prompt of each of the four pattern dialogs.
#include "ui/shaping/PatternDialogs.h"

#include "ui/shaping/FileDialog.h"

namespace {

constexpr const char* PatternFilter = "Pattern Files (*.pat)|*.pat";
constexpr const char* SingleLoadFilter = "Pattern Files (*.pat)|*.pat|Voltage Files (*.vlt)|*.VLT";

struct Setup {
    const char* Title;
    bool Save;
    const char* Filter;
};

// In the order of PatternFileUse.
constexpr Setup Setups[] = {
    {"Actuator Pattern Load", false, SingleLoadFilter},
    {"Actuator Pattern Save", true, PatternFilter},
    {"Actuator Pattern Set Load", false, PatternFilter},
    {"Actuator Pattern Set Save", true, PatternFilter},
};

} // namespace

void ConfigurePatternDialog(FileDialog& dialog, PatternFileUse use, const std::filesystem::path& folder) {
    const Setup& setup = Setups[static_cast<int>(use)];
    dialog.DefaultExt = "PAT";
    dialog.InitialDir = folder.string();
    dialog.Title = setup.Title;
    dialog.Filter = setup.Filter;
    if (setup.Save)
        dialog.OverwritePrompt = true;
}
