#pragma once

// The framework's object interfaces: a type name, saving to and loading from an XML
// element with the object files built on them, and cloning.

class drwnXMLElement;

class drwnTypeable
{
public:
    virtual ~drwnTypeable() = default;
    // The class's type name, a constant text.
    virtual const char* type() const = 0;
};

class drwnWriteable : public drwnTypeable
{
public:
    // Writes the object into the element; true on success.
    virtual bool save(drwnXMLElement& xml) const = 0;
    // Reads the object from the element; true on success.
    virtual bool load(const drwnXMLElement& xml) = 0;

    // Reads an object file whose root element is named by type (in any letter case);
    // warns about a missing or different framework version. A missing, unparsable or
    // refused file gives false (a fatal check while loading is turned into a failed read).
    bool readFile(const char* filename);
    // Writes the object file: byte-order mark, declaration, the root element with the
    // saved content and "drwnVersion". False when save fails (no file is written).
    bool writeFile(const char* filename) const;
    // Prints the object to standard output as an XML document, followed by a line end: a
    // root element named by type, filled by save while the framework's default encoder is
    // the text form (so that vectors and matrices read as numbers); the encoder is put back
    // afterwards, also when save fails or throws.
    void printAsXml() const;
};

class drwnCloneable
{
public:
    virtual ~drwnCloneable() = default;
    // A new copy of the object, owned by the caller.
    virtual drwnCloneable* clone() const = 0;
};

// The common base of the framework's writeable, cloneable objects.
class drwnStdObjIface : public drwnWriteable, public drwnCloneable
{
};
