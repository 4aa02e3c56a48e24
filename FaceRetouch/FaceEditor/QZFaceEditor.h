#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/FaceEditor/FaceWarpList.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZDoubleRect.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"

class B3EllipseRegion;
class B3FaceModel;
class Beautifier3;
class FaceControlSet;
class MeshData;
class ZbData;
class ZVector;
class FaceEditState;
class FaceEditorDocument;
class FaceProcessorBase;
class FaceRenderer;
class FaceResourceFolders;
class FaceUndoObserver;
class FaceWarpList;
class MarkupData;
class MarkupPoint;
class PhotoImage;
class PhotoWorkingImages;
class QString;
class QStringList;
class QUndoStack;
class QZBackground;
class QZPresetManager;
class SlidersUndoCommand;
class ZBaseNode;
class ZData;
class ZDoublePoint;
class ZFilePath;
class ZGeneralPixelMap;
class ZICC;
class ZRStream;
class ZString;
class ZUString;
class ZWStream;

// ---- face kinds ------------------------------------------------------------------------
// A face kind id (0 not set, 1 to 15) combines the gender code (0 any, 1 male, 2 female),
// the child flag and the pose index (0 straight, 1 and 2 three-quarter to either side, 3
// and 4 profile to either side).
//
// The kind with the pose of `kind` and the given gender and child flag; 0 when `kind` is
// unknown or nothing matches. With gender 0 the female kind wins for adults; the "not set"
// kind 0 never answers.
int32_t kind_id_for(int32_t kind, int32_t gender, int32_t child);
// The first kind of the table with the gender (0 any), pose index and child flag; 0 when
// none matches.
int32_t kind_id_of(int32_t gender, int32_t pose, int32_t child);
// The pose index and child flag of a kind id (its first row); false (both 0) for an
// unknown id.
bool kind_pose_and_child(int32_t kind, int32_t& pose, int32_t& child);
// -1 and +1 for the two three-quarter poses, -2 and +2 for the two profiles, 0 otherwise.
int32_t pose_sign_of_kind(int32_t kind);

// ---- named markup points ----------------------------------------------------------------
// Lists of point names end with a null entry.
//
// The point of anchor `index` (0 to 4: "##00426", "##00438", "##00398", "##00356",
// "##00359"); null for another index or a missing point.
MarkupPoint* inq_anchor_point(MarkupData& markup, int index);
// The points of feature 0 (side A of the face with its eye), 1 (side B) or 2 (eyes, nose
// and mouth); null for another feature.
const char* const* inq_feature_point_names(int feature);
const char* const* inq_pair_c_names();
const char* const* inq_pair_d_names();
// The eight contour points of side B or side A.
const char* const* inq_side_contour_names(bool side_b);
// The bounds of the listed points the markup has (hidden ones left out when
// `visible_only`); empty for a null list or markup or when no point is found. One point
// gives a rectangle of no size at it.
ZDoubleRect named_points_bounds(const char* const* names, const MarkupData* markup, bool visible_only);
// The bounds of the visible points grown to hold "##00496" when present; empty for null.
ZDoubleRect markup_face_bounds(const MarkupData* markup);
// The midpoint of the two points, the one point when only one is given, (0, 0) for none.
ZDoublePoint midpoint_of_points(const MarkupPoint* a, const MarkupPoint* b);
// The positions of the engine's face points, x and y alternating; empty without markup.
ZVector engine_face_points(Beautifier3& engine);
// Adds the offset to every complete x, y pair.
void translate_points(ZVector& points, const ZIntPoint& offset);
// Hides (value not 0) or shows the eye line: its connections in the mesh and its lid
// points in the markup; either may be null.
void set_eye_line_hidden(MarkupData* markup, MeshData* mesh, uint8_t value);

