// The face editor's transfer of faces into the engine and back, and its small operations
// on the engine's options, looks and the current face's values.
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"

#include <algorithm>
#include <cmath>

#include <QString>
#include <QStringList>

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/FaceEditorDocument.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3SkinTexture.h"
#include "FaceRetouch/Engine/B3ToneTable.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/FaceProcessorBase.h"
#include "FaceRetouch/FaceEditor/FaceRenderer.h"
#include "FaceRetouch/FaceEditor/FaceWarpList.h"
#include "FaceRetouch/FaceEditor/PhotoWorkingImages.h"
#include "FaceRetouch/Files/FaceResourceFolders.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// Both directions of the transfer use this length: store_engine_settings writes a block of 766
// gains, and load_face_into_engine restores a block only when it has exactly as many. Blocks saved
// with another length are passed over.
constexpr int TONE_TABLE_SIZE = 766;

// The points moved by d in place (x, y pairs; an odd last value stays).
void move_points(ZVector& points, double dx, double dy)
{
    // The test on i + 1 keeps the write to the y value inside the vector: with five values the
    // pairs at 0 and 2 move and the value at 4 is left.
    for (int i = 0; i + 1 < points.inq_count(); i += 2) {
        points[i] += dx;
        points[i + 1] += dy;
    }
}

}  // namespace

// The engine's markup positions (canvas coordinates) as the face keeps them. A vector that
// does not give every point its place is not taken.
void QZFaceEditor::set_engine_points(const ZVector& points, bool flag)
{
    // A markup of 80 points needs 160 values here. The engine itself is used without a test
    // further down, so callers make sure it exists before they come here.
    MarkupData* markup = inq_markup_data();
    if (!markup || points.inq_count() != 2 * markup->inq_point_count())
        return;
    markup->set_points(points);
    markup->set_changed(true);
    // The engine renders the face from its model's current shape: it follows the points.
    engine->inq_face_model().set_current_shape(points, flag);
}

// ---- transfer ---------------------------------------------------------------------------------

