// The engine's change detection: settings, switches and options, and where each change
// makes the next render restart; the option lists, the eye-data reset and the render
// workers.

#include "FaceRetouch/Engine/Beautifier3.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "FaceRetouch/ColourModel/B3ColourModel.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3SkinTexture.h"
#include "FaceRetouch/Engine/B3TextureOverlay.h"
#include "FaceRetouch/Engine/BeautifyThread.h"
#include "FaceRetouch/Files/ZbData.h"
#include "FaceRetouch/Looks/B3HairTexture.h"
#include "FaceRetouch/Looks/HairSwatchSet.h"
#include "FaceRetouch/Looks/MakeupGroupList.h"
#include "FaceRetouch/Retouch/HairColourTransfer.h"
#include "FaceRetouch/Files/ZcData.h"
#include "FaceRetouch/Markup/MarkupData.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZFileException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Core/ZLoadBalancer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"

namespace {

// The option lists the engine owns: the texture overlay each selects and its names.
struct OverlayOption
{
    // The option number callers pass to inq_option_names, inq_option_name and set_option_by_name.
    int type;
    // Index into the engine's overlays array; it is unrelated to type, so type 13 uses overlay 0.
    int overlay;
    const char* const* names;
    int count;
};

const char* const FACE_SHAPES[] = {"Heart", "Oval", "Round", "Square"};
const char* const CONTOURS[] = {"Dimension", "Extreme Dimension", "Flat"};
const char* const SHINES[] = {"Grease"};

// Overlay 2 has no row here, so set_option_by_name cannot change it; reset_options still gives it
// a name.
const OverlayOption OVERLAY_OPTIONS[] = {
    {10, 1, FACE_SHAPES, 4},
    {13, 0, CONTOURS, 3},
    {14, 3, SHINES, 1},
};

// A null result tells the callers to go on to the swatch list (type 0) or the makeup groups.
const OverlayOption* find_overlay_option(int type)
{
    for (const OverlayOption& o : OVERLAY_OPTIONS)
        if (o.type == type)
            return &o;
    return nullptr;
}

bool is_makeup_type(int type)
{
    // The gap at 10 is deliberate: 10, 13 and 14 are overlay options and 0 is the swatch list.
    return (type >= 1 && type <= 9) || type == 11 || type == 12;
}

// The point of segment a0-a1 nearest to p; a zero-length segment gives its start.
ZDoublePoint nearest_on_segment(const ZDoublePoint& a0, const ZDoublePoint& a1, const ZDoublePoint& p)
{
    const double dx = a1.x - a0.x;
    const double dy = a1.y - a0.y;
    const double len2 = dx * dx + dy * dy;
    // Written as a negated test so that a NaN length also returns a0 instead of reaching the
    // division.
    if (!(len2 > 0.0))
        return a0;
    // Projects p on the line and clamps to the segment. For a0 (0,0) and a1 (10,0), p (4,3) gives
    // t = 0.4 and the point (4,0); p (15,3) gives 1.5, clamped to 1, and the point (10,0).
    const double t = std::clamp(((p.x - a0.x) * dx + (p.y - a0.y) * dy) / len2, 0.0, 1.0);
    return ZDoublePoint(a0.x + t * dx, a0.y + t * dy);
}

// These flags are shared by every engine in the process. exchange(true) returns the old value, so
// each warning is printed once even when several threads meet the same missing file.
std::atomic<bool> colour_model_missing_reported{false};
std::atomic<bool> skin_texture_missing_reported{false};
std::atomic<bool> makeup_folder_missing_reported{false};

// Indexes the folders array; the entries stay null until set_resource_folders has run.
enum Folder { ROOT, CATCH_LIGHTS, CONTACT_LENSES, SKIN_TEXTURES };

// Lets the folder getters return a reference even when no folder is set; the static object
// outlives the call.
const ZFilePath& empty_path()
{
    static const ZFilePath empty;
    return empty;
}

ZFilePath sub_folder(const ZFilePath& root, const char* name)
{
    ZFilePath folder = root;
    folder.add_directory(name);
    return folder;
}

}  // namespace

void Beautifier3::set_face(const B3FaceKind& kind, const ZString& colour_key)
{
    // Throws before anything changes when the model cannot be read.
    std::shared_ptr<ZbData> model = ZbData::inq_cached(kind);
    install_face(kind, std::move(model), colour_key);
}

