#pragma once

#include <cstdint>

#include "Utility/Core/ZString.h"
#include "Utility/Geometry/ZDoublePoint.h"

class Beautifier3;
class QZFaceEditor;

// The face editor's tool for dragging the points of one facial feature of the current
// face: the feature's markup points as up to four curves of at most nine handles each,
// taken from the point tables of the engine's face model. Moving a handle moves its
// markup point as a point the user set, lets the editor follow and puts the move on the
// editor's undo stack.
//
// Feature codes and their curves: 0 the mouth (the outer and inner lines of both lips,
// 4 curves of 7 points, or 3 when the fourth is dropped), 1 and 2 the eyes (upper and
// lower lid, 5 points each), 3 and 4 the brows (6 and 5 points), 5 the face loop (one
// curve of 9). Handles are in the engine's canvas coordinates.
//
// Neither the engine nor the editor is owned; both outlive the handle editor.
class MarkupHandleEditor
{
public:
    static constexpr int MAX_CURVES = 4;
    static constexpr int MAX_POINTS = 9;
    static constexpr int FEATURE_COUNT = 6;

    MarkupHandleEditor(Beautifier3* engine, QZFaceEditor* editor);

    // Fills the handles of the feature from the face model's point tables and clears the
    // selection. False (no handles) for another code or without point tables.
    bool choose_feature(int code);
    // -1 before a feature is chosen.
    int inq_feature() const { return feature; }
    // Drops the fourth curve of the mouth (takes effect at the next choose_feature).
    void set_drop_fourth_curve(bool on) { drop_fourth_curve = on; }
    int inq_curve_count() const { return curve_count; }
    // Handles of the curve; 0 for a curve the feature does not have.
    int inq_point_count(int curve) const;
    // The handle's position; (0, 0) for one that does not exist.
    ZDoublePoint inq_handle(int curve, int index) const;
    // The markup point behind the handle; empty for none.
    const ZString& inq_handle_point_name(int curve, int index) const;

    // Selects a handle that exists; false (selection cleared) otherwise.
    bool select_handle(int curve, int index);
    void clear_selection();
    int inq_selected_curve() const { return selected_curve; }
    int inq_selected_index() const { return selected_index; }

    // Moves the handle and its markup point (set state 1), lets the editor apply the
    // point change and pushes the move on the editor's undo stack. False (nothing
    // changed) for a handle that does not exist or whose point the markup lost.
    bool move_handle(int curve, int index, const ZDoublePoint& position);

private:
    bool is_handle(int curve, int index) const;

    Beautifier3* engine = nullptr;
    QZFaceEditor* editor = nullptr;
    int feature = -1;
    int curve_count = 0;
    int counts[MAX_CURVES] = {0, 0, 0, 0};
    ZDoublePoint handles[MAX_CURVES * MAX_POINTS];
    ZString names[MAX_CURVES * MAX_POINTS];
    int selected_curve = -1;
    int selected_index = -1;
    bool drop_fourth_curve = false;
};