void QZFaceEditor::load_face_into_engine(FaceEditState& face, bool)
{
    // Puts a face into the engine in a fixed order: options and kind, looks, points, regions and
    // flags, then images and controls, and the restart at the end. The kind goes before the points
    // because its setup supplies the markup whose point count set_engine_points checks against.
    if (!engine)
        return;
    // The reset comes first, so that the settings made below are laid over it and not wiped by it.
    engine->reset_options(true);
    // Kind 0 gets no setup, just as load_all_faces passes over faces of that kind.
    if (face.inq_kind() != 0)
        setup_engine_for_kind(face);
    // An empty name returns early in set_skin_texture, so such a face leaves the engine's texture
    // as it stands.
    set_skin_texture(face.inq_skin_texture_name());
    for (int type = 0; type < FaceEditState::OPTION_COUNT; ++type)
        engine->set_option_by_name(type, face.inq_option_name(type).to_qstring());
    set_catch_light(face.inq_catch_light_name());
    set_contact_lens(face.inq_contact_lens_name());

    // The face keeps its points with the origin included and the engine works without it: with
    // origin.x at 120, a point kept at 500 goes in as 380, and store_engine_settings adds the 120
    // back.
    ZVector points = face.inq_points();
    move_points(points, -origin.x, -origin.y);
    // A face without points leaves the markup's positions as they are.
    if (points.inq_count() != 0)
        set_engine_points(points, face.inq_points_engine_flag() != 0);
    // The set flags are one per point, where the coordinates are two: 80 points take 80 flags. A
    // list of another length belongs to a different markup and is ignored.
    MarkupData* markup = inq_markup_data();
    if (face.inq_point_set_flags().inq_count() != 0 && markup &&
        face.inq_point_set_flags().inq_count() == markup->inq_point_count())
        markup->set_are_set(face.inq_point_set_flags());
    for (int r = 0; r < 2; ++r) {
        // This is the engine's own region, so the assignment and the two shifts below write
        // straight into the engine. Only the centre is shifted, since moving the origin leaves the
        // size and turn of an ellipse alone.
        B3EllipseRegion* slot = engine->inq_region(r);
        *slot = face.inq_region(r);
        slot->centre_x -= origin.x;
        slot->centre_y -= origin.y;
    }
    engine->set_shape_flag(face.inq_gl_flag() != 0);
    engine->set_sm_flag(face.inq_sm_flag() != 0);
    engine->set_found_copy(face.inq_found() != 0);
    const std::shared_ptr<QZBackground> background = document ? document->inq_background() : nullptr;
    // Section 110 follows the document's background and not the face: without a background, or
    // with a disabled one, it is off for whichever face is loaded.
    face.set_section110_enabled(background && background->is_enabled());

    // A processed face brings its values, images and controls along; any other face brings at most
    // its two brushed layer images.
    if (face.inq_processed() != 0) {
        if (points.inq_count() != 0)
            set_engine_points(map_through_face_warps(*face_warps, points), face.inq_points_engine_flag() != 0);
        engine->set_red_eye(face.inq_re_flag() != 0);
        engine->set_mh_value(face.inq_mh_value());
        engine->set_sp_value(face.inq_sp_value());
        load_engine_images(face);
        // The controls are applied after the images and values are in, and the control flags are
        // renewed last. process_face keeps the same order between these two calls.
        face.inq_controls().apply_to_engine(face, *engine, false);
        engine->mark_images_dirty();
        face.update_control_flags();
    } else {
        // A face not yet processed has only the masks brushed on it: those, or none (the
        // engine's masks belong to the face before, and a brush makes them anew).
        for (int i = 0; i < 2; ++i) {
            // free_masks takes one bit per image, so image 0 is freed with 1 and image 1 with 2.
            if (face.inq_layer_image(i))
                load_engine_image(face, i);
            else
                engine->free_masks(1 << i);
        }
    }
    // A face that has never stored a block has a count that does not match, and the tone table is
    // then left alone.
    const ZIntVector& block = face.inq_engine_block();
    if (block.inq_count() == TONE_TABLE_SIZE) {
        // restore reads from a plain array of int32_t, so the block is first copied into one.
        std::vector<int32_t> values(TONE_TABLE_SIZE);
        for (int i = 0; i < TONE_TABLE_SIZE; ++i)
            values[size_t(i)] = block[i];
        engine->inq_tone_table().restore(values.data(), TONE_TABLE_SIZE);
    }
    // The rectangle is taken from the markup's bounds, so it has to wait until the points have
    // reached their final place above.
    update_engine_face_rect();
    // The region keeps its value; the call is there for the work the setter does, now that the
    // face rectangle is new.
    engine->set_region_of_interest(engine->inq_region_of_interest());
    select_hair_texture(face.inq_hair_texture_index());
    refresh_background();
    engine->restart();
    engine->mark_images_dirty();
    // The processor is told last, when the engine already holds the whole face.
    processor->settings_applied();
}

void QZFaceEditor::load_current_face()
{
    // The second argument has no effect, as load_face_into_engine leaves that parameter unnamed.
    if (current_face)
        load_face_into_engine(*current_face, false);
}

void QZFaceEditor::store_engine_settings()
{
    // The way back from the engine to the face. set_current_face calls it while current_face still
    // names the face being left; called after the switch, it would write one face's settings into
    // another.
    if (!current_face || !engine)
        return;
    // The masks are brought onto the moved points first, because store_engine_images below saves
    // them beside those points.
    place_masks_on_moved_points();
    FaceEditState& face = *current_face;
    if (const MarkupData* markup = inq_markup_data()) {
        ZVector points;
        markup->inq_points(points);
        // The reverse of the shift made on loading: 380 in the engine with an origin of 120 is
        // kept as 500.
        move_points(points, origin.x, origin.y);
        face.set_points_with_flag(engine->inq_face_model().inq_eye_line_mode(), points);
    }
    face.set_re_flag(engine->inq_red_eye());
    face.set_sp_value(engine->inq_sp_value());
    face.set_mh_value(engine->inq_mh_value());
    store_regions();
    // The face's name setters keep the face's name unless the engine's names a file.
    face.set_skin_texture_name(engine->inq_skin_texture().inq_path().inq_name());
    // A feature type whose list the engine does not have (looks not loaded) keeps the
    // face's name: the engine holds no choice of it.
    for (int type = 0; type < FaceEditState::OPTION_COUNT; ++type)
        if (!engine->inq_option_names(type).isEmpty())
            face.set_option_name(type, ZUString::from_qstring(engine->inq_option_name(type)));
    // The face keeps what inq_name gives, whereas inq_catch_light_name and inq_contact_lens_name
    // answer with inq_base_name. The two forms are not interchangeable.
    face.set_catch_light_name(engine->inq_catch_light_path().inq_name());
    face.set_contact_lens_name(engine->inq_contact_lens_path().inq_name());
    // A negative swatch is no choice, and the face then keeps the index it had.
    if (engine->inq_hair_swatch() >= 0)
        face.set_hair_texture_index(engine->inq_hair_swatch());
    store_engine_images();
    const B3ToneTable& table = engine->inq_tone_table();
    // A table that is not built has no gains to keep, so the face's earlier block survives and is
    // restored at the next load.
    if (table.is_built()) {
        ZIntVector block(TONE_TABLE_SIZE);
        for (int i = 0; i < TONE_TABLE_SIZE; ++i)
            block[i] = table.inq_gains()[i];
        face.set_engine_block(block);
    }
    if (const MarkupData* markup = inq_markup_data()) {
        ZIntVector states;
        markup->inq_are_set(states);
        face.set_point_set_flags(states);
    }
    face.set_gl_flag(engine->inq_shape_flag());
    face.set_sm_flag(engine->inq_sm_flag());
    // Sharing comes last and reaches beyond this face: the values of controls 106 and 110 go to
    // every other face in the document.
    share_face_controls();
}