// The face editor: binds one face-editor document to one face retouching engine, keeps
// the face being edited and owns the undo stack of the face edits (at most 30 steps, the
// oldest dropped first), the face processor and the face renderer.
//
// Faces keep their points, regions and images in photograph coordinates; the engine works
// on the editing canvas (the photograph's rectangle united with the document's work
// rectangle), whose top-left corner is `origin`: every transfer adds or subtracts it.
//
// The document is not owned: its owner deletes it after the editor. The engine is made
// by create_engine and owned. Every operation runs on the GUI thread; an operation that
// finds no current face, no engine or no image does nothing and answers 0, false, null
// or an empty rectangle.
class QZFaceEditor
{
public:
    static constexpr int UNDO_LIMIT = 30;

    // Told before and after the renderer bakes the other faces into the engine's source.
    class ChangeListener
    {
    public:
        virtual ~ChangeListener() = default;
        virtual void about_to_change() = 0;
        virtual void changed() = 0;
    };

    // The document may be null (an editor that only paints on its engine).
    QZFaceEditor(FaceEditorDocument* document, int32_t mode);
    ~QZFaceEditor();
    QZFaceEditor(const QZFaceEditor&) = delete;
    QZFaceEditor& operator=(const QZFaceEditor&) = delete;

    // Makes the engine; the flags are handed on in the order (second, first), the engine
    // taking (multi-threaded, with mask brush). The engine gets the resource folders and,
    // when the document has a work rectangle, `origin` and its region of interest. A
    // previous engine is deleted, and with it the undo steps made on it.
    void create_engine(bool first, bool second);
    // Puts the document into the engine after a project was read: the source image, all
    // faces, the layer image and the processor the document names.
    void start();
    Beautifier3* inq_engine() const { return engine.get(); }
    bool has_engine() const { return engine != nullptr; }
    FaceEditorDocument* inq_document() const { return document; }
    int32_t inq_mode() const { return mode; }
    QUndoStack* inq_undo_stack() const { return undo_stack.get(); }
    // The editor's presets: empty until its owner loads the presets folders into it;
    // the session presets of the document's project are kept in it while editing.
    QZPresetManager& inq_preset_manager() const { return *presets; }
    FaceProcessorBase* inq_processor() const { return processor.get(); }
    FaceRenderer* inq_renderer() const { return renderer.get(); }
    // The resource folders the engine and the face loading read (the program's unless
    // set; not owned).
    const FaceResourceFolders& inq_resource_folders() const;
    void set_resource_folders(const FaceResourceFolders* folders);

    // The current face's markup as the engine holds it; null without an engine.
    MarkupData* inq_markup_data() const;
    // The current face's controls; null without a current face.
    FaceControlSet* inq_controls() const;
    // The document's background as the processor reports it; null without one.
    std::shared_ptr<QZBackground> inq_background() const;

    // ---- faces --------------------------------------------------------------------
    // A new face state with its defaults, appended to the document and made the
    // current face; the engine's markup starts again from the markup template.
    FaceEditState* add_face();
    // The face being edited; null when there is none.
    FaceEditState* inq_current_face() const { return current_face; }
    // The face the face finder added and the user has not kept yet; null when none.
    FaceEditState* inq_new_face() const { return new_face; }
    void set_new_face(FaceEditState* face) { new_face = face; }
    // Deletes the new face (when there is one), then selects the document's first face.
    void discard_new_face();
    // Removes the face from the document and deletes it; null is accepted.
    void delete_face(FaceEditState* face);
    // Deletes the faces that were found and not kept; no new face afterwards.
    void delete_unkept_faces();
    // Keeps the new face when it has a kind (its settings stored from the engine), else
    // deletes it.
    void finish_new_face();
    void add_change_listener(ChangeListener* listener);
    void remove_change_listener(ChangeListener* listener);
    void notify_update_begin();
    void notify_update_end();
    // The markup a new face starts from (its point names and positions); null
    // gives a face an empty markup.
    void set_markup_template(std::shared_ptr<const MarkupData> markup);

