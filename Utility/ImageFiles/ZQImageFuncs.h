#pragma once

#include <memory>

class QImage;
class QRect;
class ZGeneralPixelMap;
class ZICC;

// Moving pixels between pixel maps and QImage.
//
// Row order: a QImage holds the picture top-down, a pixel map bottom-up. Views share rows
// in their stored order without turning them, so a view of an image holds the picture
// upside down relative to a map converted from the image.
class ZQImageFuncs
{
public:
    // A pixel map that views, without owning, the pixels of the image (through its writable
    // access, so a shared image is detached first). Format_Grayscale8 and Format_Alpha8 give
    // type 0, Format_ARGB32 and Format_RGB32 type 3; any other format gives an empty map.
    static ZGeneralPixelMap view_of(QImage& image);
    // The same over the rectangle's intersection with the image (the whole image for a
    // null rectangle); an empty intersection gives an empty map.
    static ZGeneralPixelMap view_of(QImage& image, const QRect& rect);

    // The colour profile of the display. No display profile is read on this platform: the
    // result is a shared default (empty) profile, which stands for sRGB.
    static std::shared_ptr<ZICC> load_monitor_profile();
};
