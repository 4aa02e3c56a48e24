#pragma once

// A handle to one element of an XML document held in memory (pugixml behind it).
// Handles are shared references: copies refer to the same element, and the document
// stays alive while any handle into it exists. An empty handle refers to nothing;
// operations on it change nothing and return null texts, zero counts or empty handles.
// Element and attribute names are compared without regard to case in every lookup.

#include <memory>
#include <string>

namespace pugi {
class xml_document;
struct xml_node_struct;
} // namespace pugi

class drwnXMLElement
{
public:
    // Result codes of parsing and writing. Codes 3 and above come with an empty handle;
    // the two warnings are never produced (an unbalanced document is refused as a whole).
    enum drwnXMLError : int
    {
        eXMLErrorNone = 0,
        eXMLErrorMissingEndTag = 1,
        eXMLErrorNoXMLTagFound = 2,
        eXMLErrorEmpty = 3,
        eXMLErrorMissingTagName = 4,
        eXMLErrorMissingEndTagName = 5,
        eXMLErrorUnmatchedEndTag = 6,
        eXMLErrorUnmatchedEndClearTag = 7,
        eXMLErrorUnexpectedToken = 8,
        eXMLErrorNoElements = 9,
        eXMLErrorFileNotFound = 10,
        eXMLErrorFirstTagNotFound = 11,
        eXMLErrorUnknownCharacterEntity = 12,
        eXMLErrorOutOfMemory = 13,
        eXMLErrorCannotOpenWriteFile = 15,
        eXMLErrorCannotWriteFile = 16
    };

    // Where parsing failed: the code, and the line and column (from 1) of the fault.
    struct drwnXMLResults
    {
        int error = eXMLErrorNone;
        int line = 0;
        int column = 0;
    };

    drwnXMLElement() = default;

    // Reads the whole file (binary; a UTF-8 or UTF-16 byte-order mark is skipped) and
    // parses it. The root is the document's single top-level element, or an unnamed
    // element holding the top-level elements when there are several. With a tag, a root
    // of another name is replaced by its first child of that name (names compared without
    // regard to case), code 11 when there is none. A file that cannot be opened gives
    // code 10, an empty one code 3; every failure returns the empty handle.
    static drwnXMLElement parseXmlFile(const char* filename, const char* tag = nullptr,
                                       drwnXMLResults* results = nullptr);
    // The text of a result code.
    static const char* parseErrorText(int error);
    // parseXmlFile under the name the object files use.
    static drwnXMLElement parseFile(const char* filename, const char* rootName, drwnXMLResults* results = nullptr);
    // The same, from text held in memory.
    static drwnXMLElement parseString(const std::string& text, const char* rootName,
                                      drwnXMLResults* results = nullptr);
    // A new document whose top element has that name.
    static drwnXMLElement createTopElement(const char* name);

    bool isEmpty() const { return _node == nullptr; }
    const char* getName() const;

    // Value of the first attribute of that name, searching from *position when given (the
    // position is then advanced past the match); null when there is none.
    const char* getAttribute(const char* name, int* position = nullptr) const;
    int countAttributes() const;
    const char* getAttributeName(int index) const;
    const char* getAttributeValue(int index) const;

    // Number of child elements (of that name when given).
    int countChildren(const char* name = nullptr) const;
    // Child element at that index among all children.
    drwnXMLElement getChild(int index) const;
    // Next child of that name from *position (advanced past the match).
    drwnXMLElement getChild(const char* name, int* position) const;
    // The occurrence-th child of that name counting from 0; negative: the last one.
    drwnXMLElement getChild(const char* name, int occurrence = 0) const;
    // The index-th text segment, or null.
    const char* getText(int index = 0) const;
    int countText() const;

    drwnXMLElement addChild(const char* name);
    void addAttribute(const char* name, const char* value);
    void addText(const char* text);
    // An unparsed section written as opening token, text, closing token: "<!--" and
    // "-->" make a comment, "<![CDATA[" and "]]>" a CDATA section; any other pair is kept
    // as text.
    void addRawSection(const char* text, const char* opening, const char* closing);

    // The element tree as text: formatted with line feeds and tab indentation, or on one line.
    std::string toXMLString(bool formatted) const;
    // Writes the object-file form: byte-order mark, the declaration line with "utf-8",
    // then the formatted tree. Returns an error code.
    int writeFile(const char* filename) const;

private:
    static drwnXMLElement parse(const std::string& text, const char* tag, drwnXMLResults* results);

    drwnXMLElement(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node_struct* node)
        : _doc(std::move(doc)), _node(node)
    {
    }

    std::shared_ptr<pugi::xml_document> _doc;
    pugi::xml_node_struct* _node = nullptr;
};
