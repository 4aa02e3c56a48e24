/*
 * Translates between mode identifiers and their names through one table that is searched in both
 * directions, and tells the markup modes apart with a separate switch. A new mode therefore needs
 * a row in the table, or its name comes back empty and its text reads as unknown.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"

namespace {

struct ModeNameRow
{
    TorvaneModeId id;
    const char* name;
};

// Each identifier and each name must occur once, since both searches stop at the first match.
const ModeNameRow mode_names[] = {
    {TorvaneModeId::null_mode, "NULL"},
    {TorvaneModeId::navigator, "NAVIGATOR"},
    {TorvaneModeId::markup_face, "MARKUP_FACE"},
    {TorvaneModeId::markup_skeleton, "MARKUP_SKELETON"},
    {TorvaneModeId::markup_adjust_curve, "MARKUP_ADJUST_CURVE"},
    {TorvaneModeId::markup_occlusions_single, "MARKUP_OCCLUSIONS_SINGLE"},
    {TorvaneModeId::markup_occlusions_single_left, "MARKUP_OCCLUSIONS_SINGLE_LEFT"},
    {TorvaneModeId::markup_view, "MARKUP_VIEW"},
    {TorvaneModeId::markup_view_maybe_adjust, "MARKUP_VIEW_MAYBE_ADJUST"},
    {TorvaneModeId::edit_view, "EDIT_VIEW"},
    {TorvaneModeId::edit_shape, "EDIT_SHAPE"},
    {TorvaneModeId::edit_tools, "EDIT_TOOLS"},
    {TorvaneModeId::edit_constraints, "EDIT_CONSTRAINTS"},
    {TorvaneModeId::edit_constraints_markup, "EDIT_CONSTRAINTS_MARKUP"},
    {TorvaneModeId::edit_face, "EDIT_FACE"},
    {TorvaneModeId::edit_face_markup, "EDIT_FACE_MARKUP"},
    {TorvaneModeId::edit_skin, "EDIT_SKIN"},
    {TorvaneModeId::edit_skin_markup, "EDIT_SKIN_MARKUP"},
    {TorvaneModeId::edit_picture, "EDIT_PICTURE"},
};

} // namespace

QString inq_mode_name(TorvaneModeId id)
{
    for (const ModeNameRow& row : mode_names)
        if (row.id == id)
            return QString::fromLatin1(row.name);
    return {};
}

// The whole text must match, case included: "EDIT_VIEW" gives edit_view, "edit_view" gives
// unknown.
TorvaneModeId inq_mode_id(const QString& name)
{
    for (const ModeNameRow& row : mode_names)
        if (name == QLatin1String(row.name))
            return row.id;
    return TorvaneModeId::unknown;
}

bool is_markup_mode(TorvaneModeId id)
{
    switch (id) {
    case TorvaneModeId::markup_face:
    case TorvaneModeId::markup_skeleton:
    case TorvaneModeId::markup_adjust_curve:
    case TorvaneModeId::markup_occlusions_single:
    case TorvaneModeId::markup_occlusions_single_left:
    case TorvaneModeId::markup_view:
    case TorvaneModeId::markup_view_maybe_adjust:
        return true;
    // This also takes edit_face_markup and the other edit modes with markup in their names.
    default:
        return false;
    }
}
