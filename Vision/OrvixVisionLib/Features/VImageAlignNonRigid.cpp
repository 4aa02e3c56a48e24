/*
 * Fits a warp, moving-least-squares by default, to matched point pairs and resamples images
 * through a mesh of points. Settings come from the tuning entries or from XML. A changed type,
 * inlier distance, iteration count or sample size takes effect at the next estimation, while the
 * mesh settings are read afresh whenever an image is warped. Both estimations also store the
 * matched pairs, which apply_in_rect can hand to the mesh as extra points.
 */
#include "Vision/OrvixVisionLib/Features/VImageAlignNonRigid.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Learning/VConfigReading.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>

namespace OrvixVisionLib {

namespace {
constexpr const char* reader = "VImageAlignNonRigid::read_config_from_xml";
}

VImageAlignNonRigid::VImageAlignNonRigid() = default;

VImageAlignNonRigid::VImageAlignNonRigid(const VPoint2DVec& source, const VPoint2DVec& destination,
                                         int transform_type)
    : m_transform_type(transform_type)
{
    // The initialiser has already set the type, which compute reads. Lists of different lengths
    // leave the new object without a transform.
    compute(source, destination);
}

VImageAlignNonRigid::~VImageAlignNonRigid() = default;

bool VImageAlignNonRigid::init_opt_parameters()
{
    // The vector must reach seven entries before entries 0 to 2 are declared into it; a longer one
    // is not cut. The indices used here are those that update_fom_opt_parameters reads, so both
    // must change together.
    if (opt_parameters.size() < 7)
        opt_parameters.resize(7);
    // The chosen name is later turned into a number by string_to_type, so the list need not follow
    // the numeric order: these are types 4, 6 and 5.
    declare_common_opt_parameters({"MLS_Euclidean", "MLS_Similarity", "MLS_Affine"});
    opt_parameters[3].SetRange("no_ransac_points", 5, 25, 5);
    opt_parameters[4].SetRange("mesh_grid_x", 10, 40, 10);
    opt_parameters[5].SetRange("mesh_grid_y", 10, 40, 10);
    opt_parameters[6].SetRange("mesh_include_source_points", 0, 1, 1);
    return true;
}

bool VImageAlignNonRigid::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 7) {
        report_diagnostic("VImageAlignNonRigid::update_fom_opt_parameters -- the parameters are not declared\n");
        return false;
    }
    unsigned int value = static_cast<unsigned int>(m_no_ransac_iterations);
    opt_parameters[0].GetValue(value);
    m_no_ransac_iterations = static_cast<int32_t>(value);
    opt_parameters[1].GetValue(m_ransac_inlier_distance);
    VString name;
    opt_parameters[2].GetValue(name);
    // Only the type number changes here; a transform fitted earlier stays in use until the next
    // estimation.
    m_transform_type = VTransform2DBase::string_to_type(name);
    // The order of the pointers must match entries 3 to 5: i = 1, for example, reads entry 4 into
    // m_mesh_grid_x.
    int32_t* counts[] = {&m_no_ransac_points, &m_mesh_grid_x, &m_mesh_grid_y};
    for (int i = 0; i < 3; ++i) {
        value = static_cast<unsigned int>(*counts[i]);
        opt_parameters[static_cast<std::size_t>(i + 3)].GetValue(value);
        *counts[i] = static_cast<int32_t>(value);
    }
    opt_parameters[6].GetValue(m_mesh_include_source_points);
    return true;
}

VXmlNode VImageAlignNonRigid::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "image_align_nonrigid_config");
    node.add_property("no_ransac_iterations", static_cast<int>(m_no_ransac_iterations));
    node.add_property("ransac_inlier_distance", m_ransac_inlier_distance);
    // The type is stored by name because read_config_from_xml parses a name. The fitted transform
    // itself is not part of this node.
    node.add_property("transform_type", VTransform2DBase::type_to_string(m_transform_type));
    node.add_property("no_ransac_points", static_cast<int>(m_no_ransac_points));
    node.add_property("mesh_grid_x", static_cast<int>(m_mesh_grid_x));
    node.add_property("mesh_grid_y", static_cast<int>(m_mesh_grid_y));
    node.add_property("mesh_include_source_points", m_mesh_include_source_points);
    return node;
}

