#include "Vision/OrvixVisionLib/Learning/VDimRedLDA.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VDimRedLDA::~VDimRedLDA() = default;

VXmlNode VDimRedLDA::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VDimRedLDA");
    node.add_property("no_dim_pca", static_cast<int>(no_dim_pca));
    return node;
}

bool VDimRedLDA::read_config_from_xml(const VXmlNode& node)
{
    int value = 0;
    if (node.inq_prop_val("no_dim_pca", value))
        no_dim_pca = value;
    return true;
}

double VDimRedLDA::train(const VArray&)
{
    report_diagnostic("VDimRedLDA::train -- must supply data identities to train\n");
    return 1e30;
}

double VDimRedLDA::train(const VArray&, const VArray&)
{
    report_diagnostic("VDimRedLDA::train -- discriminant analysis is not available yet\n");
    return 1e30;
}

VArray VDimRedLDA::project(const VArray&)
{
    report_diagnostic("VDimRedLDA::project -- discriminant analysis is not available yet\n");
    return VArray();
}

} // namespace OrvixVisionLib
