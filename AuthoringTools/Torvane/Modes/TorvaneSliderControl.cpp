/*
 * Each slider adds its own address to its parent's list when built, so it must stay in place while
 * that list is used.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneSliderControl.h"

#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"

TorvaneSliderControl::TorvaneSliderControl(const QString& name_in, TorvaneSliderControl* parent_in)
    : name(name_in), parent(parent_in)
{
    if (parent != nullptr)
        parent->children.push_back(this);
}

void TorvaneSliderControl::send(TorvaneSignals* hub) const
{
    if (hub != nullptr)
        emit hub->setSlider(name, value, disabled);
}
