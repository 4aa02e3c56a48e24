#include "Utility/Colour/ZColourManagement.h"

#include <QImage>
#include <QRect>

#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

std::unique_ptr<ZColourEngine>& current_engine()
{
    static std::unique_ptr<ZColourEngine> engine;
    return engine;
}

ZColourEngine* engine()
{
    return current_engine().get();
}

bool is_neutral(const std::shared_ptr<ZICC>& profile)
{
    return profile && profile->inq_is_neutral();
}

// The rule of the in-place conversions between two given-or-missing profiles.
bool in_place_needed(const std::shared_ptr<ZICC>& from, const std::shared_ptr<ZICC>& to)
{
    return from || (to && !is_neutral(to));
}

} // namespace

void install_colour_engine(std::unique_ptr<ZColourEngine> new_engine)
{
    current_engine() = std::move(new_engine);
}

bool colour_engine_query(int a, int b)
{
    return engine() != nullptr && engine()->query(a, b);
}

std::shared_ptr<ZGeneralPixelMap> convert_pixel_map_profile(const std::shared_ptr<ZGeneralPixelMap>& map,
                                                            const std::shared_ptr<ZICC>& from,
                                                            const std::shared_ptr<ZICC>& to)
{
    if (engine() == nullptr || !map)
        return map;
    const bool same_neutral = from && to && is_neutral(from) && is_neutral(to) && from.get() == to.get();
    if (same_neutral)
        return map;
    auto converted = std::make_shared<ZGeneralPixelMap>(*map);
    engine()->convert_pixel_map(*converted, from, to);
    return converted;
}

std::shared_ptr<ZGeneralPixelMap> convert_pixel_map_to_display(const std::shared_ptr<ZGeneralPixelMap>& map,
                                                               const std::shared_ptr<ZICC>& from)
{
    if (engine() == nullptr)
        return map;
    return convert_pixel_map_profile(map, from, ZQImageFuncs::load_monitor_profile());
}

std::shared_ptr<ZGeneralPixelMap> convert_pixel_map_to_default(const std::shared_ptr<ZGeneralPixelMap>& map,
                                                               const std::shared_ptr<ZICC>& from)
{
    if (engine() == nullptr)
        return map;
    return convert_pixel_map_profile(map, from, make_empty_profile());
}

void convert_in_place(ZGeneralPixelMap& map, const std::shared_ptr<ZICC>& from,
                      const std::shared_ptr<ZICC>& to)
{
    if (engine() != nullptr && in_place_needed(from, to))
        engine()->convert_pixel_map(map, from, to);
}

void convert_colour_in_place(ZFloatColour& colour, const std::shared_ptr<ZICC>& from,
                             const std::shared_ptr<ZICC>& to)
{
    if (engine() != nullptr && in_place_needed(from, to))
        engine()->convert_colour(colour, from, to);
}

void convert_other_in_place(void* data, const std::shared_ptr<ZICC>& from, const std::shared_ptr<ZICC>& to)
{
    if (engine() != nullptr && in_place_needed(from, to))
        engine()->convert_other(data, from, to);
}

void convert_to_display(ZGeneralPixelMap& map, const std::shared_ptr<ZICC>& from)
{
    if (engine() != nullptr)
        convert_in_place(map, from, ZQImageFuncs::load_monitor_profile());
}

void convert_colour_to_display(ZFloatColour& colour, const std::shared_ptr<ZICC>& from)
{
    if (engine() != nullptr)
        convert_colour_in_place(colour, from, ZQImageFuncs::load_monitor_profile());
}

void convert_other_to_display(void* data, const std::shared_ptr<ZICC>& from)
{
    if (engine() != nullptr)
        convert_other_in_place(data, from, ZQImageFuncs::load_monitor_profile());
}

void convert_to_default(ZGeneralPixelMap& map, const std::shared_ptr<ZICC>& from)
{
    if (engine() != nullptr && from)
        engine()->convert_pixel_map(map, from, make_empty_profile());
}

void convert_colour_to_default(ZFloatColour& colour, const std::shared_ptr<ZICC>& from)
{
    if (engine() != nullptr && from)
        engine()->convert_colour(colour, from, make_empty_profile());
}

void convert_other_to_default(void* data, const std::shared_ptr<ZICC>& from)
{
    if (engine() != nullptr && from)
        engine()->convert_other(data, from, make_empty_profile());
}

void convert_qimage_region(QImage& image, const std::shared_ptr<ZICC>& from, const std::shared_ptr<ZICC>& to,
                           const QRect& rect)
{
    if (engine() == nullptr)
        return;
    ZGeneralPixelMap view = ZQImageFuncs::view_of(image, rect);
    if (view.has_pixels())
        convert_in_place(view, from, to);
}

void convert_qimage_region_to_display(QImage& image, const std::shared_ptr<ZICC>& from, const QRect& rect)
{
    if (engine() == nullptr)
        return;
    ZGeneralPixelMap view = ZQImageFuncs::view_of(image, rect);
    if (view.has_pixels())
        convert_to_display(view, from);
}

void convert_qimage_region_to_default(QImage& image, const std::shared_ptr<ZICC>& from, const QRect& rect)
{
    if (engine() == nullptr)
        return;
    ZGeneralPixelMap view = ZQImageFuncs::view_of(image, rect);
    if (view.has_pixels())
        convert_to_default(view, from);
}

void convert_qimage_default_to_display(QImage& image)
{
    convert_qimage_region_to_display(image, make_empty_profile(), QRect());
}