    // ---- face list and selection ----------------------------------------------------
    // The position of the face whose bounds hold the point (photograph coordinates,
    // edges included), the nearest centre winning and the earlier face on ties; that face
    // becomes current. -1 (nothing changed) when no face holds the point.
    int inq_face_index_at(const ZDoublePoint& point);
    // Makes the face current (null clears it); for a face other than the present one the
    // face left first keeps the engine's settings, and the new one is loaded into the
    // engine when there is an engine.
    void set_current_face(FaceEditState* face);
    // The first face current; without faces a new one when `create`.
    void select_first_face(bool create);
    // The current face's position in the document becomes the one to select after loading.
    void remember_current_face_index();
    // The remembered face current again (or the only face, when it is processed and none
    // is remembered); false when there is none to select.
    bool restore_current_face();
    int inq_processed_face_count() const;
    bool is_face_processed() const;
    // Prepares the current face in the engine and marks it processed: its markup stored,
    // the face geometry recomputed, the working images rebuilt from the source, the
    // controls applied.
    void process_face();
    // The engine's settings into the current face, then the renderer brings the other
    // active faces baked into the engine's source up to date (baked again with `force`).
    void apply_change(bool force);
    // After the renderer baked faces into the engine's source: the current face is loaded
    // into the engine again (baking loads each baked face in turn).
    void after_render();
    // The editor's editing-stopped hook; with `flag` 0 the processor is told as well.
    void stop_editing(int flag);

    // ---- transfer between the faces and the engine -----------------------------------
    // Loads the face's settings, points, regions and images into the engine. `intermediate`
    // is clear only for the last face of a finished image; every face is loaded the same
    // way, its lighting section (106) included: the engine lays that section's tint and
    // brightening over the rendered face's own rectangle, so the last face's pass cannot
    // carry them for the faces rendered before it.
    void load_face_into_engine(FaceEditState& face, bool intermediate);
    void load_current_face();
    // Copies the engine's settings back into the current face.
    void store_engine_settings();
    // Copies the engine's point positions, set states and regions into the current face.
    void store_engine_markup();
    // The engine's face rectangle (what its tint is centred on and what a render of the
    // face reaches, with the working margin) from the bounds of its markup on the canvas,
    // in whole pixels; left as it is without a markup or points.
    void update_engine_face_rect();
    void store_regions();
    // Every found, kept face with a kind and points through the engine's markup fit.
    void load_all_faces();
    // Sections 106 and 110 of the current face's controls to every other face.
    void share_face_controls();
    // Ends an edit: the face stored, the processor told, the face remembered, the layer
    // image kept.
    void commit_edit();

    // ---- canvas and working images ----------------------------------------------------
    const ZIntPoint& inq_origin() const { return origin; }
    ZIntRect inq_canvas_rect() const;
    ZIntRect canvas_rect_from(const ZIntRect& rect) const;
    ZIntRect inq_work_rect() const;
    ZIntRect inq_photo_rect() const;
    bool is_region_cropped() const;
    ZDoubleRect to_photo_coordinates(const ZDoubleRect& rect) const;
    void store_engine_image(FaceEditState& face, int index);
    void store_engine_images();
    void load_engine_images(FaceEditState& face);
    // The face's image `index` (0 or 1) into the engine's; nothing when the face holds none.
    void load_engine_image(const FaceEditState& face, int index);
    void store_layer_image();
    void ensure_canvas_buffer(std::shared_ptr<ZGeneralPixelMap>& buffer) const;
    // The photograph's working size: its working image's, else its pixel map's; 0 without.
    int inq_photo_width() const;
    int inq_photo_height() const;

