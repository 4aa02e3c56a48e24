#pragma once

// Reading back what the XML writers build: a built node reads as empty until
// it is placed in a document.

#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

// A built node placed in a document of its own; root views it.
struct ParsedNode
{
    explicit ParsedNode(const OrvixVisionLib::VXmlNode& node)
    {
        doc.append_node(node);
        root = doc.inq_root();
    }
    OrvixVisionLib::VXmlDoc doc;
    OrvixVisionLib::VXmlNode root;
};
