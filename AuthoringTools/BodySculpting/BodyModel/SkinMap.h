#pragma once

#include "Utility/Geometry/ZIntRect.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"

#include <cstdint>
#include <memory>

class QImage;
class ZByteBuffer;
class ZGeneralPixelMap;
class ZPixelMapPyramid;
class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VCharCompressedArray;
class VImage;
class VRect;
class VXmlDoc;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

// One person's skin state: an 8-bit skin-probability map of the photograph,
// an 8-bit edit map of the same size painted by the skin brushes, a pyramid
// over each (all levels built, updated over every changed rectangle), the
// skin threshold and an exclusion ellipse (around the face) inside which the
// probability is forced to 0.
//
// Edit byte e: 0 .. 63 caps the skin value at 4e, 64 is neutral, 65 .. 127
// raises it to at least 4e - 256, 128 .. 255 forces full skin.
//
// The pixel maps count rows from the top of the photograph; the vision
// library's images, rectangles, ellipses and masks count them upwards, so
// pixel-map row i is vision row height - 1 - i wherever the two meet.
//
// Stream form (big-endian): threshold, width and height of the edit map (0
// and 0 without one); with an edit map, the zlib block of its rows (int32
// length, bytes), the ellipse as five floats (centre x, centre y, width,
// height, angle; from version 2) and the zlib block of the probability map's
// rows (from version 3). The writer always writes version 3.
class SkinMap
{
public:
    static constexpr int neutral_edit_value = 64;

    // No maps, not initialised, threshold 128, zero ellipse.
    SkinMap();
    // The probability from the first layer of the image, a neutral edit map.
    explicit SkinMap(const OrvixVisionLib::VImage& image);
    SkinMap(const SkinMap& other);
    SkinMap& operator=(const SkinMap& other);
    ~SkinMap();

    bool is_initialised() const { return initialised_flag; }
    void set_initialised(bool flag) { initialised_flag = flag; }
    int inq_threshold() const { return threshold; }
    void set_threshold(int t) { threshold = t; }
    const ZGeneralPixelMap* inq_probability_map() const { return probability_map.get(); }
    const ZGeneralPixelMap* inq_edit_map() const { return edit_map.get(); }
    // The pyramids over the probability and edit maps, for any use. Their bases can be
    // written through these pointers without telling the map, so a map handed out here is
    // deflated afresh at every later write_stream (see below).
    ZPixelMapPyramid* inq_first_pyramid() const;
    ZPixelMapPyramid* inq_second_pyramid() const;
    // The same pyramids for callers that only sample them (building levels on the way):
    // their bases are not written through these.
    ZPixelMapPyramid* inq_first_pyramid_to_read() const { return probability_pyramid.get(); }
    ZPixelMapPyramid* inq_second_pyramid_to_read() const { return edit_pyramid.get(); }

    // ---- filling ---------------------------------------------------------------
    // Replaces the probability map by the image's first layer; a neutral edit
    // map is made only when there is none. Then the exclusion ellipse.
    void set_probability_image(const OrvixVisionLib::VImage& image);
    // Twice the first channel of every pixel, in 8-bit arithmetic, into the
    // probability map. A source of another size (or without 8-bit channels)
    // is reported and changes nothing.
    void set_probability_from_pixel_map(const ZGeneralPixelMap& source);
    void set_exclusion_ellipse(const OrvixVisionLib::VEllipse& ellipse);
    const OrvixVisionLib::VEllipse& inq_exclusion_ellipse() const { return exclusion_ellipse; }

    // ---- brushes: the mask's region of interest, clipped to the map ----------------------
    // e := max(e, mask value).
    void add_skin(const OrvixVisionLib::VCharCompressedArray& mask);
    // e := min(e, 255 - mask value).
    void remove_skin(const OrvixVisionLib::VCharCompressedArray& mask);

