#pragma once

#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Geometry/ZSimilarity.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class BGLayer;
class QZRecord;
class ZDoubleRect;
class ZGeneralPixelMap;
class ZICC;

namespace BodySculpting {
class ChannelGains;
}

// The face editor's background-replacement model: three ordered stacks of
// layers (0 background, 1 foreground, 2 overlay; the first element of a stack
// is drawn first), the adjustment parameters of the background and the
// foreground, three integer settings, its flags and the images the layers draw
// from. Always held by a shared pointer; the face-editor document owns one.
//
// Adjustment parameters by key (record key): 0-10 the background adjustments
// "IB", "IC", "IE", "IF", "IK", "IH", "IL", "ID", "IS", "IT", "IN"; 11-13 the
// background blur "BL", "BS", "BY"; 14-24 the foreground adjustments "FB",
// "FC", "FE", "FF", "FK", "FH", "FL", "FD", "FS", "FT", "FN"; 25-26 the colour
// match "AA", "AB". Integer settings: 0 "GB", 1 "GE", 2 "GS". A missing key
// reads as 0; a parameter is neutral when missing or equal to 0.0 (NaN is not).
//
// Working images: `unmixed_background` (the scene) and `unmixed_foreground`
// (the person) are kept either complete (unmixed) or holding only the pixels
// that differ from the picture they were mixed against (mixed; every other
// pixel all zero). Commits mix them against the new picture, rendering unmixes
// them against the picture shown.
//
// No lock of its own: one thread at a time (the face editor's).
class QZBackground
{
public:
    static constexpr int STACK_COUNT = 3;
    static constexpr int PARAMETER_COUNT = 27;
    static constexpr int INT_SETTING_COUNT = 3;

    // The two adjustment key sets: background "I*" and foreground "F*".
    enum class KeySet { Background, Foreground };
    // The two working images.
    enum class WorkingImage { Foreground, Background };

    // Stack 0 gets an original-image layer of role 0, stack 1 one of role 1;
    // `mixed` is set (the working images must be built), every other flag clear.
    QZBackground();
    ~QZBackground();
    QZBackground(const QZBackground&) = delete;
    QZBackground& operator=(const QZBackground&) = delete;

    // ---- images ----------------------------------------------------------------
    std::shared_ptr<ZGeneralPixelMap> inq_subject_mask() const { return subject_mask; }
    std::shared_ptr<ZGeneralPixelMap> inq_unmixed_background() const { return unmixed_background; }
    std::shared_ptr<ZGeneralPixelMap> inq_unmixed_foreground() const { return unmixed_foreground; }
    std::shared_ptr<ZGeneralPixelMap> inq_auxiliary_image() const { return auxiliary_image; }
    // Stores the mask and records its size.
    void set_subject_mask(std::shared_ptr<ZGeneralPixelMap> image);
    bool has_subject_mask() const { return subject_mask != nullptr; }
    void set_unmixed_background(std::shared_ptr<ZGeneralPixelMap> image);
    void set_unmixed_foreground(std::shared_ptr<ZGeneralPixelMap> image);
    void set_auxiliary_image(std::shared_ptr<ZGeneralPixelMap> image) { auxiliary_image = std::move(image); }
    // The unmixed images hold only the pixels that differ from the picture.
    void set_mixed_flag(bool value) { mixed = value; }
    bool inq_mixed_flag() const { return mixed; }
    int32_t inq_mask_width() const { return mask_width; }
    int32_t inq_mask_height() const { return mask_height; }
    // Releases both working images and sets `mixed`, so the next unmixing
    // builds them afresh from the picture; invalidates.
    void release_unmixed_images();
    // The subject mask, the auxiliary image and both working images.
    void release_all_images();
    // For a background's first subject mask: fresh working images, `bt` and
    // `enabled` set.
    void reset_images();
    // Releases the auxiliary image when every integer setting is 0.
    void release_unused_auxiliary_image();

    // ---- working images ------------------------------------------------------------
    // Brings both working images into the mixed or the unmixed form against the
    // picture (in `profile`; empty: the working profile). Nothing when `mixed`
    // already has the value asked for. `mixed` stays set while a working image is
    // missing (no colour picture to make it from).
    void set_mixed(bool value, const std::shared_ptr<ZGeneralPixelMap>& picture,
                   const std::shared_ptr<ZICC>& profile);
    // One working image made complete: missing, a copy of the picture with
    // opaque alpha; otherwise its all-zero pixels filled from the picture.
    // Another pixel type or size than the picture's leaves it alone.
    void get_unmixed_image(WorkingImage which, const std::shared_ptr<ZGeneralPixelMap>& picture,
                           const std::shared_ptr<ZICC>& profile);
    // One working image reduced to the pixels whose blue, green or red differ
    // from the picture's (the rest all zero); released when none differs or
    // when it is the picture itself.
    void get_mixed_image(WorkingImage which, const std::shared_ptr<ZGeneralPixelMap>& picture,
                         const std::shared_ptr<ZICC>& profile);

