#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"

#include <cstdint>
#include <memory>
#include <vector>

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {

class ConstraintCompositePatch;
class VArray;
class VCharCompressedArray;
class VConstrainedWarpRegionMetricCalculator;
class VFile;
class VPoint2DVec;
class VRect;
class VWarpConstraintSettings;

// A constraint region: an area of the photograph that the constrained warp
// treats as one body. It holds the drawn shape (a composite patch made for
// the image's size), the image size, the influence limit, strength and
// stickiness, the user-made and merge flags, line segments (the detected
// line of an automatic region, the image edges of the borders region) and
// its metric calculator, which derives mask, outlines and metrics.
//
// Type codes: 0 linear, 1 vector, 2 borders. Transformation names: "Fixed",
// "Translation", "Rigid", "Similarity", "Affine" (linear), "Vector",
// "VectorGlobal" (vector), "Borders". Regions live in shared pointers;
// copies are deep.
//
// Stored forms: the stream form (big-endian; floats are 32-bit) and the file
// form (VFile, with a tag). Both are outside input: type codes, sizes and
// counts are checked before anything is made from them, and a bad record
// fails the read.
class VConstrainedWarpRegionBase : public std::enable_shared_from_this<VConstrainedWarpRegionBase>
{
public:
    // Images no photograph exceeds: the sizes a stored region may claim.
    static constexpr int max_side = 1 << 20;

    virtual ~VConstrainedWarpRegionBase();
    VConstrainedWarpRegionBase& operator=(const VConstrainedWarpRegionBase&) = delete;

    virtual int inq_region_type() const = 0;
    virtual const std::vector<VLineSegment2D>& inq_line_segments() const { return line_segments; }
    // The calculator's mask.
    virtual std::shared_ptr<VCharCompressedArray> inq_mask();
    virtual bool write(VFile& file) const = 0;
    virtual bool read(VFile& file) = 0;
    virtual VString inq_transformation_type() const = 0;
    virtual bool is_linear() const = 0;
    virtual void write(ZWStream& stream) const = 0;
    // Strength 10.0 or 0.0 (the initial value) becomes the project's default
    // strength, stickiness 0.001 or 0.0 its default stickiness; values the
    // user set stay.
    virtual void update_default_parameters(const VWarpConstraintSettings& settings);
    // The base part of the stream form, then read_type_data. version is the
    // project stream's (0x2102 brings strength and stickiness, 0x2103 the
    // line patches).
    virtual bool read(ZRStream& stream, int version);
    virtual bool read_type_data(ZRStream& stream) = 0;
    virtual void copy_from(const VConstrainedWarpRegionBase& other);

    ConstraintCompositePatch* inq_patch() const { return patch.get(); }
    VConstrainedWarpRegionMetricCalculator* inq_metric_calculator() const { return metric_calculator.get(); }
    // The patch's mask (a shared empty mask without a patch).
    const VCharCompressedArray& inq_raster_mask() const;
    const std::vector<std::vector<VLineSegment2D>>& inq_outlines();
    // The patch is made for width x height and is not empty.
    bool is_valid() const;
    bool is_user_made() const { return user_made; }
    void set_user_made(bool flag) { user_made = flag; }
    bool is_mergeable() const { return mergeable; }
    double inq_influence_limit() const { return influence_limit; }
    // The setters refuse a value outside its range (reported; the region
    // keeps its value and the answer is false).
    bool set_influence_limit(double limit);
    double inq_strength() const { return strength; }
    bool set_strength(double s);
    double inq_stickiness() const { return stickiness; }
    bool set_stickiness(double s);
    // The ranges every stored value is held to: the influence limit in
    // [0, 1], the strength finite and above 0 (the metrics divide by it),
    // the stickiness finite and not negative; both also as 32-bit floats,
    // the stream form's.
    static bool is_valid_influence_limit(double limit) { return limit >= 0.0 && limit <= 1.0; }
    static bool is_valid_strength(double s);
    static bool is_valid_stickiness(double s);
    int inq_width() const { return width; }
    int inq_height() const { return height; }
    // An empty patch takes the mask as its brush mask; the caches are
    // dropped (and the mask rebuilt with rebuild).
    void set_mask(const VCharCompressedArray& mask, bool rebuild);
    // Segments that are not finite, or beyond the range of a 32-bit float
    // (the stream form's), are refused (reported, false).
    bool set_line_segments(const std::vector<VLineSegment2D>& segments);
    void clear_metric_cache(bool rebuild);
    // The calculator's metric with this region's strength.
    VArray& calculate_metric(VArray& out, const VPoint2DVec& points, double exponent, double max_weight,
                             bool weight_form);
    VArray& calculate_metric_and_vertex_weights(VArray& out, const VPoint2DVec& points, double exponent,
                                                double max_weight, bool weight_form);

    // The length outlines are cut into: the project's, which the region
    // takes when it enters a manager. A change drops the metric caches; a
    // spacing that is not finite and above 0 is refused (reported, false).
    double inq_outline_spacing() const { return outline_spacing; }
    bool set_outline_spacing(double spacing);
    static bool is_vector_transformation_type(const VString& name);
    static std::vector<VString> inq_transformation_type_names();

    // A vector region (vector names) or a linear one of the rectangle's
    // size (truncated), typed by the name.
    static std::shared_ptr<VConstrainedWarpRegionBase> create_region(const VRect& rect, const VString& name);
    static std::shared_ptr<VConstrainedWarpRegionBase> create_region(const VRect& rect,
                                                                     std::unique_ptr<ConstraintCompositePatch> patch_in,
                                                                     const VString& name);
    static std::shared_ptr<VConstrainedWarpRegionBase> create_region_from_mask(const VCharCompressedArray& mask,
                                                                               const VString& name);
    static std::shared_ptr<VConstrainedWarpRegionBase> change_transformation_type(
        const std::shared_ptr<VConstrainedWarpRegionBase>& region, const VString& name);
    // One region of the stream form; empty for an unknown type code or a bad
    // record. mesh_points size the borders region.
    static std::shared_ptr<VConstrainedWarpRegionBase> read_region(ZRStream& stream, const VPoint2DVec& mesh_points,
                                                                   int version);
    // One region of the file form, chosen by its tag; empty for an unknown
    // tag (the position then stays at the tag) or a bad record.
    static std::shared_ptr<VConstrainedWarpRegionBase> read_region(VFile& file);
    // Deep copies of linear and vector regions; empty for the borders region.
    static std::shared_ptr<VConstrainedWarpRegionBase> clone(const VConstrainedWarpRegionBase& region);
    static std::shared_ptr<VConstrainedWarpRegionBase> convert_family(const VConstrainedWarpRegionBase& region);
    static std::shared_ptr<VConstrainedWarpRegionBase> merge_regions(
        const std::vector<std::shared_ptr<VConstrainedWarpRegionBase>>& regions);

protected:
    VConstrainedWarpRegionBase(int width_in, int height_in);
    VConstrainedWarpRegionBase(int width_in, int height_in, std::unique_ptr<ConstraintCompositePatch> patch_in);
    // All members empty, then copy_from.
    VConstrainedWarpRegionBase(const VConstrainedWarpRegionBase& other);

    // The base fields of a stored record, read and checked before any of
    // them is taken over, so that a refused record changes nothing.
    struct BaseRecord {
        std::vector<VLineSegment2D> segments;
        double limit = 1.0;
        int32_t width = 0;
        int32_t height = 0;
        bool user_made = true;
        bool mergeable = true;
        bool has_parameters = false;
        double strength = 0.0;
        double stickiness = 0.0;
        std::unique_ptr<ConstraintCompositePatch> patch;
    };

    // The base part of the forms.
    void write_base(ZWStream& stream) const;
    bool write_base(VFile& file) const;
    // The base part of the file form into a record; false for a record that
    // is damaged or holds a value out of range.
    static bool read_base(VFile& file, BaseRecord& record);
    // The base fields of a record that was read whole.
    void adopt_base_fields(BaseRecord record);

    std::vector<VLineSegment2D> line_segments;
    std::unique_ptr<ConstraintCompositePatch> patch;
    double influence_limit = 1.0;
    int32_t width = 0;
    int32_t height = 0;
    bool user_made = true;
    bool mergeable = true;
    double strength;
    double stickiness;
    double outline_spacing;
    std::unique_ptr<VConstrainedWarpRegionMetricCalculator> metric_calculator;
};

} // namespace OrvixVisionLib