void QZFaceEditor::store_engine_markup()
{
    // A smaller store than store_engine_settings: points, set flags and regions go to the face,
    // but no looks, slider values or images. It also leaves the eye line mode alone, since it uses
    // set_points and not set_points_with_flag.
    const MarkupData* markup = inq_markup_data();
    if (!current_face || !markup)
        return;
    ZVector points;
    markup->inq_points(points);
    move_points(points, origin.x, origin.y);
    current_face->set_points(points);
    ZIntVector states;
    markup->inq_are_set(states);
    current_face->set_point_set_flags(states);
    store_regions();
    update_engine_face_rect();
    note_picture_changed();
}

void QZFaceEditor::update_engine_face_rect()
{
    const MarkupData* markup = inq_markup_data();
    if (!engine || !markup)
        return;
    const ZDoubleRect bounds = markup_face_bounds(markup);
    // Empty or non-finite bounds keep the rectangle the engine has. The finite test is needed
    // beside the clamp, because a NaN passes through std::clamp and cannot be converted to an
    // integer.
    if (bounds.is_empty() || !std::isfinite(bounds.left) || !std::isfinite(bounds.top) ||
        !std::isfinite(bounds.right) || !std::isfinite(bounds.bottom))
        return;
    // Whole pixels around the bounds, kept within 32 bits (far beyond any canvas).
    const double limit = 1.0e9;
    // Clamping before the cast matters, as converting a double outside the range of int32_t is
    // undefined. The limit of 1.0e9 also leaves room for the 1 added to the right and bottom.
    auto to_int = [limit](double v) { return int32_t(std::clamp(v, -limit, limit)); };
    // The right and bottom are one past the last pixel: bounds from 10.2 to 50.7 give 10 to 51,
    // and a right edge of exactly 50.0 gives 51 too, so that the pixel at 50 is inside.
    engine->set_face_rect(ZIntRect(to_int(std::floor(bounds.left)), to_int(std::floor(bounds.top)),
                                   to_int(std::floor(bounds.right)) + 1, to_int(std::floor(bounds.bottom)) + 1));
}

void QZFaceEditor::note_picture_changed()
{
    if (const std::shared_ptr<QZBackground> background = document ? document->inq_background() : nullptr)
        background->note_picture_changed();
}

void QZFaceEditor::store_regions()
{
    if (!current_face || !engine)
        return;
    for (int r = 0; r < 2; ++r) {
        // The cast selects the const inq_region, and the shift is made on this local region, so
        // the engine's own centre stays in engine coordinates.
        B3EllipseRegion region = *static_cast<const Beautifier3&>(*engine).inq_region(r);
        region.centre_x += origin.x;
        region.centre_y += origin.y;
        current_face->set_region(r, region);
    }
}

