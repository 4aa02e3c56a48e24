#pragma once

#include <memory>
#include <vector>

#include "Utility/Maths/ZVector.h"

class FaceEditState;
class QZFaceEditor;
class ZGeneralPixelMap;
class ZIntRect;

// The faces of a photograph besides the one being edited: the face engine edits one face
// at a time on its source image, so the renderer bakes every other active face of the
// editor's document into that image, in document order, and bakes again only when the
// set of those faces changes (or when forced). It also makes the finished image with
// every active face and renders single regions.
//
// The face editor owns one renderer for its interactive work; the photo processor builds
// a short-lived one for the finished image. Rectangles are in the editor's canvas
// coordinates (the engine's).
class FaceRenderer
{
public:
    explicit FaceRenderer(QZFaceEditor* editor);
    ~FaceRenderer();
    FaceRenderer(const FaceRenderer&) = delete;
    FaceRenderer& operator=(const FaceRenderer&) = delete;

    // Readies the engine's current face for drawing: its skin and hair masks computed from
    // the engine's source when they are not that source's yet or the face's points moved
    // since they were placed (the skin mask limits the skin retouching), the colour model
    // refitted to a new skin mask. Nothing without an engine or before the face has a size.
    void prepare_face();
    // Keeps the baked image in step with the active faces other than `current`: bakes
    // them (the editor's update hooks around it) when forced, on the first update, or
    // when their list differs from the baked one.
    void update(const FaceEditState* current, bool force);
    // Takes the list and bakes it; after a bake of at least one face the editor loads its
    // current face into the engine again.
    void set_faces(const std::vector<FaceEditState*>& list);
    // The plain photograph back as the engine's source; the editing-stopped hook runs and
    // the list is emptied.
    void reset();
    // The finished image, on a renderer built for this one call: every active face in
    // document order, each on the faces before it, the last one rendered as the final
    // face; full alpha. Without an active face a copy of the base image (the photograph
    // with a replacing background under it, placed on the canvas). The engine's source,
    // the cached result image and the recorded face warps are put back afterwards. Null
    // without a photograph.
    std::shared_ptr<ZGeneralPixelMap> render_output();
    // The rectangle of the result: with exactly one active face that face rendered into a
    // new map of the rectangle's size (over the renderer's own baked faces); otherwise a
    // view of the rectangle of the base image, no face rendered. The rectangle is clipped
    // to the canvas; null when nothing of it is left, or without a photograph.
    std::shared_ptr<ZGeneralPixelMap> render_region(const ZIntRect& rect);
    // False when the list holds exactly the baked faces in the same order.
    bool differs_from(const std::vector<FaceEditState*>& list) const { return list != faces; }
    void clear_faces() { faces.clear(); }
    const std::vector<FaceEditState*>& inq_faces() const { return faces; }
    // How many times faces were baked into the engine's source.
    int inq_bake_count() const { return bake_count; }

private:
    // The photograph before any face, covering the canvas; null without a photograph.
    std::shared_ptr<ZGeneralPixelMap> base_image() const;
    // A new map of the canvas's size and the photograph's pixel type.
    std::shared_ptr<ZGeneralPixelMap> new_working_image() const;
    // Loads the face into the engine and renders the engine's result over `rect` into the
    // image (which covers `rect`); a reshaped face's warp is recorded.
    void render_face_into(FaceEditState& face, ZGeneralPixelMap& image, int index, int count, bool final,
                          const ZIntRect& rect);
    // Makes the base image the engine's source and renders the list's faces on it in
    // order, each on the ones before; the result becomes the engine's source.
    void render_all();

    QZFaceEditor* editor = nullptr;
    std::vector<FaceEditState*> faces;
    // The face points the engine's masks were last placed on.
    ZVector prepared_points;
    bool dirty = true;
    int bake_count = 0;
};

// A shared map that views `rect` of the image without copying (it keeps the image alive).
// The rectangle must lie inside the image.
std::shared_ptr<ZGeneralPixelMap> make_region_view(const std::shared_ptr<ZGeneralPixelMap>& image,
                                                   const ZIntRect& rect);
