// Tests of the display model's filling, values, colour maps and redraw control.
#include "model/TActuatorPlot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Rgb {
    int R, G, B;
    // GoogleTest's EXPECT_EQ needs this operator; the defaulted form compares all three
    // components, so a mismatch in one channel fails the check.
    bool operator==(const Rgb&) const = default;
};

Rgb Split(TColor c) {
    return {RedOf(c), GreenOf(c), BlueOf(c)};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Rgb.
// Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "(" << c.R << ", " << c.G << ", " << c.B << ")";
}

TEST(TActuatorPlotColours, RainbowMapRunsFromWhiteThroughMagentaToRed) {
    TActuatorPlot plot;
    struct Case {
        float F;
        Rgb Expected;
    };
    // The scale does not fade out of white: 0 and below give white, while 0.01 already gives (243,
    // 0, 255).
    const Case cases[] = {
        {1.0f, {255, 0, 0}},
        {0.5f, {0, 255, 128}},
        {0.0f, {255, 255, 255}},
        {-0.5f, {255, 255, 255}},
        {0.01f, {243, 0, 255}},
        {0.9f, {255, 128, 0}},
        {0.7f, {126, 255, 0}},
        {0.3f, {0, 127, 255}},
        // Above full scale: red, the colour of the top of the scale.
        {1.01f, {255, 0, 0}},
        {2.5f, {255, 0, 0}},
    };
    // The first argument is the group colour. ColourByGroup is still false here, so the odd colour
    // (1, 2, 3) must leave no trace in the results.
    for (const Case& c : cases)
        EXPECT_EQ(Split(plot.VoltageColour(RgbColour(1, 2, 3), c.F)), c.Expected) << "f = " << c.F;
}

TEST(TActuatorPlotColours, TintMapRunsFromWhiteToTheGroupColour) {
    TActuatorPlot plot;
    plot.ColourByGroup = true;
    const TColor blue = plot.GroupColours[1];
    // Halfway from white to blue, red and green are 255 - 127.5 = 127.5, cut to 127; blue is 255
    // at both ends and stays there.
    EXPECT_EQ(Split(plot.VoltageColour(blue, 0.5f)), (Rgb{127, 127, 255}));
    EXPECT_EQ(Split(plot.VoltageColour(blue, 0.0f)), (Rgb{255, 255, 255}));
    EXPECT_EQ(Split(plot.VoltageColour(blue, 1.0f)), (Rgb{0, 0, 255}));
    // Beyond the ends the components are held to 0..255.
    EXPECT_EQ(Split(plot.VoltageColour(RgbColour(255, 127, 63), 2.0f)), (Rgb{255, 0, 0}));
    // Continuing the line to -1 would give red and green 510, which is held to 255.
    EXPECT_EQ(Split(plot.VoltageColour(blue, -1.0f)), (Rgb{255, 255, 255}));
}

TEST(TActuatorPlotColours, ContrastColourPicksBlackOrWhiteByWeightedBrightness) {
    // A grey of 128 weighs 1280, so the weights add up to 10. The threshold itself counts as
    // bright, and one step less blue on the next line already turns the text white.
    EXPECT_EQ(TActuatorPlot::ContrastColour(RgbColour(128, 128, 128)), clBlack); // exactly 1280
    EXPECT_EQ(TActuatorPlot::ContrastColour(RgbColour(128, 128, 127)), clWhite);
    EXPECT_EQ(TActuatorPlot::ContrastColour(RgbColour(0, 0, 255)), clWhite);
    EXPECT_EQ(TActuatorPlot::ContrastColour(RgbColour(255, 255, 0)), clBlack);
    EXPECT_EQ(TActuatorPlot::ContrastColour(RgbColour(255, 0, 0)), clWhite);
}

TEST(TActuatorPlotColours, GroupColoursAndSystemColours) {
    TActuatorPlot plot;
    const Rgb expected[] = {{128, 128, 128}, {0, 0, 255}, {0, 128, 0},   {255, 255, 0},
                            {255, 127, 63},  {255, 0, 0}, {128, 0, 128}, {255, 127, 191}};
    for (int g = 0; g < 8; ++g)
        EXPECT_EQ(Split(plot.GroupColours[static_cast<std::size_t>(g)]), expected[g]) << "group " << g;
    // System colour constants are markers rather than RGB values. Resolving must replace the
    // marker and leave the top byte empty, and two different system colours must not collapse into
    // one fallback.
    EXPECT_NE(ResolveColour(clBtnFace), clBtnFace);
    EXPECT_EQ(ResolveColour(clBtnFace) & 0xFF000000u, 0u);
    EXPECT_NE(ResolveColour(clBtnFace), ResolveColour(clAppWorkSpace));
}

