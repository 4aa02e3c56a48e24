#pragma once

#include <memory>

namespace pugi {
class xml_document;
}

namespace OrvixVisionLib {

class VString;
class VXmlNode;

// An XML file: loads a document and hands out a view of its root element, or
// collects finished built nodes and saves them tab-indented as UTF-8. Views
// from inq_root are valid while this object lives.
class VXmlDoc
{
public:
    VXmlDoc();
    explicit VXmlDoc(const VString& file_name);
    ~VXmlDoc();
    VXmlDoc(const VXmlDoc&) = delete;
    VXmlDoc& operator=(const VXmlDoc&) = delete;

    // Replaces the content with the file; false when it is missing, unreadable
    // or malformed (no report of its own).
    bool load(const VString& file_name);
    // One node per line, one tab per level, the XML declaration first.
    bool save(const VString& file_name) const;
    // The same text written to a new file beside the named one, flushed and
    // renamed over it: a failed or interrupted save leaves the old file as
    // it was.
    bool save_atomically(const VString& file_name) const;
    // Writes `size` bytes of text as the whole new content of the file, as
    // save_atomically does. One write takes at most INT_MAX bytes: a larger
    // text is refused with a report, and the old file stays as it was.
    static bool write_text_atomically(const VString& file_name, const char* text, size_t size);
    bool is_loaded() const { return loaded; }
    // A view of the root element; the null node, with a report, after a
    // failed load.
    VXmlNode inq_root();
    // Appends a deep copy of the node's element as a new top-level element.
    bool append_node(const VXmlNode& node);

private:
    friend class VXmlNode;

    std::unique_ptr<pugi::xml_document> document;
    bool loaded = true;
};

} // namespace OrvixVisionLib