    // ---- photo, working images, listeners and rendering ---------------------------------
    // The document's photograph; null without one.
    PhotoImage* inq_photo() const;
    // The decoded photograph the editor works on (the working images' image), decoded at
    // 8 bits on first use; null without a photograph or when its file cannot be read.
    std::shared_ptr<ZGeneralPixelMap> inq_photo_pixels() const;
    // A new photograph: the document and the editor take it and the working images are
    // released (decoded again on next use).
    void set_photo(std::shared_ptr<PhotoImage> value);
    PhotoWorkingImages& inq_working_images() { return *working_images; }
    // The engine's source image (the working images' decoded photograph), loaded from the
    // photograph on first use.
    std::shared_ptr<ZGeneralPixelMap> inq_source_image() const;
    // Loads the working images from the document's photograph when they hold none.
    void load_working_images();
    // The document's layer image into the engine's working image 2.
    void load_document_layer_image();
    // The colour profile the engine's source image comes with: slot 0 when set, else
    // slot 1 (null when neither is).
    std::shared_ptr<ZICC> inq_profile_bytes() const;
    void set_profile_bytes(int slot, std::shared_ptr<ZICC> profile);
    // The engine takes the image as its source, with the colour profile in use.
    void set_engine_source_image(std::shared_ptr<ZGeneralPixelMap> image);
    // The engine re-evaluates its working image 0, 1 or 2, the current face keeps a copy
    // and the processor is told.
    void refresh_engine_image(int index);
    // The document's background is enabled, has a subject mask and its images were reset
    // ("BT").
    bool is_background_active() const;
    // Switches the processor to the named kind; an unknown name keeps the present one.
    void set_processor_by_name(const ZString& name);
    // The processor's update, update with the background, and idle test.
    void processor_slot_5();
    void processor_slot_6();
    bool processor_slot_13() const;
    FaceWarpList& inq_face_warps() { return *face_warps; }
    // Forgets the recorded face warps and the warped subject mask built from them.
    void refresh_view_caches();
    // What a render of every face changes and puts back afterwards: the engine's source
    // image, the warped subject mask (the cached result image) and the recorded face warps.
    struct RenderSnapshot
    {
        std::shared_ptr<ZGeneralPixelMap> source;
        std::shared_ptr<ZGeneralPixelMap> warped_background;
        FaceWarpList face_warps;
    };
    RenderSnapshot take_render_snapshot() const;
    void restore_render_snapshot(const RenderSnapshot& state);
    // The processor's finished image; when the background has overlay layers, a copy with
    // them drawn over the canvas.
    std::shared_ptr<ZGeneralPixelMap> render_output();
    // The engine's result for `rect` (photograph coordinates) drawn into the target at
    // `level`, keeping the target's alpha, through the processor (`value` its render kind).
    void render_into(ZGeneralPixelMap& target, const ZIntRect& rect, int level, int value);

    // The grey map (photograph coordinates) whose values become the finished image's
    // alpha, carried through the recorded face warps so that it follows the reshaped
    // faces; null when none is set (the finished image is then opaque).
    std::shared_ptr<ZGeneralPixelMap> inq_result_mask() const;
    // Sets the result mask; a map that is not grey (8 or 16 bits) is refused: false, and
    // the mask held stays. Null clears it.
    bool set_result_mask(std::shared_ptr<ZGeneralPixelMap> mask);

    // ---- warped subject mask and background queries --------------------------------------
    // Appends the engine's present face warp (its mesh before and after reshaping, canvas
    // coordinates) to the recorded face warps.
    void record_face_warp();
    void clear_face_warps();
    // The background's subject mask carried through every recorded face warp, built on
    // first use and kept until refresh_view_caches; null while the background is not
    // active.
    std::shared_ptr<ZGeneralPixelMap> inq_warped_background();
    // Clears the target and draws the warped subject mask into it through the engine's
    // present face warp, `rect` (photograph coordinates) filling the target. Nothing while
    // the background is not active.
    void render_warped_mask(ZGeneralPixelMap& target, const ZIntRect& rect);
    // The background's subject mask and unmixed images to the channel depth of the
    // photograph the editor works on.
    void fit_background_depth();
    // The placed image layers' bounds of an enabled background; empty otherwise.
    ZIntRect inq_background_layers_rect() const;
    // The extent of an enabled background for the photograph; the photograph's rectangle
    // otherwise.
    ZIntRect inq_background_extent() const;
    // A background without a subject mask takes the photograph's transparency as its
    // mask (then its images are reset); nothing when the photograph was opaque.
    void set_background_mask();
    bool has_background_mask() const;

