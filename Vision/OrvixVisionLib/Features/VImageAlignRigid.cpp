/*
 * Fits one of the linear transforms to matched points, either over the given lists or by the
 * base's RANSAC. The object holds a transform from construction on, so images can be warped before
 * any estimation. Choosing a type through the tuning entries or XML replaces that transform at
 * once and so discards an earlier fit, while the stored point lists stay until the next
 * estimation.
 */
#include "Vision/OrvixVisionLib/Features/VImageAlignRigid.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Learning/VConfigReading.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

namespace {
constexpr const char* reader = "VImageAlignRigid::read_config_from_xml";
}

VImageAlignRigid::VImageAlignRigid()
{
    // Type 0 matches the initial m_transform_type, so the transform and the setting agree from the
    // start.
    m_transform = VTransform2DBase::new_transform(0);
}

VImageAlignRigid::~VImageAlignRigid() = default;

bool VImageAlignRigid::init_opt_parameters()
{
    // Entries 0 to 2 must exist before the shared declaration fills them;
    // update_fom_opt_parameters refuses to run on fewer.
    if (opt_parameters.size() < 3)
        opt_parameters.resize(3);
    declare_common_opt_parameters({"Euclidean", "Similarity", "Affine", "Projective"});
    return true;
}

bool VImageAlignRigid::update_fom_opt_parameters()
{
    if (opt_parameters.size() < 3) {
        report_diagnostic("VImageAlignRigid::update_fom_opt_parameters -- the parameters are not declared\n");
        return false;
    }
    unsigned int iterations = static_cast<unsigned int>(m_no_ransac_iterations);
    opt_parameters[0].GetValue(iterations);
    m_no_ransac_iterations = static_cast<int32_t>(iterations);
    opt_parameters[1].GetValue(m_ransac_inlier_distance);
    VString name;
    opt_parameters[2].GetValue(name);
    m_transform_type = VTransform2DBase::string_to_type(name);
    // A fresh identity of the new type replaces the fitted transform even when the type has not
    // changed, so an estimation has to follow.
    m_transform = VTransform2DBase::new_transform(m_transform_type);
    return true;
}

VXmlNode VImageAlignRigid::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "image_align_rigid_config");
    node.add_property("no_ransac_iterations", static_cast<int>(m_no_ransac_iterations));
    node.add_property("ransac_inlier_distance", m_ransac_inlier_distance);
    // Writing the name rather than the number matches the reader, which passes this property
    // through string_to_type.
    node.add_property("transform_type", VTransform2DBase::type_to_string(m_transform_type));
    return node;
}

bool VImageAlignRigid::read_config_from_xml(const VXmlNode& node)
{
    int iterations = m_no_ransac_iterations;
    read_config_value(node, reader, "no_ransac_iterations", iterations, 0, 10000000);
    m_no_ransac_iterations = iterations;
    read_config_value(node, reader, "ransac_inlier_distance", m_ransac_inlier_distance, 0.0, 1e12);
    // The type is parsed even when absent: no name, or an unknown one, is
    // the Euclidean type.
    VString name;
    node.inq_prop_val("transform_type", name);
    m_transform_type = VTransform2DBase::string_to_type(name);
    // The parameter node that follows is read into this transform.
    m_transform = VTransform2DBase::new_transform(m_transform_type);
    return true;
}

void VImageAlignRigid::compute(VPoint2DVec source, VPoint2DVec destination)
{
    // Working on a local transform keeps the previous fit and its point lists when the type yields
    // none.
    std::unique_ptr<VTransform2DBase> transform = VTransform2DBase::new_transform(m_transform_type);
    if (!transform)
        return;
    // The lists go in unfiltered, and invalid points remain in the stored copies. The moves below
    // must come after this call, because it still reads both lists.
    transform->compute(source, destination);
    m_source_points = std::move(source);
    m_destination_points = std::move(destination);
    m_transform = std::move(transform);
}

double VImageAlignRigid::compute_ransac(const VPoint2DVec& source, const VPoint2DVec& destination,
                                        const VTransform2DBase* prior)
{
    // The sample size 0 leaves the number of pairs per sample to the transform's own minimum, so
    // this class needs no setting for it.
    return estimate_robustly(source, destination, prior, m_transform_type, m_ransac_inlier_distance,
                             m_no_ransac_iterations, 0, m_source_points, m_destination_points);
}

} // namespace OrvixVisionLib
