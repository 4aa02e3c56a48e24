/*
 * Wraps pugixml nodes in handles that share ownership of their document. Parsing loads the text
 * into a new document, picks the root and returns a handle to it; each child handle then carries
 * the same shared document pointer, so a subtree stays usable after the root handle is gone.
 * Lookups walk the sibling lists from the start on each call and skip nodes of the wrong kind, so
 * child indexes count elements only and text indexes count text only. Writing serialises the tree
 * to a string first and replaces the target file afterwards.
 */
#include "MachineLearning/Base/drwnXMLElement.h"

#include "Utility/Files/ZReplacingWrite.h"

#include <QFile>
#include <QSaveFile>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <strings.h>

namespace {

bool sameName(const char* a, const char* b)
{
    // A null on either side matches nothing, not even another null, so lookups need no check of
    // their own on the node's name.
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

bool isText(const pugi::xml_node& n)
{
    // Plain text and CDATA count alike, so a reader gets the same result whichever form the writer
    // chose. Comments and processing instructions are not text.
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The result code of a parser status.
int errorOf(pugi::xml_parse_status status)
{
    // Parser states without a code of their own, such as a malformed comment or attribute, are
    // reported as an unexpected token.
    switch (status) {
    case pugi::status_ok: return drwnXMLElement::eXMLErrorNone;
    case pugi::status_file_not_found:
    case pugi::status_io_error: return drwnXMLElement::eXMLErrorFileNotFound;
    case pugi::status_out_of_memory: return drwnXMLElement::eXMLErrorOutOfMemory;
    case pugi::status_bad_start_element: return drwnXMLElement::eXMLErrorMissingTagName;
    case pugi::status_bad_end_element: return drwnXMLElement::eXMLErrorMissingEndTagName;
    case pugi::status_end_element_mismatch: return drwnXMLElement::eXMLErrorUnmatchedEndTag;
    case pugi::status_no_document_element: return drwnXMLElement::eXMLErrorNoElements;
    default: return drwnXMLElement::eXMLErrorUnexpectedToken;
    }
}

// Line and column (both from 1) of a byte offset into the text.
void locate(const std::string& text, ptrdiff_t offset, drwnXMLElement::drwnXMLResults& r)
{
    r.line = 1;
    r.column = 1;
    const size_t end = std::min(size_t(std::max<ptrdiff_t>(offset, 0)), text.size());
    for (size_t i = 0; i < end; i++) {
        if (text[i] == '\n') {
            r.line += 1;
            r.column = 1;
        } else {
            r.column += 1;
        }
    }
}

} // namespace

// Common end of all the parse entry points. Works on a local result that is copied out once at the
// end, so the caller's structure is overwritten on success too and holds no leftovers from an
// earlier call.
drwnXMLElement drwnXMLElement::parse(const std::string& text, const char* tag, drwnXMLResults* results)
{
    drwnXMLResults r;
    drwnXMLElement found;
    // A byte-order mark alone, or nothing at all, holds no XML data.
    size_t start = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    else if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) start = 2;
    // Only the test for emptiness uses start. The parser is given the whole text, mark included,
    // because it detects the encoding from it.
    if (text.size() == start) {
        r.error = eXMLErrorEmpty;
    } else {
        auto doc = std::make_shared<pugi::xml_document>();
        const pugi::xml_parse_result parsed = doc->load_buffer(text.data(), text.size(), pugi::parse_default,
                                                               pugi::encoding_auto);
        if (!parsed) {
            r.error = errorOf(parsed.status);
            locate(text, parsed.offset, r);
        } else {
            // One top-level element is the root; several are held by the unnamed document node.
            int elements = 0;
            pugi::xml_node only;
            for (pugi::xml_node n = doc->first_child(); n; n = n.next_sibling()) {
                // Only elements decide whether there is a single root; other top-level nodes, such
                // as comments, are passed over.
                if (n.type() != pugi::node_element) continue;
                elements += 1;
                only = n;
            }
            pugi::xml_node root = elements == 1 ? only : pugi::xml_node(*doc);
            // The document node has an empty name, so with several top-level elements a tag always
            // leads to the search among them. For a file holding A and B, the tag "b" selects B,
            // while no tag returns the node above both.
            if (tag != nullptr && *tag != '\0' && !sameName(root.name(), tag)) {
                pugi::xml_node child;
                // Only direct children are searched, and the first match wins. Without a match
                // child stays null, which becomes the "first tag not found" code below.
                for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
                    if (c.type() == pugi::node_element && sameName(c.name(), tag)) {
                        child = c;
                        break;
                    }
                }
                root = child;
            }
            // The handle takes a share of doc; without it the document would be destroyed on
            // return and the node pointer would dangle.
            if (root) found = drwnXMLElement(doc, root.internal_object());
            else r.error = eXMLErrorFirstTagNotFound;
        }
    }
    if (results != nullptr) *results = r;
    return found;
}

