/*
 * Stands in for a shape model without learning anything: a fit passes on the map maxima and
 * completion only fills gaps, so no training is needed first.
 */
#include "Vision/OrvixVisionLib/Shape/VShapeNone.h"

#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VShapeNone::~VShapeNone() = default;

VXmlNode VShapeNone::write_config_to_xml() const
{
    VXmlDoc doc;
    return VXmlNode(doc, "VShapeNone");
}

VXmlNode VShapeNone::write_params_to_xml(const VString&) const
{
    // An empty element is enough, since reading the parameters ignores its node.
    VXmlDoc doc;
    return VXmlNode(doc, "VShapeNoneParams");
}

VPoint2DVec VShapeNone::complete_shape(const VPoint2DVec& shape)
{
    VPoint2DVec result = shape;
    for (int k = 0; k < result.size(); ++k) {
        if (!result[k].valid)
            result[k] = VPoint2D(0.0, 0.0);
    }
    return result;
}

VPoint2DVec VShapeNone::fit(const VConfidenceMaps& maps)
{
    return inq_max_positions(maps);
}

} // namespace OrvixVisionLib
