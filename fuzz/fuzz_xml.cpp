// XML files through VXmlDoc, each element's attributes read by the typed readers (not
// the array reader, which follows the file names an XML file gives to side files).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "FuzzSupport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

using namespace OrvixVisionLib;

namespace {

void walk(const VXmlNode& node, int depth)
{
    if (node.is_null() || depth > 64)
        return;
    int i = 0;
    unsigned int u = 0;
    double d = 0;
    bool b = false;
    VString s;
    std::vector<double> v;
    node.inq_prop_val("value", i);
    node.inq_prop_val("value", u);
    node.inq_prop_val("value", d);
    node.inq_prop_val("flag", b);
    node.inq_prop_val("name", s);
    node.inq_prop_val("data", v);
    for (VXmlNode child = node.inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        walk(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        VXmlDoc doc;
        if (doc.load(VString(fuzz_support::input_file(data, size, ".xml").c_str())))
            walk(doc.inq_root(), 0);
    } catch (const std::exception&) {
    }
    return 0;
}