drwnXMLElement drwnXMLElement::parseXmlFile(const char* filename, const char* tag, drwnXMLResults* results)
{
    std::string text;
    bool opened = false;
    if (filename != nullptr) {
        // Binary mode keeps the bytes as they are in the file, which a UTF-16 text and the error
        // position both need.
        std::ifstream is(filename, std::ios::binary);
        if (is) {
            text.assign(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
            opened = !is.bad();
        }
    }
    if (!opened) {
        // Line and column stay 0 because no text was reached. A null file name ends here as well.
        if (results != nullptr) *results = drwnXMLResults{eXMLErrorFileNotFound, 0, 0};
        return {};
    }
    return parse(text, tag, results);
}

drwnXMLElement drwnXMLElement::parseFile(const char* filename, const char* rootName, drwnXMLResults* results)
{
    return parseXmlFile(filename, rootName, results);
}

drwnXMLElement drwnXMLElement::parseString(const std::string& text, const char* rootName, drwnXMLResults* results)
{
    return parse(text, rootName, results);
}

drwnXMLElement drwnXMLElement::createTopElement(const char* name)
{
    // The document has no owner besides the handles, so the new tree lives as long as the returned
    // handle or one derived from it.
    auto doc = std::make_shared<pugi::xml_document>();
    pugi::xml_node top = doc->append_child(name != nullptr ? name : "");
    return drwnXMLElement(doc, top.internal_object());
}

const char* drwnXMLElement::parseErrorText(int error)
{
    switch (error) {
    case eXMLErrorNone: return "No error";
    case eXMLErrorMissingEndTag: return "Warning: Unmatched end tag";
    case eXMLErrorNoXMLTagFound: return "Warning: No XML tag found";
    case eXMLErrorEmpty: return "Error: No XML data";
    case eXMLErrorMissingTagName: return "Error: Missing start tag name";
    case eXMLErrorMissingEndTagName: return "Error: Missing end tag name";
    case eXMLErrorUnmatchedEndTag: return "Error: Unmatched end tag";
    case eXMLErrorUnmatchedEndClearTag: return "Error: Unmatched clear tag end";
    case eXMLErrorUnexpectedToken: return "Error: Unexpected token found";
    case eXMLErrorNoElements: return "Error: No elements found";
    case eXMLErrorFileNotFound: return "Error: File not found";
    case eXMLErrorFirstTagNotFound: return "Error: First Tag not found";
    case eXMLErrorUnknownCharacterEntity: return "Error: Unknown character entity";
    case eXMLErrorOutOfMemory: return "Error: Out of memory";
    case eXMLErrorCannotOpenWriteFile: return "Error: Unable to open file for writing";
    case eXMLErrorCannotWriteFile: return "Error: Cannot write into file";
    // Covers numbers without an enumerator, such as 14, which the code list leaves out.
    default: return "Unknown";
    }
}

const char* drwnXMLElement::getName() const
{
    // Null means an empty handle; an unnamed node gives an empty string instead. The text belongs
    // to the document, so the caller must keep a handle while using it.
    return _node == nullptr ? nullptr : pugi::xml_node(_node).name();
}

const char* drwnXMLElement::getAttribute(const char* name, int* position) const
{
    if (_node == nullptr || name == nullptr) return nullptr;
    int index = 0;
    const int start = position != nullptr ? *position : 0;
    // The index counts all attributes, not just matches, so a position left by one search can
    // resume another. With attributes a, b, A and the name "a", successive calls from 0 leave the
    // position at 1 and then at 3. Without a match the position is unchanged.
    for (pugi::xml_attribute a = pugi::xml_node(_node).first_attribute(); a; a = a.next_attribute(), index++) {
        if (index < start) continue;
        if (sameName(a.name(), name)) {
            if (position != nullptr) *position = index + 1;
            return a.value();
        }
    }
    return nullptr;
}

int drwnXMLElement::countAttributes() const
{
    if (_node == nullptr) return 0;
    int n = 0;
    for (pugi::xml_attribute a = pugi::xml_node(_node).first_attribute(); a; a = a.next_attribute()) n++;
    return n;
}

const char* drwnXMLElement::getAttributeName(int index) const
{
    if (_node == nullptr || index < 0) return nullptr;
    pugi::xml_attribute a = pugi::xml_node(_node).first_attribute();
    // The list is walked from its head, so visiting all attributes by index takes quadratic time.
    // An index past the end leaves a null attribute and gives null.
    for (int i = 0; a && i < index; i++) a = a.next_attribute();
    return a ? a.name() : nullptr;
}

const char* drwnXMLElement::getAttributeValue(int index) const
{
    if (_node == nullptr || index < 0) return nullptr;
    pugi::xml_attribute a = pugi::xml_node(_node).first_attribute();
    for (int i = 0; a && i < index; i++) a = a.next_attribute();
    return a ? a.value() : nullptr;
}

int drwnXMLElement::countChildren(const char* name) const
{
    if (_node == nullptr) return 0;
    int n = 0;
    for (pugi::xml_node c = pugi::xml_node(_node).first_child(); c; c = c.next_sibling()) {
        // Text and comments between the elements are not counted, which keeps this number a valid
        // upper bound for getChild by index.
        if (c.type() == pugi::node_element && (name == nullptr || sameName(c.name(), name))) n++;
    }
    return n;
}

drwnXMLElement drwnXMLElement::getChild(int index) const
{
    if (_node == nullptr || index < 0) return {};
    int i = 0;
    for (pugi::xml_node c = pugi::xml_node(_node).first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        // The counter moves only for elements: in a node holding text, A, a comment and B, index 1
        // is B.
        if (i++ == index) return drwnXMLElement(_doc, c.internal_object());
    }
    return {};
}

drwnXMLElement drwnXMLElement::getChild(const char* name, int* position) const
{
    if (_node == nullptr || name == nullptr) return {};
    const int start = position != nullptr ? *position : 0;
    int i = 0;
    for (pugi::xml_node c = pugi::xml_node(_node).first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        // The position numbers all child elements, whatever their names, unlike the occurrence
        // form below. For children A, B, A a search for "a" leaves it at 1 and then at 3, so
        // position minus one is the index getChild(int) takes. A failed search leaves it
        // unchanged, which ends a loop only if the caller tests the handle.
        const int index = i++;
        if (index < start || !sameName(c.name(), name)) continue;
        if (position != nullptr) *position = index + 1;
        return drwnXMLElement(_doc, c.internal_object());
    }
    return {};
}

drwnXMLElement drwnXMLElement::getChild(const char* name, int occurrence) const
{
    if (_node == nullptr || name == nullptr) return {};
    int seen = 0;
    pugi::xml_node last;
    for (pugi::xml_node c = pugi::xml_node(_node).first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || !sameName(c.name(), name)) continue;
        if (occurrence >= 0 && seen == occurrence) return drwnXMLElement(_doc, c.internal_object());
        seen++;
        // Remembered for a negative occurrence, where the last match is known only once all
        // children have been seen.
        last = c;
    }
    if (occurrence < 0 && last) return drwnXMLElement(_doc, last.internal_object());
    return {};
}