bool VImageAlignNonRigid::read_config_from_xml(const VXmlNode& node)
{
    int value = m_no_ransac_iterations;
    read_config_value(node, reader, "no_ransac_iterations", value, 0, 10000000);
    m_no_ransac_iterations = value;
    read_config_value(node, reader, "ransac_inlier_distance", m_ransac_inlier_distance, 0.0, 1e12);
    VString name;
    node.inq_prop_val("transform_type", name);
    // Unlike the numeric settings, the type does not keep its former value when the property is
    // missing: the default 4 then becomes 0.
    m_transform_type = VTransform2DBase::string_to_type(name);
    value = m_no_ransac_points;
    read_config_value(node, reader, "no_ransac_points", value, 0, 1000000);
    m_no_ransac_points = value;
    // A mesh needs at least two points along each side.
    value = m_mesh_grid_x;
    read_config_value(node, reader, "mesh_grid_x", value, 2, 10000);
    m_mesh_grid_x = value;
    value = m_mesh_grid_y;
    read_config_value(node, reader, "mesh_grid_y", value, 2, 10000);
    m_mesh_grid_y = value;
    read_config_value(node, "mesh_include_source_points", m_mesh_include_source_points);
    return true;
}

void VImageAlignNonRigid::compute(VPoint2DVec source, VPoint2DVec destination)
{
    if (source.size() != destination.size()) {
        report_diagnostic("VImageAlignNonRigid::compute -- the point vectors must be the same size\n");
        return;
    }
    VPoint2DVec kept_source;
    VPoint2DVec kept_destination;
    // A pair is dropped as a whole when either point is invalid, so equal indices in the kept
    // lists still belong together. Five pairs with one invalid source point leave four points in
    // each list.
    for (int i = 0; i < source.size(); ++i)
        if (source[i].valid && destination[i].valid) {
            kept_source.append_point(source[i]);
            kept_destination.append_point(destination[i]);
        }
    std::unique_ptr<VTransform2DBase> transform = VTransform2DBase::new_transform(m_transform_type);
    if (!transform)
        return;
    // The fit runs on a local transform, and the members are replaced after it, so the stored
    // pairs and the transform change together. When no transform can be made for the type, the
    // earlier result stays.
    transform->compute(kept_source, kept_destination);
    m_source_points = std::move(kept_source);
    m_destination_points = std::move(kept_destination);
    m_transform = std::move(transform);
}

double VImageAlignNonRigid::compute_ransac(const VPoint2DVec& source, const VPoint2DVec& destination,
                                           const VTransform2DBase* prior)
{
    // The last two arguments are outputs: the base writes the matched pairs straight into this
    // object's lists and replaces m_transform itself.
    return estimate_robustly(source, destination, prior, m_transform_type, m_ransac_inlier_distance,
                             m_no_ransac_iterations, m_no_ransac_points, m_source_points, m_destination_points);
}

VArray VImageAlignNonRigid::apply(const VArrayBase& image, int)
{
    return apply_in_rect(image, VRect(image));
}

VArray VImageAlignNonRigid::apply_in_rect(const VArrayBase& image, const VRect& rect)
{
    // Without a transform the result keeps the frame of the image, not that of the rectangle.
    if (refuse_without_transform(true))
        return VArray(image);
    const VPoint2DVec extra = m_mesh_include_source_points ? m_source_points : VPoint2DVec();
    // A side of fewer than two points is its two corners.
    const auto side = [](int32_t n) { return static_cast<unsigned>(std::max<int32_t>(n, 2)); };
    // The grid sizes are public and can be set below the limit that the XML reader applies.
    // Raising them to 2 before the cast matters, since -1 cast directly would become a huge
    // unsigned count.
    return m_transform->apply(image, rect, side(m_mesh_grid_x), side(m_mesh_grid_y), extra);
}

} // namespace OrvixVisionLib
