#pragma once

#include <cstddef>
#include <cstdint>

class QImage;
class ZIntPoint;
class ZIntRect;
class ZIntVector;
class ZSimilarity;
class ZPixelMapPyramid;
class ZRasterBuffer;

// The raster type of the whole system: a rectangular block of pixels in memory, of one
// of ten pixel types, that either owns its buffer or views memory owned elsewhere
// (another map, an image reader's raster buffer, or a caller's block).
//
// Layout: row y starts at `data` + y x `stride`, pixel x of a row at x x `bytes_per_pixel`.
// Row 0 is the BOTTOM row of the picture: maps made from a QImage or read from files hold
// the picture bottom-up, and every geometric operation works in these stored coordinates.
// A map that allocated its buffer has `stride` == `width` x `bytes_per_pixel` exactly.
// Samples are little-endian unsigned integers; alpha is straight (not premultiplied).
//
// Failures are not thrown: a bad argument gives a program-error report (source
// "ZGeneralPixelMap") and the map is left unchanged. No operation locks: a map and its
// views are used by one thread at a time; disjoint views may be worked on in parallel.
class ZGeneralPixelMap
{
public:
    // Pixel types. The numbers are part of the interface: callers store and compare them.
    enum PixelType : int32_t {
        Alpha8 = 0,    // one 8-bit grey or mask sample
        Alpha16 = 1,   // one 16-bit grey or mask sample
        Packed16 = 2,  // three channels packed into two bytes (never unpacked here)
        BGRA8 = 3,     // B, G, R, A, one byte each
        BGRA16 = 4,    // B, G, R, A, 16 bits each
        BGRX8 = 5,     // B, G, R in bytes 0-2; byte 3 is not a channel
        Alpha32 = 6,   // one 32-bit sample
        Alpha64 = 7,   // one 64-bit sample
        BGRA32 = 8,    // B, G, R, A, 32 bits each
        BGRA64 = 9,    // B, G, R, A, 64 bits each
    };

    // Rendering flags, read only from a destination map by the resampling of the mesh
    // warp and the pyramid and by compositing.
    enum Flag : int32_t {
        FLAG_BILINEAR = 0x1,             // interpolate bilinearly; clear: copy the nearest pixel
        FLAG_NO_SOURCE_WHEN_FLAT = 0x2,  // a triangle with no source area is drawn without a source
        FLAG_BGRX = 0x4,                 // write B, G, R only and keep this map's alpha
        FLAG_BGRZ = 0x8,                 // interpolate all four channels independently
        FLAG_BGRA_COMP = 0x10,           // composite the sample over this map
    };

    // ---- construction, copying, views -------------------------------------------------

    // Empty: no pixels, flags 1, type 0, bytes per pixel 0, no data.
    ZGeneralPixelMap() = default;
    // Owning map of width x height pixels; contents undefined. Flags 1.
    ZGeneralPixelMap(int width, int height, int type);
    ZGeneralPixelMap(const ZIntPoint& size, int type);
    // Wraps memory supplied by the caller. A stride <= 0 means width x bytes per pixel.
    // With `owns` the map releases the block with delete[] (it must come from new uint8_t[]).
    ZGeneralPixelMap(int width, int height, int type, int stride, void* data, bool owns);
    // Deep copy into a compact owning map (flags 1).
    ZGeneralPixelMap(const ZGeneralPixelMap& other);
    // Owning copy of a rectangle of `other`. Where the rectangle reaches outside `other`
    // the copy is zero; the part inside lands at its offset from the rectangle's corner.
    ZGeneralPixelMap(const ZGeneralPixelMap& other, const ZIntRect& rect);
    // Owning copy converted to another type through copy_pixels (pairs that the region
    // copy does not convert leave the contents undefined).
    ZGeneralPixelMap(const ZGeneralPixelMap& other, int type);
    // Takes over the other's buffer and ownership; the other keeps its fields but no
    // longer owns its data.
    ZGeneralPixelMap(ZGeneralPixelMap&& other) noexcept;
    // Owning BGRA8 map of the image, converted to non-premultiplied ARGB32; the image's
    // last line becomes row 0.
    explicit ZGeneralPixelMap(const QImage& image);
    // Owning copy of an image reader's raster: its width, height, bytes per pixel and
    // stride, all height x stride bytes; type 3 for a colour raster, else 0.
    explicit ZGeneralPixelMap(const ZRasterBuffer& raster);
    ~ZGeneralPixelMap();

    ZGeneralPixelMap& operator=(const ZGeneralPixelMap& other);      // deep copy, flags 1
    ZGeneralPixelMap& operator=(ZGeneralPixelMap&& other) noexcept;  // takes the buffer

