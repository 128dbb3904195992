// TAboutBox: caption, labels and application title from the version information.
#include "ui/shell/AboutBox.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

// A label that does not exist comes back as a text such as "<missing AboutVersion>", so the
// comparison fails with its name instead of crashing on a null pointer.
QString LabelText(const QWidget& box, const char* name) {
    auto* label = box.findChild<QLabel*>(name);
    return label ? label->text() : QString("<missing %1>").arg(name);
}

TEST(AboutBoxTest, BuiltInVersionGivesTitleAndLabels) {
    // The title lives outside the box and is set first, so the last check can only pass if
    // constructing the box replaced it.
    SetApplicationTitle("Quillvarek ZOLT Control Software");
    TAboutBox box("ZOLT.exe");
    EXPECT_EQ(box.windowTitle(), "About ZOLT Software");
    EXPECT_EQ(LabelText(box, "AboutProductName"), "ZOLT Control Software");
    EXPECT_EQ(LabelText(box, "AboutVersion"), "Version 6.2");
    EXPECT_EQ(ApplicationTitle(), "ZOLT Control Software Version 6.2");
}

// An .exe or .bin ending is dropped and letter case is kept, but "a.b" stays whole: not just any
// ending counts.
TEST(AboutBoxTest, CaptionName) {
    struct Case {
        const char* File;
        const char* Expected;
    } cases[] = {{"ZOLT.exe", "ZOLT"}, {"zolt", "zolt"}, {"zolt.bin", "zolt"}, {"a.b", "a.b"}};
    for (const Case& c : cases)
        EXPECT_EQ(ProgramCaptionName(c.File), c.Expected) << c.File;
}

TEST(AboutBoxTest, MissingValuesKeepDesignTextsAndTheTitle) {
    SetApplicationTitle("Quillvarek ZOLT Control Software");
    VersionValues none;
    none.Present = false;
    TAboutBox bare("zolt", none);
    EXPECT_EQ(bare.windowTitle(), "zolt");
    EXPECT_EQ(ApplicationTitle(), "Quillvarek ZOLT Control Software");

    VersionValues partial = BuiltInVersion();
    // With the version cleared, the label and the title end in "Version" with no trailing space.
    partial.ProductVersion.clear();
    TAboutBox box("zolt", partial);
    EXPECT_EQ(LabelText(box, "AboutVersion"), "Version");
    EXPECT_EQ(ApplicationTitle(), "ZOLT Control Software Version");
}

} // namespace
