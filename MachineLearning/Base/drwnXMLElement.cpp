#include "MachineLearning/Base/drwnXMLElement.h"

#include <pugixml.hpp>

#include <cstdio>
#include <sstream>
#include <strings.h>

namespace {

bool sameName(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

bool isText(const pugi::xml_node& n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

pugi::xml_node findRoot(const pugi::xml_document& doc, const char* rootName)
{
    int elements = 0;
    pugi::xml_node only;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        if (rootName == nullptr || sameName(n.name(), rootName)) return n;
        elements += 1;
        only = n;
    }
    if (elements == 1) {
        for (pugi::xml_node c = only.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_element && sameName(c.name(), rootName)) return c;
        }
    }
    return {};
}

} // namespace

drwnXMLElement drwnXMLElement::parseFile(const char* filename, const char* rootName, drwnXMLResults* results)
{
    drwnXMLResults r;
    auto doc = std::make_shared<pugi::xml_document>();
    drwnXMLElement found;
    if (filename == nullptr) {
        r.error = eXMLErrorFileNotFound;
    } else {
        const pugi::xml_parse_result parsed = doc->load_file(filename, pugi::parse_default, pugi::encoding_auto);
        if (parsed.status == pugi::status_file_not_found || parsed.status == pugi::status_io_error) {
            r.error = eXMLErrorFileNotFound;
        } else if (!parsed) {
            r.error = eXMLErrorParse;
            r.line = int(parsed.offset); // the byte offset stands in for the position
        } else {
            pugi::xml_node root = findRoot(*doc, rootName);
            if (root) found = drwnXMLElement(doc, root.internal_object());
            else r.error = eXMLErrorFirstNotStartTag;
        }
    }
    if (results != nullptr) *results = r;
    return found;
}

drwnXMLElement drwnXMLElement::parseString(const std::string& text, const char* rootName, drwnXMLResults* results)
{
    drwnXMLResults r;
    auto doc = std::make_shared<pugi::xml_document>();
    drwnXMLElement found;
    const pugi::xml_parse_result parsed = doc->load_buffer(text.data(), text.size(), pugi::parse_default,
                                                           pugi::encoding_auto);
    if (!parsed) {
        r.error = eXMLErrorParse;
        r.line = int(parsed.offset);
    } else {
        pugi::xml_node root = findRoot(*doc, rootName);
        if (root) found = drwnXMLElement(doc, root.internal_object());
        else r.error = eXMLErrorFirstNotStartTag;
    }
    if (results != nullptr) *results = r;
    return found;
}

drwnXMLElement drwnXMLElement::createTopElement(const char* name)
{
    auto doc = std::make_shared<pugi::xml_document>();
    pugi::xml_node top = doc->append_child(name != nullptr ? name : "");
    return drwnXMLElement(doc, top.internal_object());
}

const char* drwnXMLElement::getErrorText(int error)
{
    switch (error) {
    case eXMLErrorNone: return "No error";
    case eXMLErrorParse: return "Error: the document is not well-formed XML";
    case eXMLErrorFileNotFound: return "Error: unable to open file for reading";
    case eXMLErrorFirstNotStartTag: return "Error: the expected element is missing";
    case eXMLErrorCannotOpenWriteFile: return "Error: unable to open file for writing";
    case eXMLErrorCannotWriteFile: return "Error: cannot write into file";
    default: return "Unknown error";
    }
}

const char* drwnXMLElement::getName() const
{
    return _node == nullptr ? nullptr : pugi::xml_node(_node).name();
}

const char* drwnXMLElement::getAttribute(const char* name, int* position) const
{
    if (_node == nullptr || name == nullptr) return nullptr;
    int index = 0;
    const int start = position != nullptr ? *position : 0;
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
    pugi::xml_node c = pugi::xml_node(_node).append_child(name != nullptr ? name : "");
    return drwnXMLElement(_doc, c.internal_object());
}

void drwnXMLElement::addAttribute(const char* name, const char* value)
{
    if (_node == nullptr) return;
    pugi::xml_node(_node).append_attribute(name != nullptr ? name : "").set_value(value != nullptr ? value : "");
}

void drwnXMLElement::addText(const char* text)
{
    if (_node == nullptr) return;
    pugi::xml_node(_node).append_child(pugi::node_pcdata).set_value(text != nullptr ? text : "");
}

void drwnXMLElement::addRawSection(const char* text, const char* opening, const char* closing)
{
    if (_node == nullptr) return;
    const std::string open = opening != nullptr ? opening : "";
    const std::string close = closing != nullptr ? closing : "";
    const char* body = text != nullptr ? text : "";
    pugi::xml_node n(_node);
    if (open == "<!--" && close == "-->") {
        n.append_child(pugi::node_comment).set_value(body);
    } else if (open == "<![CDATA[" && close == "]]>") {
        n.append_child(pugi::node_cdata).set_value(body);
    } else {
        n.append_child(pugi::node_pcdata).set_value((open + body + close).c_str());
    }
}

std::string drwnXMLElement::toXMLString(bool formatted) const
{
    if (_node == nullptr) return {};
    std::ostringstream os;
    pugi::xml_node(_node).print(os, "\t", formatted ? pugi::format_indent : pugi::format_raw);
    return os.str();
}

int drwnXMLElement::writeFile(const char* filename) const
{
    if (filename == nullptr) return eXMLErrorCannotOpenWriteFile;
    FILE* f = fopen(filename, "wb");
    if (f == nullptr) return eXMLErrorCannotOpenWriteFile;
    std::string text = "\xEF\xBB\xBF";
    char declaration[64];
    snprintf(declaration, sizeof(declaration), "<?xml version=\"1.0\" encoding=\"%s\"?>\n", "utf-8");
    text += declaration;
    text += toXMLString(true);
    const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = fclose(f) == 0;
    return written && closed ? eXMLErrorNone : eXMLErrorCannotWriteFile;
}