    // View of a rectangle of a parent map: no copy; writing the view writes the parent.
    // Takes the parent's flags, type and stride. The rectangle must lie inside the parent,
    // and the parent must outlive the view and keep its size. (A view is always asked for
    // by name: the constructor from a map and a rectangle always copies.)
    static ZGeneralPixelMap view_of(ZGeneralPixelMap& parent, const ZIntRect& rect);
    // Non-owning view of a whole raster (flags 1, type 3 or 0). The raster must outlive it.
    static ZGeneralPixelMap view_of_raster(const ZRasterBuffer& raster);
    // Non-owning view of a rectangle of a raster (which must lie inside it).
    static ZGeneralPixelMap view_of_raster(const ZRasterBuffer& raster, const ZIntRect& rect);

    // Releases the present buffer when owned, then points the map at the given memory
    // (bytes per pixel from the type; a stride <= 0 means width x bytes per pixel). With
    // `owns` the map releases the block with delete[]. Flags are kept.
    void set_data(int width, int height, void* data, int stride, int type, bool owns);

    // Address of row y (no range check).
    uint8_t* row(int y) { return data + static_cast<ptrdiff_t>(y) * stride; }
    const uint8_t* row(int y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
    // True when the map has at least one pixel.
    bool has_pixels() const { return data != nullptr && width > 0 && height > 0; }

    // ---- pixel-type queries -----------------------------------------------------------

    // Bytes per pixel of a type; an illegal type reports "Illegal pixel type" and gives 0.
    static int inq_bytes_per_pixel(int type);
    // 1, 3 or 4 channels; an illegal type reports "Illegal pixel type" and gives 0.
    static int inq_channel_count(int type);
    int inq_channel_count() const;
    // 1, 2, 4 or 8; any other value, illegal types included, gives 1 without a report.
    static int inq_bytes_per_channel(int type);
    int inq_bytes_per_channel() const;
    bool has_four_channels() const;  // types 3, 4, 8, 9
    bool is_grey() const;            // types 0, 1
    // True when the present buffer could hold width x height pixels of `type`.
    bool can_hold(int width, int height, int type) const;
    ZIntPoint inq_size() const;
    // Depth code 2 means 16 bits per channel, anything else 8 bits.
    static int pixel_type_for_depth(int depth);
    static bool is_sixteen_bit_depth(int depth);
    // 0 <-> 1 and 3 <-> 4; other types map to themselves.
    static int sixteen_bit_type(int type);
    static int eight_bit_type(int type);

    // ---- alpha channel and whole-map sample operations ---------------------------------

    // Sets every alpha sample to the level (0 transparent, 1 opaque). Types 3, 4, 8, 9.
    void clear_alpha_channel(double level);
    // Alpha from a grey map (type 0 or 1) whose pixel (0, 0) is placed at `at`; alpha
    // outside the placed map becomes 0. Types 3 and 4.
    void set_alpha_channel(const ZGeneralPixelMap& alpha, const ZIntPoint& at);
    void set_alpha_channel(const ZGeneralPixelMap& alpha);
    void fill_alpha_max();    // types 3 and 4
    bool is_opaque() const;   // true for types without alpha
    void premultiply_alpha();  // types 3 and 4, truncating
    // Multiplies a grey map by the first channel of a mask of the same size.
    void multiply_by_mask(const ZGeneralPixelMap& mask);
    // Every sample, alpha included, becomes full scale minus itself. Types 0, 1, 3, 4.
    void invert_values();

    // ---- region copy and type conversion ----------------------------------------------

    // Called on the source: clips `rect` (of this map, scaled by multiplier / divisor) and
    // the destination point `at` so the block fits both maps. False when nothing is left
    // (rect and at then unchanged).
    bool clip_region(const ZGeneralPixelMap& destination, ZIntRect& rect, ZIntPoint& at,
                     int divisor, int multiplier) const;
    // Copies `rect` of the source so that its corner lands on `at`, converting between
    // types 0, 1, 3 and 4; with `flip` the block's rows are written in reverse order.
    // Other pairs of different types copy nothing.
    void copy_region(const ZGeneralPixelMap& source, const ZIntRect& rect, const ZIntPoint& at,
                     bool flip);
    void copy_pixels(const ZGeneralPixelMap& source);
    void copy_pixels(const ZGeneralPixelMap& source, const ZIntPoint& at);
    void copy_pixels_flipped(const ZGeneralPixelMap& source);
    // Copies at 1 / factor of the source's resolution (rect and at in the reduced grid).
    void copy_region_subsampled(const ZGeneralPixelMap& source, const ZIntRect& rect,
                                const ZIntPoint& at, int factor);
    // Copies at factor times the source's resolution by repeating pixels; grey maps only.
    void copy_region_replicated(const ZGeneralPixelMap& source, const ZIntRect& rect,
                                const ZIntPoint& at, int factor);
    // Copies channel 0-3 (B, G, R, A) of `rect` of a source of the same type.
    void copy_channel(const ZGeneralPixelMap& source, const ZIntRect& rect, const ZIntPoint& at,
                      int channel);
    // Replaces this map by an owning copy of `rect` of it.
    void crop(const ZIntRect& rect);
    // In place; a view becomes an owning map (its parent is left as it was).
    void convert_to_16bit();
    void convert_to_8bit();
    void match_depth(int type);
    void convert_to_grey();
    void convert_to_colour();

    // ---- mesh warp (defined with the triangle rasterisers) -----------------------------

    // Triangle rasterisers of the mesh warp: the base and its samplers
    // (Utility/PixelMap/WRenderTriangle.h).
    class WRenderTriangle;
    class WRenderTriangleBilinSampleAlpha8;
    class WRenderTriangleBilinSampleAlpha16;
    class WRenderTriangleBilinSampleAlpha8to16;
    class WRenderTriangleBilinSampleAlpha16to8;
    class WRenderTriangleBilinSampleBGRA8;
    class WRenderTriangleBilinSampleBGRAComp8;
    class WRenderTriangleBilinSampleBGRA16;
    class WRenderTriangleBilinSampleBGRAComp16;
    class WRenderTriangleBilinSampleBGRX8;
    class WRenderTriangleBilinSampleBGRX16;
    class WRenderTriangleBilinSampleBGRX8to16;
    class WRenderTriangleBilinSampleBGRX16to8;
    class WRenderTriangleBilinSampleBGRZ8;
    class WRenderTriangleBilinSampleBGRZ16;
    class WRenderTriangleBilinSampleBGRZ8to16;
    class WRenderTriangleBilinSampleBGRZ16to8;
    class WRenderTrianglePointSample1bpp;
    class WRenderTrianglePointSample2bpp;
    class WRenderTrianglePointSample4bpp;
    class WRenderTrianglePointSample8bpp;

    // Warps a source through a triangle mesh into this map (Utility/PixelMap/ZMeshWarp.cpp).
    void warp_from_pyramid(ZPixelMapPyramid& source, const ZIntVector& source_points,
                           const ZIntVector& destination_points, const ZIntVector& triangles,
                           int orientation_mask);
    void warp_from_pyramid_in_rect(ZPixelMapPyramid& source, const ZIntVector& source_points,
                                   const ZIntVector& destination_points,
                                   const ZIntVector& triangles, const ZIntRect& clip);
    void warp(const ZGeneralPixelMap& source, const ZIntVector& source_points,
              const ZIntVector& destination_points, const ZIntVector& triangles,
              int orientation_mask);
    void warp_in_rect(const ZGeneralPixelMap& source, const ZIntVector& source_points,
                      const ZIntVector& destination_points, const ZIntVector& triangles,
                      const ZIntRect& clip);
    void warp_transformed(ZPixelMapPyramid& source, const ZSimilarity& transform);

    // ---- resampling (Utility/PixelMap/ZGeneralPixelMapResample.cpp) -------------------

    // Fills this map with a scaled copy of the whole source. A source taller than this map
    // is reduced: level floor(log2(source height / this height)) of a pyramid built over
    // the source (the last level when there are fewer) is copied by resample_nearest.
    // Otherwise the source is enlarged bilinearly by warp_rect, with this map's flags set
    // to FLAG_BILINEAR | FLAG_BGRZ (all_channels: all four channels interpolated and
    // written) or FLAG_BILINEAR | FLAG_BGRX (B, G, R written, this map's alpha kept); the
    // flags stay so. A source or a map without pixels leaves the map unchanged.
    void resample_from(const ZGeneralPixelMap& source, bool all_channels);
    // The same from a pyramid's levels, its base taking the source's place; enlarging
    // draws the base with the flags FLAG_BILINEAR | FLAG_BGRX.
    void resample_from(ZPixelMapPyramid& source);
    // Maps the source rectangle onto the destination rectangle of this map through the
    // mesh warp (two triangles, either orientation drawn), sampling a pyramid over the
    // source as this map's flags ask.
    void warp_rect(const ZGeneralPixelMap& source, const ZIntRect& source_rect, const ZIntRect& destination_rect);

    // ---- fields ------------------------------------------------------------------------

    int32_t width = 0;
    int32_t height = 0;
    int32_t flags = FLAG_BILINEAR;
    int32_t type = Alpha8;
    int32_t bytes_per_pixel = 0;
    int32_t stride = 0;
    uint8_t* data = nullptr;
    bool owns_data = false;

private:
    void allocate(int width, int height, int type);  // compact owning buffer, flags 1
    void release();                                   // frees the buffer when owned
    // Replaces the buffer by a compact owning one of `new_type`, each pixel converted from
    // the current type; the flags are kept.
    void convert_in_place(int new_type);
};

// Fills the whole destination from the whole source by nearest pixel: destination column
// i reads source column floor((2i + 1) x source width / (2 x destination width)), the
// column under its centre, and rows likewise. Equal types 0, 1, 3 and 4 copy whole
// pixels; 0 -> 1 and 3 -> 4 multiply each sample by 257, 1 -> 0 and 4 -> 3 divide it by
// 257 (truncating). Other pairs, and maps without pixels, leave the destination unchanged.
void resample_nearest(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source);

// A level in [0, 1] as an 8-bit or 16-bit sample: 0 for levels not above 0 (NaN
// included), else ceil(full x level - 0.5) limited to full scale; an exact half goes down.
int level_to_8bit(double level);
int level_to_16bit(double level);