// A null model leaves the engine as it was. Otherwise the face data goes to the face model, the
// applied settings are reset, the colour model is given the new face's colours, and a full restart
// is requested.
void Beautifier3::install_face(const B3FaceKind& kind, std::shared_ptr<ZbData> model, const ZString& colour_key)
{
    if (!model)
        return;
    // Everything the face needs is read before anything of the engine changes: a colour
    // model that cannot be read leaves the face without fitted colours, never half
    // installed.
    std::shared_ptr<ZcData> colours;
    // The colours are read only if a colour model exists, so set_resource_folders or
    // set_colour_model has to come before the face for them to be fitted.
    if (colour_model) {
        try {
            // On failure colours stays null and is still passed to set_face_model below, so the
            // colour model does not go on with the previous face's colours.
            colours = ZcData::inq_cached(colour_key, nullptr);
        } catch (const ZException&) {
            if (!colour_model_missing_reported.exchange(true))
                qWarning("The face colour model of this face kind is missing; the face colours are not "
                         "fitted for this face.");
        }
    }
    face_kind = kind;
    face_data = std::move(model);
    face_model->take_model_tables(*face_data);
    face_model->set_markup(*face_data);
    // The first template map may be absent; the face model's frame size is then left as it is.
    if (const ZGeneralPixelMap* frame = face_data->template_maps[0].get())
        face_model->set_template_frame_size(frame->width, frame->height);
    reset_settings();
    if (const std::shared_ptr<MarkupData>& face_markup = face_model->inq_markup()) {
        face_markup->set_points_visible(face_data->point_visibility);
        // The face's markup is the face model's: the editor reads and places its points.
        markup = face_markup;
    }

    // A right pose is treated as the mirrored face. Only then is the colour point map passed to
    // select_template; otherwise it gets an empty vector.
    mirrored_face = kind.is_right_pose() ? 1 : 0;
    if (colour_model) {
        colour_model->set_face_model(colours);
        if (colours)
            colour_model->select_template(mirrored_face != 0,
                                          mirrored_face ? face_data->colour_point_map : ZShortVector());
    }
    face_installed = 1;
    mark_all_masks_changed();
    lower_restart_stage(0);
}

void Beautifier3::reset_settings()
{
    // -999 stands for "not applied yet", so the next detection sees a difference even for a
    // setting of 0. Settings 197 to 201 start at 0 instead: a 0 there counts as unchanged, while
    // any other value still triggers their restart.
    for (int i = 0; i < SETTING_COUNT; ++i)
        applied_settings[i] = (i >= 197 && i <= 201) ? 0.0 : -999.0;
    lower_restart_stage(0);
}

void Beautifier3::set_settings(const std::vector<double>& values)
{
    // The list must hold exactly SETTING_COUNT values, as the copy below fills the whole array; a
    // list of another length is reported and the old settings stay.
    if (values.size() != size_t(SETTING_COUNT)) {
        report_program_error(ZUString("Beautifier3::set_settings() - invalid call"), __FILE__, __LINE__);
        return;
    }
    std::copy(values.begin(), values.end(), settings);
    hair_texture->set_settings(values, feature_switches[5] != 0);
    // Detection compares with applied_settings, which this call does not update, so sending the
    // same values again finds the same differences until something else updates them.
    detect_setting_changes();
}

// Maps each range of settings to the stage where the render must restart. The blocks are not
// exclusive and their stages come in the order 0, 3, 2, 4, 2, 5, so a later call with a higher
// stage must not undo an earlier, lower one.
void Beautifier3::detect_setting_changes()
{
    // Exact comparison without a tolerance: the smallest change counts, and a NaN differs from
    // everything.
    auto differs = [this](int i) { return !(settings[i] == applied_settings[i]); };
    auto first_difference = [&](int from, int to) {
        for (int i = from; i <= to; ++i)
            if (differs(i))
                return true;
        return false;
    };

    // Both settings also lie in the range 106 to 196, so the stage 4 restart further down follows
    // as well.
    if (differs(151) || differs(152))
        free_contact_lens_images();
    if (first_difference(0, 24)) {
        lower_restart_stage(0);
        mark_all_masks_changed();
    }
    if (first_difference(25, 104)) {
        lower_restart_stage(3);
        dirty = 1;
    }
    if (differs(105)) {
        lower_restart_stage(2);
        dirty = 1;
        // Only the colour model's fit reads 105: without a refit the change would show
        // nothing.
        refit_requested = 1;
    }
    // A loop of its own, because setting 155 is ignored while count_setting_155 is 0. If 155 alone
    // differs, nothing happens; if 155 and 160 differ, the loop passes over 155 and restarts at
    // 160. One difference is enough, hence the break.
    for (int i = 106; i <= 196; ++i) {
        if (!differs(i) || (i == 155 && count_setting_155 == 0))
            continue;
        lower_restart_stage(4);
        dirty = 1;
        break;
    }
    if (first_difference(197, 202)) {
        lower_restart_stage(2);
        dirty = 1;
    }
    if (first_difference(203, SETTING_COUNT - 1)) {
        lower_restart_stage(5);
        dirty = 1;
    }
}