    // ---- engine options, looks and face values ---------------------------------------
    QStringList inq_option_names(int type) const;
    QString inq_option_value(int type) const;
    void apply_list_value(int type, const QString& text);
    void set_catch_light(const ZUString& name);
    void set_contact_lens(const ZUString& name);
    // The skin texture of that name with the extension ".jpg"; nothing for a missing file.
    void set_skin_texture(const ZUString& name);
    void select_hair_texture(int index);
    // The background's three colour-match gains to the engine (1, 1, 1 without a background).
    void refresh_background();
    // Section control 100-108 on or off in the face's controls and the engine; other ids
    // (107 among them) change nothing.
    void set_section_enabled(int32_t id, bool on);
    static int section_index_of(int32_t id);
    void control_changed(ZBaseNode& node);
    // The picture the document's background goes with changed (a face edit): its cached
    // composite is drawn again. Nothing without a background.
    void note_picture_changed();
    void sync_background_control();
    void set_engine_gl_flag(bool on);
    bool inq_engine_gl_flag() const;
    void set_engine_re_flag(bool on);
    bool inq_engine_re_flag() const;
    void set_engine_sp_value(int32_t value);
    int32_t inq_engine_sp_value() const;
    void set_found_flag(bool on);
    void mark_images_dirty();
    void restart_engine();
    void set_sk_flag(int value);
    void set_eye_flag(int eye, int value);
    void set_processed_copy(int value);
    void set_face_flag(int value);
    void raise_face_flag();
    void refresh_context_flags();
    void set_list_value_at(int index, int32_t value);
    void set_named_data(const std::string& name, std::shared_ptr<ZData> data);
    int32_t inq_face_gender() const;
    bool is_eye_line_face() const;
    bool is_face_found() const;
    bool is_face_kept() const;
    int inq_face_child_flag() const;
    bool is_points_stored() const;
    int inq_face_count() const;
    bool has_faces() const;
    const B3EllipseRegion* inq_engine_region(int index) const;
    B3FaceModel* inq_engine_face_model() const;
    int32_t inq_photo_rotation() const;
    int inq_ey_flag(int index) const;
    std::shared_ptr<ZData> inq_face_item(const std::string& key) const;
    void set_brush_setting(int32_t value);
    ZUString inq_catch_light_name() const;
    ZUString inq_contact_lens_name() const;
    std::shared_ptr<ZGeneralPixelMap> inq_engine_source_image() const;
    // The engine's pass level in force takes the level it was asked for (0 .. 4).
    void refresh_engine_level();
    // The engine accepts its running mask edit as a whole; true when one was running.
    bool commit_engine_image();
    // The current face's second face flag (set by raise_face_flag); 0 without a face.
    int inq_face_flag() const;
    // Whether the engine's first working image (the skin mask) holds a computed or
    // accepted state; false without an engine.
    bool inq_engine_image_valid() const;
    // The base name of the engine's looks folder; empty without an engine.
    ZUString inq_engine_folder_name() const;
    // The photograph's working size, width and height; 0 x 0 without a photograph.
    ZIntPoint inq_photo_size() const;
    // The engine's mode switch (set_engine_mode, reset_engine_mode); false without an
    // engine.
    bool inq_engine_flag() const;
    void set_engine_mode(bool on);
    // Switches the engine's mode off when it is on.
    void reset_engine_mode();
    // Whether the editor has its document; whether it was made in mode 2.
    bool inq_other_state_a() const { return document != nullptr; }
    bool inq_other_state_b() const { return mode == 2; }
    // Two plain real values kept for the editor's callers.
    void set_real_value_a(double value) { real_value_a = value; }
    void set_real_value_b(double value) { real_value_b = value; }
    double inq_real_value_a() const { return real_value_a; }
    double inq_real_value_b() const { return real_value_b; }

