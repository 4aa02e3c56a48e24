#pragma once

#include <vector>

class FaceEditState;
class QZFaceEditor;

// The faces of the face editor's document that are drawn into the engine's source image
// besides the face being edited. An update with another set of faces (or a forced one)
// tells the editor's change listeners before and after the faces are taken.
class FaceRenderer
{
public:
    explicit FaceRenderer(QZFaceEditor* editor);
    ~FaceRenderer();
    FaceRenderer(const FaceRenderer&) = delete;
    FaceRenderer& operator=(const FaceRenderer&) = delete;

    // Brings the list in step with the document's processed faces other than `current`.
    void update(const FaceEditState* current, bool force);
    void set_faces(const std::vector<FaceEditState*>& list);
    // False when the list holds exactly the faces taken, in the same order.
    bool differs_from(const std::vector<FaceEditState*>& list) const { return list != faces; }
    void clear_faces() { faces.clear(); }
    const std::vector<FaceEditState*>& inq_faces() const { return faces; }
    // How many times the faces were taken (a view compares it to know whether to redraw).
    int inq_update_count() const { return update_count; }

private:
    QZFaceEditor* editor = nullptr;
    std::vector<FaceEditState*> faces;
    bool dirty = true;
    int update_count = 0;
};
