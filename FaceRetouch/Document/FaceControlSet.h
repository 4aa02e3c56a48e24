#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class Beautifier3;
class FaceEditState;
class FaceResourceFolders;
class ZBaseNode;
class ZBOFStreamWriter;
class ZRootNode;
class ZRStream;
class ZSliderNode;
class ZStringComboNode;
class ZWStream;

// One face's own copy of the face editor's controls: the main control tree
// (sections 100-110), the second tree (section 120), the parameter maps that
// tie colour controls to their sliders, and the binding that turns the
// sliders into the face engine's 360 feature settings.
class FaceControlSet
{
public:
    static constexpr int SETTING_COUNT = 360;

    // One engine feature setting: the slider that drives it and its response
    // curve (gain 0: the slider's fraction passes unchanged).
    struct SettingSlot {
        ZSliderNode* slider = nullptr;
        double gain = 0;
        double upper_slope = 0;
        double knee = 0;
        double knee_value = 0;
    };
    // A look choice of the main tree and the engine feature types it selects.
    struct FeatureRow {
        int32_t combo_slider_id = 0;
        int32_t slider_id = 0;
        std::vector<int> feature_types;
    };
    struct RenamePair {
        const char* from;
        const char* to;
    };
    // Top-level sections and their on flags, as the project stream keeps them.
    struct Section {
        int32_t id = 0;
        bool open = false;
    };

    // Empty trees with their parameter maps attached; no setting slots.
    FaceControlSet();
    ~FaceControlSet();
    FaceControlSet(const FaceControlSet&) = delete;
    FaceControlSet& operator=(const FaceControlSet&) = delete;

    // Fills both trees, binds the settings and sets the default colours,
    // look names and links. Called once, right after construction.
    void build();

    ZRootNode* inq_main_tree() const { return main_tree.get(); }
    ZRootNode* inq_second_tree() const { return second_tree.get(); }
    const std::vector<SettingSlot>& inq_setting_slots() const { return setting_slots; }

    // The node with the id in the main tree, else in the second tree.
    ZBaseNode* find_control(int32_t id) const;
    void reset_controls();
    void set_section110_enabled(bool on);
    // Sets the main root's condition flags: bit 0 first != 0, bit 1 second != 0,
    // bit 2 third == 0, bit 3 kind 1, bit 4 kind 2. `fourth` is not used.
    void set_context_flags(int first, int second, int third, int fourth, int kind);
    // Fix-ups after a face was read: colours from sliders, section marks,
    // legacy look names.
    void after_load();
    void link_lighting();

    // Gives the combo the new text of the first pair whose old text equals its
    // text; nothing when no pair matches or the combo is null.
    static void rename_value(const RenamePair* pairs, int count, ZStringComboNode* combo);
    // String combo id -> row; a copy of the shared table.
    static std::map<int32_t, FeatureRow> feature_table();
    // The sections the face editor switches off, in order.
    static std::vector<int> switched_off_sections();

    // ---- the engine ------------------------------------------------------------------
    // One value per setting slot: 0 without a slider; with `raw`, the default of
    // a section-106 slider as a plain number; else the slider's fraction through
    // its response curve.
    std::vector<double> engine_values(bool raw) const;
    // Hands the engine all settings (with the settings of an eye whose flag is
    // off at 0) and the sections' switches; `raw` switches section kind 7 off.
    void apply_to_engine(const FaceEditState& face, Beautifier3& engine, bool raw) const;
    // Passes the control's own value (flags, texture index, hair texture, skin texture,
    // catch light, contact lens, looks) and then applies the whole set.
    // `folders` gives the picture paths (the program's folders when null).
    void on_control_changed(const FaceEditState& face, Beautifier3& engine, ZBaseNode& control,
                            const FaceResourceFolders* folders = nullptr) const;

    // ---- stream values ------------------------------------------------------------
    // The slider value list: (int32 id, int32 value) pairs of every saved
    // slider of both trees, ending with id -1.
    void write_slider_values(ZWStream& out) const;
    // Reads a slider value list and sets the sliders it names. Sliders of
    // sections 100, 102 and 103 are left alone when `keep_sections_100_102_103`
    // is set (and `*kept_any` becomes true), those of section 106 when
    // `keep_section_106` is set. A list that ends before its end mark is
    // refused: false, and no slider changes.
    bool read_slider_values(ZRStream& in, bool keep_section_106 = false, bool keep_sections_100_102_103 = false,
                            bool* kept_any = nullptr);
    // One packet per feature type with a look name, for the look choices of
    // section `section_filter` (0: all).
    void write_feature_names(ZBOFStreamWriter& writer, const FaceEditState& face, int section_filter) const;

    // The section list: int32 id and an int8 on flag per top-level section.
    void write_section_flags(ZWStream& out) const;
    // Reads whole 5-byte section records from `length` bytes (the bytes of a
    // last incomplete record are skipped); unknown ids are ignored.
    void read_section_flags(ZRStream& in, int length);

    // ---- values by id ---------------------------------------------------------------
    // Sets the current value of the slider with the id; false when there is none.
    bool set_slider_value(int32_t id, int32_t value);
    // False when there is no slider with the id.
    bool inq_slider_value(int32_t id, int32_t& value) const;
    // The current value of every slider of both trees, by id.
    std::map<int32_t, int32_t> inq_slider_values() const;
    void set_section_open(int32_t id, bool open);
    std::vector<Section> inq_sections() const;

private:
    std::unique_ptr<ZRootNode> main_tree;
    std::unique_ptr<ZRootNode> second_tree;
    std::vector<SettingSlot> setting_slots;
};
