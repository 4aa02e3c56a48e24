#pragma once

#include <memory>
#include <vector>

class FaceEditState;
class QZFaceEditor;
class ZGeneralPixelMap;
class ZIntRect;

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

    // The finished image: every processed face of the document rendered by the engine in
    // document order, each on the result of the faces before it, over the base image (the
    // photograph with an enabled background composited under it, placed on the canvas when
    // the canvas is larger), alpha full. Without a processed face a copy of the base
    // image. The engine's source, the recorded face warps
    // and the warped subject mask are put back afterwards and the current face is loaded
    // into the engine again. Null without a photograph.
    std::shared_ptr<ZGeneralPixelMap> render_output();

private:
    std::shared_ptr<ZGeneralPixelMap> base_image() const;
    // Loads the face into the engine and renders the engine's result over `rect` (canvas
    // coordinates) into the image; a reshaped face's warp is recorded.
    void render_face_into(FaceEditState& face, ZGeneralPixelMap& image, const ZIntRect& rect);

    QZFaceEditor* editor = nullptr;
    std::vector<FaceEditState*> faces;
    bool dirty = true;
    int update_count = 0;
};
