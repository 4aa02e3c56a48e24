#pragma once

class ZGeneralPixelMap;
class ZIntPoint;
class ZIntRect;
class ZRasterHandle;

// Colour pixels to hue, saturation and value and back, in 8-bit units: the circle has
// 252 hue steps, 42 per sextant (a stored hue of 252-255 reads as 0-3). HSV maps hold hue,
// saturation and value in bytes 0, 1 and 2 of a BGRA8 map, or hue, saturation and a
// 16-bit value (bytes 2-3) of a BGRX8 map. Colour maps count sample 0 (B) as the first
// primary of the circle; the in-place raster forms count byte 2 as the first.
//
// The way back reads the shared HSV table (Utility/Colour/ZHSVTable.h); every operation
// that reads it builds it first under its mutex, so they may run on several threads.
class ZPixelMapHSVConverter
{
public:
    // Builds the shared table once, under its process-wide mutex.
    static void init_table();

    // `rect` of the source to `origin` of the destination, both clipped. BGRA16 into
    // BGRX8 (16-bit value) or BGRA8, and BGRA8 into BGRA8, with error diffusion; other
    // pairs do nothing.
    static void rgb_to_hsv(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination, const ZIntRect& rect,
                           const ZIntPoint& origin);
    // BGRA8 HSV into a four-byte 8-bit map: (T x v + 128) / 255; BGRX8 HSV into BGRA16:
    // (T x v + 128) / 255; BGRX8 into a four-byte 8-bit map: (T x v + 32768) / 65535.
    // The fourth sample is left alone; other pairs do nothing.
    static void hsv_to_rgb(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination, const ZIntRect& rect,
                           const ZIntPoint& origin);
    // The value alone: BGRA16 into Alpha16 or BGRA8 into Alpha8; other pairs report
    // "rgb_to_v: pixel format not supported".
    static void rgb_to_v(const ZGeneralPixelMap& source, ZGeneralPixelMap& destination, const ZIntRect& rect,
                         const ZIntPoint& origin);
    // A colour raster in place, without diffusion (truncated floating-point values).
    static void rgb_to_hsv_in_place(const ZRasterHandle& raster);
    static void hsv_to_rgb_in_place(const ZRasterHandle& raster);
    // One pixel in integers; c2 is the first primary and c0 the third.
    static void rgb_to_hsv_pixel(int c0, int c1, int c2, int& hue, int& saturation, int& value);
};
