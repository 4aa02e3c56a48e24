#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

// The base of the editing modes (shape, tools, face, skin, picture, constraints). Their
// default left-canvas companion is a plain view of the photograph (TorvaneModeEditView).
// It adds the before/after animation, started and stopped from the main object, and the
// display of the body curves over the photograph.
class TorvaneModeEditBase : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditBase(TorvaneMain* main_in);
    ~TorvaneModeEditBase() override;

    void create_companion() override;
    // Each start of an editing mode may write the autosave file.
    void after_start() override;

    // True while the before/after animation runs.
    bool inq_animating() const { return animating; }

    // The before/after animation.
    virtual void start_animation();

public slots:
    virtual void stop_animation();

public:
    // Redraws the body curves of the current person.
    virtual void update_curve_display();

protected:
    bool animating = false;
};
