#pragma once

#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZQuad.h"

#include <cstdint>
#include <memory>

class QZBackground;
class QZRecord;
class ZDoubleRect;
class ZGeneralPixelMap;
class ZICC;
class ZPixelMapPyramid;
class ZRStream;
class ZSimilarity;
class ZWStream;

// One layer of a face-editor background: a flat colour, a two-colour
// gradient, a placed picture file, or one of the background's own images of
// the photograph. A layer belongs to one background (not owned) and tells it
// when one of its settings changes. The first three kinds are stored as keyed
// records ("TC" kind character, "OP" opacity, then the kind's own keys); the
// original-image layers are made by the background itself and never stored.
//
// Layers draw into BGRA8 or BGRA16 maps that show a region of the background's
// frame (its pixels, y growing with the row): the view scales the region by
// target height / region height and puts its centre on the map's centre. A
// region of no height shows nothing, so nothing is drawn for it.
//
// No lock: the background calls its layers from one thread at a time; an image
// layer fills its picture cache while it draws.
class BGLayer
{
public:
    static constexpr int KIND_FLAT_COLOUR = 1;
    static constexpr int KIND_GRADIENT = 2;
    static constexpr int KIND_IMAGE = 3;
    static constexpr int KIND_ORIGINAL_IMAGE = 4;

    explicit BGLayer(QZBackground* owner);
    virtual ~BGLayer();
    BGLayer(const BGLayer&) = default;
    BGLayer& operator=(const BGLayer&) = delete;

    // The kind code above.
    virtual int inq_type() const = 0;
    // A new layer of the same kind with a copy of every field and the same owner.
    virtual std::shared_ptr<BGLayer> clone() const = 0;
    // Reads the kind's own keys; false at the first one missing (fields read
    // before it keep their new values).
    virtual bool read_fields(const QZRecord& record) = 0;
    virtual void write_fields(QZRecord& record) const = 0;
    // True when the layer, drawn over anything, leaves no trace of what is
    // beneath it inside `region` (photograph coordinates).
    virtual bool covers(const ZDoubleRect& region) const = 0;
    // Draws the layer over a BGRA8 or BGRA16 target that shows `region` of the
    // photograph; `profile` is the target's colour profile (empty: the working
    // profile). Other pixel types are left alone.
    virtual void render(ZGeneralPixelMap& target, const std::shared_ptr<ZICC>& profile,
                        const ZDoubleRect& region) const = 0;
    // A new width x height map (BGRA16 for 2 bytes per channel, else BGRA8)
    // holding the layer drawn over a cleared map; null for a size that is not
    // positive, and for an image layer without a picture.
    virtual std::shared_ptr<ZGeneralPixelMap> render_new(int width, int height, int bytes_per_channel,
                                                         const std::shared_ptr<ZICC>& profile,
                                                         const ZDoubleRect& region) const;

    QZBackground* inq_owner() const { return owner; }
    double inq_opacity() const { return opacity; }
    // Not a number is refused.
    void set_opacity(double value);
    // Opacity of at least 511/512.
    bool is_opaque() const { return opacity >= 0.998046875; }
    // Opacity of at most 1/512: the background skips such layers.
    bool is_invisible() const { return opacity <= 0.001953125; }

    // A new layer of kind 1, 2 or 3 with its construction values; null for
    // another kind.
    static std::shared_ptr<BGLayer> create(int kind, QZBackground* owner);
    // Reads a keyed record of `length` bytes and builds the layer it names;
    // null when the record cannot be read, lacks "TC" or one of the kind's
    // keys, or names no stored kind.
    static std::shared_ptr<BGLayer> read_record(ZRStream& in, int length, QZBackground* owner);
    // Builds a layer from a record of the older form, whose kind is "RT"
    // (1 image, 2 flat colour, 3 gradient); null on failure.
    static std::shared_ptr<BGLayer> read_legacy_record(const QZRecord& record, QZBackground* owner);
    // Writes the layer as one keyed record.
    void write_record(ZWStream& out) const;

protected:
    // Tells the owner that the layer's look changed.
    void changed();

private:
    QZBackground* owner = nullptr;
    double opacity = 1.0;
};

