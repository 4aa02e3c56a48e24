#pragma once

#include "AuthoringTools/BodySculpting/ImageWarp/FaceFindingDriver.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZByteBuffer;
class ZGeneralPixelMap;
class ZIntRect;

namespace OrvixFaceLib {
struct VFaceDetection;
}

namespace BodySculpting {

// The face editor as the face manipulator reaches it: the editor document
// with its photograph, faces and controls, and the editor engine's queries
// and steps. Points and boxes are the editor's own: y pointing up.
//
// This class is the host without a face editor: its face finder does not
// start, it holds the photograph, has no faces, no points, no controls and
// renders nothing. The face editor subclasses it and installs a factory, so
// that create() hands the face manipulator the real editor while this
// library stays free of the face-retouching library.
//
// No lock of its own: the face manipulator serialises every call.
class FaceEditorHost
{
public:
    // A markup point of the current face; a hidden point is not shown.
    struct MarkupPoint {
        OrvixVisionLib::VPoint2D position;
        bool hidden = false;
    };
    // The value fields of a slider control.
    struct SliderNode {
        int value = 0;
        int maximum = 100;
        int minimum = 0;
        // The value at which the control leaves the face as it is.
        int neutral = 0;
    };
    using Factory = std::function<std::unique_ptr<FaceEditorHost>(int mode)>;

    // The installed factory's host, or a host of this class when none is
    // installed (or the factory gives none).
    static std::unique_ptr<FaceEditorHost> create(int mode);
    // Replaces the factory; an empty one restores this class.
    static void install_factory(Factory factory);

    explicit FaceEditorHost(int mode);
    virtual ~FaceEditorHost();
    FaceEditorHost(const FaceEditorHost&) = delete;
    FaceEditorHost& operator=(const FaceEditorHost&) = delete;

    int inq_mode() const { return mode; }

    // ---- set-up -----------------------------------------------------------------
    // Starts the facial-feature finder; false with the reason in error.
    virtual bool init_face_finder(std::string& error);
    // Takes the photograph and starts the editor on it.
    virtual void start_with_photo(std::shared_ptr<ZGeneralPixelMap> photo);
    // After load_face_editor_data: the photograph becomes the read document's
    // and the editor is prepared on it. False when it cannot be prepared.
    virtual bool attach_photo(std::shared_ptr<ZGeneralPixelMap> photo);
    // Reads a face-editor project; false when it cannot be read.
    virtual bool load_face_editor_data(const ZByteBuffer& data);
    // The size of the photograph the next load_face_editor_data belongs to: a
    // picture stored in the data that is larger than that photograph is
    // refused before it is decoded. 0 x 0 (the default): not known.
    void set_project_photo_size(int32_t width, int32_t height)
    {
        project_photo_width = width;
        project_photo_height = height;
    }
    int32_t inq_project_photo_width() const { return project_photo_width; }
    int32_t inq_project_photo_height() const { return project_photo_height; }
    // Writes the face-editor project ("!#QZX \n" stream); false when there is
    // nothing to write.
    virtual bool write_face_editor_data(ZByteBuffer& data);
    // When set, rendering and the face-model queries first bring the engine's
    // face model up to date (the face manipulator sets it).
    void set_refresh_before_use(bool on) { refresh_before_use = on; }
    bool inq_refresh_before_use() const { return refresh_before_use; }
    virtual int inq_face_count() const;
    virtual bool is_editor_ready() const;
    std::shared_ptr<ZGeneralPixelMap> inq_photo() const { return photo; }
    // The map whose pixels the face engine takes as its source from now on
    // (the photograph itself, or a working copy with other effects drawn in);
    // the editor's faces stay. set_engine_source_image hands it to the engine.
    void set_source_photo(std::shared_ptr<ZGeneralPixelMap> map) { photo = std::move(map); }

