#include "Vision/OrvixVisionLib/Learning/VDimRedPCA.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VDimRedPCA::~VDimRedPCA() = default;

VXmlNode VDimRedPCA::write_config_to_xml() const
{
    VXmlDoc doc;
    return VXmlNode(doc, "VDimRedPCA");
}

bool VDimRedPCA::read_config_from_xml(const VXmlNode&)
{
    return true;
}

double VDimRedPCA::train(const VArray&)
{
    report_diagnostic("VDimRedPCA::train -- principal component analysis is not available yet\n");
    return 1e30;
}

VArray VDimRedPCA::project(const VArray&)
{
    report_diagnostic("VDimRedPCA::project -- principal component analysis is not available yet\n");
    return VArray();
}

} // namespace OrvixVisionLib