    // ---- face kinds and poses ---------------------------------------------------------
    // Records the gender (as chosen by the user) and the child flag and moves the face to
    // the matching kind; for the current face the engine follows.
    void set_face_gender(FaceEditState* face, int32_t gender, int32_t child);
    void set_current_face_gender(int32_t gender, int32_t child);
    // Makes the kind the current face's and sets the engine up for it, keeping the points
    // the new face-kind model shares with the old one.
    void apply_face_kind(int32_t kind);
    void clear_face_kind();
    // Switches the sections 100, 102, 103 and 108 off.
    void reset_sections();
    // The "Makeup" folder of the editor's resource folders and, unless the single-makeup-folder
    // setting is on, under it the folder of the pose's class ("Straight", "ThreeQuarter",
    // "Profile").
    ZFilePath makeup_folder_for_pose(int32_t pose) const;
    // The face-kind model of the face's kind; QZProjectException naming the file when it
    // cannot be read.
    std::shared_ptr<ZbData> inq_face_model(const FaceEditState& face) const;
    // The same, null when it cannot be read.
    const ZbData* inq_face_model_data(const FaceEditState& face) const;
    // The model's markup with its visibility and the face's points; false when the model
    // cannot be read.
    bool load_model_markup(const FaceEditState& face, MarkupData& markup) const;
    // The bounds of the face's visible points (photograph coordinates); empty without
    // points or model.
    ZDoubleRect inq_face_bounds(const FaceEditState& face) const;
    // The engine's face record of the current face; {0, 0, 2} without one.
    B3FaceKind inq_current_face_kind() const;
    // Five bins: adult women, adult men, girls, boys, faces without a gender.
    void count_faces_by_kind(std::vector<int>& bins) const;
    int32_t inq_current_kind_id() const;
    int32_t inq_pose_sign() const;
    int32_t inq_profile_side() const;
    // The gender code (0 not set, 1 male, 2 female) and whether the user chose it; a face
    // with a kind moves to the kind of that gender.
    void set_current_gender(int32_t gender, bool confirmed);
    void set_current_child_flag(int flag);
    void swap_gender();
    void toggle_child();
    // The kind from the five anchor points: the face's profile side, else the pose the
    // points show.
    void choose_kind_from_points(const ZDoublePoint points[5]);
    // The straight or three-quarter pose of the engine's anchor points; true when the
    // face moved to another kind.
    bool update_pose_from_markup();
    // Sets the engine up for the face's kind: its face-kind model, the makeup folder of its
    // pose and, for the current face, its options. A model that cannot be read throws
    // QZProjectException naming the file and leaves the engine's face as it was.
    void setup_engine_for_kind(FaceEditState& face);
    // Whether the engine's pose estimate from five points may give profiles (on).
    void set_profile_poses_allowed(bool on) { profile_poses_allowed = on; }

    // ---- values of a found face, on the current face (nothing without one) ----------
    // The face analysis's pose class; clears the processed flag.
    void set_analysis_pose(int32_t pose);
    // The face analysis's two real values; each clears the processed flag.
    void set_analysis_value_a(float value);
    void set_analysis_value_b(float value);
    // The face analysis's named value lists of a face (copied); nothing for null.
    void set_analysis_lists(FaceEditState* face, const std::map<std::string, std::vector<double>>& lists);
    void clear_processed_flag();
    // The current face's markup-found flag.
    void set_markup_found(int value);

