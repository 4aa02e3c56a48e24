#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class QImage;
class ZDoubleColour;
class ZFloatColour;
class ZRasterHandle;
class ZRunLengthMask;
class ZShortVector;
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
    void clear_alpha_channel(double level = 0);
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

    // ---- channel and alpha transfers (ZGeneralPixelMapChannels.cpp) -------------------
    // Grey maps pair with BGRA maps of the same depth: Alpha8 with BGRA8, Alpha16 with
    // BGRA16. Channel 0 is B, 1 G, 2 R, 3 A. Mismatched types or sizes do nothing.

    // A new grey map (Alpha8 or Alpha16) holding this BGRA map's alpha; null for other types.
    std::unique_ptr<ZGeneralPixelMap> extract_alpha() const;
    // Between a grey map and the alpha of a BGRA map of the same size, in the direction the
    // two types give (a grey map receives alpha, a BGRA map takes it).
    void copy_alpha_channel(const ZGeneralPixelMap& other);
    // Between a grey map and one channel of a BGRA map over this map's size: a grey map
    // receives the channel, a BGRA map has the channel written. The other map must be of
    // the paired type and at least as large, else nothing happens.
    void transfer_channel(const ZGeneralPixelMap& other, int channel);
    // Writes the grey map's samples into one channel of this BGRA map inside `rect`
    // (clipped to both maps), each at its own (x, y).
    void insert_channel(const ZGeneralPixelMap& grey, int channel, const ZIntRect& rect);
    // Every alpha sample: the low byte of value (BGRA8), that byte x 257 (BGRA16).
    void set_alpha(int value);
    void make_opaque();
    void make_transparent();
    // Alpha at full scale inside the rectangle (clipped to the map). BGRA8 and BGRA16.
    void make_opaque_rect(const ZIntRect& rect);
    // Alpha byte = value (low byte) inside the rectangle (clipped to the map). BGRA8 only.
    void set_alpha_rect(int value, const ZIntRect& rect);
    // Copies the raster's rows into this BGRA8 map of the raster's size.
    void copy_from_raster_buffer(const ZRasterHandle& raster);
    // Alpha of this BGRA8 map from byte 0 of each 4-byte pixel of a raster of its size.
    void set_alpha_from_raster_buffer(const ZRasterHandle& raster);

    // ---- orientation, flips, canvas size (ZGeneralPixelMapOrientation.cpp) ------------

    // Turns the map upright for an EXIF orientation code (low 16 bits; 1 and values
    // outside 2-8 leave it as it is). May swap width and height; the map then owns a
    // compact buffer.
    void apply_orientation(int code);
    // Quarter turns in place: 1 sends (x, y) to (y, W - 1 - x), 2 to (W - 1 - x, H - 1 - y),
    // 3 to (H - 1 - y, x); other values do nothing. The map then owns a compact buffer.
    void rotate(int turn);
    // Reverses the order of the rows (of a view: only the view's rows).
    void flip_vertical();
    // Reverses the pixels of every row; BGRA8 only.
    void mirror_horizontal();
    // Moves the block of `rect` so that its corner lands on `to`; the two may overlap. The
    // block is clipped to the map at both ends.
    void move_region(const ZIntRect& rect, const ZIntPoint& to);
    // Grows the map by dx columns on the left and on the right and dy rows at each end,
    // the border in `colour` (opaque black by default); nothing when dx <= 0 and dy <= 0.
    void expand_canvas(int border);
    void expand_canvas(int dx, int dy);
    void expand_canvas(int dx, int dy, const ZFloatColour& colour);
    // The enlarged map as a new owning map; this map is unchanged.
    ZGeneralPixelMap make_expanded_copy(int dx, int dy, const ZFloatColour& colour) const;

    // ---- fills, discs and markers (ZGeneralPixelMapFill.cpp) ---------------------------
    // Rectangles are clipped to the map; nothing is written outside it.

    // Every byte of every pixel becomes 0, whatever the type.
    void clear();
    void fill(const ZFloatColour& colour);
    // Alpha8: every sample the low byte of value; other types as fill_rect_8bit.
    void fill(int value);
    void fill_pixel(uint32_t value);
    // The colour in this map's type: grey maps take its grey level, BGRA maps its four
    // components. Other types report "Invalid pixelformat".
    void fill_rect(const ZFloatColour& colour, const ZIntRect& rect);
    // Alpha8: the low byte; Alpha16: that byte x 257; other types: nothing.
    void fill_rect_8bit(int value, const ZIntRect& rect);
    // Alpha16: the low 16 bits; other types fill_rect_8bit with the high byte.
    void fill_rect_16bit(int value, const ZIntRect& rect);
    // BGRA8: the pixel 0xAARRGGBB; BGRA16: the pixel widened (x 257); other types: nothing.
    void fill_rect_pixel32(uint32_t value, const ZIntRect& rect);
    // BGRA16: the pixel of 16-bit B, G, R, A (B lowest); BGRA8: each sample's high byte.
    void fill_rect_pixel64(uint64_t value, const ZIntRect& rect);
    // fill_rect of the square of side `size` around `centre`.
    void fill_square(const ZFloatColour& colour, const ZIntPoint& centre, int size);
    // A disc of radius (height / 2) centred on column width / 2 of the rectangle, computed
    // on the rectangle after clipping. Grey forms for grey maps, pixel forms for BGRA maps.
    void fill_disc_8bit(int value, const ZIntRect& rect);
    void fill_disc_16bit(int value, const ZIntRect& rect);
    void fill_disc_pixel32(uint32_t value, const ZIntRect& rect);
    void fill_disc_pixel64(uint64_t value, const ZIntRect& rect);
    // A square marker with a dark rim at every (x, y) pair of the list (24.8 fixed point);
    // BGRA8 only.
    void draw_markers(ZIntVector points, uint32_t colour, int diameter);

    // ---- compositing (ZGeneralPixelMapComposite.cpp) -----------------------------------
    // This map is the destination. Same-depth BGRA8 and BGRA16 pairs and a BGRA8 source over
    // a BGRA16 destination; FLAG_BGRX on this map treats it as opaque (its alpha is kept).

    void composite(const ZGeneralPixelMap& source, double opacity);
    void composite(const ZGeneralPixelMap& source, const ZIntPoint& at, double opacity);
    // `rect` of the source over this map at `at`, clipped to both; other type pairs report
    // "Unsupported image types".
    void composite_region(const ZGeneralPixelMap& source, const ZIntRect& rect, const ZIntPoint& at,
                          double opacity);
    // Straight-alpha "over" of an equal-sized BGRA8 source; throws std::runtime_error for
    // other types or sizes.
    void composite_transulcent(const ZGeneralPixelMap& source);
    // The same over the overlap of the source placed at `at`.
    void composite_transulcent(const ZGeneralPixelMap& source, const ZIntPoint& at);
    // Pixels first .. first + count - 1 of `source` over the same pixels of `destination`,
    // which is treated as opaque.
    static void composite_span_bgra8(uint8_t* destination, const uint8_t* source, int first, int count);
    static void composite_span_bgra16(uint16_t* destination, const uint16_t* source, int first, int count);
    // The source pixels inside the run-length mask (over the source's frame) and inside
    // `rect` composited over this map at `at` by the span composites. Returns 0 for a
    // BGRA8 or BGRA16 destination, non-zero (and does nothing) otherwise.
    int composite_masked(const ZGeneralPixelMap& source, const ZRunLengthMask& mask, const ZIntRect& rect,
                         const ZIntPoint& at);
    int composite_masked(const ZGeneralPixelMap& source, const ZRunLengthMask& mask);
    int composite_masked(const ZGeneralPixelMap& source, const ZRunLengthMask& mask, const ZIntPoint& at);

    // ---- run-length masks of the map (ZGeneralPixelMapRunLength.cpp) ------------------
    // Runs cover the map's pixels row after row, row 0 first, outside first; inside means
    // a non-zero alpha. Gathered values are 12-bit samples (an 8-bit v is stored as v << 4).
    // Channel selections: 1 alpha; 3 R, G, B; 4 R, G, B, A.

    // Writes the runs of zero and non-zero alpha of this BGRA8 map into `runs` when given
    // (sized for the count) and returns their number in either case.
    int count_alpha_runs(int16_t* runs) const;
    // Resizes `values` to channels x (inside pixels) and fills it from this BGRA8 map.
    void gather_under_mask(ZShortVector& values, int channels, const ZRunLengthMask& mask) const;
    // The reverse, writing this BGRA8 map; nothing unless `values` holds exactly channels x
    // (inside pixels) samples. Scattering 3 channels makes the pixels opaque.
    void scatter_under_mask(const ZShortVector& values, int channels, const ZRunLengthMask& mask);

    // ---- colour and mask blending, sample arithmetic (ZGeneralPixelMapBlend.cpp) ------
    // Colour components become samples as ceil(full x v - 0.5); "/" truncates.

    // Blends the colour, its alpha times the opacity, over the whole map or the rectangle
    // (clipped) of a BGRA8 or BGRA16 map; an opacity of 1 or more fills with the colour.
    void blend_colour(const ZFloatColour& colour, double opacity);
    void blend_colour_rect(const ZFloatColour& colour, const ZIntRect& rect, double opacity);
    // Mixes the source's B, G, R into this map by a grey mask of the source's size (Alpha8
    // with BGRA8, Alpha16 with BGRA16), the source placed at `at`; with `invert` the mask
    // counts from the other end. Alpha is never changed. Other destination types report
    // "Unsupported image type".
    void blend_through_mask(const ZGeneralPixelMap& source, const ZGeneralPixelMap& mask, const ZIntPoint& at,
                            bool invert);
    void blend_through_mask(const ZGeneralPixelMap& source, const ZGeneralPixelMap& mask, bool invert);
    // Mixes a colour (weighted by its alpha) into this map by a mask of this map's size
    // placed at `at`. Alpha is never changed.
    void blend_colour_through_mask(const ZFloatColour& colour, const ZGeneralPixelMap& mask, const ZIntPoint& at,
                                   bool invert);
    void blend_colour_through_mask(const ZFloatColour& colour, const ZGeneralPixelMap& mask, bool invert);
    // Adds the source's block from `from` to this map from its origin, every sample wrapping
    // (modulo 256 or 65536); same types only.
    void add_pixels(const ZGeneralPixelMap& source);
    void add_pixels(const ZGeneralPixelMap& source, const ZIntPoint& from);
    // Adds the source at `at` (negative coordinates taken as 0), every byte saturating at
    // 255; Alpha8 or BGRA8 pairs.
    void add_saturated(const ZGeneralPixelMap& source, const ZIntPoint& at);
    // Alpha8: sample += weight x mask / 255 (wrapping), the Alpha8 mask read at the same
    // position; nothing when the mask is smaller.
    void add_scaled(const ZGeneralPixelMap& mask, int weight);
    // Cross-fades an equal-sized map of the same type into this one: every sample, alpha
    // included, becomes d + (s - d) x factor (factor limited to [0, 1], the weight taken
    // in steps of 1 / 32768, rounded to nearest), so 0 keeps this map and 1 copies the
    // source. Types 0, 1, 3, 4 and 5; other types report "Unsupported image type", other
    // sizes or types of the source report "Blend needs maps of one size and type".
    void blend(const ZGeneralPixelMap& source, double factor);

    // ---- statistics and comparisons (ZGeneralPixelMapStatistics.cpp) -----------------
    // Read-only. A mask is a grey map of this map's size whose sample must exceed the stated
    // threshold for a pixel to count (null: every pixel counts; a mask of another size or a
    // non-grey mask lets no pixel count). 16-bit colour is measured by its high byte unless
    // said otherwise; colours come back as (R, G, B, 1).

    // Average colour on a sparse grid (steps height / 64 and width / 64, refined while
    // fewer than 32 pixels counted); BGRA8, BGRA16 and Alpha8. Sums over 256 x count.
    ZDoubleColour inq_average_colour(const ZGeneralPixelMap* mask, double level) const;
    // The rectangle keeping the central fraction of the brightness on each axis; grey maps
    // only, else empty.
    void inq_mass_bounds(ZIntRect& bounds, double fraction) const;
    // True when every colour sample is 0 in its 8-bit view (other types count as black).
    bool is_black() const;
    // Mean and standard deviation (over 256 x count) of B, G, R under the mask (above 128,
    // or 32768 for 16-bit); BGRA8 and BGRA16, else (0.5, 0.5, 0.5) and (0.1, 0.1, 0.1).
    void inq_colour_statistics(const ZGeneralPixelMap* mask, ZDoubleColour& mean, ZDoubleColour& deviation) const;
    // Average colour of the pixels at the extreme (maximum or minimum) of channel 0-2; the
    // components are not numbers when no pixel counts.
    ZDoubleColour inq_extreme_colour(const ZGeneralPixelMap* mask, int channel, bool maximum) const;
    // The largest B, G and R over the counting pixels, as fractions; BGRA8 and BGRA16, else
    // (0.5, 0.5, 0.5).
    ZDoubleColour inq_max_colour(const ZGeneralPixelMap* mask) const;
    // Bounds of the pixels whose alpha (BGRA8) or first byte exceeds level x 255; right and
    // bottom are the last content column and row (inclusive). Empty when there is none.
    ZIntRect inq_content_bounds(double level) const;
    // Bounds (inclusive) of the grey pixels that are neither near black nor near white.
    void inq_midtone_bounds(ZIntRect& bounds) const;
    // Sum of all samples of a grey map (the high bytes of Alpha16) in 64 bits; other types
    // report "Unsupported pixel format" and give 0.
    uint64_t inq_grey_sum() const;
    // Alpha8: sum of squared differences to the other map's bytes over the pixel count;
    // 0 for other types or a map of another size.
    double inq_mean_squared_difference(const ZGeneralPixelMap& other) const;
    // True when no compared sample differs by more than the tolerance (8-bit steps).
    bool is_nearly_equal(const ZGeneralPixelMap& other, int tolerance) const;
    // True when at most width x height x fraction + 1 pixels differ by more than the
    // tolerance; maps of another size or type are not similar.
    bool is_similar(const ZGeneralPixelMap& other, int tolerance, double fraction) const;

    // ---- tone and region operations (ZGeneralPixelMapTone.cpp) ------------------------
    // Rectangles are clipped to the map.

    // Levels 0 and 1 (and any level on 8-bit maps): every byte becomes ceil(255 level - 0.5)
    // (its low byte). 16-bit maps with other levels take the colour (level x 4).
    void fill_level(double level);
    // Each sample (B, G, R of BGRA8 and BGRA16, alpha kept) becomes min(trunc(v x factor),
    // full). Alpha8, Alpha16, BGRA8, BGRA16.
    void scale_values(double factor);
    // Alpha8: every sample inside becomes min(sample, value).
    void clamp_max_in_rect(int value, const ZIntRect& rect);
    // Alpha8: max(sample, value); Alpha16: max(sample, value x 257).
    void clamp_min_in_rect(int value, const ZIntRect& rect);
    // Blends the packed BGRA8 pixel (B lowest) with its own alpha A into the rectangle of a
    // BGRA8 map: c = ((c (256 - A)) >> 8) + ((C A) >> 8), alpha 255.
    void blend_rect(uint32_t pixel, const ZIntRect& rect);
    // Fades an Alpha8 (8-bit value) or Alpha16 (16-bit value) map toward the value inside
    // the disc of diameter rect height centred in the square: fully inside half the
    // radius, linearly to no change at the radius. Pixels outside the map are skipped.
    void radial_fade(int value, const ZIntRect& rect);
    // Moves every pixel of the rectangle (clipped in place) to a random position within
    // spread - 1 of it, reading a copy of the region. Alpha8 and Alpha16.
    void jitter(ZIntRect& rect, int spread);
    // Alpha8 or BGRA8 pairs: each byte from (at.x, at.y) on (negative coordinates made 0 in
    // `at`) becomes max(this - other, 0), the other read from its origin.
    void subtract_clamped(const ZGeneralPixelMap& other, ZIntPoint& at);
    // Same-type pairs: subtracts the other's block starting at `at` from this map's origin,
    // 8- or 16-bit samples wrapping. `at` is clipped to the other map.
    void subtract_region(const ZGeneralPixelMap& other, const ZIntPoint& at);
    void subtract_region(const ZGeneralPixelMap& other);

    // ---- block reduction and stroke blur (ZGeneralPixelMapBlocks.cpp) ----------------
    // Blocks of f x f source pixels. When the source is narrower or lower than f, a block
    // averages the pixels that exist ((sum + n / 2) / n); otherwise every block has f x f
    // samples, indices beyond the far edges stepping back by f ((sum + f^2 / 2) / f^2).
    // Only blocks whose corner lies inside the source are written.

    // This map's pixel (x, y) = the average of the block at (origin.left + x f, origin.top
    // + y f); BGRA8 or BGRA16 pairs, all four channels.
    void reduce_blocks(const ZGeneralPixelMap& source, const ZIntRect& origin, int f);
    // As reduce_blocks over `source_rect`, colour weighted by the grey mask's samples (the
    // mask block at the same offset inside `mask_rect`) and alpha the mean weight.
    void reduce_blocks_masked(const ZGeneralPixelMap& source, const ZIntRect& source_rect,
                              const ZGeneralPixelMap& mask, const ZIntRect& mask_rect, int f);
    // This map's pixel (i, j) = the block average at (region.left + i f, region.top + j f)
    // of a source of the same type (0, 1, 3, 4); B, G, R only for colour (alpha kept). The
    // region is clipped to the source.
    void downsample_box(const ZGeneralPixelMap& source, const ZIntRect& region, int f);
    // One pixel of the stroke blur: B, G, R of (x, y) become the kernel-weighted average of
    // the s x s window around it (shifted inside the map); BGRA8 and BGRA16, inside `limit`.
    void blur_pixel(int x, int y, const ZIntRect& limit, const uint32_t* kernel, int s, int r, uint64_t weight_sum);
    // Smudges `map` along the Bresenham line from p0 to p1: every pixel of the line inside
    // `clip` (right and bottom exclusive), in order from the end with the smaller major
    // coordinate, takes as B, G, R the average of the (2c + 1)^2 window around it (moved
    // inside the map) with integer weights trunc(30000 / c^2 x exp(-1.5 d^2 / radius^2)),
    // c = ceil(radius). Later pixels see the earlier ones already smudged. Nothing for
    // c < 1, for maps smaller than the window, or for types other than BGRA8 and BGRA16.
    static void smudge_line(const ZIntPoint& p0, const ZIntPoint& p1, ZGeneralPixelMap& map, double radius,
                            const ZIntRect& clip);

    // ---- colour to HSV with error diffusion (ZGeneralPixelMapHSV.cpp) -----------------
    // Called on the colour source; `rect` of it goes to `at` of the destination (both
    // clipped). Hue 0-251 (blue 0, cyan 42, green 84, yellow 126, red 168, magenta 210)
    // in byte 0 and saturation in byte 1, both reduced from 20 fractional bits by
    // Floyd-Steinberg diffusion; the value is max(B, G, R).

    // BGRA8 into BGRA8: value in byte 2, byte 3 kept.
    void convert_to_hsv8(ZGeneralPixelMap& destination, const ZIntRect& rect, const ZIntPoint& at) const;
    // BGRA16 into BGRX8: the 16-bit value in bytes 2-3.
    void convert_to_hsv16(ZGeneralPixelMap& destination, const ZIntRect& rect, const ZIntPoint& at) const;
    // BGRA16 into BGRA8: the value's high byte in byte 2, byte 3 kept.
    void convert_to_hsv8_from16(ZGeneralPixelMap& destination, const ZIntRect& rect, const ZIntPoint& at) const;

    // ---- buffer management (ZGeneralPixelMapBuffer.cpp) --------------------------------

    // Re-lays the map for a size and type: an owning map whose buffer is large enough keeps
    // it (compact stride, flags kept); otherwise, and always for a view, a new compact
    // owning buffer (flags 1). Nothing when width or height is negative. Contents undefined.
    void reallocate(int width, int height, int type);
    // Becomes a non-owning alias of the other map's fields and pixels.
    void alias(const ZGeneralPixelMap& other);
    // Rounds left and top down and right and bottom up to multiples of 2^n, then limits
    // right and bottom to the map; an empty-flagged rectangle is left alone.
    void align_rect(ZIntRect& rect, int n) const;
    // Exchanges `rect` of the other map with the block of the same size at `at` of this
    // map, both clipped; nothing when the types differ.
    void swap_region(ZGeneralPixelMap& other, const ZIntRect& rect, const ZIntPoint& at);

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
    // Fills this map from the largest centred region of the source with this map's aspect
    // ratio (the source is cropped, not distorted), through resample_from(view, false).
    void resample_cropped_from(const ZGeneralPixelMap& source);
    // Draws the whole source into the largest centred region of this map with the source's
    // aspect ratio, through resample_from(source, all_channels); the rest is unchanged.
    void resample_fitted(const ZGeneralPixelMap& source, bool all_channels);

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