// Stores a switch and requests the restart that belongs to it. With force, the work is repeated
// even if the value is the same.
void Beautifier3::set_switch(int index, bool on, bool force)
{
    if (index < 0 || index >= SWITCH_COUNT)
        return;
    // Tested before force is looked at, so switches 4 and 5 cannot be forced while the hair
    // features are disabled.
    if ((index == 4 || index == 5) && inq_hair_features_enabled() == 0)
        return;
    const uint8_t value = on ? 1 : 0;
    if (feature_switches[index] == value && !force)
        return;
    feature_switches[index] = value;
    // Switches above 8 are stored without requesting a restart.
    if (index > 8)
        return;
    if (index == 0) {
        lower_restart_stage(0);
        mark_all_masks_changed();
        return;
    }
    if (index == 8) {
        lower_restart_stage(4);
        dirty = 1;
        hair_texture_state = 0;
        return;
    }
    // Leaves before the stage 3 request below; the hair texture gets the current settings together
    // with the new switch value.
    if (index == 5) {
        hair_texture_state = 0;
        // The look follows its switch at once, not at the next settings.
        hair_texture->set_settings(std::vector<double>(settings, settings + SETTING_COUNT), on);
        return;
    }
    // Reached by switches 1 to 4, 6 and 7.
    lower_restart_stage(3);
    dirty = 1;
}

void Beautifier3::set_red_eye(bool on)
{
    // There is no comparison with the old value, so each call requests a restart, even one that
    // changes nothing.
    red_eye = on ? 1 : 0;
    lower_restart_stage(4);
    dirty = 1;
}

void Beautifier3::mark_all_masks_changed()
{
    for (uint8_t& c : mask_changed)
        c = 1;
}

void Beautifier3::restart_from_shape()
{
    lower_restart_stage(0);
}

void Beautifier3::restart_from_stage_4()
{
    // Lowers the stage alone; like restart_from_shape, it leaves dirty and the mask flags as they
    // are.
    lower_restart_stage(4);
}

void Beautifier3::invalidate_markup(bool keep_clean)
{
    lower_restart_stage(0);
    mark_all_masks_changed();
    // keep_clean leaves dirty as it was; it does not clear a flag that is already set.
    if (!keep_clean)
        dirty = 1;
    // reset_eye_data sets the same three entries to -1. The other entries keep their old numbers,
    // so they do not show whether the values were reset.
    teeth_white_point[0] = -1;
    teeth_white_point[2] = -1;
    teeth_white_level[0] = -1;
}

// An unknown type gives an empty list, as does type 0 without a colour model or a makeup type
// without makeup groups.
QStringList Beautifier3::inq_option_names(int type) const
{
    QStringList names;
    if (const OverlayOption* o = find_overlay_option(type)) {
        for (int i = 0; i < o->count; ++i)
            names << QString::fromLatin1(o->names[i]);
    } else if (type == 0 && colour_model) {
        for (const ZString& name : colour_model->inq_swatch_names())
            names << QString::fromUtf8(name.inq_text());
    } else if (is_makeup_type(type) && makeup_groups) {
        // The groups count from 0, so type 3 reads group 2. For the masks the flag is true for
        // type 11 and false for type 12.
        names = type <= 9 ? makeup_groups->inq_look_labels_of(type - 1) : makeup_groups->inq_shadow_mask_labels(type == 11);
    }
    return names;
}

// Gives the current choice, using the same split by type as inq_option_names; the two and
// set_option_by_name must be kept in step.
QString Beautifier3::inq_option_name(int type) const
{
    if (const OverlayOption* o = find_overlay_option(type))
        return overlays[o->overlay]->inq_name();
    if (type == 0 && colour_model)
        return QString::fromUtf8(colour_model->inq_swatch_name().inq_text());
    if (is_makeup_type(type) && makeup_groups)
        return type <= 9 ? makeup_groups->inq_look_label_of(type - 1) : makeup_groups->inq_shadow_mask_label(type == 11);
    return QString();
}