const char* drwnXMLElement::getText(int index) const
{
    if (_node == nullptr || index < 0) return nullptr;
    int i = 0;
    for (pugi::xml_node c = pugi::xml_node(_node).first_child(); c; c = c.next_sibling()) {
        if (!isText(c)) continue;
        // Child elements split the text into segments: in "x<b/>y" index 0 is "x" and index 1 is
        // "y". The pointer is into the document and not a copy.
        if (i++ == index) return c.value();
    }
    return nullptr;
}

int drwnXMLElement::countText() const
{
    if (_node == nullptr) return 0;
    int n = 0;
    for (pugi::xml_node c = pugi::xml_node(_node).first_child(); c; c = c.next_sibling()) {
        if (isText(c)) n++;
    }
    return n;
}

drwnXMLElement drwnXMLElement::addChild(const char* name)
{
    if (_node == nullptr) return {};
    // Appended after the existing children, so the order of calls is the order in the file. The
    // new handle shares the document with this one.
    pugi::xml_node c = pugi::xml_node(_node).append_child(name != nullptr ? name : "");
    return drwnXMLElement(_doc, c.internal_object());
}

void drwnXMLElement::addAttribute(const char* name, const char* value)
{
    if (_node == nullptr) return;
    // Appends without looking for an attribute of the same name. As getAttribute returns the first
    // match, a name should be added once per element.
    pugi::xml_node(_node).append_attribute(name != nullptr ? name : "").set_value(value != nullptr ? value : "");
}

