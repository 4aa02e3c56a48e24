#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <QSaveFile>

#include <pugixml.hpp>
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
    QSaveFile file(file_name.to_qstring());
    // Unbuffered, so that a write cut short (a full disk, a size limit) is
    // seen here: a buffered write reports every byte taken, and its flush
    // at commit lets a short write pass, committing a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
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
