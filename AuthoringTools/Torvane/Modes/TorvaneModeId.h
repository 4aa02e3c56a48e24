#pragma once

#include <QString>

// The program's modes, by type. The mode-name strings ("EDIT_SHAPE", ...) are what projects
// store and the signal hub sends; they are written only in the table of
// TorvaneModeId.cpp, and code compares and names modes through these identifiers.
enum class TorvaneModeId
{
    unknown, // a name of no mode of the program (a test's own mode, a damaged file)
    null_mode,
    navigator,
    markup_face,
    markup_skeleton,
    markup_adjust_curve,
    markup_occlusions_single,
    markup_occlusions_single_left,
    markup_view,
    markup_view_maybe_adjust,
    edit_view,
    edit_shape,
    edit_tools,
    edit_constraints,
    edit_constraints_markup,
    edit_face,
    edit_face_markup,
    edit_skin,
    edit_skin_markup,
    edit_picture
};

// The mode's name as projects store it and the hub sends it; empty for `unknown`.
QString inq_mode_name(TorvaneModeId id);
// The mode of that name; `unknown` for any other text.
TorvaneModeId inq_mode_id(const QString& name);
// Whether the mode is one of the markup's.
bool is_markup_mode(TorvaneModeId id);
