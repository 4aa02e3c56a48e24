#include "FaceRetouch/Document/QZBackground.h"

#include "FaceRetouch/Document/BGLayer.h"
#include "FaceRetouch/Files/QZRecord.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

constexpr const char* parameter_keys[QZBackground::PARAMETER_COUNT] = {
    "IB", "IC", "IE", "IF", "IK", "IH", "IL", "ID", "IS", "IT", "IN", "BL", "BS", "BY",
    "FB", "FC", "FE", "FF", "FK", "FH", "FL", "FD", "FS", "FT", "FN", "AA", "AB"};

constexpr const char* int_setting_keys[QZBackground::INT_SETTING_COUNT] = {"GB", "GE", "GS"};

} // namespace

QZBackground::QZBackground()
{
    stacks[0].push_back(std::make_shared<BGOriginalImageLayer>(this, 0, 0, 0));
    stacks[1].push_back(std::make_shared<BGOriginalImageLayer>(this, 1, 0, 0));
}

QZBackground::~QZBackground() = default;

void QZBackground::set_subject_mask(std::shared_ptr<ZGeneralPixelMap> image)
{
    subject_mask = std::move(image);
    mask_width = subject_mask ? subject_mask->width : 0;
    mask_height = subject_mask ? subject_mask->height : 0;
}

int32_t QZBackground::inq_int_setting(int32_t key) const
{
    const auto it = int_settings.find(key);
    return it != int_settings.end() ? it->second : 0;
}

void QZBackground::set_int_setting(int32_t key, int32_t value)
{
    int_settings[key] = value;
    invalidate();
}

double QZBackground::inq_parameter(int32_t key) const
{
    const auto it = parameters.find(key);
    return it != parameters.end() ? it->second : 0.0;
}

void QZBackground::set_parameter(int32_t key, double value)
{
    parameters[key] = value;
    invalidate();
}

void QZBackground::set_bt(bool value)
{
    bt = value;
    invalidate();
}

std::shared_ptr<BGLayer> QZBackground::create_layer(int kind)
{
    return BGLayer::create(kind, this);
}

void QZBackground::insert_layer(std::shared_ptr<BGLayer> layer, int stack, int position)
{
    if (!layer)
        return;
    std::vector<std::shared_ptr<BGLayer>>& list = stacks[stack];
    if (position < 0 || position >= int(list.size()))
        list.push_back(std::move(layer));
    else
        list.insert(list.begin() + position, std::move(layer));
    invalidate();
}

const char* QZBackground::gradient_key_name(int index)
{
    return index >= 0 && index < INT_SETTING_COUNT ? int_setting_keys[index] : nullptr;
}

const char* QZBackground::layer_key_name(int key)
{
    return key >= 0 && key < PARAMETER_COUNT ? parameter_keys[key] : nullptr;
}

void QZBackground::write_settings(QZRecord& record) const
{
    for (int i = 0; i < INT_SETTING_COUNT; ++i)
        record.add_double(int_setting_keys[i], inq_int_setting(i));
    record.add_bool(enabled_key_name(), enabled);
    for (const auto& [key, value] : parameters)
        if (const char* name = layer_key_name(key))
            record.add_double(name, value);
    record.add_bool(bt_key_name(), bt);
}

void QZBackground::read_settings(const QZRecord& record)
{
    for (int i = 0; i < INT_SETTING_COUNT; ++i) {
        double v = 0;
        if (record.get_double(int_setting_keys[i], v))
            set_int_setting(i, round_half_down(v));
    }
    for (int key = 0; key < PARAMETER_COUNT; ++key) {
        double v = 0;
        if (record.get_double(parameter_keys[key], v))
            set_parameter(key, v);
    }
    bool flag = true;
    record.get_bool(enabled_key_name(), flag);
    set_enabled(flag);
    flag = false;
    record.get_bool(bt_key_name(), flag);
    set_bt(flag);

    if (std::shared_ptr<BGLayer> layer = BGLayer::read_legacy_record(record, this)) {
        double opacity = 0;
        if (record.get_double(legacy_layer_key_name(), opacity))
            layer->set_opacity(opacity);
        insert_layer(layer, 0, -1);
    }
}