void QZFaceEditor::load_all_faces()
{
    // Each usable face is set up in the engine in turn, fitted, and its fitted points are written
    // back. Afterwards the engine holds the last face placed, not the current one;
    // load_current_face is what brings that back.
    if (!engine || !document)
        return;
    for (const std::unique_ptr<FaceEditState>& item : document->inq_faces()) {
        FaceEditState& face = *item;
        // Fewer than two values do not make a single x, y pair, so such a face has nothing to fit.
        if (face.inq_found() == 0 || face.inq_kept() == 0 || face.inq_kind() == 0 || face.inq_points().inq_count() < 2)
            continue;
        engine->reset_options(true);
        setup_engine_for_kind(face);
        // An empty list means the set flags were never filled. They are made here, before the
        // count test below compares them with the markup.
        if (face.inq_point_set_flags().inq_count() == 0)
            reset_face_set_flags(face);
        MarkupData* markup = inq_markup_data();
        if (markup && face.inq_point_set_flags().inq_count() == markup->inq_point_count())
            markup->set_are_set(face.inq_point_set_flags());
        engine->set_shape_flag(face.inq_gl_flag() != 0);
        engine->set_found_copy(face.inq_found() != 0);
        // The points go in without the origin shift and come back through set_points without it as
        // well. Adding the shift at one end alone would displace each face by the origin.
        set_engine_points(face.inq_points(), face.inq_points_engine_flag() != 0);
        // The fit runs on the face being placed.
        FaceEditState* present = current_face;
        // The pointer is assigned directly because set_current_face would store the engine's
        // present settings into the face being left and then load this one over the setup just
        // made.
        current_face = &face;
        regularise_markup();
        current_face = present;
        if (markup) {
            ZVector points;
            markup->inq_points(points);
            face.set_points(points);
        }
        // The mode is read after the fit, so that the face keeps the mode its fitted points go
        // with.
        face.set_eye_line_mode(engine->inq_face_model().inq_eye_line_mode());
    }
}

void QZFaceEditor::share_face_controls()
{
    if (!current_face || !document)
        return;
    const FaceControlSet& controls = current_face->inq_controls();
    for (const std::unique_ptr<FaceEditState>& face : document->inq_faces()) {
        if (face.get() == current_face)
            continue;
        // A control missing from either face is skipped, so faces with different sets of controls
        // can stand in one document.
        for (int32_t id : {106, 110}) {
            const ZBaseNode* from = controls.find_control(id);
            ZBaseNode* to = face->inq_controls().find_control(id);
            if (from && to)
                to->copy_value(*from);
        }
    }
}

void QZFaceEditor::commit_edit()
{
    // The engine's settings are put into the face before the processor and the background are told
    // of the change, so that both meet a face that is up to date.
    store_engine_settings();
    processor->photo_changing();
    remember_current_face_index();
    if (engine)
        engine->set_processor_kind(ZString(processor->name().c_str()));
    store_layer_image();
    // The background's working images keep only what differs from the new picture.
    if (const std::shared_ptr<QZBackground> background = document ? document->inq_background() : nullptr) {
        // Photographs without metadata pass a null colour profile on.
        const std::shared_ptr<ZImageMetaData>& metadata = working_images->inq_metadata();
        background->set_mixed(true, inq_source_image(), metadata ? metadata->icc_profile : nullptr);
    }
    note_picture_changed();
}

// ---- options and looks ---------------------------------------------------------------------

QStringList QZFaceEditor::inq_option_names(int type) const
{
    return engine ? engine->inq_option_names(type) : QStringList();
}

QString QZFaceEditor::inq_option_value(int type) const
{
    return engine ? engine->inq_option_name(type) : QString();
}

void QZFaceEditor::apply_list_value(int type, const QString& text)
{
    // The face records the name only when it has a combo for this type; the engine takes the
    // choice in either case.
    if (current_face && current_face->inq_option_combo(type))
        current_face->set_option_name(type, ZUString::from_qstring(text));
    if (engine)
        engine->set_option_by_name(type, text);
}

void QZFaceEditor::set_catch_light(const ZUString& name)
{
    if (engine)
        engine->set_catch_light_image(inq_resource_folders().catch_light_path(name));
}

void QZFaceEditor::set_contact_lens(const ZUString& name)
{
    if (engine)
        engine->set_contact_lens_image(inq_resource_folders().contact_lens_path(name));
}

void QZFaceEditor::set_skin_texture(const ZUString& name)
{
    // An empty name changes nothing, so this method cannot be used to remove a texture.
    if (!engine || name.length() == 0)
        return;
    // The texture's file is the name with the extension ".jpg".
    QString file = name.to_qstring();
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 is part of the name and not the start of an extension: "soft.v2.png"
    // becomes "soft.v2.jpg", while ".soft" becomes ".soft.jpg".
    if (dot > 0)
        file.truncate(dot);
    file += QStringLiteral(".jpg");
    engine->set_skin_texture(file);
}

void QZFaceEditor::select_hair_texture(int index)
{
    if (engine)
        engine->select_hair_swatch(index);
}

