#pragma once

#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Engine/B3FaceKind.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZVector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TwoLetterRecordList;
class ZCheckboxNode;
class ZData;
class ZIntegerComboNode;
class ZGeneralPixelMap;

// The engine's face record {gender, age, pose} of a face kind id (0-15); a
// kind outside the table gives {0, 0, 2}.
B3FaceKind engine_face_kind_of(int32_t kind);
// The engine's face record of a gender (1 male, 2 female), a child flag and a
// profile side (1 left, 2 right, else frontal).
B3FaceKind make_engine_face_kind(int32_t gender, uint8_t child, int32_t profile_side);

// Everything the face editor knows and the user has chosen for one face of a
// photograph: its kind and gender, flags, control values, markup points, eye
// regions, layer images, integer lists, texts and named data blocks. The
// face editor's document owns the states of its faces; the project and state
// streams read and write them through the operations here.
//
// Record keys: the face record carries "MO", "GE", "GC", "CH", "VI", "SK",
// "PR" and "EY"; the value record "SP", "RE", "MH", "GL" and "SM". Flags are
// written as 0 or 1 and read back as set when not 0.
class FaceEditState
{
public:
    static constexpr int LAYER_COUNT = 3;
    static constexpr int OPTION_COUNT = 15;

    FaceEditState();
    ~FaceEditState();
    FaceEditState(const FaceEditState&) = delete;
    FaceEditState& operator=(const FaceEditState&) = delete;

    // ---- record values ------------------------------------------------------
    int32_t inq_kind() const { return kind; }
    // Stores the kind (0-15) and sets the profile side it implies: 1 for kinds
    // 7, 9 and 14, 2 for 8, 10 and 15, 0 for 1-6 and 11-13; other kinds leave
    // the profile side alone.
    void set_kind(int32_t value);
    int32_t inq_gender() const { return gender; }
    uint8_t inq_gender_chosen() const { return gender_chosen; }
    void set_gender(int32_t value, int chosen);
    uint8_t inq_child() const { return child; }
    void set_child(int flag) { child = flag_of(flag); }
    uint8_t inq_found() const { return found; }
    void set_found(int flag) { found = flag_of(flag); }
    uint8_t inq_kept() const { return kept; }
    void set_kept(int flag) { kept = flag_of(flag); }
    // The face was placed by hand over a face box (no face finder, or a failed fit);
    // kept in the face record ("HP", written only when set).
    uint8_t inq_placed_by_hand() const { return placed_by_hand; }
    void set_placed_by_hand(int flag) { placed_by_hand = flag_of(flag); }
    uint8_t inq_sk_flag() const { return sk_flag; }
    void set_sk_flag(int flag) { sk_flag = flag_of(flag); }
    uint8_t inq_sm_flag() const { return sm_flag; }
    void set_sm_flag(int flag) { sm_flag = flag_of(flag); }
    uint8_t inq_processed() const { return processed; }
    void set_processed(int flag) { processed = flag_of(flag); }
    uint8_t inq_processed_copy() const { return processed_copy; }
    void set_processed_copy(int flag) { processed_copy = flag_of(flag); }
    uint8_t inq_markup_found() const { return markup_found; }
    void set_markup_found(int flag) { markup_found = flag_of(flag); }
    // Eye flags 0 and 1; another index reads 0 and sets nothing.
    uint8_t inq_ey_flag(int index) const;
    void set_ey_flag(int index, int flag);
    int32_t inq_mh_value() const { return mh_value; }
    void set_mh_value(int32_t value) { mh_value = value; }
    // The values below live in the face's controls: check boxes 5000 ("GL")
    // and 5001 ("RE"), integer combos 6000 ("SP") and 6004 (hair texture).
    // Setting one changes the control's value and leaves its change tag.
    uint8_t inq_gl_flag() const;
    void set_gl_flag(int flag);
    uint8_t inq_re_flag() const;
    void set_re_flag(int flag);
    // The texture index; -1 for none (the control starts and resets at -1).
    int32_t inq_sp_value() const;
    void set_sp_value(int32_t value);
    // An index into the hair textures.
    int32_t inq_hair_texture_index() const;
    void set_hair_texture_index(int32_t value);
    int32_t inq_profile_side() const { return profile_side; }
    void set_profile_side(int32_t value) { profile_side = value; }
    // The engine's face record of the kind's pose with this state's gender
    // and child flag.
    B3FaceKind inq_engine_face_kind() const;

    // The face record: "MO", "GE", "GC", "CH", "VI", "SK", "PR" and "EY"
    // (written only when not both eye flags are set). Reading takes the keys
    // present; an absent "GE" gives gender 0 and an absent "GC" counts as
    // chosen.
    void write_face_record(TwoLetterRecordList& record) const;
    void read_face_record(const TwoLetterRecordList& record);
    // The value record: "SP" (signed), "RE", "MH", "GL" and "SM"; absent keys
    // leave their values.
    void write_value_record(TwoLetterRecordList& record) const;
    void read_value_record(const TwoLetterRecordList& record);

