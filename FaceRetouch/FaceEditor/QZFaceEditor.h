#pragma once

#include <cstdint>
#include <memory>

class Beautifier3;
class ZDoublePoint;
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
    int32_t mode = 0;
    std::unique_ptr<QUndoStack> undo_stack;
    int64_t point_changes = 0;
};
