#pragma once

#include <memory>

class QImage;
class QRect;
class ZFloatColour;
class ZGeneralPixelMap;
class ZICC;

// Colour-management hooks: the entry points through which the face editor, the retouching
// engine, the body model and the image files ask for colour-profile conversions of pixel
// maps, QImages and single colours. Every entry point delegates to one optional,
// process-wide colour engine; without an engine every conversion leaves its data
// unchanged and the entry points that return a pixel map return the one they were given.
//
// Profiles are shared pointers; an empty pointer means no profile. A profile that passes
// ZICC::inq_is_neutral is treated like no profile. The display's profile comes from
// ZQImageFuncs::load_monitor_profile.
//
// The engine may be installed or replaced on any thread while conversions run on others:
// each conversion works with the engine that was current when it began, which lives
// until it ends. The engine itself must allow concurrent conversions.

// A colour engine: converts data in place from one profile to another.
class ZColourEngine
{
public:
    virtual ~ZColourEngine() = default;
    virtual bool query(int a, int b) = 0;
    virtual void convert_other(void* data, const std::shared_ptr<ZICC>& from,
                               const std::shared_ptr<ZICC>& to) = 0;
    virtual void convert_colour(ZFloatColour& colour, const std::shared_ptr<ZICC>& from,
                                const std::shared_ptr<ZICC>& to) = 0;
    virtual void convert_pixel_map(ZGeneralPixelMap& map, const std::shared_ptr<ZICC>& from,
                                   const std::shared_ptr<ZICC>& to) = 0;
};

// Makes `engine` the current engine (null: none); the previous one is destroyed once no
// conversion uses it any more.
void install_colour_engine(std::unique_ptr<ZColourEngine> engine);
// The engine's query, or false without an engine.
bool colour_engine_query(int a, int b);

// The map itself unless a conversion is needed; one is needed unless both profiles are
// given, both are neutral and they are the same object. Then a converted copy is returned.
std::shared_ptr<ZGeneralPixelMap> convert_pixel_map_profile(const std::shared_ptr<ZGeneralPixelMap>& map,
                                                            const std::shared_ptr<ZICC>& from,
                                                            const std::shared_ptr<ZICC>& to);
std::shared_ptr<ZGeneralPixelMap> convert_pixel_map_to_display(const std::shared_ptr<ZGeneralPixelMap>& map,
                                                               const std::shared_ptr<ZICC>& from);
std::shared_ptr<ZGeneralPixelMap> convert_pixel_map_to_default(const std::shared_ptr<ZGeneralPixelMap>& map,
                                                               const std::shared_ptr<ZICC>& from);

// In place, unless `from` is missing and `to` is missing or neutral.
void convert_in_place(ZGeneralPixelMap& map, const std::shared_ptr<ZICC>& from,
                      const std::shared_ptr<ZICC>& to);
void convert_colour_in_place(ZFloatColour& colour, const std::shared_ptr<ZICC>& from,
                             const std::shared_ptr<ZICC>& to);
void convert_other_in_place(void* data, const std::shared_ptr<ZICC>& from, const std::shared_ptr<ZICC>& to);

// To the display's profile: converted when `from` is given, or when the display's profile
// is given and not neutral.
void convert_to_display(ZGeneralPixelMap& map, const std::shared_ptr<ZICC>& from);
void convert_colour_to_display(ZFloatColour& colour, const std::shared_ptr<ZICC>& from);
void convert_other_to_display(void* data, const std::shared_ptr<ZICC>& from);

// To a new default profile, only when `from` is given.
void convert_to_default(ZGeneralPixelMap& map, const std::shared_ptr<ZICC>& from);
void convert_colour_to_default(ZFloatColour& colour, const std::shared_ptr<ZICC>& from);
void convert_other_to_default(void* data, const std::shared_ptr<ZICC>& from);

// A view of the image's rectangle (the whole image for a null rectangle; nothing for
// formats without a pixel type) converted in place when `from` is given, or when `to` is
// given and not neutral.
void convert_qimage_region(QImage& image, const std::shared_ptr<ZICC>& from, const std::shared_ptr<ZICC>& to,
                           const QRect& rect);
void convert_qimage_region_to_display(QImage& image, const std::shared_ptr<ZICC>& from, const QRect& rect);
void convert_qimage_region_to_default(QImage& image, const std::shared_ptr<ZICC>& from, const QRect& rect);
// The whole image from the default profile to the display's.
void convert_qimage_default_to_display(QImage& image);