// True when the normalised correlation of the two maps' grey values (8-bit grey copies of
// other types) is at least the threshold; maps of different sizes, or a flat map, are not.
bool is_correlated(const ZGeneralPixelMap& a, const ZGeneralPixelMap& b, double threshold);

// Block averages of the rectangle of the source written from destination_offset / f on:
// ceil(extent / f) rows and columns; types 0, 1, 3, 4 (B, G, R only for colour).
void reduce_region_blocks(ZGeneralPixelMap& destination, const ZGeneralPixelMap& source, const ZIntRect& rect,
                          int f, const ZIntPoint& destination_offset);
// A soft blur along the straight line from one point to the other, in place: every pixel
// of the line (Bresenham) is replaced by a Gaussian average of radius rho around it. Radii
// below 1 change nothing; radii larger than the map are skipped.
void blur_line(const ZIntPoint& from, const ZIntPoint& to, ZGeneralPixelMap& map, double rho, const ZIntRect& limit);
void blur_line_whole_map(const ZIntPoint& from, const ZIntPoint& to, ZGeneralPixelMap& map, double rho);

// The runs of zero and non-zero alpha of a BGRA8 map (a counting pass sizes the mask).
void make_alpha_mask(const ZGeneralPixelMap& map, ZRunLengthMask& mask);
// A mask over the frame's pixels whose inside is the part of `rect` within the frame
// (normalised; frames up to 32767 pixels wide).
ZRunLengthMask make_rect_mask(const ZIntRect& frame, const ZIntRect& rect);

// Covers the destination with copies of the tile from (0, 0), clipped at its edges and
// converted by the region copy; nothing for a tile without pixels.
void tile(ZGeneralPixelMap& destination, const ZGeneralPixelMap& tile_map);

// A level in [0, 1] as an 8-bit or 16-bit sample: 0 for levels not above 0 (NaN
// included), else ceil(full x level - 0.5) limited to full scale; an exact half goes down.
int level_to_8bit(double level);
int level_to_16bit(double level);
