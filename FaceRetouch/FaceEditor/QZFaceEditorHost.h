#pragma once

#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AutoMarkupDlgBase;
class FaceEditorDocument;
class FacePhotoAnalysis;
class MarkupData;
class MarkupHandleEditor;
class PhotoImage;
class QUndoCommand;
class QZFaceEditor;
class QZPreset;
class ZDoublePoint;
class ZFilePath;
class ZRStream;
class ZSliderNode;
class ZWStream;

namespace OrvixFaceLib {
class FaceAnalysisModels;
}

// The face editor's host for the body application's face manipulator: owns
// the face-analysis models and the face-editor stack of one photograph (the
// document, the editor with its engine and the markup handle editor), selects
// the face being edited, reads and writes the face-editor data of a body
// project, renders the face effects and answers the manipulator's point and
// slider queries on the current face. Presets, brush strokes and undo of the
// editor are reached through it too.
//
// Points crossing this class are the editor's photograph coordinates (y up).
// Without a stack every query answers empty or zero and every step does
// nothing. No lock of its own: the face manipulator serialises every call.
class QZFaceEditorHost : public BodySculpting::FaceEditorHost
{
public:
    // The named points inq_named_point addresses by index 0-20.
    static const char* const named_points[21];
    static constexpr double DEFAULT_BRUSH_SIZE_FACTOR = 1.0;
    static constexpr double DEFAULT_BRUSH_STRENGTH = 0.25;

    explicit QZFaceEditorHost(int mode);
    ~QZFaceEditorHost() override;

    // Makes the models with the host's mode, starts their loading and waits
    // until it has ended. False, with the face finder's error text, when the
    // face finder did not load; the other models keep their own outcome.
    bool init_face_finder(std::string& error) override;

    // ---- the stack ------------------------------------------------------------------
    // A new stack for the photograph; no face is selected.
    void start_with_photo(std::shared_ptr<ZGeneralPixelMap> photo) override;
    // The same with the photograph's working copy limited (landscape width,
    // portrait height; 0 is none).
    void start_with_photo_map(std::shared_ptr<ZGeneralPixelMap> photo, int32_t landscape_width,
                              int32_t portrait_height);
    // A new stack on the photograph (the old one released); no face is
    // selected. False, without a stack, when the photograph cannot be loaded.
    bool create_editor_for_photo(std::shared_ptr<PhotoImage> photo);
    // Reads a face-editor project ("!#QZX \n" stream) into a new stack; false
    // (no stack) when it does not read. With a photograph in the data the
    // editor is prepared on it at once, else attach_photo follows.
    bool load_face_editor_data(const ZByteBuffer& data) override;
    bool load_face_editor_stream(ZRStream& in);
    bool load_face_editor_file(const ZFilePath& path);
    // The photograph becomes the read document's; the engine takes it and the
    // first face is selected. False without a read document.
    bool attach_photo(std::shared_ptr<ZGeneralPixelMap> photo) override;
    // The engine's settings into the current face, then the document with the
    // writer option (0: without the photograph). False without a stack or when
    // writing fails.
    bool write_face_editor_data(ZByteBuffer& data) override;
    bool write_face_editor_stream(ZWStream& out, bool option);
    // Replaces the file only when the whole project was written (option 1).
    bool write_face_editor_file(const ZFilePath& path);
    // Deletes the editor, the markup handle editor and the document, drops the
    // render cache and resets the current face and the brush. The models stay.
    void release_editor();
    int inq_face_count() const override;
    // A stack is in place.
    bool is_editor_ready() const override;

    // ---- points of the current face ----------------------------------------------
    std::vector<int> inq_point_visibility() const override;
    OrvixVisionLib::VPoint2DVec inq_face_points() const override;
    // The points carried through the recorded face warps and the current face's
    // own reshaping (both sides alike).
    OrvixVisionLib::VPoint2DVec inq_warped_points(bool side) const override;
    OrvixVisionLib::VPoint2D inq_named_point(int index) const override;
    bool set_named_point(int index, const OrvixVisionLib::VPoint2D& position, bool stop) override;
    // The five anchor points (outer eye corners, nose, mouth corners).
    std::vector<int> inq_group_start_indices() const override;
    // The first seven contour points of side A, then of side B.
    std::vector<int> inq_feature_point_indices() const override;
    std::vector<MarkupPoint> inq_markup_data() const override;
    // Selects the face first; with refresh before use the engine's face model is
    // brought up to date. The reshaped face points when there are, else the
    // model's current shape.
    OrvixVisionLib::VPoint2DVec inq_face_model_points(int face) override;

    // ---- sliders ---------------------------------------------------------------------
    int inq_slider_value(int id) const override;
    bool set_slider_value(int id, int value, int tag) override;
    std::optional<SliderNode> inq_slider_node(int id) const override;
    std::map<int, int> inq_slider_values() const override;
    bool restore_slider_values(const std::map<int, int>& values) override;

    // ---- faces -----------------------------------------------------------------------
    void select_face(int index) override;
    // The edited-face marks are cleared for the document's faces first.
    void select_last_face() override;
    // The face whose visible points' bounds hold the point (the editor's own lookup).
    bool select_face_at(const OrvixVisionLib::VPoint2D& point) override;
    void set_gender_choice(bool female, bool b) override;
    void set_child_flag(int value) override;
    std::unique_ptr<BodySculpting::FaceFindingDriver::Analysis> create_analysis() override;
    bool place_face_in_box(const OrvixVisionLib::VRect& box, int gender) override;
    bool is_face_placed_by_hand() const override;
    // Every face of the photograph through the face analysis, written into
    // the editor (made around the photograph when there is none). False
    // without models, photograph or faces.
    bool find_faces();
    // The same without a result; errors go to the debug stream.
    void auto_find_faces();
    // The document's face at the point, else the one the analysis finds there
    // (then the last face); false when there is none.
    bool find_or_add_face_at(const OrvixVisionLib::VPoint2D& point);
    // Whether a preset was applied to the face since the marks were cleared.
    bool is_face_edited(int index) const;