    // ---- settings and parameters ------------------------------------------------------
    int32_t inq_int_setting(int32_t key) const;
    void set_int_setting(int32_t key, int32_t value);
    const std::map<int32_t, int32_t>& inq_int_settings() const { return int_settings; }
    // Replaces the whole map (no invalidation).
    void copy_int_settings_from(const std::map<int32_t, int32_t>& other);
    double inq_parameter(int32_t key) const;
    // Keys 25 and 26 also update the colour match.
    void set_parameter(int32_t key, double value);
    const std::map<int32_t, double>& inq_parameters() const { return parameters; }
    // Replaces the whole map and updates the colour match (no invalidation).
    void copy_parameters_from(const std::map<int32_t, double>& other);
    void clear_parameters() { parameters.clear(); }
    // Some key in [first, last] holds a non-neutral value.
    bool has_parameters_in_range(int32_t first, int32_t last) const;
    bool has_background_adjustments() const { return has_parameters_in_range(0, 13); }
    bool has_any_adjustments() const { return has_parameters_in_range(0, PARAMETER_COUNT - 1); }
    bool has_foreground_adjustments() const { return !foreground_plain && has_parameters_in_range(14, 24); }
    bool is_foreground_adjustable() const { return !foreground_plain; }

    // ---- colour match ---------------------------------------------------------------------
    // Takes ownership of the colour-match gains (null removes them) and updates them.
    void set_color_match(std::unique_ptr<BodySculpting::ChannelGains> gains);
    const BodySculpting::ChannelGains* inq_color_match() const { return color_match.get(); }
    // Hands "AA" and "AB" to the colour match when there is one.
    void update_color_match();
    // The plain gains of channels 0, 1, 2 after an update; 1, 1, 1 without a
    // colour match.
    void inq_color_match_gains(double& r0, double& r1, double& r2);

    // ---- flags ---------------------------------------------------------------------------
    // Whether the background is drawn ("EN"); no invalidation.
    bool is_enabled() const { return enabled; }
    void set_enabled(bool value) { enabled = value; }
    bool inq_bt() const { return bt; }
    void set_bt(bool value);
    bool is_redraw_needed() const { return redraw_needed; }
    // The look changed: it must be drawn again; the cached composite goes.
    void invalidate();
    // Set with the option flag: the photo processor applies the change with the background
    // when it becomes the editor's processor.
    void clear_refresh_pending() { refresh_pending = false; }
    bool is_refresh_pending() const { return refresh_pending; }
    // Sets the option flag; setting it also sets the refresh-pending flag.
    void set_option_flag(bool value);
    bool inq_option_flag() const { return option_flag; }
    void set_reference_value(intptr_t value) { reference_value = value; }
    intptr_t inq_reference_value() const { return reference_value; }
    // The three drawing switches; each invalidates.
    void set_overlay_enabled(bool value);
    bool is_overlay_enabled() const { return overlay_enabled; }
    void set_foreground_only(bool value);
    bool is_foreground_only() const { return foreground_only; }
    void set_foreground_plain(bool value);
    bool is_foreground_plain() const { return foreground_plain; }
    // Where the photograph sits on the background canvas; identity at first.
    const ZSimilarity& inq_placement() const { return placement; }
    void set_placement(const ZSimilarity& value);
    // The value the original-image layers copy; null at construction.
    intptr_t inq_owner_reference() const { return owner_reference; }

    // ---- stacks ------------------------------------------------------------------------------
    // Stack 0-2; another index gives an empty list.
    const std::vector<std::shared_ptr<BGLayer>>& inq_stack(int stack) const;
    // A new layer of kind 1, 2 or 3 owned by this background; null otherwise.
    std::shared_ptr<BGLayer> create_layer(int kind);
    // create_layer appended to the stack; an unknown kind (or stack) appends
    // nothing and gives null.
    std::shared_ptr<BGLayer> add_new_layer(int stack, int kind);
    // A flat colour (0.32, 0.37, 0.41) appended to stack 0.
    void add_default_color_layer();
    // Inserts before the element at `position`; a negative position or one at
    // or past the end appends. A null layer or another stack index is refused.
    void insert_layer(std::shared_ptr<BGLayer> layer, int stack, int position);
    // Removes the first element holding the layer; nothing when it is not there.
    void remove_layer(const std::shared_ptr<BGLayer>& layer, int stack);
    void move_layer(const std::shared_ptr<BGLayer>& layer, int stack, int position);
    // Every stack becomes clones of the other background's (the other's owner kept).
    void copy_layers_from(const QZBackground& other);
    // Removes the image layers without a picture path (no invalidation).
    void remove_empty_image_layers();
    // Position of the first image layer without a path; -1 when none.
    int32_t inq_first_empty_image_layer(int stack) const;
    bool has_color_layer(int stack) const;
    bool has_covering_layer(int stack, const ZDoubleRect& rect) const;
    bool has_foreground_image_layer() const;
    bool has_overlay_layers() const { return !stacks[2].empty(); }
    // Draws stack 2 into the image when the overlay is enabled.
    void render_overlay_layers(ZGeneralPixelMap& image, const ZIntRect& rect, const std::shared_ptr<ZICC>& profile);
    // Union of the placed bounds of the image layers of stack 0; empty when none.
    ZIntRect inq_image_layers_bounds() const;
    // The canvas around a width x height photograph: (-width/2, -height/2) of
    // size 2 width x 2 height, united with every image layer's placed bounds.
    ZIntRect inq_extent(int32_t width, int32_t height) const;