class BGFlatColorLayer : public BGLayer
{
public:
    using BGLayer::BGLayer;
    int inq_type() const override { return KIND_FLAT_COLOUR; }
    std::shared_ptr<BGLayer> clone() const override;
    bool read_fields(const QZRecord& record) override;
    void write_fields(QZRecord& record) const override;
    // Opaque layers cover everything.
    bool covers(const ZDoubleRect& region) const override;
    // The colour, brought from the working profile to the target's, over every
    // pixel at the layer's opacity (at full opacity the pixels become it).
    void render(ZGeneralPixelMap& target, const std::shared_ptr<ZICC>& profile,
                const ZDoubleRect& region) const override;

    const ZFloatColour& inq_colour() const { return colour; }
    void set_colour(const ZFloatColour& value);

private:
    ZFloatColour colour;
};

// A two-colour linear gradient from point 0 (colour 0) to point 1 (colour 1),
// the points relative to the background's reference size (its subject mask's
// size; the whole region when that is unknown): black at the bottom edge
// (y = 1) and white at the top edge (y = 0) on construction. Points closer
// than 0.001 give no direction: the map is split at point 0's row instead,
// colour 1 above it and colour 0 from it on. The colours' alpha is not used.
class BGGradientColorLayer : public BGLayer
{
public:
    using BGLayer::BGLayer;
    int inq_type() const override { return KIND_GRADIENT; }
    std::shared_ptr<BGLayer> clone() const override;
    bool read_fields(const QZRecord& record) override;
    void write_fields(QZRecord& record) const override;
    // Opaque layers cover everything (a region of no height: nothing).
    bool covers(const ZDoubleRect& region) const override;
    // Each pixel takes the colour at its centre, quantised as ceil(v x M - 0.5)
    // (M = 255 or 65535), written over the pixel at the quantised opacity q:
    // c = (old (M - q) + new q) >> 8 (>> 16 for 16 bits), alpha M - (M - old
    // alpha)(M - q) / M; at q = M the pixel becomes the colour with alpha M.
    void render(ZGeneralPixelMap& target, const std::shared_ptr<ZICC>& profile,
                const ZDoubleRect& region) const override;

    // Index 0 or 1; another index reads element 0 and sets nothing.
    const ZFloatColour& inq_colour(int index) const { return colours[index == 1 ? 1 : 0]; }
    void set_colour(int index, const ZFloatColour& value);
    const ZDoublePoint& inq_point(int index) const { return points[index == 1 ? 1 : 0]; }
    void set_point(int index, const ZDoublePoint& value);

private:
    ZFloatColour colours[2] = {ZFloatColour(0.0, 0.0, 0.0, 1.0), ZFloatColour(1.0, 1.0, 1.0, 1.0)};
    ZDoublePoint points[2] = {ZDoublePoint(0.5, 1.0), ZDoublePoint(0.5, 0.0)};
};

// A picture file placed in the background: its centre and height in
// background pixels and its rotation in radians. A picture pixel (x, y) lands
// at centre + R(rotation) ((x, y) - size / 2) x height / picture height. The
// picture is read, converted to the profile and depth asked for and kept as a
// pyramid until the path, the profile or the depth changes. A layer of height
// 0, or whose file cannot be read (missing, unsupported), draws nothing and
// covers nothing.
class BGImageLayer : public BGLayer
{
public:
    using BGLayer::BGLayer;
    int inq_type() const override { return KIND_IMAGE; }
    // Shares the cached picture.
    std::shared_ptr<BGLayer> clone() const override;
    bool read_fields(const QZRecord& record) override;
    void write_fields(QZRecord& record) const override;
    // The loaded picture is opaque, the layer is opaque and the region, taken
    // back into picture pixels and rounded out to whole pixels (ceil(v - 0.5)),
    // lies inside the picture. Never before the picture has been loaded.
    bool covers(const ZDoubleRect& region) const override;
    // render_new composited over the target at the layer's opacity.
    void render(ZGeneralPixelMap& target, const std::shared_ptr<ZICC>& profile,
                const ZDoubleRect& region) const override;
    // The picture drawn through the view and the placement into a cleared map
    // (bilinear; pixels outside the picture stay cleared); null without a path
    // or a picture.
    std::shared_ptr<ZGeneralPixelMap> render_new(int width, int height, int bytes_per_channel,
                                                 const std::shared_ptr<ZICC>& profile,
                                                 const ZDoubleRect& region) const override;