void Beautifier3::set_option_by_name(int type, const QString& name)
{
    if (const OverlayOption* o = find_overlay_option(type)) {
        bool known = false;
        // The match is exact and case-sensitive: for type 10, "Oval" is taken, while "oval" is
        // dropped without a restart. Swatch and makeup names are passed on without such a check.
        for (int i = 0; i < o->count; ++i)
            known = known || name == QLatin1String(o->names[i]);
        if (!known)
            return;
        B3TextureOverlay& overlay = *overlays[o->overlay];
        overlay.set_name(name);
        overlay.set_needs_update(true);
        lower_restart_stage(4);
        dirty = 1;
        // A new overlay or swatch also invalidates the hair texture's smoothing, but only while
        // editor 1 is current.
        if (current_editor == 1)
            hair_texture->invalidate_smoothing();
        return;
    }
    if (type == 0 && colour_model) {
        colour_model->select_swatch(ZString(name.toUtf8().constData()));
        lower_restart_stage(4);
        dirty = 1;
        if (current_editor == 1)
            hair_texture->invalidate_smoothing();
        return;
    }
    // The makeup groups take their looks (1 .. 9) and eye-shadow masks (11, 12); types above
    // 14 have no list.
    if (is_makeup_type(type) && makeup_groups) {
        if (type <= 9)
            makeup_groups->set_look_of(type - 1, name);
        else
            makeup_groups->set_shadow_masks(type == 11, name);
        // Makeup needs only stage 5, while overlays and swatches go back to stage 4.
        lower_restart_stage(5);
        dirty = 1;
    }
}

void Beautifier3::set_makeup_folder(const ZFilePath& folder, bool frontal)
{
    // A missing folder is not refused: it is warned about once and still handed to the groups.
    if (!folder.is_folder() && !makeup_folder_missing_reported.exchange(true))
        qWarning("The makeup folder %s is missing; no makeup is applied.",
                 folder.inq_full_path().to_qstring().toUtf8().constData());
    if (makeup_groups)
        makeup_groups->set_folder_all(folder, frontal);
    else
        makeup_groups = std::make_unique<MakeupGroupList>(folder, frontal);
    // The black level is measured on the current picture's pyramid; without a pyramid this step is
    // skipped.
    if (ZPixelMapPyramid* levels = inq_pyramid())
        makeup_groups->measure_black_level(*levels);
    lower_restart_stage(5);
    dirty = 1;
}

// Puts the eye data, iris regions and overlays back to their starting values. It lowers no stage
// and does not set dirty itself, so a caller that needs a new render has to request it.
void Beautifier3::reset_options(bool full)
{
    masks_source = nullptr;
    reset_eye_data();
    for (int i = 0; i < 2; ++i) {
        B3EllipseRegion& r = iris_regions[i];
        r.inner_ratio = -1.0;
        r.axis1_x = -1.0;
        r.axis1_y = -1.0;
        r.axis2_x = -1.0;
        r.axis2_y = -1.0;
    }
    if (full) {
        option_state[0] = -1;
        option_state[1] = -1;
    }
    // The position is the overlay index, so "Oval" at 1 is the default of option type 10, and
    // "Dimension" at 0 that of type 13.
    const char* const overlay_names[OVERLAY_COUNT] = {"Dimension", "Oval", "Highlighter", "Grease"};
    for (int i = 0; i < OVERLAY_COUNT; ++i) {
        overlays[i]->set_name(QString::fromLatin1(overlay_names[i]));
        overlays[i]->set_needs_update(true);
    }
}

void Beautifier3::reset_eye_data()
{
    eye_whiten[0].reset();
    eye_whiten[1].reset();
    teeth_white_point[0] = -1;
    teeth_white_point[2] = -1;
    teeth_white_level[0] = -1;
    eye_data_state = -1;
}

void Beautifier3::set_teeth_white_point(const int64_t point[4], const int64_t level[2])
{
    // The array parameters are plain pointers: the caller must supply at least four and two
    // values, since that many are read unchecked.
    std::copy(point, point + 4, teeth_white_point);
    std::copy(level, level + 2, teeth_white_level);
}

