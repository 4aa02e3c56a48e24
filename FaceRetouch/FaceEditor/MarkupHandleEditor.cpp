/*
 * Presents one facial feature as rows of draggable handles and carries a drag back to the markup.
 * choose_feature has to come first: it follows the engine's point tables into the markup and
 * copies each point's position and name into flat arrays, which the queries read. A move goes the
 * other way, from the stored name to the live markup point, and is carried out by an undo command.
 */
#include "FaceRetouch/FaceEditor/MarkupHandleEditor.h"

#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3FacePointTables.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/MarkupUndoCommand.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "FaceRetouch/Markup/MarkupPoint.h"

#include <QUndoStack>

#include <iterator>
#include <vector>

MarkupHandleEditor::MarkupHandleEditor(Beautifier3* engine_in, QZFaceEditor* editor_in)
    : engine(engine_in), editor(editor_in)
{
}

bool MarkupHandleEditor::choose_feature(int code)
{
    // The old choice is dropped before anything is checked, so a failed call leaves no curves and
    // is_handle refuses every index.
    feature = -1;
    curve_count = 0;
    for (int& c : counts)
        c = 0;
    // An empty name marks a handle without a markup point, and move_handle refuses such a handle.
    for (ZString& name : names)
        name = ZString();
    clear_selection();
    const B3FacePointTables* tables = engine ? engine->inq_face_model().inq_point_tables() : nullptr;
    const MarkupData* markup = engine ? engine->inq_markup_data() : nullptr;
    if (!tables || !markup || code < 0 || code >= FEATURE_COUNT)
        return false;

    // The tables' lines for the feature, each with the number of points it gives.
    struct Line {
        const int32_t* indices;
        int count;
    };
    std::vector<Line> lines;
    switch (code) {
    case 0:
        lines = {{tables->mouth_outlines[0][0], 7}, {tables->mouth_outlines[0][1], 7},
                 {tables->mouth_outlines[1][0], 7}, {tables->mouth_outlines[1][1], 7}};
        if (drop_fourth_curve)
            lines.pop_back();
        break;
    case 1:
    case 2:
        lines = {{tables->eye_lids[code - 1][0], 5}, {tables->eye_lids[code - 1][1], 5}};
        break;
    case 3:
    case 4:
        lines = {{tables->brow_lines[code - 3][0], 6}, {tables->brow_lines[code - 3][1], 5}};
        break;
    default:
        lines = {{tables->face_loop, 9}};
        break;
    }

    // The tables give points by their place in this list. by_index holds pointers into it, so the
    // list must stay alive and unchanged until the handles are filled.
    MarkupData::PointList list;
    markup->inq_point_list(list);
    std::vector<const MarkupPoint*> by_index;
    by_index.reserve(list.size());
    for (const MarkupPoint& p : list)
        by_index.push_back(&p);
    feature = code;
    curve_count = int(lines.size());
    for (int c = 0; c < curve_count; ++c) {
        counts[c] = lines[std::size_t(c)].count;
        for (int k = 0; k < counts[c]; ++k) {
            const int32_t index = lines[std::size_t(c)].indices[k];
            // A point the markup lacks leaves its handle without a point.
            if (index < 0 || index >= int32_t(by_index.size()))
                continue;
            // Each curve has a row of MAX_POINTS slots however few it uses, so point 3 of curve 2
            // is in slot 2 * 9 + 3 = 21.
            handles[c * MAX_POINTS + k] = by_index[std::size_t(index)]->inq_position();
            names[c * MAX_POINTS + k] = by_index[std::size_t(index)]->inq_name();
        }
    }
    return true;
}

bool MarkupHandleEditor::is_handle(int curve, int index) const
{
    // The curve is checked before it indexes counts, which also rejects the -1 of an empty
    // selection.
    return curve >= 0 && curve < curve_count && index >= 0 && index < counts[curve];
}

int MarkupHandleEditor::inq_point_count(int curve) const
{
    return curve >= 0 && curve < curve_count ? counts[curve] : 0;
}

ZDoublePoint MarkupHandleEditor::inq_handle(int curve, int index) const
{
    return is_handle(curve, index) ? handles[curve * MAX_POINTS + index] : ZDoublePoint();
}

const ZString& MarkupHandleEditor::inq_handle_point_name(int curve, int index) const
{
    // Static because a reference is returned; a local string would be gone by the time the caller
    // read it.
    static const ZString none;
    return is_handle(curve, index) ? names[curve * MAX_POINTS + index] : none;
}

bool MarkupHandleEditor::select_handle(int curve, int index)
{
    if (!is_handle(curve, index)) {
        clear_selection();
        return false;
    }
    selected_curve = curve;
    selected_index = index;
    return true;
}

void MarkupHandleEditor::clear_selection()
{
    selected_curve = -1;
    selected_index = -1;
}

bool MarkupHandleEditor::move_handle(int curve, int index, const ZDoublePoint& position)
{
    if (!is_handle(curve, index) || !editor || !engine)
        return false;
    const ZString& name = names[curve * MAX_POINTS + index];
    MarkupData* markup = engine->inq_markup_data();
    // The point is looked up by name at each move, so one removed since the feature was chosen is
    // noticed before anything changes.
    MarkupPoint* point = markup && name.inq_length() > 0 ? markup->find_point(name) : nullptr;
    if (!point)
        return false;
    // Position and set state have to be read before the push, whose redo overwrites both; undo
    // could not restore them otherwise.
    const ZDoublePoint before = point->inq_position();
    const int32_t before_state = point->inq_set_state();
    handles[curve * MAX_POINTS + index] = position;
    markup->set_changed(true);
    // Pushing runs the command's redo: the point moves, set by the user, and the editor
    // applies the change.
    editor->inq_undo_stack()->push(new MarkupUndoCommand(nullptr, editor, name, before, position, before_state, 0));
    return true;
}