    // ---- rendering ---------------------------------------------------------------------
    // Nothing while no face is edited or when nothing of the rectangle lies on
    // the photograph. The rectangle comes back as drawn: clipped, and at a level
    // above 0 the aligned full-size rectangle of the reduced one.
    void render(std::shared_ptr<ZGeneralPixelMap>& out, ZIntRect& rect, int level, bool full, bool finish,
                int cap) override;
    // "data/female.zb", "data/male.zb" (their paths inside the data folder) when missing there.
    std::string inq_missing_face_models() const override;
    // The engine's working image 0 or 1; null without one.
    const ZGeneralPixelMap* inq_engine_image(int index = 0) const;
    // The decoded photograph of the editor's working images; null without an editor.
    std::shared_ptr<ZGeneralPixelMap> inq_photo_map() const;
    // Black (0xFF000000) over a light face, white (0xFFFFFFFF) over a dark one: what
    // to draw over the current face in; white without a face.
    uint32_t inq_contrast_colour() const;

    // ---- presets, undo and brushes -----------------------------------------------------
    // The preset file of the name: "<name>.qzr" in the built-in presets folder (the
    // data folder's "Presets"; in mode 2 first its "FarEastern" folder). With
    // `must_exist` a missing file gives false ("Couldn't find:" and the path on the
    // debug stream). A name that is not a bare file name is refused.
    bool resolve_preset_path(const std::string& name, bool must_exist, ZFilePath& path) const;
    // Applies the preset to the current face through the editor's presets as one
    // "Slider" undo step and marks the face edited: the user's preset of that file
    // name, else the built-in file; a name holding "/" is taken as the file's path.
    // False when the file is missing or does not read (nothing changed).
    bool apply_preset(const std::string& name);
    // The same for a preset the editor's presets hold (a file, session or reset preset).
    bool apply_preset(const QZPreset& preset);
    // Undo and redo of the editor's steps; the face a step belongs to becomes current.
    bool undo();
    bool redo();
    // The command the last undo, redo or push executed; null when none.
    const QUndoCommand* inq_last_command() const;
    void clear_undo_stack();
    // A brush stroke on mask 0 (skin) or 1 (hair) through the points (canvas
    // coordinates) with a radius scaled by the brush size factor and the brush
    // strength as its opacity, adding or erasing; one "Brush" undo step. False
    // (nothing painted) without an engine, points or an editable mask.
    bool brush_stroke(int mask, const std::vector<ZDoublePoint>& points, double radius, bool add);
    void set_brush_size_factor(double factor);
    void set_brush_strength(double strength);
    double inq_brush_size_factor() const { return brush_size_factor; }
    double inq_brush_strength() const { return brush_strength; }
    // The brush back to a size factor of 1.0 and a strength of 0.25.
    void reset_brush();

    // The markup template of the editors the host makes (the face-kind
    // model's once the face engine has one).
    void set_markup_template(std::shared_ptr<const MarkupData> markup) { markup_template = std::move(markup); }

    OrvixFaceLib::FaceAnalysisModels* inq_models() const { return models.get(); }
    QZFaceEditor* inq_editor() const { return editor.get(); }
    FaceEditorDocument* inq_document() const { return document.get(); }
    MarkupHandleEditor* inq_markup_handle_editor() const { return handle_editor.get(); }
    int inq_current_face() const override { return current_face; }

private:
    // The document and editor around the present photograph.
    bool make_editor();
    // The editor on the document (its engine made).
    void make_editor_on_document();
    // The engine takes the document's photograph; the first face is selected.
    bool prepare_editor();
    const MarkupData* inq_markup() const;
    // The slider's section reset to its defaults before its first slider edit (check
    // boxes and integer choices keep their values); nothing once the section is edited.
    static void prepare_section_for_edit(ZSliderNode& slider);
    // Marks the current face processed the first time it is edited; a face the engine
    // already held keeps the engine's markup and iris regions.
    void process_current_face();
    // A face analysis on the host's models and editor, its models checked; null without
    // models, an editor or a ready finder.
    std::unique_ptr<FacePhotoAnalysis> ready_analysis(AutoMarkupDlgBase& listener);
    // The engine's shape fit and deformation mesh for its face, as a render
    // starts them.
    void update_face_model();
    // Indices of the named points in the engine's markup; empty when one is missing.
    std::vector<int> named_indices(const char* const* names, int count) const;
    void clear_edited_faces();
    // The current face as the editor has it after an undo or redo.
    void follow_editor_face();
    // Runs the preset's application inside one "Slider" undo step; a failed one leaves
    // no step. The current face is marked edited.
    bool apply_as_slider_step(const std::function<bool()>& apply);

    std::unique_ptr<OrvixFaceLib::FaceAnalysisModels> models;
    std::shared_ptr<const MarkupData> markup_template;
    std::unique_ptr<FaceEditorDocument> document;
    std::unique_ptr<QZFaceEditor> editor;
    std::unique_ptr<MarkupHandleEditor> handle_editor;
    std::shared_ptr<ZGeneralPixelMap> render_cache;
    int current_face = -1;
    double brush_size_factor = DEFAULT_BRUSH_SIZE_FACTOR;
    double brush_strength = DEFAULT_BRUSH_STRENGTH;
    std::vector<bool> edited_faces;
};

// Makes the face manipulator's hosts of this class (the program calls it at
// start).
void install_face_editor_host();