    // ---- face points of the current face ------------------------------------------
    // One flag per markup point, 1 = visible.
    virtual std::vector<int> inq_point_visibility() const;
    // Every markup point of the current face, in list order.
    virtual OrvixVisionLib::VPoint2DVec inq_face_points() const;
    // The same points carried through the reshaping warps of the faces (one of
    // the two sides).
    virtual OrvixVisionLib::VPoint2DVec inq_warped_points(bool side) const;
    // Named point 0-20; the invalid point for another index or a missing point.
    virtual OrvixVisionLib::VPoint2D inq_named_point(int index) const;
    // Moves named point 0-20, marks it as set by the user and reprocesses the
    // face (`stop` is the editor's editing-stopped flag); false (nothing
    // changed) for a point the face does not have.
    virtual bool set_named_point(int index, const OrvixVisionLib::VPoint2D& position, bool stop);
    // Five face-region and fourteen outline (two lines of seven) indices into
    // the full point list; empty when the face lacks one of them.
    virtual std::vector<int> inq_group_start_indices() const;
    virtual std::vector<int> inq_feature_point_indices() const;
    // The current face's markup points in list order.
    virtual std::vector<MarkupPoint> inq_markup_data() const;
    // The engine face model's fitted points of the face (x, y pairs as points);
    // empty for a face the document does not have.
    virtual OrvixVisionLib::VPoint2DVec inq_face_model_points(int face);

    // ---- controls (by the editor's numeric control ids) -----------------------------
    // 0 when the control is not a slider.
    virtual int inq_slider_value(int id) const;
    // False when the editor has no such slider (nothing changed); `tag` marks
    // the change for the editor's undo.
    virtual bool set_slider_value(int id, int value, int tag);
    // None when the control is not a slider.
    virtual std::optional<SliderNode> inq_slider_node(int id) const;
    // Every slider value of the current face by control id; empty without controls.
    virtual std::map<int, int> inq_slider_values() const;
    // Puts slider values taken with inq_slider_values back exactly as they were (no group
    // slider moves its members on the way); ids that are no sliders are passed over.
    // False when the editor has no controls (nothing changed).
    virtual bool restore_slider_values(const std::map<int, int>& values);
    virtual void set_special_control(int id, double value);
    virtual bool inq_special_control(int id) const;

    // ---- editor steps -------------------------------------------------------------
    // The index of the face being edited; -1 while none is (always, here).
    virtual int inq_current_face() const;
    // Makes the document's face of that index the one edited; nothing for an
    // index the document does not have or the face already edited.
    virtual void select_face(int index);
    // The document's last face (the one a landmark fit added) becomes the one edited.
    virtual void select_last_face();
    // Selects the face at the point; true when one is there.
    virtual bool select_face_at(const OrvixVisionLib::VPoint2D& point);
    virtual void run_processing_step(int step);
    virtual void refresh_face();
    // The user's gender choice for the current face: female when set, else male.
    virtual void set_gender_choice(bool female, bool b);
    virtual void set_child_flag(int value);
    virtual void update_face(int step);
    // A fresh face analysis on the host's models and editor for the face-finding
    // driver; none without models or editor.
    virtual std::unique_ptr<FaceFindingDriver::Analysis> create_analysis();
    // Places a face by hand when no face was found: a new face of the gender
    // (2 female, 1 male) whose points are the face-kind model's own markup
    // placed over the box (editor coordinates, y up), fitted to the model and
    // made the face edited. False (nothing added) without a face-kind model.
    // The face keeps the mark that it was placed by hand, also in the data written.
    virtual bool place_face_in_box(const OrvixVisionLib::VRect& box, int gender);
    // Whether the face being edited was placed by hand from a face box.
    virtual bool is_face_placed_by_hand() const;
    // The face-kind model files the face editor misses in the data folder, by their
    // paths inside it, separated by ", "; empty when it misses none (or has no such models).
    virtual std::string inq_missing_face_models() const;

    // ---- rendering ----------------------------------------------------------------
    // The face effects over the rectangle (y-up pixel box of the photograph) at
    // the pyramid level: the rectangle is reduced by 2^level (outwards), clipped
    // to the photograph and, at a level above 0, replaced by the aligned
    // full-size rectangle. `out` becomes the drawn map (kept between calls of the
    // same size), null when nothing is drawn. `full` restarts the engine's
    // passes from the start; `finish` frees its caches afterwards; `cap` limits
    // the pixels of one band (-1: the engine's own).
    virtual void render(std::shared_ptr<ZGeneralPixelMap>& out, ZIntRect& rect, int level, bool full, bool finish,
                        int cap);
    // The 8-bit face-effect mask of the photograph's size; null without one.
    virtual std::shared_ptr<ZGeneralPixelMap> inq_effect_mask();
    // The face engine takes the (already updated) photograph as its source.
    virtual void set_engine_source_image(const std::shared_ptr<ZGeneralPixelMap>& image);

private:
    int mode = 0;
    bool refresh_before_use = false;
    std::shared_ptr<ZGeneralPixelMap> photo;
    int32_t project_photo_width = 0;
    int32_t project_photo_height = 0;
};

} // namespace BodySculpting