void drwnXMLElement::addText(const char* text)
{
    if (_node == nullptr) return;
    // Each call makes a segment of its own, and getText without an index returns only the first. A
    // block meant to be read back that way must be added in one call.
    pugi::xml_node(_node).append_child(pugi::node_pcdata).set_value(text != nullptr ? text : "");
}

void drwnXMLElement::addRawSection(const char* text, const char* opening, const char* closing)
{
    if (_node == nullptr) return;
    const std::string open = opening != nullptr ? opening : "";
    const std::string close = closing != nullptr ? closing : "";
    const char* body = text != nullptr ? text : "";
    pugi::xml_node n(_node);
    // The two known token pairs become real comment and CDATA nodes, because pugixml writes the
    // tokens itself when printing.
    if (open == "<!--" && close == "-->") {
        n.append_child(pugi::node_comment).set_value(body);
    } else if (open == "<![CDATA[" && close == "]]>") {
        n.append_child(pugi::node_cdata).set_value(body);
    } else {
        // This is an ordinary text node, so its markup characters are escaped when the tree is
        // printed.
        n.append_child(pugi::node_pcdata).set_value((open + body + close).c_str());
    }
}

std::string drwnXMLElement::toXMLString(bool formatted) const
{
    if (_node == nullptr) return {};
    std::ostringstream os;
    // Printing a node writes no XML declaration, which is why writeFile puts its own in front. For
    // the unnamed document node the top-level elements are printed one after another.
    pugi::xml_node(_node).print(os, "\t", formatted ? pugi::format_indent : pugi::format_raw);
    return os.str();
}

int drwnXMLElement::writeFile(const char* filename) const
{
    if (filename == nullptr) return eXMLErrorCannotOpenWriteFile;
    // Written beside the file and renamed over it once every byte is on disk: a model
    // file cut short by a full disk never replaces the one that was there.
    QSaveFile file(QFile::decodeName(filename));
    if (!file.open(QIODevice::WriteOnly)) return eXMLErrorCannotOpenWriteFile;
    std::string text = "\xEF\xBB\xBF";
    char declaration[64];
    snprintf(declaration, sizeof(declaration), "<?xml version=\"1.0\" encoding=\"%s\"?>\n", "utf-8");
    text += declaration;
    text += toXMLString(true);
    // A short write or an error (-1) both differ from the size. Cancelling discards the temporary
    // file and leaves the earlier target in place.
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return eXMLErrorCannotWriteFile;
    }
    return commit_save_file(file) ? eXMLErrorNone : eXMLErrorCannotWriteFile;
}
