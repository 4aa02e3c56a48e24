/*
 * Routes colour-profile conversions to one replaceable engine and decides when a conversion can be
 * skipped. An entry point takes a reference to the engine, finds the target profile (the caller's,
 * the monitor's or a default one) and goes through a helper that applies the skip rule, or calls
 * the engine directly. The rules differ: conversions that return a map skip only when both
 * profiles are the same neutral object, in-place ones skip when there is no source and the target
 * is missing or neutral, and in-place ones to the default profile skip whenever the source is
 * missing.
 */
#include "Utility/Colour/ZColourManagement.h"

#include <atomic>

#include <QImage>
#include <QRect>

#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/ImageFiles/ZQImageFuncs.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

// The current engine. Every entry point takes one reference to it and works with that
// alone, so an engine replaced meanwhile lives until the conversions using it end.
std::atomic<std::shared_ptr<ZColourEngine>> current_engine;

// The returned copy shares ownership, so the engine stays alive for as long as the caller holds
// it, even if another is installed meanwhile.
std::shared_ptr<ZColourEngine> engine()
{
    return current_engine.load();
}

// False for a missing profile, so callers that treat missing and neutral alike must test for null
// themselves.
bool is_neutral(const std::shared_ptr<ZICC>& profile)
{
    return profile && profile->inq_is_neutral();
}

// The rule of the in-place conversions between two given-or-missing profiles.
bool in_place_needed(const std::shared_ptr<ZICC>& from, const std::shared_ptr<ZICC>& to)
{
    // A given source is enough, even a neutral one. With no source, a neutral target means no
    // conversion and any other given target means one.
    return from || (to && !is_neutral(to));
}

std::shared_ptr<ZGeneralPixelMap> convert_map(ZColourEngine* e, const std::shared_ptr<ZGeneralPixelMap>& map,
                                              const std::shared_ptr<ZICC>& from, const std::shared_ptr<ZICC>& to)
{
    if (e == nullptr || !map)
        return map;
    // Compares the objects, not their contents: two separate neutral profiles are still converted.
    // A missing profile on either side also leads to a conversion.
    const bool same_neutral = from && to && is_neutral(from) && is_neutral(to) && from.get() == to.get();
    if (same_neutral)
        return map;
    // The engine changes this new map object in place, and the caller gets it instead of the one
    // passed in.
    auto converted = std::make_shared<ZGeneralPixelMap>(*map);
    e->convert_pixel_map(*converted, from, to);
    return converted;
}

// Accepts a null engine, because some entry points pass engine().get() without testing it.
void convert_map_in_place(ZColourEngine* e, ZGeneralPixelMap& map, const std::shared_ptr<ZICC>& from,
                          const std::shared_ptr<ZICC>& to)
{
    if (e != nullptr && in_place_needed(from, to))
        e->convert_pixel_map(map, from, to);
}

void convert_colour(ZColourEngine* e, ZFloatColour& colour, const std::shared_ptr<ZICC>& from,
                    const std::shared_ptr<ZICC>& to)
{
    if (e != nullptr && in_place_needed(from, to))
        e->convert_colour(colour, from, to);
}

void convert_other(ZColourEngine* e, void* data, const std::shared_ptr<ZICC>& from, const std::shared_ptr<ZICC>& to)
{
    if (e != nullptr && in_place_needed(from, to))
        e->convert_other(data, from, to);
}

} // namespace

void install_colour_engine(std::unique_ptr<ZColourEngine> new_engine)
{
    // A null argument becomes an empty pointer, which the entry points read as no engine. If a
    // conversion still holds the old engine, its destructor runs on the thread that drops the last
    // reference.
    current_engine.store(std::shared_ptr<ZColourEngine>(std::move(new_engine)));
}

bool colour_engine_query(int a, int b)
{
    const std::shared_ptr<ZColourEngine> e = engine();
    return e && e->query(a, b);
}

std::shared_ptr<ZGeneralPixelMap> convert_pixel_map_profile(const std::shared_ptr<ZGeneralPixelMap>& map,
                                                            const std::shared_ptr<ZICC>& from,
                                                            const std::shared_ptr<ZICC>& to)
{
    // The temporary returned by engine() lives until the full expression ends, so the raw pointer
    // stays valid throughout convert_map. Storing the raw pointer in a variable first would lose
    // that protection.
    return convert_map(engine().get(), map, from, to);
}

std::shared_ptr<ZGeneralPixelMap> convert_pixel_map_to_display(const std::shared_ptr<ZGeneralPixelMap>& map,
                                                               const std::shared_ptr<ZICC>& from)
{
    const std::shared_ptr<ZColourEngine> e = engine();
    // Tested here as well as in convert_map, so that the monitor profile is not loaded when there
    // is no engine to use it.
    if (!e)
        return map;
    return convert_map(e.get(), map, from, ZQImageFuncs::load_monitor_profile());
}