    // ---- markup points and feature rectangles (the engine's markup, canvas coordinates) --
    // The anchor points in their order: the outer eye corners, the nose, the mouth
    // corners.
    static const char* const anchor_point_names[5];
    MarkupPoint* find_markup_point(const char* name) const;
    // Whether one of the listed points exists and is set.
    bool any_point_set(const char* const* names) const;
    // Stores the profile side (0 none, 1 and 2 the two profiles), clears the processed
    // flag and places the five anchor points.
    void place_anchor_points(const ZDoublePoint points[5], int32_t profile_side);
    // The kind from the points, every markup point unset, then each anchor point that
    // exists placed with set state 1.
    void set_anchor_points(const ZDoublePoint points[5]);
    // The first two points of side B (`side_b`) or side A; false at the first missing one.
    bool inq_side_anchor_points(bool side_b, ZDoublePoint points[2]) const;
    void inq_anchor_midpoint(ZDoublePoint& result) const;
    ZDoubleRect inq_points_bounds(const char* const* names, bool visible_only) const;
    ZDoubleRect inq_centre_feature_bounds() const;
    ZDoubleRect inq_side_bounds(bool side_b) const;
    ZDoubleRect inq_both_sides_bounds() const;
    // The bounds moved into the photograph.
    ZDoubleRect inq_points_bounds_in_photo(const char* const* names) const;
    // The side contour the face turns towards (side B for a negative pose sign).
    ZDoubleRect inq_facing_side_bounds() const;
    // The same moved halfway towards that side's eye corner.
    ZDoubleRect inq_facing_side_region() const;
    // The bounds of the face in the photograph.
    ZDoubleRect inq_face_rect() const;
    // The other faces with points lying mostly on the current face, or mostly under it.
    void find_overlapping_faces(std::vector<FaceEditState*>& faces) const;
    bool any_face_processed() const;
    // Whether the processed faces other than the current one differ from the renderer's.
    bool processed_faces_changed() const;
    // The named point (nothing when the markup has none) takes the position and set
    // state 1 when the user placed it, 2 when it was found.
    void set_markup_point(const ZString& name, const ZDoublePoint& position, bool user);
    // Set state 1 for every listed point that exists and is not hidden.
    void mark_points_set(const char* const* names);
    // Unsets the automatically placed points of the side contour holding the point.
    void reset_contour_auto_points(const MarkupPoint& point);
    // With a current face: point and connection visibility from its face-kind model, then
    // only the listed points (and connections touching them) shown.
    void show_only_points(const char* const* names, MeshData* mesh, MarkupData* markup);
    // The engine's point visibility from the current face's face-kind model.
    void reset_point_visibility();
    // One flag per point of the face's face-kind model: 1 where the model shows it.
    void reset_face_set_flags(FaceEditState& face);
    bool inq_anchor_position_426(ZDoublePoint& position) const;
    bool inq_anchor_position_438(ZDoublePoint& position) const;
    ZDoublePoint inq_eye_line_centre() const;
    // The five anchor points of a default face in the middle of the photograph, then the
    // markup regularised.
    void set_default_markup();

    // ---- markup regularisation -----------------------------------------------------------
    // Fits the face's shape to its set points over the canvas's width and height.
    void regularise_markup();
    // After the user moved points: the eye-line mode from the face, the regularisation and
    // the eye line's visibility.
    void markup_edited();
    void set_eye_line_mode(bool on);
    void update_eye_line_visibility();
    // Maps the engine's face points through the recorded face warps and hands them to the
    // engine, which restarts; with the flag clear the look is rebuilt too.
    void sync_engine_points(bool flag);
    // sync_engine_points; with the flag clear the face processor applies the change.
    void update_face_geometry(bool flag);
    // The corners of eye 0 ("##00426" outer, "##00423" inner) or eye 1 ("##00438",
    // "##00424") of the current face, in photograph coordinates; false (outputs
    // untouched) when either point is missing or the index is not 0 or 1.
    bool inq_eye_corner_points(ZDoublePoint& outer, ZDoublePoint& inner, int eye) const;
    // Called after a markup point of the current face was moved or its state changed:
    // the face's view and what depends on the point have to follow (the masks of a
    // processed face at place_masks_on_moved_points).
    void apply_point_change(MarkupPoint* point);
    // When points of the processed current face moved since its masks were placed: the
    // skin and hair masks placed anew on its points, as processing places them, and kept
    // with the face. Renders call it first, and so does store_engine_settings.
    void place_masks_on_moved_points();
    // Number of point changes applied since the editor was made; a view that is not
    // told directly compares it to know whether to redraw.
    int64_t inq_point_change_count() const { return point_changes; }