    // ---- combined values ---------------------------------------------------------------
    uint8_t inq_combined_value(uint8_t p, uint8_t e) const;
    // (e - 128) / 127 from 128 up, else 0.
    static double inq_edit_strength(uint8_t e);
    static int inq_neutral_edit_value() { return neutral_edit_value; }
    // The combined value of every pixel, rows in vision order (empty without maps).
    OrvixVisionLib::VImage inq_combined_image() const;
    // Into an 8-bit indexed image of the map's size, rows in vision order; an
    // image of another format or size is left untouched. The rectangle is in
    // pixel-map coordinates, clipped to the map.
    void render_display(QImage& image, const ZIntRect& rect) const;
    void render_display(QImage& image) const;
    // Mean of the combined values at every step-th row and column of the
    // rectangle (clipped to the map) from its top-left; 0 when nothing is sampled.
    double inq_mean_combined(const ZIntRect& rect, int step) const;

    // ---- edit regions ------------------------------------------------------------------
    // The box of every edit pixel that is not neutral; empty when none.
    ZIntRect inq_edit_bounds() const;
    // The edit pixels in the rectangle clipped to the map (null when nothing is left).
    std::unique_ptr<ZGeneralPixelMap> copy_edit_region(const ZIntRect& rect) const;
    // The map into the edit map at the rectangle's origin, clipped.
    void paste_edit_region(const ZGeneralPixelMap& region, const ZIntRect& rect);
    // The edit pixels under the rectangle (vision coordinates, clipped to the map).
    OrvixVisionLib::VCharCompressedArray inq_edit_region(const OrvixVisionLib::VRect& rect) const;
    // The array's bytes back into the edit map at its region of interest, clipped.
    void set_edit_region(const OrvixVisionLib::VCharCompressedArray& region);

    // ---- forms -------------------------------------------------------------------------
    // Each map's deflated block is kept with its pyramid's revision, which every change
    // of the map through this class moves on, and written again as long as the revision
    // stands (copies take it along); a map whose pyramid was handed out by the
    // accessors above is deflated every time until the map is replaced.
    void write_stream(ZWStream& stream) const;
    // How many map blocks write_stream has deflated in this run (kept blocks not counted).
    static int64_t inq_deflation_count();
    // The form of the given version (1 .. 3). Sizes and block lengths are
    // checked before anything is allocated; a block that does not inflate to
    // exactly width x height bytes fails the read. On failure (false) the map
    // is as it was. A stored width or height that is not positive ends the
    // read after the threshold, the maps kept (true for the 0 x 0 of a map
    // without edits). Version 3 marks the map initialised.
    bool read_stream(ZRStream& stream, int version);
    // Element "skin_map" with "initialised_flag" and "threshold".
    OrvixVisionLib::VXmlNode write_xml(OrvixVisionLib::VXmlDoc& doc) const;
    bool read_xml(const OrvixVisionLib::VXmlNode& node);

private:
    // Both maps present and of one size.
    bool has_maps() const;
    // Forces the probability inside the ellipse to 0 and updates both pyramids.
    void apply_exclusion_ellipse();
    // A new map with a pyramid of all levels.
    void take_probability_map(std::unique_ptr<ZGeneralPixelMap> map);
    void take_edit_map(std::unique_ptr<ZGeneralPixelMap> map);
    void make_neutral_edit_map();
    // Applies op(e, mask byte) over the mask's region, clipped.
    template <class Op>
    void apply_mask(const OrvixVisionLib::VCharCompressedArray& mask, Op op);

    // The kept deflated blocks and the hand-out marks (defined with the class's code).
    struct DeflatedMaps;
    // The map's block: the kept one when it is current, else deflated (and kept when allowed).
    std::shared_ptr<const ZByteBuffer> deflated_block(bool probability) const;

    mutable std::unique_ptr<DeflatedMaps> deflated;
    std::unique_ptr<ZGeneralPixelMap> probability_map;
    std::unique_ptr<ZPixelMapPyramid> probability_pyramid;
    std::unique_ptr<ZGeneralPixelMap> edit_map;
    std::unique_ptr<ZPixelMapPyramid> edit_pyramid;
    bool initialised_flag = false;
    int32_t threshold = 128;
    OrvixVisionLib::VEllipse exclusion_ellipse;
};

} // namespace BodySculpting