    // ---- compositing ---------------------------------------------------------------------------
    // The picture with the background drawn for `rect` of the photograph: the
    // cached composite when the picture (object and generation), the rectangle,
    // the profile and `skip_foreground` are those it was drawn for; the picture
    // itself when there is nothing to draw (no subject mask, no working images,
    // or an untouched background over the whole picture).
    std::shared_ptr<ZGeneralPixelMap> render(const std::shared_ptr<ZGeneralPixelMap>& image,
                                             const std::shared_ptr<ZICC>& profile, const ZIntRect& rect,
                                             bool skip_foreground);
    // Rebuilds the composite from the stacks (null when nothing is drawn).
    void compose(const ZGeneralPixelMap& image, const std::shared_ptr<ZICC>& profile, const ZIntRect& rect,
                 bool skip_foreground);
    // Rebuilds the composite from the foreground working image alone, placed.
    void compose_foreground_only(const std::shared_ptr<ZICC>& profile, const ZIntRect& rect);
    // One brightening pass over the whole target with a key set's parameters.
    void apply_adjustments(ZGeneralPixelMap& target, KeySet keys) const;
    // The background blur of "BL", "BS", "BY" for a target that shows
    // `view_rect` of the photograph.
    void apply_depth_of_field(ZGeneralPixelMap& target, const ZDoubleRect& view_rect, bool flip) const;
    void apply_background_effects(ZGeneralPixelMap& target, const ZDoubleRect& view_rect, bool flip) const;
    void apply_foreground_adjustments(ZGeneralPixelMap& target) const;
    std::shared_ptr<ZGeneralPixelMap> inq_composite() const { return composite; }
    // The picture the background goes with changed (a face edit): the cached
    // composite is not used again.
    void note_picture_changed();
    uint64_t inq_picture_generation() const { return picture_generation; }
    // How many composites were drawn (compose and compose_foreground_only).
    int inq_compose_count() const { return compose_count; }

    // ---- record keys ---------------------------------------------------------------------------
    // "GB", "GE", "GS" for 0-2, null otherwise.
    static const char* gradient_key_name(int index);
    // The record key of parameter 0-26, null otherwise.
    static const char* layer_key_name(int key);
    static const char* enabled_key_name() { return "EN"; }
    static const char* bt_key_name() { return "BT"; }
    static const char* legacy_layer_key_name() { return "BG"; }

    // Adds the settings record: "GB", "GE", "GS", "EN", each parameter held
    // in ascending key order, "BT".
    void write_settings(QZRecord& record) const;
    // Applies a settings record: the integer settings present (rounded, halves
    // down; a value that is not a finite number in the 32-bit range is
    // skipped), the parameters present, "EN" (absent: set) and "BT" (absent:
    // clear); a layer of the older form in the record goes to the end of stack
    // 0, with "BG" as its opacity when present and a finite number.
    void read_settings(const QZRecord& record);

private:
    std::shared_ptr<ZGeneralPixelMap>& working_image(WorkingImage which)
    {
        return which == WorkingImage::Foreground ? unmixed_foreground : unmixed_background;
    }
    void drop_composite();

    intptr_t owner_reference = 0;
    std::shared_ptr<ZGeneralPixelMap> subject_mask;
    int32_t mask_width = 0;
    int32_t mask_height = 0;
    std::shared_ptr<ZGeneralPixelMap> unmixed_foreground;
    std::shared_ptr<ZGeneralPixelMap> unmixed_background;
    std::shared_ptr<ZGeneralPixelMap> auxiliary_image;
    std::map<int32_t, int32_t> int_settings;
    // The cache and what it was drawn for.
    std::shared_ptr<ZGeneralPixelMap> composite;
    std::shared_ptr<ZICC> composite_profile;
    std::weak_ptr<ZGeneralPixelMap> composite_picture;
    uint64_t composite_generation = 0;
    ZIntRect composite_rect;
    bool composite_skip_foreground = false;
    uint64_t picture_generation = 1;
    int compose_count = 0;
    std::vector<std::shared_ptr<BGLayer>> stacks[STACK_COUNT];
    ZSimilarity placement;
    std::map<int32_t, double> parameters;
    std::unique_ptr<BodySculpting::ChannelGains> color_match;
    intptr_t reference_value = 0;
    bool bt = false;
    bool enabled = false;
    bool redraw_needed = false;
    bool mixed = true;
    bool foreground_only = false;
    bool foreground_plain = false;
    bool overlay_enabled = false;
    bool refresh_pending = false;
    bool option_flag = false;
};
