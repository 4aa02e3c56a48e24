#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QMutex>
#include <QObject>

#include <memory>

class ZByteBuffer;
class ZGeneralPixelMap;

namespace BodySculpting {

class BodyModelProject;
class FaceEditorHost;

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
    bool init();
    bool set_qz_face_editor_data(const ZByteBuffer& data);
    bool write_face_editor_data(ZByteBuffer& data);

    // ---- faces ------------------------------------------------------------------
    bool select_face(int model);
    void find_face_features(int model, bool quiet);
    void update_faces();
    bool has_all_faces();
    void refresh_face(int model);
    void update_face_mask(int model);

    // ---- points and indices -----------------------------------------------------
    OrvixVisionLib::VPoint2DVec inq_original_face_points();
    OrvixVisionLib::VPoint2DVec inq_warped_face_points();
    OrvixVisionLib::VPoint2D inq_face_point(int index);
    OrvixVisionLib::VArrayInt inq_face_region_indices();
    OrvixVisionLib::VArrayInt inq_face_outline_indices();
    OrvixVisionLib::VPoint2DVec inq_markup_points();
    void move_face_point(int index, const OrvixVisionLib::VPoint2D& position, bool side);

    // ---- sliders ----------------------------------------------------------------
    double inq_control_value(int id);
    int inq_slider_value(int id);
    int inq_slider_maximum(int id);
    int inq_slider_minimum(int id);
    void set_control_value(int model, int id, double value);
    static bool is_point_control(int id);
    void set_special_control(int model, int id, double value);
    bool inq_special_control(int id);
    bool is_editor_ready();

    // ---- rendering --------------------------------------------------------------
    void set_source_image(const ZGeneralPixelMap& image);
    // Renders the face effects of one person into the working image; returns
    // (and stores in rect) the face box in image coordinates.
    OrvixVisionLib::VRect render_face_effects(OrvixVisionLib::VRect& rect, const OrvixVisionLib::VRect& view,
                                              int model);
    void render_face_effects_all(ZGeneralPixelMap& working);
    std::shared_ptr<ZGeneralPixelMap> inq_effect_mask();

    BodyModelProject* inq_project() const { return project; }
    FaceEditorHost* inq_face_editor_host() const { return host.get(); }

signals:
    void warped_qz_points_changed();
    void original_qz_points_changed();

private:
    BodyModelProject* project = nullptr;
    std::unique_ptr<FaceEditorHost> host;
    bool needs_full_render = true;
    bool point_side = false;
    QMutex lock;
};

} // namespace BodySculpting
