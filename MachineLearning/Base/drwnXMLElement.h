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
    // Error codes of parseFile and writeFile.
    enum drwnXMLError : int
    {
        eXMLErrorNone = 0,
        eXMLErrorParse = 1,
        eXMLErrorFileNotFound = 2,
        eXMLErrorFirstNotStartTag = 3,
        eXMLErrorCannotOpenWriteFile = 15,
        eXMLErrorCannotWriteFile = 16
    };

    // Where parseFile failed.
    struct drwnXMLResults
    {
        int error = eXMLErrorNone;
        int line = 0;
        int column = 0;
    };

    drwnXMLElement() = default;

    // The top-level element of that name; when the document holds one top-level element
    // of another name, that element's first child of the name instead; empty when the
    // file cannot be read or parsed or no such element exists.
    static drwnXMLElement parseFile(const char* filename, const char* rootName, drwnXMLResults* results = nullptr);
    // The same, from text held in memory.
    static drwnXMLElement parseString(const std::string& text, const char* rootName,
                                      drwnXMLResults* results = nullptr);
    // A new document whose top element has that name.
    static drwnXMLElement createTopElement(const char* name);
    static const char* getErrorText(int error);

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
    drwnXMLElement(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node_struct* node)
        : _doc(std::move(doc)), _node(node)
    {
    }

    std::shared_ptr<pugi::xml_document> _doc;
    pugi::xml_node_struct* _node = nullptr;
};
