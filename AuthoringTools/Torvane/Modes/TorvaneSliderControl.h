#pragma once

#include <QString>

#include <vector>

class TorvaneSignals;

// One slider of an editing mode's slider tree, as the mode keeps it: its unique name, its
// value, whether it is disabled, its parent slider and its sub-sliders. The interface
// shows every slider of that name and learns its state from `send`, which emits the
// signal hub's setSlider.
class TorvaneSliderControl
{
public:
    TorvaneSliderControl(const QString& name_in, TorvaneSliderControl* parent_in);

    const QString& inq_name() const { return name; }
    double inq_value() const { return value; }
    void set_value(double value_in) { value = value_in; }
    bool inq_disabled() const { return disabled; }
    void set_disabled(bool disabled_in) { disabled = disabled_in; }
    TorvaneSliderControl* inq_parent() const { return parent; }
    const std::vector<TorvaneSliderControl*>& inq_children() const { return children; }

    // Tells the interface the slider's value and disabled state (nothing without a hub).
    void send(TorvaneSignals* hub) const;

private:
    QString name;
    double value = 0.0;
    bool disabled = false;
    TorvaneSliderControl* parent = nullptr;
    std::vector<TorvaneSliderControl*> children;
};
