// PlotView: a paint box that shows the display model and can be asked to repaint.
#pragma once

// Which picture a view shows; the model repaints the kinds in this order.
enum class PlotViewKind { Plot, Legend, Extras };

class PlotView {
public:
    virtual ~PlotView() = default;
    virtual bool IsVisible() const = 0;
    // Repaint at once (the view calls back into the model's Draw operation).
    virtual void Repaint() = 0;
};

// Answers which control group holds an actuator; the group table implements it.
class ActuatorGroupLookup {
public:
    virtual ~ActuatorGroupLookup() = default;
    virtual int GroupOfActuator(int actuator) const = 0;
};
