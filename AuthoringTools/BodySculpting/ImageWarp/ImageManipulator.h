#pragma once

#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class ZGeneralPixelMap;
class ZPixelMapPyramid;

namespace OrvixVisionLib {
class VRect;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModelProject;
class FaceManipulator;
class ImageAdjuster;
class ImageRetexturer;
class ImageMeshes;
class ImageWarper;

// The single entry point through which the application turns the open
// project into pictures. It owns, and makes on first use, the engines that
// change the photograph (the warper, the retexturer, the picture
// adjustments and the face manipulator), keeps the project's working image
// (the adjusted image: original plus retexturing, face effects and picture
// adjustments) up to date, and renders the warped result into the display
// maps, a full-size result or before/after animation frames.
//
// GUI thread.
class ImageManipulator : public QObject
{
    Q_OBJECT

public:
    explicit ImageManipulator(BodyModelProject* project);
    ~ImageManipulator() override;
    ImageManipulator(const ImageManipulator&) = delete;
    ImageManipulator& operator=(const ImageManipulator&) = delete;

    BodyModelProject* inq_project() const { return project; }

    // Lazy accessors: made when missing; null (with a report, except a
    // warper for a project without body models) when they cannot be.
    ImageWarper* inq_image_warper();
    ImageRetexturer* inq_image_retexturer();
    ImageAdjuster* inq_image_global_effects();
    FaceManipulator* inq_face_manipulator();
    // Each true when its object exists afterwards; no reports.
    bool create_face_manipulator();
    bool create_image_global_effects();
    bool create_image_retexturer(int model);
    bool create_image_warper();
    // Whether the engine exists now; nothing is made or reported.
    bool has_image_warper() const { return image_warper != nullptr; }
    bool has_face_manipulator() const { return face_manipulator != nullptr; }
    bool has_image_retexturer() const { return image_retexturer != nullptr; }
    // The scale unit and gender the retexturer that create_image_retexturer(model) makes
    // is given (0.05 x the face height and the face's flag; 0 and female without that
    // person's face); false when there is no photograph to retexture.
    bool inq_retexturer_settings(int model, double& scale, bool& female) const;
    // A retexturer made elsewhere for this project (its layers built on another thread)
    // becomes the manipulator's; false, and `made` dropped, when one exists already.
    bool adopt_image_retexturer(std::unique_ptr<ImageRetexturer> made);

    // The working image becomes the original's pixels again, then takes the
    // effects of the engines that exist (only those flagged); its pyramid is
    // rebuilt. When no effect changes the pixels there is no working image:
    // it is released and its readers draw the original's pyramid. Creates no
    // engine.
    void update_working_image(bool retexture, bool face_effects, bool adjust, int model);
    // The effects the working image was last made with, and for which person: a change
    // made while another section is shown makes it again the way that section made it.
    // All effects for person 0 before the first making.
    struct WorkingEffects
    {
        bool retexture = true;
        bool face_effects = true;
        bool adjust = true;
        int model = 0;
    };
    const WorkingEffects& inq_working_effects() const { return working_effects; }
    void apply_global_effects(ZGeneralPixelMap& pixel_map, const OrvixVisionLib::VRect& view);
    // The canvas's redraw after a face change: the face effects of one person
    // into the working image, its pyramid patched there, then the warped
    // picture into the first display map. Without a warper or a display map
    // it reports and draws nothing.
    void render_display_image(const OrvixVisionLib::VRect& view, int model);
    // The face effects of one person (of the face the editor has selected) into the
    // working image, its pyramid patched over the face box; the working pyramid, else
    // the original's; null without a face manipulator or an image.
    ZPixelMapPyramid* render_face_into_working(const OrvixVisionLib::VRect& view, int model);
    // The warped picture into the first display map (the picture unwarped
    // when there is no person); the working pyramid when asked for and
    // present, else the original's.
    void render_warped_display_image(const OrvixVisionLib::VRect& canvas, double ratio,
                                     const OrvixVisionLib::VRect& view, bool use_working);
    // The picture unwarped into the second display map on the dark background.
    void render_unwarped_display_image(const OrvixVisionLib::VRect& canvas, double ratio,
                                       const OrvixVisionLib::VRect& view, bool use_working);
    // The finished picture at full size (working image with every effect, for
    // the person it was last made with, warped); the caller owns it. Null
    // without a photograph.
    std::unique_ptr<ZGeneralPixelMap> render_result_image();
    // The same in three steps, so that the picture is drawn on another thread while this
    // one goes on. begin_result_render (this thread) makes the working image with every
    // effect and copies the warp's meshes; the render it gives draws the picture on any
    // thread, reading only the working image's pyramid. Until end_result_render (this
    // thread) the working image is not made again: update_working_image asks are kept
    // and carried out at the end, which also puts back the working image of the section
    // shown and records whether the warp was drawn. Null without a photograph.
    class ResultRender;
    std::unique_ptr<ResultRender> begin_result_render();
    void end_result_render(const ResultRender& render, bool warp_drawn);
    // A result render is out: the working image stays as it is.
    bool is_result_render_out() const { return result_renders_out > 0; }
    // A before/after frame in the first display map: at t = 1 the edited
    // picture, at t = 0 the original, between them both on the meshes
    // interpolated by t and cross-faded. Without a warper it reports and
    // draws nothing.
    void render_animation_frame(const OrvixVisionLib::VRect& canvas, double ratio, const OrvixVisionLib::VRect& view,
                                double t);
    void reset_image_warper();
    void delete_face_manipulator();

