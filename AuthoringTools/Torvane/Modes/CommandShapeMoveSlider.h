#pragma once

#include "AuthoringTools/Torvane/Shell/TorvaneGesture.h"

#include <QString>
#include <QUndoCommand>

#include <cstdint>

class TorvaneModeEditShape;

// One move of a shape slider as an undo step. Consecutive moves of the same slider in one drag merge
// into one step (undo returns to the value before the first, redo goes to the last);
// moves of different sliders never merge. Each move made is recorded in the session's
// usage log as the event "Slider" + the slider's name with its value.
class CommandShapeMoveSlider : public QUndoCommand
{
public:
    static constexpr int command_id = 70;

    CommandShapeMoveSlider(TorvaneModeEditShape* mode_in, const QString& name_in, double old_value_in,
                           double new_value_in);

    void redo() override;
    void undo() override;
    int id() const override { return command_id; }
    bool mergeWith(const QUndoCommand* other) override;

    const QString& inq_slider_name() const { return name; }
    double inq_old_value() const { return old_value; }
    double inq_new_value() const { return new_value; }

private:
    TorvaneModeEditShape* mode = nullptr;
    QString name;
    double old_value = 0.0;
    double new_value = 0.0;
    // The user gesture the step was made in: only steps of one gesture merge.
    std::uint64_t gesture = TorvaneGesture::inq_serial();
};