void QZFaceEditor::refresh_background()
{
    // Gains of 1.0 are what the engine gets when there is no background, which clears the gains an
    // earlier one may have left there.
    double gains[3] = {1.0, 1.0, 1.0};
    if (const std::shared_ptr<QZBackground> background = document ? document->inq_background() : nullptr)
        background->inq_color_match_gains(gains[0], gains[1], gains[2]);
    if (engine)
        engine->set_color_match_gains(gains[0], gains[1], gains[2]);
}

int QZFaceEditor::section_index_of(int32_t id)
{
    // The switch number is not the id less 100: 104 gives 6 and 105 gives 4. Ids without a case,
    // 107 and 110 among them, give 12, which set_section_enabled takes as having no switch.
    switch (id) {
    case 100: return 0;
    case 101: return 1;
    case 102: return 2;
    case 103: return 3;
    case 104: return 6;
    case 105: return 4;
    case 106: return 7;
    case 108: return 8;
    default: return 12;
    }
}

void QZFaceEditor::set_section_enabled(int32_t id, bool on)
{
    const int index = section_index_of(id);
    if (index == 12 || !current_face)
        return;
    ZBaseNode* node = current_face->inq_controls().find_control(id);
    // The kind is tested before the cast, because static_cast would not notice a control of
    // another type.
    if (!node || node->inq_kind() != ZBaseNode::KIND_SECTION)
        return;
    static_cast<ZSectionNode*>(node)->set_on(on);
    if (engine)
        engine->set_switch(index, on, false);
    note_picture_changed();
}

void QZFaceEditor::control_changed(ZBaseNode& node)
{
    // Section 110 switches the document's background and not an engine switch, so it is handled
    // here and the picture is updated by force. It then goes on to the face's controls like any
    // other node.
    if (node.inq_id() == 110 && node.inq_kind() == ZBaseNode::KIND_SECTION) {
        if (const std::shared_ptr<QZBackground> background = document ? document->inq_background() : nullptr)
            background->set_enabled(static_cast<ZSectionNode&>(node).inq_on());
        renderer->update(current_face, true);
    }
    if (current_face && engine)
        current_face->inq_controls().on_control_changed(*current_face, *engine, node, &inq_resource_folders());
    note_picture_changed();
}

void QZFaceEditor::sync_background_control()
{
    if (!current_face)
        return;
    // The opposite direction to control_changed: here the section takes its state from the
    // background.
    const std::shared_ptr<QZBackground> background = document ? document->inq_background() : nullptr;
    current_face->set_section110_enabled(background && background->is_enabled());
}

void QZFaceEditor::set_engine_gl_flag(bool on)
{
    if (engine)
        engine->set_shape_flag(on);
}

bool QZFaceEditor::inq_engine_gl_flag() const
{
    return engine && engine->inq_shape_flag();
}

void QZFaceEditor::set_engine_re_flag(bool on)
{
    if (engine)
        engine->set_red_eye(on);
}

bool QZFaceEditor::inq_engine_re_flag() const
{
    return engine && engine->inq_red_eye();
}

void QZFaceEditor::set_engine_sp_value(int32_t value)
{
    if (engine)
        engine->set_sp_value(value);
}

int32_t QZFaceEditor::inq_engine_sp_value() const
{
    return engine ? engine->inq_sp_value() : 0;
}

void QZFaceEditor::set_found_flag(bool on)
{
    // The found flag lives in the face and as a copy in the engine; both are written together so
    // that they cannot disagree before the next load.
    if (current_face)
        current_face->set_found(on);
    if (engine)
        engine->set_found_copy(on);
}

void QZFaceEditor::mark_images_dirty()
{
    if (engine)
        engine->mark_images_dirty();
}

void QZFaceEditor::restart_engine()
{
    if (engine)
        engine->restart();
}

void QZFaceEditor::set_brush_setting(int32_t value)
{
    if (engine)
        engine->set_brush_setting(value);
}

ZUString QZFaceEditor::inq_catch_light_name() const
{
    return engine ? engine->inq_catch_light_path().inq_base_name() : ZUString();
}

ZUString QZFaceEditor::inq_contact_lens_name() const
{
    return engine ? engine->inq_contact_lens_path().inq_base_name() : ZUString();
}

std::shared_ptr<ZGeneralPixelMap> QZFaceEditor::inq_engine_source_image() const
{
    return engine ? engine->inq_source_image() : nullptr;
}

