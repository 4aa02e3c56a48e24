#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class BGLayer;
class QZRecord;
class ZGeneralPixelMap;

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
// reads as 0.
class QZBackground
{
public:
    static constexpr int STACK_COUNT = 3;
    static constexpr int PARAMETER_COUNT = 27;
    static constexpr int INT_SETTING_COUNT = 3;

    // Stack 0 gets an original-image layer of role 0, stack 1 one of role 1.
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
    void set_unmixed_background(std::shared_ptr<ZGeneralPixelMap> image) { unmixed_background = std::move(image); }
    void set_unmixed_foreground(std::shared_ptr<ZGeneralPixelMap> image) { unmixed_foreground = std::move(image); }
    void set_auxiliary_image(std::shared_ptr<ZGeneralPixelMap> image) { auxiliary_image = std::move(image); }
    // The unmixed images hold only the pixels that differ from the picture.
    void set_mixed_flag(bool value) { mixed = value; }
    bool inq_mixed_flag() const { return mixed; }
    int32_t inq_mask_width() const { return mask_width; }
    int32_t inq_mask_height() const { return mask_height; }

    // ---- settings and parameters ------------------------------------------------------
    int32_t inq_int_setting(int32_t key) const;
    void set_int_setting(int32_t key, int32_t value);
    const std::map<int32_t, int32_t>& inq_int_settings() const { return int_settings; }
    double inq_parameter(int32_t key) const;
    void set_parameter(int32_t key, double value);
    const std::map<int32_t, double>& inq_parameters() const { return parameters; }

    // ---- flags ---------------------------------------------------------------------------
    // Whether the background is drawn ("EN"); no invalidation.
    bool is_enabled() const { return enabled; }
    void set_enabled(bool value) { enabled = value; }
    bool inq_bt() const { return bt; }
    void set_bt(bool value);
    bool is_redraw_needed() const { return redraw_needed; }
    // The look changed: it must be drawn again.
    void invalidate() { redraw_needed = true; }

    // ---- stacks ------------------------------------------------------------------------------
    // Stack 0-2, not checked.
    const std::vector<std::shared_ptr<BGLayer>>& inq_stack(int stack) const { return stacks[stack]; }
    // A new layer of kind 1, 2 or 3 owned by this background; null otherwise.
    std::shared_ptr<BGLayer> create_layer(int kind);
    // Inserts before the element at `position`; a negative position or one at
    // or past the end appends. A null layer is not inserted.
    void insert_layer(std::shared_ptr<BGLayer> layer, int stack, int position);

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
    // down), the parameters present, "EN" (absent: set) and "BT" (absent:
    // clear); a layer of the older form in the record goes to the end of
    // stack 0, with "BG" as its opacity when present.
    void read_settings(const QZRecord& record);

private:
    std::shared_ptr<ZGeneralPixelMap> subject_mask;
    int32_t mask_width = 0;
    int32_t mask_height = 0;
    std::shared_ptr<ZGeneralPixelMap> unmixed_foreground;
    std::shared_ptr<ZGeneralPixelMap> unmixed_background;
    std::shared_ptr<ZGeneralPixelMap> auxiliary_image;
    std::map<int32_t, int32_t> int_settings;
    std::vector<std::shared_ptr<BGLayer>> stacks[STACK_COUNT];
    std::map<int32_t, double> parameters;
    bool bt = false;
    bool enabled = false;
    bool redraw_needed = false;
    bool mixed = true;
};
