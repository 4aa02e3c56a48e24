#pragma once

#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Geometry/ZDoublePoint.h"

#include <cstdint>
#include <memory>

class QZBackground;
class QZRecord;
class ZDoubleRect;
class ZGeneralPixelMap;
class ZICC;
class ZRStream;
class ZWStream;

// One layer of a face-editor background: a flat colour, a two-colour
// gradient, a placed picture file, or one of the background's own images of
// the photograph. A layer belongs to one background (not owned) and tells it
// when one of its settings changes. The first three kinds are stored as keyed
// records ("TC" kind character, "OP" opacity, then the kind's own keys); the
// original-image layers are made by the background itself and never stored.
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

// Black at the bottom edge and white at the top edge on construction; the
// points are relative to the background's reference size.
class BGGradientColorLayer : public BGLayer
{
public:
    using BGLayer::BGLayer;
    int inq_type() const override { return KIND_GRADIENT; }
    std::shared_ptr<BGLayer> clone() const override;
    bool read_fields(const QZRecord& record) override;
    void write_fields(QZRecord& record) const override;
    // Not drawn yet: covers nothing and draws nothing.
    bool covers(const ZDoubleRect&) const override { return false; }
    void render(ZGeneralPixelMap&, const std::shared_ptr<ZICC>&, const ZDoubleRect&) const override {}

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
// background pixels and its rotation in radians.
class BGImageLayer : public BGLayer
{
public:
    using BGLayer::BGLayer;
    int inq_type() const override { return KIND_IMAGE; }
    std::shared_ptr<BGLayer> clone() const override;
    bool read_fields(const QZRecord& record) override;
    void write_fields(QZRecord& record) const override;
    // The picture is not loaded yet: covers nothing and draws nothing.
    bool covers(const ZDoubleRect&) const override { return false; }
    void render(ZGeneralPixelMap&, const std::shared_ptr<ZICC>&, const ZDoubleRect&) const override {}

    // The bounding box of the placed picture in background pixels: height h,
    // width h x picture aspect (h while the picture's size is unknown), turned
    // by the rotation about the centre.
    ZDoubleRect inq_placed_bounds() const;
    // Picture width / height; 1.0 while the height is not positive.
    double inq_aspect() const;

    const ZUString& inq_path() const { return path; }
    void set_path(const ZUString& value);
    const ZDoublePoint& inq_centre() const { return centre; }
    void set_centre(const ZDoublePoint& value);
    double inq_height() const { return height; }
    void set_height(double value);
    double inq_rotation() const { return rotation; }
    void set_rotation(double value);

private:
    ZUString path;
    ZDoublePoint centre;
    double height = 0;
    double rotation = 0;
    int32_t picture_width = 0;
    int32_t picture_height = 0;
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
