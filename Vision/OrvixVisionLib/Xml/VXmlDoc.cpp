#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"

#include "Utility/Files/ZReplacingWrite.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QByteArray>

#include <pugixml.hpp>
#include <climits>
#include <sstream>
#include <string>

namespace OrvixVisionLib {

VXmlDoc::VXmlDoc() : document(std::make_unique<pugi::xml_document>()) {}

VXmlDoc::VXmlDoc(const VString& file_name) : document(std::make_unique<pugi::xml_document>())
{
    load(file_name);
}

VXmlDoc::~VXmlDoc() = default;

bool VXmlDoc::load(const VString& file_name)
{
    // The path goes to the C runtime as UTF-8, which is what Linux file names are.
    const pugi::xml_parse_result result =
        document->load_file(file_name.c_str(), pugi::parse_default, pugi::encoding_auto);
    loaded = static_cast<bool>(result);
    return loaded;
}

bool VXmlDoc::save(const VString& file_name) const
{
    return document->save_file(file_name.c_str(), "\t", pugi::format_indent, pugi::encoding_auto);
}

bool VXmlDoc::save_atomically(const VString& file_name) const
{
    std::ostringstream text;
    document->save(text, "\t", pugi::format_indent, pugi::encoding_utf8);
    const std::string bytes = text.str();
    return write_text_atomically(file_name, bytes.data(), bytes.size());
}

bool VXmlDoc::write_text_atomically(const VString& file_name, const char* text, size_t size)
{
    // The writer takes its bytes in a QByteArray, whose size is an int: a
    // document of 2 GiB or more would be written cut short and reported as
    // saved.
    if (size > size_t(INT_MAX)) {
        report_message("VXmlDoc: %s is not saved: its %zu bytes are more than one file write takes\n",
                       file_name.c_str(), size);
        return false;
    }
    return write_file_replacing(file_name.to_qstring(), QByteArray(text, static_cast<int>(size)));
}

VXmlNode VXmlDoc::inq_root()
{
    if (!loaded) {
        report_message("VXmlDoc: inq_root - problem with document\n");
        return VXmlNode();
    }
    return VXmlNode(*this);
}

bool VXmlDoc::append_node(const VXmlNode& node)
{
    // A built node's private document holds exactly the element to append.
    if (!node.document)
        return false;
    const pugi::xml_node source = node.document->document_element();
    if (!source)
        return false;
    document->append_copy(source);
    return true;
}

} // namespace OrvixVisionLib