std::shared_ptr<ZGeneralPixelMap> convert_pixel_map_to_default(const std::shared_ptr<ZGeneralPixelMap>& map,
                                                               const std::shared_ptr<ZICC>& from)
{
    const std::shared_ptr<ZColourEngine> e = engine();
    if (!e)
        return map;
    // A missing source is still converted here, unlike in convert_to_default. A neutral source is
    // skipped only if it is the very object that make_empty_profile returns.
    return convert_map(e.get(), map, from, make_empty_profile());
}

void convert_in_place(ZGeneralPixelMap& map, const std::shared_ptr<ZICC>& from,
                      const std::shared_ptr<ZICC>& to)
{
    convert_map_in_place(engine().get(), map, from, to);
}

void convert_colour_in_place(ZFloatColour& colour, const std::shared_ptr<ZICC>& from,
                             const std::shared_ptr<ZICC>& to)
{
    convert_colour(engine().get(), colour, from, to);
}

void convert_other_in_place(void* data, const std::shared_ptr<ZICC>& from, const std::shared_ptr<ZICC>& to)
{
    convert_other(engine().get(), data, from, to);
}

void convert_to_display(ZGeneralPixelMap& map, const std::shared_ptr<ZICC>& from)
{
    // The engine reference is declared in the condition and so lasts through the conversion; the
    // monitor profile is loaded only if there is an engine.
    if (const std::shared_ptr<ZColourEngine> e = engine())
        convert_map_in_place(e.get(), map, from, ZQImageFuncs::load_monitor_profile());
}

void convert_colour_to_display(ZFloatColour& colour, const std::shared_ptr<ZICC>& from)
{
    if (const std::shared_ptr<ZColourEngine> e = engine())
        convert_colour(e.get(), colour, from, ZQImageFuncs::load_monitor_profile());
}

void convert_other_to_display(void* data, const std::shared_ptr<ZICC>& from)
{
    if (const std::shared_ptr<ZColourEngine> e = engine())
        convert_other(e.get(), data, from, ZQImageFuncs::load_monitor_profile());
}

void convert_to_default(ZGeneralPixelMap& map, const std::shared_ptr<ZICC>& from)
{
    const std::shared_ptr<ZColourEngine> e = engine();
    // Only the source decides, so the default profile is made just when a conversion follows.
    if (e && from)
        e->convert_pixel_map(map, from, make_empty_profile());
}

void convert_colour_to_default(ZFloatColour& colour, const std::shared_ptr<ZICC>& from)
{
    const std::shared_ptr<ZColourEngine> e = engine();
    if (e && from)
        e->convert_colour(colour, from, make_empty_profile());
}

void convert_other_to_default(void* data, const std::shared_ptr<ZICC>& from)
{
    const std::shared_ptr<ZColourEngine> e = engine();
    if (e && from)
        e->convert_other(data, from, make_empty_profile());
}

void convert_qimage_region(QImage& image, const std::shared_ptr<ZICC>& from, const std::shared_ptr<ZICC>& to,
                           const QRect& rect)
{
    const std::shared_ptr<ZColourEngine> e = engine();
    if (!e)
        return;
    // The view refers to the image's own pixels, so converting this local object changes the
    // image.
    ZGeneralPixelMap view = ZQImageFuncs::view_of(image, rect);
    // A view without pixels, as for a format that has no pixel type, leaves the image as it is.
    if (view.has_pixels())
        convert_map_in_place(e.get(), view, from, to);
}

void convert_qimage_region_to_display(QImage& image, const std::shared_ptr<ZICC>& from, const QRect& rect)
{
    const std::shared_ptr<ZColourEngine> e = engine();
    if (!e)
        return;
    ZGeneralPixelMap view = ZQImageFuncs::view_of(image, rect);
    if (view.has_pixels())
        convert_map_in_place(e.get(), view, from, ZQImageFuncs::load_monitor_profile());
}

void convert_qimage_region_to_default(QImage& image, const std::shared_ptr<ZICC>& from, const QRect& rect)
{
    const std::shared_ptr<ZColourEngine> e = engine();
    if (!e)
        return;
    ZGeneralPixelMap view = ZQImageFuncs::view_of(image, rect);
    // Follows the rule of convert_to_default: without a source the image stays unchanged, whatever
    // the default profile is.
    if (view.has_pixels() && from)
        e->convert_pixel_map(view, from, make_empty_profile());
}

void convert_qimage_default_to_display(QImage& image)
{
    // Passing a profile object instead of null matters: a given source makes in_place_needed true,
    // so the conversion runs even if the monitor profile is missing or neutral. The null rectangle
    // selects the whole image.
    convert_qimage_region_to_display(image, make_empty_profile(), QRect());
}