    // ---- flags of the editor ------------------------------------------------------
    uint8_t inq_points_engine_flag() const { return points_engine_flag; }
    void set_points_engine_flag(int flag) { points_engine_flag = flag_of(flag); }
    // The face's own eye-line choice; setting it while the face is processed
    // marks the processed copy too, so the editor hands the choice on.
    uint8_t inq_eye_line_flag() const { return eye_line_flag; }
    void set_eye_line_flag(int flag);
    uint8_t inq_eye_line_mode() const { return eye_line_mode; }
    void set_eye_line_mode(uint8_t value) { eye_line_mode = value; }
    uint8_t inq_face_flag_a() const { return face_flag_a; }
    void set_face_flag_a(int flag) { face_flag_a = flag_of(flag); }
    uint8_t inq_face_flag_b() const { return face_flag_b; }
    void raise_face_flag_b() { face_flag_b = 1; }

    // ---- values of the face analysis that found the face -------------------------
    // The pose class (-2 ... 2; 9999 when the analysis gave none).
    int32_t inq_analysed_pose() const { return analysed_pose; }
    void set_analysed_pose(int32_t value) { analysed_pose = value; }
    // The head yaw from the fitted landmarks and the detector's yaw.
    float inq_analysis_value_a() const { return analysis_value_a; }
    void set_analysis_value_a(float value) { analysis_value_a = value; }
    float inq_analysis_value_b() const { return analysis_value_b; }
    void set_analysis_value_b(float value) { analysis_value_b = value; }
    // The fit's named predictions.
    const std::map<std::string, std::vector<double>>& inq_named_value_lists() const { return named_value_lists; }
    void set_named_value_lists(const std::map<std::string, std::vector<double>>& lists)
    {
        if (&lists != &named_value_lists)
            named_value_lists = lists;
    }
    // A copy of the list under the key; an absent key throws std::out_of_range.
    std::vector<double> inq_named_values(const std::string& key) const { return named_value_lists.at(key); }

    // ---- file names and option names -------------------------------------------
    // The texts of the string combos 6001 (skin texture), 6002 (catch light)
    // and 6003 (contact lens). The setters take only a bare file name with an
    // extension: a text whose first unit is not 0, whose last '.' stands after
    // its first unit and that names no other folder (no '/', no '\\', not
    // "..", FaceResourceFolders); any other text is ignored.
    ZUString inq_skin_texture_name() const;
    void set_skin_texture_name(const ZUString& text);
    ZUString inq_catch_light_name() const;
    void set_catch_light_name(const ZUString& text);
    ZUString inq_contact_lens_name() const;
    void set_contact_lens_name(const ZUString& text);
    // The look option of feature type `slot` (0-14): the text of the slot's
    // string combo, OPTION_CONTROL_IDS. Slots 3 and 5 share combo 6104 and
    // slots 4 and 6 combo 6103; slot 14 has no combo, reads an empty text and
    // ignores setting, as does a slot outside 0-14.
    ZUString inq_option_name(int slot) const;
    void set_option_name(int slot, const ZUString& text);
    static const int32_t OPTION_CONTROL_IDS[OPTION_COUNT];
    ZStringComboNode* inq_option_combo(int slot) const;

    // ---- context of the controls ----------------------------------------------------
    // Hands the face's context to its controls' condition flags: the "SK" flag,
    // the "SM" flag, the processed flag (sliders that act on prepared features
    // report their defaults until the face is processed), the child flag (not
    // used by the controls) and the profile side (1 left, 2 right).
    void update_control_flags();
    void set_section110_enabled(bool on) { controls.set_section110_enabled(on); }

    // ---- controls, points, regions ------------------------------------------------
    FaceControlSet& inq_controls() { return controls; }
    const FaceControlSet& inq_controls() const { return controls; }
    // The markup point coordinates, x and y alternating, in photo pixels.
    const ZVector& inq_points() const { return points; }
    uint8_t inq_points_stored_flag() const { return points_stored_flag; }
    void set_points(const ZVector& values) { points = values; }
    void set_points_with_flag(int flag, const ZVector& values);
    // One entry per markup point of the face's model: 1 set, 0 not.
    const ZIntVector& inq_point_set_flags() const { return point_set_flags; }
    void set_point_set_flags(const ZIntVector& values) { point_set_flags = values; }
    // The two eye regions (index 0 or 1); another index reads an empty region
    // and sets nothing.
    const B3EllipseRegion& inq_region(int index) const;
    void set_region(int index, const B3EllipseRegion& region);
    void set_regions(const B3EllipseRegion (&pair)[2]);
    // The face's rectangle in photo pixels, as older streams store it; empty
    // until one is read.
    const ZIntRect& inq_face_region() const { return face_region; }
    void set_region(const ZIntRect& rectangle) { face_region = rectangle; }

