// TActuatorPlot: the display model both mirror views paint from: shapes, voltages, colour maps.
#pragma once

#include "model/DisplayValues.h"
#include "model/PlotView.h"
#include "model/TActuatorInfo.h"
#include "model/TColor.h"

#include <array>
#include <span>
#include <vector>

struct DM;

class TActuatorPlot final : public DisplayValues {
public:
    TActuatorPlot();
    TActuatorPlot(const TActuatorPlot&) = delete;
    TActuatorPlot& operator=(const TActuatorPlot&) = delete;

    // The model's values, in the order the views and the handlers know them.
    int SetAllVoltage = 10;             // volts the "Set All" buttons apply
    bool NeedsRedraw = false;           // set by every change of what the views show
    float FullScale = 100.0f;           // volts at the end of the colour scale (the voltage limit)
    float Scale = 1.0f;                 // pixels per metre, recomputed by every DrawPlot
    int LayoutKind = 0;                 // ActuatorType of the mirror; decides the outline
    bool ColourByGroup = false;         // false: rainbow map, true: tint of the group colour
    std::array<TColor, 8> GroupColours; // colours of control groups 0..7

    // Where the picture gets the mirror diameter and the group of each actuator. Both are
    // borrowed from the main window and may be absent (no picture / every actuator in group 0).
    void SetMirrorModel(const DM* model) { Mirror = model; }
    void SetGroupLookup(const ActuatorGroupLookup* groups) { Groups = groups; }

    // Filling, called by the mirror and actuator-map loads.
    void SetActuatorCount(int n);
    void SetLayoutKind(int k);
    void AddCirc(int slot, float x, float y, float d);
    void AddRect(int slot, float x, float y, float w, float h);
    void AddRing(int slot, float x, float y, float dInner, float dOuter);
    void AddQuarterRing(int slot, float x, float y, float dInner, float dOuter, float gap);
    void SetExtraCount(int n);
    // Whether a driver channel drives actuator slot i (the map load decides; placing a slot
    // makes it connected). A slot without a channel shows 0 V whatever it is given.
    void SetConnected(int i, bool connected);
    bool IsConnected(int i) const;

    // Values, from the voltage model after every change.
    void SetActuatorVoltages(std::span<const int> v) override;
    void SetExtraVoltages(std::span<const int> v) override;

    // Queries. Display elements 0..ShapeCount-1 are actuator slots, the extra channels follow.
    int ShapeCount() const override { return static_cast<int>(Shapes.size()); }
    int ExtraCount() const override { return static_cast<int>(ExtraVoltages.size()); }
    const TActuatorInfo& Shape(int i) const { return Shapes[static_cast<std::size_t>(i)]; }
    int GetActuatorVoltage(int i) const;
    int GetExtraVoltage(int element) const;
    void GetShapeXY(int i, float& x, float& y) const override;
    void MarkChanged() override { NeedsRedraw = true; }

    // Colours.
    TColor VoltageColour(TColor base, float f) const;
    static TColor ContrastColour(TColor c);

    // The scale the picture uses for a client area, or false for a mirror that cannot be drawn
    // (no model, or a diameter that is not a positive finite length).
    bool PlotScale(int width, int height, float& scale) const;
    // The mirror diameter in metres (0 without a model) and the colour group of a shape (0..7).
    double MirrorDiameter() const;
    int GroupOfShape(int i) const;

    // Redraw control over the registered views.
    void RegisterView(PlotViewKind kind, PlotView* view);
    void UnregisterView(PlotView* view);
    void RefreshDisplays();
    void ToggleColourMap();

private:
    std::vector<TActuatorInfo> Shapes;
    std::vector<int> ExtraVoltages;
    const DM* Mirror = nullptr;
    const ActuatorGroupLookup* Groups = nullptr;
    struct RegisteredView {
        PlotViewKind Kind;
        PlotView* View;
    };
    std::vector<RegisteredView> Views;
};