void QZFaceEditor::refresh_engine_level()
{
    if (engine)
        engine->apply_requested_level();
}

bool QZFaceEditor::commit_engine_image()
{
    return engine && engine->end_mask_edit();
}

int QZFaceEditor::inq_face_flag() const
{
    return current_face ? current_face->inq_face_flag_b() : 0;
}

bool QZFaceEditor::inq_engine_image_valid() const
{
    return engine && engine->is_mask_valid(0);
}

ZUString QZFaceEditor::inq_engine_folder_name() const
{
    // The folder's last part, without what follows its last dot.
    return engine ? ZFilePath(engine->inq_looks_folder().inq_folder_path()).inq_base_name() : ZUString();
}

ZIntPoint QZFaceEditor::inq_photo_size() const
{
    return ZIntPoint(inq_photo_width(), inq_photo_height());
}

bool QZFaceEditor::inq_engine_flag() const
{
    return engine && engine->inq_editor_mode() != 0;
}

void QZFaceEditor::set_engine_mode(bool on)
{
    if (engine)
        engine->set_editor_mode(on ? 1 : 0);
}

void QZFaceEditor::reset_engine_mode()
{
    // Only mode 1, the one set_engine_mode turns on, is taken back. Another non-zero mode stays,
    // although inq_engine_flag reports it as on.
    if (engine && engine->inq_editor_mode() == 1)
        engine->set_editor_mode(0);
}

const B3EllipseRegion* QZFaceEditor::inq_engine_region(int index) const
{
    return engine ? static_cast<const Beautifier3&>(*engine).inq_region(index) : nullptr;
}

B3FaceModel* QZFaceEditor::inq_engine_face_model() const
{
    // The model belongs to the engine, so the pointer is good only as long as the engine is.
    return engine ? &engine->inq_face_model() : nullptr;
}

// ---- values of the current face --------------------------------------------------------------

void QZFaceEditor::set_sk_flag(int value)
{
    if (current_face)
        current_face->set_sk_flag(value);
}

void QZFaceEditor::set_eye_flag(int eye, int value)
{
    // Eyes are numbered 0 and 1; any other number is ignored.
    if (current_face && (eye == 0 || eye == 1))
        current_face->set_ey_flag(eye, value);
}

void QZFaceEditor::set_processed_copy(int value)
{
    if (current_face)
        current_face->set_processed_copy(value);
}

void QZFaceEditor::set_face_flag(int value)
{
    if (current_face)
        current_face->set_face_flag_a(value);
}

void QZFaceEditor::raise_face_flag()
{
    if (current_face)
        current_face->raise_face_flag_b();
}

void QZFaceEditor::refresh_context_flags()
{
    if (current_face)
        current_face->update_control_flags();
}

void QZFaceEditor::set_list_value_at(int index, int32_t value)
{
    if (current_face)
        current_face->set_list_value(index, value);
}

void QZFaceEditor::set_named_data(const std::string& name, std::shared_ptr<ZData> data)
{
    if (current_face)
        current_face->set_named_data(name, std::move(data));
}

int32_t QZFaceEditor::inq_face_gender() const
{
    // 0 stands for no face. The host passes 1 for male and 2 for female.
    return current_face ? current_face->inq_gender() : 0;
}

bool QZFaceEditor::is_eye_line_face() const
{
    return current_face && current_face->inq_eye_line_flag() != 0;
}

bool QZFaceEditor::is_face_found() const
{
    return current_face && current_face->inq_found() != 0;
}

bool QZFaceEditor::is_face_kept() const
{
    return current_face && current_face->inq_kept() != 0;
}

int QZFaceEditor::inq_face_child_flag() const
{
    return current_face ? current_face->inq_child() : 0;
}

bool QZFaceEditor::is_points_stored() const
{
    return current_face && current_face->inq_points_stored_flag() != 0;
}

int QZFaceEditor::inq_face_count() const
{
    return document ? document->inq_face_count() : 0;
}

bool QZFaceEditor::has_faces() const
{
    return inq_face_count() != 0;
}

int32_t QZFaceEditor::inq_photo_rotation() const
{
    return document ? document->inq_photo_rotation() : 0;
}

int QZFaceEditor::inq_ey_flag(int index) const
{
    return current_face ? current_face->inq_ey_flag(index) : 0;
}

std::shared_ptr<ZData> QZFaceEditor::inq_face_item(const std::string& key) const
{
    return current_face ? current_face->inq_named_data(key) : nullptr;
}
