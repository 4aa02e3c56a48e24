#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Beautifier3;
class ZDoublePoint;
class ZGeneralPixelMap;
class ZString;
class FaceEditState;
class FaceEditorDocument;
class FaceUndoObserver;
class MarkupData;
class MarkupPoint;
class QUndoStack;

// The face editor: binds one face-editor document to one face retouching engine, keeps
// the face being edited and owns the undo stack of the face edits (at most 30 steps, the
// oldest dropped first).
//
// The document is not owned: its owner deletes it after the editor. The engine is made
// by create_engine and owned. Every operation runs on the GUI thread.
class QZFaceEditor
{
public:
    static constexpr int UNDO_LIMIT = 30;

    QZFaceEditor(FaceEditorDocument* document, int32_t mode);
    ~QZFaceEditor();
    QZFaceEditor(const QZFaceEditor&) = delete;
    QZFaceEditor& operator=(const QZFaceEditor&) = delete;

    // Makes the engine; the flags are handed on in the order (second, first), the engine
    // taking (multi-threaded, with mask brush). A previous engine is deleted, and with it
    // the undo steps made on it.
    void create_engine(bool first, bool second);
    Beautifier3* inq_engine() const { return engine.get(); }
    FaceEditorDocument* inq_document() const { return document; }
    int32_t inq_mode() const { return mode; }
    QUndoStack* inq_undo_stack() const { return undo_stack.get(); }

    // The current face's markup as the engine holds it; null without an engine.
    MarkupData* inq_markup_data() const;
    // The document's photograph; null without one.
    std::shared_ptr<ZGeneralPixelMap> inq_photo() const;

    // ---- faces --------------------------------------------------------------------
    // A new face state with its defaults, appended to the document and made the
    // current face; the engine's markup starts again from the markup template.
    FaceEditState* add_face();
    // The face being edited; null when there is none.
    FaceEditState* inq_current_face() const { return current_face; }
    // The markup a new face starts from (its point names and positions); null
    // gives a face an empty markup.
    void set_markup_template(std::shared_ptr<const MarkupData> markup);

    // ---- values of a found face, on the current face (nothing without one) ----------
    // The gender code (0 not set, 1 male, 2 female) and whether the user chose it.
    void set_current_gender(int32_t gender, bool confirmed);
    void set_current_child_flag(int flag);
    // The face analysis's pose class; clears the processed flag.
    void set_analysis_pose(int32_t pose);
    // The face analysis's two real values; each clears the processed flag.
    void set_analysis_value_a(float value);
    void set_analysis_value_b(float value);
    // The face analysis's named value lists of a face (copied); nothing for null.
    void set_analysis_lists(FaceEditState* face, const std::map<std::string, std::vector<double>>& lists);
    void clear_processed_flag();
    // The current face's markup-found flag.
    void set_markup_found(int value);

    // ---- markup points of the current face (photograph coordinates, y up) -----------
    // The anchor points in their order: the outer eye corners, the nose, the mouth
    // corners.
    static const char* const anchor_point_names[5];
    // Stores the profile side (0 none, 1 and 2 the two profiles), clears the processed
    // flag and places the five anchor points.
    void place_anchor_points(const ZDoublePoint points[5], int32_t profile_side);
    // Every markup point unset, then each anchor point that exists placed with set
    // state 1.
    void set_anchor_points(const ZDoublePoint points[5]);
    // The named point (nothing when the markup has none) takes the position and set
    // state 1 when the user placed it, 2 when it was found.
    void set_markup_point(const ZString& name, const ZDoublePoint& position, bool user);
    // Fits the face's shape to its set points. Without the face engine's shape model
    // the markup stays as set.
    void regularise_markup();
    // Recomputes the face's derived geometry from its markup (the engine's; nothing
    // without it).
    void update_face_geometry(bool flag);
    // Copies the engine's markup positions into the current face's stored points.
    void store_engine_markup();
    // The corners of eye 0 ("##00426" outer, "##00423" inner) or eye 1 ("##00438",
    // "##00424") of the current face, in photograph coordinates; false (outputs
    // untouched) when either point is missing or the index is not 0 or 1.
    bool inq_eye_corner_points(ZDoublePoint& outer, ZDoublePoint& inner, int eye) const;
    // Called after a markup point of the current face was moved or its state changed:
    // the face's view and what depends on the point have to follow.
    void apply_point_change(MarkupPoint* point);
    // Number of point changes applied since the editor was made; a view that is not
    // told directly compares it to know whether to redraw.
    int64_t inq_point_change_count() const { return point_changes; }

    // After the user painted a brush stroke: the engine closes the stroke, a "Brush"
    // command takes the stroke over and goes on the undo stack, and the engine refreshes
    // the stroke's surroundings. The observer (not owned, may be null) is told after each
    // undo of the command. Nothing without an engine.
    void push_brush_stroke(FaceUndoObserver* observer);

private:
    std::unique_ptr<Beautifier3> engine;
    FaceEditorDocument* document = nullptr;
    FaceEditState* current_face = nullptr;
    std::shared_ptr<const MarkupData> markup_template;
    int32_t mode = 0;
    std::unique_ptr<QUndoStack> undo_stack;
    int64_t point_changes = 0;
};