TEST(TActuatorPlotFilling, InitialValues) {
    TActuatorPlot plot;
    EXPECT_EQ(plot.SetAllVoltage, 10);
    EXPECT_FALSE(plot.NeedsRedraw);
    EXPECT_EQ(plot.ShapeCount(), 0);
    EXPECT_EQ(plot.ExtraCount(), 0);
    EXPECT_EQ(plot.FullScale, 100.0f);
    EXPECT_EQ(plot.Scale, 1.0f);
    EXPECT_EQ(plot.LayoutKind, 0);
    EXPECT_FALSE(plot.ColourByGroup);
}

// Covers the slot rules: SetActuatorCount creates empty slots, marked by Kind -1, and each Add
// call then fills the slot whose index it is given.
TEST(TActuatorPlotFilling, AddsFillTheirSlotAndIgnoreSlotsOutOfRange) {
    TActuatorPlot plot;
    plot.SetActuatorCount(4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plot.Shape(i).Kind, -1);
        EXPECT_EQ(plot.Shape(i).Voltage, 0);
    }
    plot.AddCirc(0, 1.0f, 2.0f, 0.5f);
    plot.AddRect(1, -1.0f, 2.0f, 0.5f, 0.25f);
    plot.AddRing(2, 0.0f, 0.0f, 0.1f, 0.2f);
    plot.AddQuarterRing(3, 1.0f, -1.0f, 0.1f, 0.2f, 0.01f);
    // One index past each end of the four slots. Were they clamped instead of ignored, the 9.0
    // circles would overwrite slots 3 and 0, and the checks below would fail.
    plot.AddCirc(4, 9.0f, 9.0f, 9.0f);
    plot.AddCirc(-1, 9.0f, 9.0f, 9.0f);
    const TActuatorInfo& c = plot.Shape(0);
    EXPECT_EQ(c.Number, 0);
    EXPECT_EQ(c.Kind, 0);
    EXPECT_EQ(c.X, 1.0f);
    EXPECT_EQ(c.Y, 2.0f);
    EXPECT_EQ(c.Size1, 0.5f);
    EXPECT_EQ(plot.Shape(1).Kind, 1);
    EXPECT_EQ(plot.Shape(1).Size2, 0.25f);
    EXPECT_EQ(plot.Shape(2).Kind, 2);
    EXPECT_EQ(plot.Shape(3).Kind, 3);
    EXPECT_EQ(plot.Shape(3).Number, 3);
    EXPECT_EQ(plot.Shape(3).Size3, 0.01f);

    // A duplicate slot keeps the last record written; its voltage starts again at 0.
    plot.SetActuatorVoltages(std::vector<int>{7, 7, 7, 7});
    plot.AddRect(0, 5.0f, 6.0f, 1.0f, 1.0f);
    EXPECT_EQ(plot.Shape(0).Kind, 1);
    // The slot held 7 just before, so the 0 shows a real reset and not merely the initial value.
    EXPECT_EQ(plot.Shape(0).Voltage, 0);

    float x = 0, y = 0;
    plot.GetShapeXY(1, x, y);
    EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(y, 2.0f);

    // Setting the count empties even the slots that remain: slot 0 held a rectangle and now reads
    // -1. Shapes must therefore be added after the count is set.
    plot.SetActuatorCount(2);
    EXPECT_EQ(plot.ShapeCount(), 2);
    EXPECT_EQ(plot.Shape(0).Kind, -1);
    plot.SetActuatorCount(-3);
    EXPECT_EQ(plot.ShapeCount(), 0);
}

TEST(TActuatorPlotFilling, LayoutKindOutsideTheKnownKindsBecomesCirc) {
    TActuatorPlot plot;
    for (int k : {0, 1, 2, 3}) {
        plot.SetLayoutKind(k);
        EXPECT_EQ(plot.LayoutKind, k);
    }
    // LayoutKind is 3 when this loop starts, so the first pass proves that a bad kind is replaced
    // by 0 and does not just leave the old value.
    for (int k : {-1, 4, 99}) {
        plot.SetLayoutKind(k);
        EXPECT_EQ(plot.LayoutKind, 0);
    }
}