    // ---- quarter turns of the photograph -------------------------------------------
    // Turn 1, 2 or 3 of a photograph a wide and b high sends (x, y) to
    // (y, a - x), (a - x, b - y) or (b - y, x); any other turn changes nothing.
    // Rotates the layer images, the points and both regions.
    void rotate(int turn, int a, int b);
    // The complete x, y pairs of the points; an odd last element stays.
    void rotate_points(int turn, int a, int b);
    void rotate_layer_images(int turn);

    // ---- layer images and bytes ---------------------------------------------------------
    // Slot 0-2; null for another index.
    ZGeneralPixelMap* inq_layer_image(int index) const;
    // Replaces the image of slot 0-2, taking ownership; another index drops
    // the image.
    void store_layer_image(int index, std::unique_ptr<ZGeneralPixelMap> image);
    void clear_layer_image(int index);
    // Raw layer bytes of slot 0-2; null for another index.
    ZByteBuffer* inq_layer_bytes(int index);
    // The number of layer slots (from slot 0) that raw bytes may fill.
    static int layer_slots_from_bytes() { return 2; }
    // Turns each slot's raw bytes into its layer image once the photograph's
    // size is known: width x height bytes are 8-bit pixels, twice as many
    // 16-bit pixels (native order), converted to the photograph's depth; any
    // other count gives no image. A slot without bytes keeps its image; the
    // others' bytes are emptied.
    void decode_layer_bytes(int width, int height, bool sixteen_bit);

    // ---- lists and named data -------------------------------------------------------
    const ZIntVector& inq_engine_block() const { return engine_block; }
    void set_engine_block(const ZIntVector& values) { engine_block = values; }
    std::vector<int32_t>& inq_list_values() { return list_values; }
    const std::vector<int32_t>& inq_list_values() const { return list_values; }
    // Grows the list with -1 up to the index when needed, then sets the value;
    // a negative index changes nothing.
    void set_list_value(int index, int32_t value);
    // True, with the list replaced, when `values` differs from it.
    bool assign_list_values(const std::vector<int32_t>& values);
    // The block under the key (sharing it), or empty.
    std::shared_ptr<ZData> inq_named_data(const std::string& key) const;
    void set_named_data(const std::string& key, std::shared_ptr<ZData> data);
    const std::map<std::string, std::shared_ptr<ZData>>& inq_all_named_data() const { return named_data; }

private:
    static uint8_t flag_of(int v) { return v != 0 ? 1 : 0; }

    int32_t kind = 0;
    int32_t gender = 0;
    uint8_t gender_chosen = 0;
    uint8_t child = 0;
    uint8_t found = 0;
    uint8_t kept = 0;
    uint8_t placed_by_hand = 0;
    uint8_t sk_flag = 0;
    uint8_t sm_flag = 0;
    uint8_t ey_flags[2] = {1, 1};
    FaceControlSet controls;
    uint8_t points_stored_flag = 0;
    ZVector points;
    int32_t mh_value = 0;
    B3EllipseRegion regions[2];
    ZIntRect face_region;
    std::unique_ptr<ZGeneralPixelMap> layer_images[LAYER_COUNT];
    ZByteBuffer layer_bytes[LAYER_COUNT];
    ZIntVector engine_block;
    uint8_t processed = 0;
    std::vector<int32_t> list_values;
    std::map<std::string, std::shared_ptr<ZData>> named_data;

    int32_t profile_side = 0;
    int32_t analysed_pose = 9999;
    float analysis_value_a = 0.0f;
    float analysis_value_b = 0.0f;
    std::map<std::string, std::vector<double>> named_value_lists;
    uint8_t processed_copy = 0;
    uint8_t markup_found = 0;
    uint8_t points_engine_flag = 0;
    uint8_t eye_line_flag = 0;
    uint8_t eye_line_mode = 0;
    uint8_t face_flag_a = 0;
    uint8_t face_flag_b = 0;
    ZIntVector point_set_flags;

    // Controls of `controls` whose values the state serves; not owned, null
    // when the control is missing or of another class.
    ZCheckboxNode* gl_control = nullptr;
    ZCheckboxNode* re_control = nullptr;
    ZIntegerComboNode* sp_control = nullptr;
    ZIntegerComboNode* hair_texture_control = nullptr;
    ZStringComboNode* skin_texture_control = nullptr;
    ZStringComboNode* catch_light_control = nullptr;
    ZStringComboNode* contact_lens_control = nullptr;
    ZStringComboNode* option_combos[OPTION_COUNT] = {};
};