    // The corners of the placed picture in background pixels: (-w/2, -h/2),
    // (-w/2, h/2), (w/2, h/2), (w/2, -h/2) with h the height and w = h x picture
    // aspect (h while the picture's size is unknown), turned by the rotation
    // and moved to the centre.
    ZQuad inq_bounds_polygon() const;
    // Picture width / height; 1.0 while the height is not positive.
    double inq_aspect() const;
    // The cached picture for a profile (empty: the default) and a depth (2
    // bytes per channel: BGRA16, else BGRA8), read from the file when there is
    // none or it was made for another profile or depth; null for an empty path.
    // A file that cannot be read throws its reader's ZException.
    std::shared_ptr<ZPixelMapPyramid> inq_mip_map(const std::shared_ptr<ZICC>& profile,
                                                  int bytes_per_channel) const;
    // Where the picture lands in background pixels; false (nothing placed) for a
    // height of 0 or a picture of no size.
    bool inq_placement(ZSimilarity& placement) const;

    // Empty when it has no text or its first code unit is 0.
    bool has_path() const;
    const ZUString& inq_path() const { return path; }
    // Drops the cached picture.
    void set_path(const ZUString& value);
    const ZDoublePoint& inq_centre() const { return centre; }
    void set_centre(const ZDoublePoint& value);
    double inq_height() const { return height; }
    void set_height(double value);
    double inq_rotation() const { return rotation; }
    void set_rotation(double value);
    // The picture's size as last read; (0, 0) before.
    int32_t inq_picture_width() const { return picture_width; }
    int32_t inq_picture_height() const { return picture_height; }
    // Every pixel of the cached picture has full alpha.
    bool inq_opaque_picture() const { return opaque_picture; }

private:
    void drop_cache() const;

    ZUString path;
    ZDoublePoint centre;
    double height = 0;
    double rotation = 0;
    // The cache, filled while drawing.
    mutable int32_t picture_width = 0;
    mutable int32_t picture_height = 0;
    mutable std::shared_ptr<ZPixelMapPyramid> mip_map;
    mutable std::shared_ptr<ZICC> cache_profile;
    mutable bool opaque_picture = false;
};

// One of the background's own images of the photograph: role 0 the plain
// original, role 1 the cut-out person.
class BGOriginalImageLayer : public BGLayer
{
public:
    BGOriginalImageLayer(QZBackground* owner, int role, int width, int height);
    int inq_type() const override { return KIND_ORIGINAL_IMAGE; }
    std::shared_ptr<BGLayer> clone() const override;
    bool read_fields(const QZRecord&) override { return true; }
    void write_fields(QZRecord&) const override {}
    // Role 0: the region, taken back through the owner's placement and rounded
    // out to whole pixels, lies inside the owner's background image. Role 1
    // never covers.
    bool covers(const ZDoubleRect& region) const override;
    // Role 0 draws the owner's unmixed background, role 1 its unmixed
    // foreground with the subject mask as alpha (nothing without the mask),
    // placed through the owner's placement and composited over the target at
    // full weight (the opacity is not used).
    void render(ZGeneralPixelMap& target, const std::shared_ptr<ZICC>& profile,
                const ZDoubleRect& region) const override;

    int inq_role() const { return role; }
    // Stores the role without telling the owner.
    void set_role(int value) { role = value; }

private:
    int32_t role = 0;
    int32_t width = 0;
    int32_t height = 0;
};