// Tells where p lies between two segments: 0 near the middle, negative towards a, positive towards
// b, and 2 or -2 well beyond one of them. With a along x = 0 and b along x = 10, a point at x = 8
// gives t = 0.8, v = 0.6 and the result 1; at x = 12, v = 1.4 gives 2.
int Beautifier3::classify_between_segments(const ZDoublePoint& a0, const ZDoublePoint& a1, const ZDoublePoint& b0,
                                           const ZDoublePoint& b1, const ZDoublePoint& p, bool allow_two)
{
    const ZDoublePoint q1 = nearest_on_segment(a0, a1, p);
    const ZDoublePoint q2 = nearest_on_segment(b0, b1, p);
    const double dx = q2.x - q1.x;
    const double dy = q2.y - q1.y;
    const double len2 = dx * dx + dy * dy;
    // Not clamped, so that points outside the two segments can be told apart. If the nearest
    // points coincide, t is 0, v is -1 and the result is -1.
    const double t = len2 > 0.0 ? ((p.x - q1.x) * dx + (p.y - q1.y) * dy) / len2 : 0.0;
    const double v = 2.0 * t - 1.0;
    const double a = std::fabs(v);
    int result = 0;
    if (a < 0.4)
        result = 0;
    else if (a < 1.35)
        result = v > 0.0 ? 1 : -1;
    else
        result = v > 0.0 ? 2 : -2;
    // For callers that want only a side or the middle; 2 becomes 1 and -2 becomes -1.
    if (!allow_two)
        result = std::clamp(result, -1, 1);
    return result;
}

void Beautifier3::free_contact_lens_images()
{
    contact_lens_images[0].reset();
    contact_lens_images[1].reset();
}

void Beautifier3::set_resource_folders(const ZFilePath& root)
{
    ZFilePath folder = root;
    // A last part held as a file name becomes a directory, so that the sub-folders are added
    // beneath it.
    if (folder.inq_name().length() != 0)
        folder.name_to_directory();
    folders[ROOT] = std::make_unique<ZFilePath>(folder);
    folders[CATCH_LIGHTS] = std::make_unique<ZFilePath>(sub_folder(folder, "CatchLights"));
    folders[CONTACT_LENSES] = std::make_unique<ZFilePath>(sub_folder(folder, "ContactLens"));
    folders[SKIN_TEXTURES] = std::make_unique<ZFilePath>(sub_folder(folder, "SkinTextures"));

    ZFilePath texture = *folders[SKIN_TEXTURES];
    texture.set_name("Img0087.jpg");
    // A missing default texture is no reason to stop: the hair swatches and the colour model are
    // still set up.
    try {
        skin_texture->set_file(texture);
    } catch (const ZFileException&) {
        if (!skin_texture_missing_reported.exchange(true))
            qWarning("The skin texture SkinTextures/Img0087.jpg is missing; skin texture is not applied.");
    }
    HairSwatchSet::instance().load_hair_swatches(sub_folder(folder, "HairTextures").inq_full_path().to_qstring());
    // This replaces any earlier colour model, and the face colours given to that one are not
    // carried over; install_face has to run again to supply them.
    colour_model = std::make_unique<B3ColourModel>(sub_folder(folder, "data"));
    colour_model->update_swatch_model(nullptr);
}

const ZFilePath& Beautifier3::inq_resource_root() const
{
    // The reference points into a path the engine owns and ends when set_resource_folders runs
    // again; copy the path to keep it longer.
    return folders[ROOT] ? *folders[ROOT] : empty_path();
}

const ZFilePath& Beautifier3::inq_catch_light_folder() const
{
    return folders[CATCH_LIGHTS] ? *folders[CATCH_LIGHTS] : empty_path();
}

const ZFilePath& Beautifier3::inq_contact_lens_folder() const
{
    return folders[CONTACT_LENSES] ? *folders[CONTACT_LENSES] : empty_path();
}

const ZFilePath& Beautifier3::inq_looks_folder() const
{
    return looks_folder ? *looks_folder : empty_path();
}

bool Beautifier3::inq_applied_switch(int index) const
{
    // Reads the applied switches, not the ones set_switch has just stored, so the two can differ.
    // An index out of range gives false.
    return index >= 0 && index < SWITCH_COUNT && applied_switches[index] != 0;
}

bool Beautifier3::set_skin_texture(const QString& name)
{
    // The name is placed directly in the skin texture folder, so only a bare file name is
    // accepted. Each failure returns false before a restart is requested.
    if (!folders[SKIN_TEXTURES] || !ZFilePath::is_bare_name(name))
        return false;
    ZFilePath path = *folders[SKIN_TEXTURES];
    path.set_name(name);
    if (!path.is_file())
        return false;
    try {
        skin_texture->set_file(path);
    } catch (const ZFileException&) {
        return false;
    }
    lower_restart_stage(3);
    dirty = 1;
    return true;
}

