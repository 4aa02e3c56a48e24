#pragma once

#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ZByteBuffer;
class ZGeneralPixelMap;
class ZIntRect;

namespace BodySculpting {

class BodyModelProject;

// The bridge between the body application and the face editor: starts the
// editor on the project's photograph, finds each person's facial features,
// passes slider and point edits to it, renders its face effects into the
// working image and hands its face points (original and warped) to the body
// warp. The editor works with y pointing up; every point that crosses this
// class is converted (y' = image height - y) and only visible points are
// passed on.
//
// One non-recursive mutex serialises every call into the editor; it is
// released before signals are sent and before pixel work that does not
// touch the editor.
class FaceManipulator : public QObject
{
    Q_OBJECT

public:
    FaceManipulator();
    explicit FaceManipulator(BodyModelProject* project);
    ~FaceManipulator() override;

    // ---- set-up -----------------------------------------------------------------
    // A new editor on the photograph (shared, not copied). Without a face finder (no
    // face editor) this is reported once and the manipulator answers as
    // without a face. Always true.
    bool init();
    // A new editor read from a face-editor project; false, with the editor
    // in place kept, when the data cannot be read.
    bool set_qz_face_editor_data(const ZByteBuffer& data);
    // False without an editor or when it has nothing to write.
    bool write_face_editor_data(ZByteBuffer& data);

    // ---- faces ------------------------------------------------------------------
    // Selects the editor's face at the centre of the model's face box.
    bool select_face(int model);
    void find_face_features(int model, bool quiet);
    // Finds every face inside the photograph and gives the models their face
    // points (a model the editor has no points for keeps its own).
    void update_faces();
    bool has_all_faces();
    void refresh_face(int model);
    // Makes the face ellipse the model's skin-map exclusion ellipse: the face
    // box widened over the face points when the editor holds this person's
    // face, else from the face box alone; then fades the editor's face-effect
    // mask out around it. Called whenever a face is found, placed or moved.
    void update_face_mask(int model);
    // Whether the model's face was placed by hand from its face box (no face
    // finder, or a landmark fit that failed); the editor's data keeps the mark.
    bool is_face_placed_by_hand(int model);

    // ---- points and indices (image coordinates, visible points only) -------------
    OrvixVisionLib::VPoint2DVec inq_original_face_points();
    OrvixVisionLib::VPoint2DVec inq_warped_face_points();
    OrvixVisionLib::VPoint2D inq_face_point(int index);
    OrvixVisionLib::VArrayInt inq_face_region_indices();
    OrvixVisionLib::VArrayInt inq_face_outline_indices();
    OrvixVisionLib::VPoint2DVec inq_markup_points();
    void move_face_point(int index, const OrvixVisionLib::VPoint2D& position, bool side);

    // ---- sliders (the editor's numeric control ids) -----------------------------
    double inq_control_value(int id);
    int inq_slider_value(int id);
    int inq_slider_maximum(int id);
    int inq_slider_minimum(int id);
    // The value that leaves the face unchanged (0 when the control is no slider).
    int inq_slider_neutral(int id);
    void set_control_value(int model, int id, double value);
    // Every slider value of the model's face by control id (empty without an editor or
    // controls), and the same values put back exactly (no group moves its members); the
    // warped points are announced after a restore that changed the editor.
    std::map<int, int> inq_slider_values(int model);
    void restore_slider_values(int model, const std::map<int, int>& values);
    // The controls that move face points: 1254, 1280, 1282, 1284, 1286, 1000, 1961.
    static bool is_point_control(int id);
    // The one control set_special_control and inq_special_control pass on.
    static constexpr int special_control_id = 5000;
    void set_special_control(int model, int id, double value);
    bool inq_special_control(int id);
    bool is_editor_ready();
    // The face-kind model files the face editor misses ("" when it misses none).
    std::string inq_missing_face_models();

    // ---- rendering --------------------------------------------------------------
    // The image's pixels become the editor's photograph and the face engine's
    // source. The project's photograph itself is shared; other pixels go into a
    // map of the editor's own, never into the photograph.
    void set_source_image(const ZGeneralPixelMap& image);
    // Renders the face effects of one person into the full-size level of the
    // adjusted image (made from the original when an effect is drawn and there
    // is none; nothing is drawn into a photograph of 50 x 50 pixels or
    // smaller); returns (and stores in rect) the face box in image
    // coordinates. The view is not used. The coarser levels are left to the
    // caller.
    OrvixVisionLib::VRect render_face_effects(OrvixVisionLib::VRect& rect, const OrvixVisionLib::VRect& view,
                                              int model);
    // Every person's face effects, fully rendered, into the map `working`
    // gives; it is asked for only when some face has pixels to draw, so a
    // picture no face changes is never made. Each person's face is selected
    // for its own box, so every box shows that face as it is drawn while it is
    // edited; the face selected before is selected again afterwards.
    void render_face_effects_all(const std::function<ZGeneralPixelMap&()>& working);
    std::shared_ptr<ZGeneralPixelMap> inq_effect_mask();

    BodyModelProject* inq_project() const { return project; }
    FaceEditorHost* inq_face_editor_host() const { return host.get(); }

signals:
    void warped_qz_points_changed();
    void original_qz_points_changed();

private:
    double inq_image_height() const;
    // The editor's original or warped points, visible ones, y flipped.
    OrvixVisionLib::VPoint2DVec inq_visible_face_points(bool warped);
    // The editor's index list, as positions in the list of visible points.
    OrvixVisionLib::VArrayInt inq_visible_positions(std::vector<int> (FaceEditorHost::*query)() const);
    std::optional<FaceEditorHost::SliderNode> inq_slider_node(int id);
    const ZGeneralPixelMap* inq_original() const;
    // The project's photograph, shared with the editor without a copy.
    std::shared_ptr<ZGeneralPixelMap> shared_original() const;
    // The face ellipse of the model (see update_face_mask).
    OrvixVisionLib::VEllipse inq_face_ellipse(int model, bool with_points);
    // Every person whose skin map has no face ellipse gets one from the face box.
    void set_missing_face_ellipses();
    // The bounding box of the model's skin-map face ellipse, rounded and
    // clipped to the photograph, as a y-up pixel box.
    ZIntRect inq_face_box(int model) const;

    BodyModelProject* project = nullptr;
    std::unique_ptr<FaceEditorHost> host;
    std::unique_ptr<FaceFindingDriver> driver;
    // Cleared after each single-face render; read and set outside the lock.
    std::atomic<bool> needs_full_render{true};
    bool point_side = false;
    // The person whose face select_face last selected in the editor; -1 while
    // none is (a new editor). Guarded by the lock.
    int selected_model = -1;
    // Whether the editor's facial-feature finder started.
    bool finder_started = false;
    QMutex lock;
};

} // namespace BodySculpting