    // Whether the last warped picture drawn (display, face redraw, animation
    // frame or result) could not be drawn through the warp: a mesh vertex
    // was not finite, and the picture shows unwarped instead.
    bool is_warp_refused() const { return warp_refused; }
    // Whether the warped picture last drawn on the display (the display map or the face
    // redraw) shows a visible fold (shows_visible_fold). The picture is drawn, with part of
    // it over itself.
    bool is_warp_folded() const { return warp_folded; }
    // The warp brought up to date with the reshaped bodies and told as a draw of it tells
    // it (is_warp_refused, is_warp_folded and the fold's place), without drawing: a section
    // that shows the photograph unwarped (the markup) still tells the fold of the shape
    // that is there after a change made while it shows. Nothing without a warper.
    void note_warp_as_it_stands();
    // Where the fold told by is_warp_folded lies on the photograph (its largest fold: the
    // rectangle round its turned-over triangles in the warped picture), so that the window
    // can show the user where to look; empty while nothing visible folds.
    OrvixVisionLib::VRect inq_warp_fold_box() const;
    // Whether the final mesh turns over a visible part of the photograph: one fold (turned-over
    // triangles sharing corners) covers at least inq_visible_fold_region_area of it, or all
    // its turned-over triangles together at least inq_visible_fold_area. The measure reads the
    // photograph alone, never the view it is shown in, so that the window's note and the
    // export judge a fold alike at any size and zoom.
    static bool shows_visible_fold(const ImageMeshes& meshes);
    // The least folded area (square photograph pixels) that counts as visible on a
    // photograph of that size: visible_fold_fraction of its area, and never less than
    // visible_fold_area (an 8 x 8 patch). Slivers turned over along a seam stay below it.
    static double inq_visible_fold_area(double width, double height);
    static constexpr double visible_fold_area = 64.0;
    static constexpr double visible_fold_fraction = 1e-4;
    // The least area (square photograph pixels) of one fold that shows as a notch, such as
    // a wedge torn into a forearm: visible_fold_region_fraction of the photograph's area (a
    // notch seen on the whole picture: it grows with the photograph, as the body does), but
    // never more than visible_fold_region_pixels, which shows at the photograph's own size
    // however large the photograph is, and never less than visible_fold_region_area (a 2 x 2
    // patch).
    static double inq_visible_fold_region_area(double width, double height);
    static constexpr double visible_fold_region_area = 4.0;
    static constexpr double visible_fold_region_fraction = 5e-5;
    static constexpr double visible_fold_region_pixels = 500.0;

signals:
    // The refusal began or ended with the picture just drawn.
    void warp_refused_changed(bool refused);
    // A visible fold began or ended with the display just drawn.
    void warp_folded_changed(bool folded);
    // The place of the visible fold (inq_warp_fold_box) changed with the display just drawn.
    void warp_fold_box_changed();

public slots:
    void warped_qz_points_changed();
    void original_qz_points_changed();

private:
    // The working pyramid when asked for and present, else the original's.
    ZPixelMapPyramid* inq_source_pyramid(bool use_working) const;
    // Sets the display size, then draws the source pyramid (as
    // inq_source_pyramid) warped into the first display map or unwarped into
    // the second.
    void render_display_map(const OrvixVisionLib::VRect& canvas, double ratio, const OrvixVisionLib::VRect& view,
                            bool use_working, bool warped);

    // Records whether a warped picture was drawn through the warp, telling
    // listeners when that changes.
    void note_warp_drawn(bool drawn);
    // Records whether the picture just drawn through the warper's final mesh shows a
    // visible fold, telling listeners when that changes.
    void note_warp_folds(ImageWarper& warper);
    void set_warp_folded(bool folded, const OrvixVisionLib::VRect& box = OrvixVisionLib::VRect());

    BodyModelProject* project;
    // Written where a picture is drawn (also a mode's start on its worker thread),
    // read by the window and the export.
    std::atomic<bool> warp_refused{false};
    std::atomic<bool> warp_folded{false};
    mutable std::mutex warp_fold_box_mutex;
    OrvixVisionLib::VRect warp_fold_box;
    WorkingEffects working_effects;
    // Result renders begun and not yet ended, and the last working image asked for
    // meanwhile.
    int result_renders_out = 0;
    std::optional<WorkingEffects> working_asked;
    std::unique_ptr<FaceManipulator> face_manipulator;
    std::unique_ptr<ImageAdjuster> image_global_effects;
    std::unique_ptr<ImageRetexturer> image_retexturer;
    std::unique_ptr<ImageWarper> image_warper;
    std::unique_ptr<ZGeneralPixelMap> spare_pixel_map;
    std::unique_ptr<ZGeneralPixelMap> animation_pixel_map;
};

// What begin_result_render took: the working image's pyramid and the warp's meshes.
class ImageManipulator::ResultRender
{
public:
    ~ResultRender();
    // The finished picture at full size, drawn from what was taken; warp_drawn is false
    // when the warp could not be drawn (the picture is then the photograph unwarped).
    // Any thread, one call at a time.
    std::unique_ptr<ZGeneralPixelMap> draw(bool& warp_drawn) const;

private:
    friend class ImageManipulator;
    ResultRender();
    struct Taken;
    std::unique_ptr<Taken> taken;
};

} // namespace BodySculpting