int Beautifier3::inq_skin_colour(int index) const
{
    // 127 is the answer when there is no colour model or the index is not 0, 1 or 2.
    if (!colour_model || index < 0 || index > 2)
        return 127;
    return static_cast<int>(colour_model->skin_mean[index]);
}

void Beautifier3::set_colour_balance(double a, double b, double c)
{
    if (colour_model)
        colour_model->set_colour_balance(a, b, c);
}

void Beautifier3::set_mask_colour(int index, uint32_t rgba)
{
    mask_colours[index] = rgba;
}

uint32_t Beautifier3::inq_mask_colour(int index) const
{
    // find is used instead of operator[], which would insert an entry and cannot be called on a
    // const map.
    const auto it = mask_colours.find(index);
    return it == mask_colours.end() ? DEFAULT_MASK_COLOUR : it->second;
}

void Beautifier3::select_hair_swatch(int index)
{
    // The engine's own swatch set takes precedence over the shared one.
    HairSwatchSet& set = hair_swatches ? *hair_swatches : HairSwatchSet::instance();
    const int n = set.inq_texture_count();
    // Has to come before the clamp, whose upper limit would be -1 with no textures.
    if (n == 0 || !source || !source->has_pixels())
        return;
    // With five textures, index 9 becomes 4 and -1 becomes 0.
    hair_swatch = std::clamp(index, 0, n - 1);
    // If the swatch has no image, the table keeps its old contents, though the index has changed
    // and the restart is still requested.
    if (const std::shared_ptr<ZGeneralPixelMap> swatch = set.inq_texture(hair_swatch))
        build_hair_colour_table(hair_colour_table, *source, masks[1].get(), *swatch);
    lower_restart_stage(4);
    hair_colour_state = 0;
    dirty = 1;
}

// Compares the picture's hair with each swatch and selects the one with the smallest histogram
// distance.
void Beautifier3::auto_select_hair_swatch()
{
    HairSwatchSet& set = hair_swatches ? *hair_swatches : HairSwatchSet::instance();
    const int n = set.inq_texture_count();
    if (inq_hair_features_enabled() == 0 || n == 0 || !source || !source->has_pixels())
        return;
    double best = 1e10;
    int best_index = 0;
    for (int i = 0; i < n; ++i) {
        const std::shared_ptr<ZGeneralPixelMap> swatch = set.inq_texture(i);
        if (!swatch)
            continue;
        const double d = hair_histogram_distance(*source, masks[1].get(), *swatch);
        // Strictly smaller, so the lower index wins a tie. If no swatch can be compared, index 0
        // is selected.
        if (d < best) {
            best = d;
            best_index = i;
        }
    }
    select_hair_swatch(best_index);
}

void Beautifier3::set_colour_model(std::unique_ptr<B3ColourModel> model)
{
    // The engine takes ownership. Null is allowed: type 0 then has no names and the skin colour
    // reads 127.
    colour_model = std::move(model);
}

// Rebuilds the workers from nothing, so pointers obtained earlier from inq_worker or inq_balancer
// are no longer valid.
void Beautifier3::make_workers(int count)
{
    balancers[0].reset();
    balancers[1].reset();
    workers.clear();
    // A count of 0 becomes 1 and 100 becomes 64. With 1, no workers or balancers are made, and
    // both getters return null.
    worker_count = std::clamp(count, 1, 64);
    if (worker_count < 2)
        return;
    for (int i = 0; i < worker_count; ++i)
        workers.push_back(std::make_unique<BeautifyThread>());
    balancers[0] = std::make_unique<ZLoadBalancer>(worker_count, 64);
    balancers[1] = std::make_unique<ZLoadBalancer>(worker_count, 64);
}

void Beautifier3::set_worker_count(int count)
{
    make_workers(count);
}

BeautifyThread* Beautifier3::inq_worker(int index) const
{
    return index >= 0 && index < int(workers.size()) ? workers[size_t(index)].get() : nullptr;
}

ZLoadBalancer* Beautifier3::inq_balancer(int editor) const
{
    // There is one balancer for each of the two editors; callers must expect null, since a single
    // worker has none.
    return editor >= 0 && editor < 2 ? balancers[editor].get() : nullptr;
}