TEST(TActuatorPlotValues, VoltagesRequestARedrawOnlyWhenThereIsSomethingToShow) {
    TActuatorPlot plot;
    plot.SetActuatorVoltages(std::vector<int>{1, 2});
    EXPECT_FALSE(plot.NeedsRedraw);
    plot.SetExtraVoltages(std::vector<int>{1, 2});
    EXPECT_FALSE(plot.NeedsRedraw);

    plot.SetActuatorCount(3);
    // Five values for three slots: the last two are dropped, and reading index 3 or -1 gives 0
    // instead of failing.
    plot.SetActuatorVoltages(std::vector<int>{10, 20, 30, 40, 50});
    EXPECT_TRUE(plot.NeedsRedraw);
    EXPECT_EQ(plot.GetActuatorVoltage(0), 10);
    EXPECT_EQ(plot.GetActuatorVoltage(2), 30);
    EXPECT_EQ(plot.GetActuatorVoltage(3), 0);
    EXPECT_EQ(plot.GetActuatorVoltage(-1), 0);
    // A shorter array changes only the slots it covers.
    plot.SetActuatorVoltages(std::vector<int>{11});
    EXPECT_EQ(plot.GetActuatorVoltage(0), 11);
    EXPECT_EQ(plot.GetActuatorVoltage(1), 20);

    // Cleared by hand because the actuator voltages above already set it; otherwise the check
    // after SetExtraVoltages could not fail.
    plot.NeedsRedraw = false;
    plot.SetExtraCount(2);
    plot.SetExtraVoltages(std::vector<int>{5, 6, 7});
    EXPECT_TRUE(plot.NeedsRedraw);
    // Extras are numbered on from the actuators: with three actuators, extras 0 and 1 are read as
    // 3 and 4. Index 2 is still an actuator, so it reads 0 here although its voltage is 30.
    EXPECT_EQ(plot.GetExtraVoltage(3), 5);
    EXPECT_EQ(plot.GetExtraVoltage(4), 6);
    EXPECT_EQ(plot.GetExtraVoltage(5), 0);
    EXPECT_EQ(plot.GetExtraVoltage(2), 0);
    // Changing the count also discards the extra voltages: index 3 is still a valid extra but no
    // longer reads 5.
    plot.SetExtraCount(1);
    EXPECT_EQ(plot.GetExtraVoltage(3), 0);
}

class RecordingView final : public PlotView {
public:
    RecordingView(std::string name, std::vector<std::string>& log, bool visible)
        : Name(std::move(name)), Log(log), Visible(visible) {}
    bool IsVisible() const override { return Visible; }
    void Repaint() override { Log.push_back(Name); }

    std::string Name;
    // A reference, so that several views share one log and their relative order is kept. The log
    // must outlive the views.
    std::vector<std::string>& Log;
    bool Visible;
};

TEST(TActuatorPlotRedraw, RefreshRepaintsVisibleViewsByKindThenClearsTheFlag) {
    TActuatorPlot plot;
    std::vector<std::string> log;
    RecordingView windowPlot("window plot", log, true), mainPlot("main plot", log, true);
    // The window legend is the one hidden view; it is registered like the others but must be
    // missing from the log.
    RecordingView windowLegend("window legend", log, false), mainLegend("main legend", log, true);
    RecordingView windowAux("window aux", log, true), mainAux("main aux", log, true);
    // Registered in a mixed order: the kind decides first, then the order of registration.
    plot.RegisterView(PlotViewKind::Extras, &windowAux);
    plot.RegisterView(PlotViewKind::Plot, &windowPlot);
    plot.RegisterView(PlotViewKind::Legend, &windowLegend);
    plot.RegisterView(PlotViewKind::Plot, &mainPlot);
    plot.RegisterView(PlotViewKind::Legend, &mainLegend);
    plot.RegisterView(PlotViewKind::Extras, &mainAux);

    plot.ToggleColourMap();
    EXPECT_TRUE(plot.ColourByGroup);
    EXPECT_TRUE(plot.NeedsRedraw);
    plot.RefreshDisplays();
    EXPECT_FALSE(plot.NeedsRedraw);
    EXPECT_EQ(
        log, (std::vector<std::string>{"window plot", "main plot", "main legend", "window aux", "main aux"}));

    // The log only grows, so the names from the first refresh must go before the second is
    // compared.
    log.clear();
    plot.UnregisterView(&mainPlot);
    plot.RefreshDisplays();
    EXPECT_EQ(log, (std::vector<std::string>{"window plot", "main legend", "window aux", "main aux"}));
    plot.ToggleColourMap();
    EXPECT_FALSE(plot.ColourByGroup);
}

} // namespace
