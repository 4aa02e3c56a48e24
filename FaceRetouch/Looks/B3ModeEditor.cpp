/*
 * Starts both settings lists as zeros and bounds-checks reads: a bad index yields 0.0.
 */
#include "FaceRetouch/Looks/B3ModeEditor.h"

#include "Utility/PixelMap/ZPixelMapPyramid.h"

B3ModeEditor::B3ModeEditor() : settings(SETTING_COUNT, 0.0), applied(SETTING_COUNT, 0.0)
{
}

// Destroying `source` needs the pyramid's complete type, which the header only forward-declares.
B3ModeEditor::~B3ModeEditor() = default;

bool B3ModeEditor::has_source() const
{
    return source != nullptr;
}

double B3ModeEditor::inq_setting(int index) const
{
    return index >= 0 && index < SETTING_COUNT ? settings[size_t(index)] : 0.0;
}

double B3ModeEditor::inq_applied_setting(int index) const
{
    return index >= 0 && index < SETTING_COUNT ? applied[size_t(index)] : 0.0;
}
