/*
 * Holds the choices and data of one photographed face and converts them to and from project
 * records and the face engine's own kind codes. The constructor builds the control set and looks
 * up a few controls by id; the flag, texture and name accessors then read and write those
 * controls, so such values have no second copy here. Other values are plain members. Raw layer
 * bytes wait in their slots until decode_layer_bytes is given the photograph's size and turns them
 * into images. Setters only store, so update_control_flags has to be called before the controls
 * see a changed flag or profile side.
 */
#include "FaceRetouch/Document/FaceEditState.h"

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Files/FaceResourceFolders.h"
#include "FaceRetouch/Files/TwoLetterRecordList.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <cstring>
#include <type_traits>

namespace {

// A bare file name with an extension: not empty, its last '.' after the first
// unit, and nothing that leads out of the folder it is joined to.
bool is_file_name_with_extension(const ZUString& text)
{
    // The null test stands first because the later tests read the text. The last '.' must be at
    // index 1 or higher: "lens.png" has it at 4 and passes, ".png" has it at 0 and is refused.
    return text.inq_text() != nullptr && text.inq_char(0) != 0 && text.find_last(u'.') > 0 &&
           FaceResourceFolders::is_resource_name(text.to_qstring());
}

// Face kind id -> the engine's {gender, age, pose}.
struct EngineKindRow {
    int32_t kind, gender, age, pose;
};
// The gender column is already in the engine's numbering and must not go through engine_gender
// again. Pose 0 belongs to kinds 7, 9 and 14 and pose 4 to kinds 8, 10 and 15, the same groups
// that set_kind maps to profile sides 1 and 2, so the two must be changed together.
constexpr EngineKindRow engine_kind_table[16] = {
    {0, 0, 0, 2},  {1, 1, 1, 2},  {2, 1, 1, 1},  {3, 1, 1, 3},  {4, 2, 1, 2},  {5, 2, 1, 1},
    {6, 2, 1, 3},  {7, 1, 1, 0},  {8, 1, 1, 4},  {9, 2, 1, 0},  {10, 2, 1, 4}, {11, 0, 2, 2},
    {12, 0, 2, 1}, {13, 0, 2, 3}, {14, 0, 2, 0}, {15, 0, 2, 4},
};

const EngineKindRow* engine_kind_row(int32_t kind)
{
    for (const EngineKindRow& row : engine_kind_table)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

int32_t engine_gender(int32_t gender)
{
    // The engine numbers genders 1 and 2 the other way round from this state; any other value
    // becomes 0.
    return gender == 1 ? 2 : gender == 2 ? 1 : 0;
}

// The single-channel image of width x height pixels held in `bytes`, one or
// two bytes a pixel, at the wanted depth; null for any other byte count.
std::unique_ptr<ZGeneralPixelMap> layer_image_of_bytes(const ZByteBuffer& bytes, int width, int height,
                                                       bool sixteen_bit)
{
    // Widened before multiplying so that a large size cannot overflow 32 bits. For 4000 x 3000
    // pixels, 12,000,000 bytes are taken as 8-bit and 24,000,000 as 16-bit.
    const int64_t pixels = int64_t(width) * height;
    int source_type = 0;
    if (bytes.size == pixels)
        source_type = ZGeneralPixelMap::Alpha8;
    else if (bytes.size == 2 * pixels)
        source_type = ZGeneralPixelMap::Alpha16;
    else
        return nullptr;
    const int target_type = sixteen_bit ? ZGeneralPixelMap::Alpha16 : ZGeneralPixelMap::Alpha8;
    auto image = std::make_unique<ZGeneralPixelMap>(width, height, target_type);
    if (source_type == target_type) {
        const size_t row_bytes = size_t(width) * ZGeneralPixelMap::inq_bytes_per_pixel(target_type);
        // The source rows follow each other without gaps, while the image is asked for the start
        // of each row, so nothing here depends on how the image spaces its rows.
        for (int y = 0; y < height; ++y)
            std::memcpy(image->row(y), bytes.data + size_t(y) * row_bytes, row_bytes);
    } else {
        const int stride = width * ZGeneralPixelMap::inq_bytes_per_pixel(source_type);
        // The view describes the packed bytes at their own depth, and copy_pixels converts them to
        // the depth of the image. The bytes must stay in place until that copy is done.
        const ZGeneralPixelMap view(width, height, source_type, stride, bytes.data, false);
        image->copy_pixels(view);
    }
    return image;
}

} // namespace

B3FaceKind engine_face_kind_of(int32_t kind)
{
    const EngineKindRow* row = engine_kind_row(kind);
    return row != nullptr ? B3FaceKind(row->gender, row->age, row->pose) : B3FaceKind(0, 0, 2);
}

B3FaceKind make_engine_face_kind(int32_t gender, uint8_t child, int32_t profile_side)
{
    // Only poses 0, 2 and 4 can result; the table's poses 1 and 3 need a kind id. Gender 1, no
    // child, side 2 gives {2, 1, 4}, the same as kind 10.
    const int32_t pose = profile_side == 1 ? 0 : profile_side == 2 ? 4 : 2;
    return B3FaceKind(engine_gender(gender), child != 0 ? 2 : 1, pose);
}

// Indexed by feature type. Where an id appears twice, both slots reach one combo, so a name set
// through slot 3 is also what slot 5 reads. The 0 marks a slot for which the constructor looks up
// no control.
const int32_t FaceEditState::OPTION_CONTROL_IDS[OPTION_COUNT] = {
    6005, 6101, 6110, 6104, 6103, 6104, 6103, 6105, 6106, 6102, 6100, 6111, 6107, 6108, 0,
};

FaceEditState::FaceEditState()
{
    // Must come before the lookups below: the trees are empty until they are built, and every
    // pointer would stay null.
    controls.build();
    // The cast takes its target type from the pointer passed in, so an id that is missing or
    // belongs to another control class leaves null. The accessors test for that null.
    auto bind = [this](int32_t id, auto*& slot) {
        slot = dynamic_cast<std::remove_reference_t<decltype(slot)>>(controls.find_control(id));
    };
    bind(5001, re_control);
    bind(5000, gl_control);
    bind(6000, sp_control);
    if (sp_control) {
        // No texture until one is chosen, also after a reset of the controls.
        sp_control->set_default(-1);
        sp_control->set_value(-1, 0);
    }
    bind(6004, hair_texture_control);
    bind(6001, skin_texture_control);
    bind(6002, catch_light_control);
    bind(6003, contact_lens_control);
    for (int slot = 0; slot < OPTION_COUNT; ++slot)
        if (OPTION_CONTROL_IDS[slot] != 0)
            bind(OPTION_CONTROL_IDS[slot], option_combos[slot]);
}

uint8_t FaceEditState::inq_gl_flag() const
{
    return gl_control && gl_control->inq_checked() ? 1 : 0;
}

void FaceEditState::set_gl_flag(int flag)
{
    if (gl_control)
        gl_control->set_checked(flag != 0, 0);
}

uint8_t FaceEditState::inq_re_flag() const
{
    return re_control && re_control->inq_checked() ? 1 : 0;
}

void FaceEditState::set_re_flag(int flag)
{
    if (re_control)
        re_control->set_checked(flag != 0, 0);
}

int32_t FaceEditState::inq_sp_value() const
{
    return sp_control ? sp_control->inq_value() : -1;
}

void FaceEditState::set_sp_value(int32_t value)
{
    if (sp_control)
        sp_control->set_value(value, 0);
}

int32_t FaceEditState::inq_hair_texture_index() const
{
    return hair_texture_control ? hair_texture_control->inq_value() : -1;
}

void FaceEditState::set_hair_texture_index(int32_t value)
{
    if (hair_texture_control)
        hair_texture_control->set_value(value, 0);
}

void FaceEditState::update_control_flags()
{
    controls.set_context_flags(sk_flag, sm_flag, processed, child, profile_side);
}

// Defined here, where ZGeneralPixelMap is a complete type; the header only declares it, and the
// unique_ptr members need the full type to delete their images.
FaceEditState::~FaceEditState() = default;

void FaceEditState::set_kind(int32_t value)
{
    kind = value;
    switch (value) {
    case 7:
    case 9:
    case 14:
        profile_side = 1;
        break;
    case 8:
    case 10:
    case 15:
        profile_side = 2;
        break;
    default:
        // The range also spans 7 to 10, but those have their own cases above. Kind 0 fails the
        // test, so setting it after kind 14 keeps side 1.
        if (value >= 1 && value <= 13)
            profile_side = 0;
        break;
    }
}

void FaceEditState::set_gender(int32_t value, int chosen)
{
    gender = value;
    gender_chosen = uint8_t(chosen);
}

uint8_t FaceEditState::inq_ey_flag(int index) const
{
    return index == 0 || index == 1 ? ey_flags[index] : 0;
}

void FaceEditState::set_ey_flag(int index, int flag)
{
    if (index == 0 || index == 1)
        ey_flags[index] = flag_of(flag);
}

B3FaceKind FaceEditState::inq_engine_face_kind() const
{
    const EngineKindRow* row = engine_kind_row(kind);
    // Only the pose comes from the kind; the table's gender and age are passed over in favour of
    // this state's own. Kind 8 with gender 1 and no child gives {2, 1, 4}, although its row says
    // gender 1.
    return B3FaceKind(engine_gender(gender), child != 0 ? 2 : 1, row != nullptr ? row->pose : 2);
}

void FaceEditState::write_face_record(TwoLetterRecordList& record) const
{
    record.add("MO", kind);
    record.add("GE", gender);
    record.add("GC", gender_chosen != 0);
    record.add("CH", child != 0);
    record.add("VI", found != 0);
    record.add("SK", sk_flag != 0);
    record.add("PR", processed != 0);
    const int first_eye = ey_flags[0] != 0;
    const int second_eye = ey_flags[1] != 0;
    // Bit 0 is the first eye and bit 1 the second: only the second on writes 2, both off writes 0.
    // Both on is expressed by leaving the key out, which works because a new state starts with
    // both flags at 1 and reading without the key leaves them alone.
    if (!(first_eye && second_eye))
        record.add("EY", 2 * second_eye + first_eye);
    // Only a face placed by hand carries the record: older readers skip it and older
    // projects, without it, read as faces that were found.
    if (placed_by_hand != 0)
        record.add("HP", 1);
}

void FaceEditState::read_face_record(const TwoLetterRecordList& record)
{
    uint16_t v = 0;
    if (record.find("MO", v))
        set_kind(v);
    if (record.find("CH", v))
        set_child(v);
    if (record.find("VI", v))
        set_found(v);
    if (record.find("SK", v))
        set_sk_flag(v);
    if (record.find("PR", v)) {
        set_processed(v);
        set_processed_copy(v);
    }
    // These start at the values an absent key stands for, since the results of the two lookups are
    // not tested. Unlike the other values, gender is therefore set on every read.
    uint16_t gender_value = 0;
    uint16_t chosen = 1;
    record.find("GE", gender_value);
    record.find("GC", chosen);
    set_gender(gender_value, chosen != 0);
    if (record.find("EY", v)) {
        set_ey_flag(0, v & 1);
        set_ey_flag(1, v & 2);
    }
    // The lookup's result has to be tested first, because v may still hold the value of an earlier
    // key. Without the key the flag is cleared.
    set_placed_by_hand(record.find("HP", v) && v != 0);
}

void FaceEditState::write_value_record(TwoLetterRecordList& record) const
{
    record.add("SP", inq_sp_value());
    record.add("RE", inq_re_flag() != 0);
    record.add("MH", mh_value);
    record.add("GL", inq_gl_flag() != 0);
    record.add("SM", sm_flag != 0);
}

void FaceEditState::read_value_record(const TwoLetterRecordList& record)
{
    uint16_t v = 0;
    // The record hands back an unsigned 16-bit value; the cast restores the sign, so 65535 becomes
    // -1, no texture.
    if (record.find("SP", v))
        set_sp_value(int16_t(v));
    if (record.find("RE", v))
        set_re_flag(v);
    if (record.find("MH", v))
        set_mh_value(v);
    if (record.find("GL", v))
        set_gl_flag(v);
    if (record.find("SM", v))
        set_sm_flag(v);
}

void FaceEditState::set_eye_line_flag(int flag)
{
    eye_line_flag = flag_of(flag);
    // Depends on the processed flag and not on the new value, so switching the choice off marks
    // the copy as well.
    if (processed != 0)
        processed_copy = 1;
}

namespace {

ZUString text_of(const ZStringComboNode* combo)
{
    return combo ? ZUString::from_qstring(combo->inq_text()) : ZUString();
}

void set_file_name(ZStringComboNode* combo, const ZUString& text)
{
    // A refused text leaves the combo's present name in place, so an empty text cannot be used to
    // clear it.
    if (combo && is_file_name_with_extension(text))
        combo->set_value_text(text.to_qstring(), 0);
}

} // namespace

ZUString FaceEditState::inq_skin_texture_name() const
{
    return text_of(skin_texture_control);
}

void FaceEditState::set_skin_texture_name(const ZUString& text)
{
    set_file_name(skin_texture_control, text);
}

ZUString FaceEditState::inq_catch_light_name() const
{
    return text_of(catch_light_control);
}

void FaceEditState::set_catch_light_name(const ZUString& text)
{
    set_file_name(catch_light_control, text);
}

ZUString FaceEditState::inq_contact_lens_name() const
{
    return text_of(contact_lens_control);
}

void FaceEditState::set_contact_lens_name(const ZUString& text)
{
    set_file_name(contact_lens_control, text);
}

ZStringComboNode* FaceEditState::inq_option_combo(int slot) const
{
    // Slot 14 passes the range test but its pointer was never bound, so it yields null just like a
    // slot outside the range.
    return slot >= 0 && slot < OPTION_COUNT ? option_combos[slot] : nullptr;
}

ZUString FaceEditState::inq_option_name(int slot) const
{
    return text_of(inq_option_combo(slot));
}

void FaceEditState::set_option_name(int slot, const ZUString& text)
{
    if (ZStringComboNode* combo = inq_option_combo(slot))
        combo->set_value_text(text.to_qstring(), 0);
}

void FaceEditState::set_points_with_flag(int flag, const ZVector& values)
{
    points_stored_flag = flag_of(flag);
    points = values;
}

const B3EllipseRegion& FaceEditState::inq_region(int index) const
{
    // Static because a reference is returned and has to outlive the call.
    static const B3EllipseRegion none;
    return index == 0 || index == 1 ? regions[index] : none;
}

void FaceEditState::set_region(int index, const B3EllipseRegion& region)
{
    if (index == 0 || index == 1)
        regions[index] = region;
}

// Here a and b are the photograph's width and height before the turn. Images, points and regions
// are turned together so that they keep describing the same places in the photograph.
void FaceEditState::rotate(int turn, int a, int b)
{
    rotate_layer_images(turn);
    rotate_points(turn, a, b);
    regions[0].rotate_quarter(turn, a, b);
    regions[1].rotate_quarter(turn, a, b);
}

// With a = 400 and b = 300, the point (100, 50) goes to (50, 300) for turn 1, (300, 250) for turn
// 2 and (250, 100) for turn 3.
void FaceEditState::rotate_points(int turn, int a, int b)
{
    if (turn < 1 || turn > 3)
        return;
    const int pairs = points.inq_count() / 2;
    for (int k = 0; k < pairs; ++k) {
        // Both old coordinates are read before either is overwritten, as a quarter turn builds
        // each new one from the other.
        const double x = points[2 * k];
        const double y = points[2 * k + 1];
        double nx = x;
        double ny = y;
        if (turn == 1) {
            nx = y;
            ny = a - x;
        } else if (turn == 2) {
            nx = a - x;
            ny = b - y;
        } else {
            nx = b - y;
            ny = x;
        }
        points[2 * k] = nx;
        points[2 * k + 1] = ny;
    }
}

void FaceEditState::rotate_layer_images(int turn)
{
    for (std::unique_ptr<ZGeneralPixelMap>& image : layer_images)
        if (image)
            image->rotate(turn);
}

void FaceEditState::set_regions(const B3EllipseRegion (&pair)[2])
{
    regions[0] = pair[0];
    regions[1] = pair[1];
}

ZGeneralPixelMap* FaceEditState::inq_layer_image(int index) const
{
    return index >= 0 && index < LAYER_COUNT ? layer_images[index].get() : nullptr;
}

ZByteBuffer* FaceEditState::inq_layer_bytes(int index)
{
    return index >= 0 && index < LAYER_COUNT ? &layer_bytes[index] : nullptr;
}

void FaceEditState::decode_layer_bytes(int width, int height, bool sixteen_bit)
{
    for (int i = 0; i < LAYER_COUNT; ++i) {
        if (layer_bytes[i].size <= 0)
            continue;
        // Without a usable size the slot loses its image and its bytes are still emptied below, so
        // the size must be known before this is called.
        if (width > 0 && height > 0)
            layer_images[i] = layer_image_of_bytes(layer_bytes[i], width, height, sixteen_bit);
        else
            layer_images[i].reset();
        // Emptied so that a later call skips this slot and keeps the image just made.
        layer_bytes[i].clear();
    }
}

void FaceEditState::store_layer_image(int index, std::unique_ptr<ZGeneralPixelMap> image)
{
    if (index >= 0 && index < LAYER_COUNT)
        layer_images[index] = std::move(image);
}

void FaceEditState::clear_layer_image(int index)
{
    if (index >= 0 && index < LAYER_COUNT)
        layer_images[index].reset();
}

void FaceEditState::set_list_value(int index, int32_t value)
{
    // Has to precede the conversions to size_t below, where a negative index would become a huge
    // one.
    if (index < 0)
        return;
    // Setting index 4 in a list of two values grows it to five, with -1 at 2 and 3.
    if (index >= int(list_values.size()))
        list_values.resize(size_t(index) + 1, -1);
    list_values[size_t(index)] = value;
}

bool FaceEditState::assign_list_values(const std::vector<int32_t>& values)
{
    // Compared first so that the result tells the caller whether anything really changed.
    if (values == list_values)
        return false;
    list_values = values;
    return true;
}

std::shared_ptr<ZData> FaceEditState::inq_named_data(const std::string& key) const
{
    const auto it = named_data.find(key);
    return it != named_data.end() ? it->second : nullptr;
}

void FaceEditState::set_named_data(const std::string& key, std::shared_ptr<ZData> data)
{
    // Replaces any block under the key. A null pointer still creates an entry: inq_named_data
    // cannot tell it from an absent key, but inq_all_named_data shows it.
    named_data[key] = std::move(data);
}