    // ---- snapshots, presets, crop and rotation -----------------------------------------
    // The current face's whole state as a state stream. Stream failures throw.
    void write_state_snapshot(ZWStream& out) const;
    // Writes the snapshot beside the file (its folder made when missing) and renames it over
    // the file; false (the file untouched) when it cannot be written or there's no current face.
    bool save_state_file(const ZFilePath& path) const;
    // Reads a snapshot into the current face and applies it to the engine. A snapshot
    // that does not read leaves the face as it was and answers false. `result` (may be
    // null) receives whether slider values of the held sections were met.
    bool apply_state_snapshot(ZRStream& in, bool partial, uint8_t* result = nullptr);
    // The same from a file; false when the file does not open or does not read.
    bool apply_state_file(const ZFilePath& path, bool partial, uint8_t* result = nullptr);
    // The controls to their defaults, "RE" 0, "SP" -1 and "GL" 0, into the engine.
    void reset_face_to_defaults();
    // The current face's list values; an empty list without a current face.
    const std::vector<int32_t>& inq_list_values() const;
    bool restore_list_values(const std::vector<int32_t>& values);
    ZGeneralPixelMap* inq_face_image(int index) const;
    void clear_undo_stack();
    void set_crop_rect(const ZIntRect& rect);
    // Turns the photograph, its faces and the work rectangle by 1, 2 or 3 quarter turns.
    void rotate_photo(int turns);

    // ---- undo ---------------------------------------------------------------------------
    // Opens a slider command (the face's state before the edit) unless one is open.
    void begin_slider_edit(const QString& text, FaceUndoObserver* observer);
    // Takes the state after the edit and pushes the open command; nothing without one.
    void end_slider_edit();
    bool has_pending_slider_edit() const { return pending_sliders_command != nullptr; }
    // Pushes a command that selects the option name for the feature type (0-14).
    void set_list_value(int type, const QString& name);
    // Makes the face an undo step was made on current (the other faces are baked anew);
    // false, nothing changed, when the document
    // no longer holds the face.
    bool select_face_for_step(FaceEditState* face);
    // After the user painted a brush stroke: the engine closes the stroke, a "Brush"
    // command takes the stroke over and goes on the undo stack, and the engine refreshes
    // the stroke's surroundings. The observer (not owned, may be null) is told after each
    // undo of the command. Nothing without an engine.
    void push_brush_stroke(FaceUndoObserver* observer);

private:
    void set_engine_points(const class ZVector& points, bool flag);
    // After faces left the document: the undo steps that belong to one of them go, and
    // with them the whole stack (the steps build on one another).
    void drop_steps_of_removed_faces();

    std::unique_ptr<Beautifier3> engine;
    FaceEditorDocument* document = nullptr;
    int32_t mode = 0;
    FaceEditState* current_face = nullptr;
    FaceEditState* new_face = nullptr;
    std::shared_ptr<PhotoImage> photo;
    std::unique_ptr<FaceRenderer> renderer;
    std::unique_ptr<SlidersUndoCommand> pending_sliders_command;
    std::unique_ptr<QUndoStack> undo_stack;
    std::unique_ptr<PhotoWorkingImages> working_images;
    std::unique_ptr<FaceWarpList> face_warps;
    std::shared_ptr<ZGeneralPixelMap> warped_background;
    std::vector<ChangeListener*> change_listeners;
    std::unique_ptr<FaceProcessorBase> processor;
    std::unique_ptr<QZPresetManager> presets;
    std::shared_ptr<ZICC> profile_bytes[2];
    ZIntPoint origin;
    const FaceResourceFolders* folders = nullptr;
    std::shared_ptr<const MarkupData> markup_template;
    int64_t point_changes = 0;
    // The current face's points moved since its masks were placed on them.
    bool masks_behind_points = false;
    bool profile_poses_allowed = true;
    std::shared_ptr<ZGeneralPixelMap> result_mask;
    double real_value_a = 0;
    double real_value_b = 0;
};
