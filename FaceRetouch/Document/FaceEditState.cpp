#include "FaceRetouch/Document/FaceEditState.h"

#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// A file name with an extension: not empty and its last '.' after the first unit.
bool is_file_name_with_extension(const ZUString& text)
{
    return text.inq_text() != nullptr && text.inq_char(0) != 0 && text.find_last(u'.') > 0;
}

} // namespace

FaceEditState::FaceEditState() = default;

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

void FaceEditState::set_skin_texture_name(const ZUString& text)
{
    if (is_file_name_with_extension(text))
        skin_texture_name = text;
}

void FaceEditState::set_catch_light_name(const ZUString& text)
{
    if (is_file_name_with_extension(text))
        catch_light_name = text;
}

void FaceEditState::set_contact_lens_name(const ZUString& text)
{
    if (is_file_name_with_extension(text))
        contact_lens_name = text;
}

void FaceEditState::set_points_with_flag(int flag, const ZVector& values)
{
    points_stored_flag = flag_of(flag);
    points = values;
}

void FaceEditState::set_regions(const B3EllipseRegion (&pair)[2])
{
    regions[0] = pair[0];
    regions[1] = pair[1];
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
    if (index >= int(list_values.size()))
        list_values.resize(size_t(index) + 1, -1);
    list_values[size_t(index)] = value;
}

bool FaceEditState::assign_list_values(const std::vector<int32_t>& values)
{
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
    named_data[key] = std::move(data);
}
