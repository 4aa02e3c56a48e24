#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <functional>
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
    // Writes the face-editor project ("!#QZX \n" stream); false when there is
    // nothing to write.
    virtual bool write_project(ZByteBuffer& data);
    // When set, rendering and the face-model queries first bring the engine's
    // face model up to date (the face manipulator sets it).
    void set_refresh_before_use(bool on) { refresh_before_use = on; }
    bool inq_refresh_before_use() const { return refresh_before_use; }
    virtual int inq_face_count() const;
    virtual bool is_ready() const;
    std::shared_ptr<ZGeneralPixelMap> inq_photo() const { return photo; }
    // The map whose pixels the face engine takes as its source from now on
    // (the photograph itself, or a working copy with other effects drawn in);
    // the editor's faces stay. set_engine_source_image hands it to the engine.
    void set_source_photo(std::shared_ptr<ZGeneralPixelMap> map) { photo = std::move(map); }

    // ---- face points of the current face ------------------------------------------
    // One flag per markup point, 1 = visible.
    virtual std::vector<int> inq_point_visibility() const;
    virtual OrvixVisionLib::VPoint2DVec inq_original_points() const;
    // The warped points of one of the two sides.
    virtual OrvixVisionLib::VPoint2DVec inq_warped_points(bool side) const;
    // The invalid point for an index the face does not have.
    virtual OrvixVisionLib::VPoint2D inq_point(int index) const;
    // Five face-region and fourteen outline indices into the full point list.
    virtual std::vector<int> inq_face_region_indices() const;
    virtual std::vector<int> inq_face_outline_indices() const;
    // Moves the point, marks it as edited and reprocesses the face; false
    // (nothing changed) for an index the face does not have.
    virtual bool move_point(int index, const OrvixVisionLib::VPoint2D& position, bool side);
    // The current face's markup points in list order.
    virtual std::vector<MarkupPoint> inq_markup_data() const;

    // ---- controls (by the editor's numeric control ids) -----------------------------
    virtual double inq_control_value(int id) const;
    // False when the editor has no such control (nothing changed).
    virtual bool set_control_value(int id, double value);
    // None when the control is not a slider.
    virtual std::optional<SliderNode> inq_slider_node(int id) const;
    virtual void set_special_control(int id, double value);
    virtual bool inq_special_control(int id) const;

    // ---- editor steps -------------------------------------------------------------
    // Makes the document's face of that index the one edited; nothing for an
    // index the document does not have or the face already edited.
    virtual void select_face(int index);
    // The document's last face (the one a landmark fit added) becomes the one edited.
    virtual void select_last_face();
    // Selects the face at the point; true when one is there.
    virtual bool select_face_at(const OrvixVisionLib::VPoint2D& point);
    virtual void run_processing_step(int step);
    virtual void refresh_face();
    // 2 female, 1 male.
    virtual void set_gender(int gender);
    virtual void update_face(int step);
    // Runs the facial-feature finder for the face of the detection record with
    // the two options of a fresh face analysis; true when the fit succeeded
    // (the fitted face is then the document's last face).
    virtual bool run_feature_finder(const OrvixFaceLib::VFaceDetection& face, bool option_one, bool option_two);
    // Places a face by hand when no face was found: a new face of the gender
    // (2 female, 1 male) whose points are the face-kind model's own markup
    // placed over the box (editor coordinates, y up), fitted to the model and
    // made the face edited. False (nothing added) without a face-kind model.
    virtual bool place_face_in_box(const OrvixVisionLib::VRect& box, int gender);
    // The face-kind model files the face editor misses in the data folder,
    // separated by ", "; empty when it misses none (or has no such models).
    virtual std::string inq_missing_face_models() const;

    // ---- rendering ----------------------------------------------------------------
    // The face effects over the box (y-up pixel box); null when nothing is
    // drawn.
    virtual std::shared_ptr<ZGeneralPixelMap> render_region(const ZIntRect& box, bool full_render);
    // The 8-bit face-effect mask of the photograph's size; null without one.
    virtual std::shared_ptr<ZGeneralPixelMap> inq_effect_mask();
    // The face engine takes the (already updated) photograph as its source.
    virtual void set_engine_source_image(const std::shared_ptr<ZGeneralPixelMap>& image);

private:
    int mode = 0;
    bool refresh_before_use = false;
    std::shared_ptr<ZGeneralPixelMap> photo;
};

// Runs face finding and landmark fitting on a host's models and editor; owned
// by the face manipulator beside the host it was made for and deleted before
// it. Each request runs a fresh face analysis with the two options.
class FaceFindingDriver
{
public:
    explicit FaceFindingDriver(FaceEditorHost* host_in) : host(host_in) {}

    // The first option classifies the faces found (off while the user's own
    // gender choice has to stay); the second keeps only the key points as set.
    void set_option_one(bool on) { option_one = on; }
    void set_option_two(bool on) { option_two = on; }
    bool inq_option_one() const { return option_one; }
    bool inq_option_two() const { return option_two; }
    // Fits the landmarks of the face of the detection record; on success the
    // face the fit added becomes the host's face being edited. A failed fit
    // leaves the host's current face as it was.
    bool fit_landmarks(const OrvixFaceLib::VFaceDetection& face, int n = 1);

private:
    FaceEditorHost* host = nullptr;
    bool option_one = true;
    bool option_two = false;
};

} // namespace BodySculpting
