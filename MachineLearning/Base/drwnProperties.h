#pragma once

// Named properties: typed handles on parameters of framework objects. A property points
// at its owner's member variable and converts values of other types into it; the
// collection (drwnProperties) owns the property objects, keeps them in declaration
// order, sets and reads them by name or index, and writes and reads them as XML.
// drwnPropertiesCopy is a detached copy of a collection whose changed values can be
// written back.
//
// A conversion a property does not offer (a number property given a vector, a vector
// property given text ...) prints "not implemented yet" on the standard error stream,
// leaves the value and returns false.

#include "MachineLearning/Base/drwnEigenFwd.h"

#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class drwnXMLElement;

enum drwnPropertyType : int
{
    DRWN_BOOLEAN_PROPERTY = 1,
    DRWN_INTEGER_PROPERTY = 2,
    DRWN_DOUBLE_PROPERTY = 3,
    DRWN_STRING_PROPERTY = 4,
    DRWN_FILENAME_PROPERTY = 5,
    DRWN_DIRECTORY_PROPERTY = 6,
    DRWN_LIST_PROPERTY = 7,
    DRWN_SELECTION_PROPERTY = 8,
    DRWN_VECTOR_PROPERTY = 9,
    DRWN_MATRIX_PROPERTY = 10
};

class drwnPropertyInterface
{
public:
    explicit drwnPropertyInterface(bool readOnly = false) : _readOnly(readOnly) {}
    virtual ~drwnPropertyInterface() = default;

    bool isReadOnly() const { return _readOnly; }
    bool isPersistent() const { return _persistent; }
    void setPersistent(bool persistent) { _persistent = persistent; }

    virtual drwnPropertyType type() const = 0;
    virtual std::string getAsString() const = 0;

    // The base answers every conversion with a fatal check: a class offers the ones it has.
    virtual bool setProperty(const drwnEigenMatrix& value);
    virtual bool setProperty(const drwnEigenVector& value);
    bool setProperty(const char* value) { return setProperty(std::string(value != nullptr ? value : "")); }
    virtual bool setProperty(const std::string& value);
    virtual bool setProperty(double value);
    virtual bool setProperty(int value);
    virtual bool setProperty(bool value);

    // Reads the value from the element's "value" attribute, else its first text (fatal
    // check when it has neither).
    virtual void read(const drwnXMLElement& xml);
    // Adds the attribute "value" with the text form.
    virtual void write(drwnXMLElement& xml) const;
    // Checks that read would accept the element, changing nothing (fatal check otherwise).
    virtual void checkXml(const drwnXMLElement& xml) const;

    virtual drwnPropertyInterface* clone() const = 0;

protected:
    // Prints the "not implemented yet" line of a refused conversion; returns false.
    static bool refuse(const char* operation);

    bool _readOnly = false;
    bool _persistent = true;
};

// A property bound to one variable of type T, which its owner keeps and which outlives it.
template <typename T>
class drwnStoragePropertyInterface : public drwnPropertyInterface
{
public:
    drwnStoragePropertyInterface(T* storage, bool readOnly) : drwnPropertyInterface(readOnly), _storage(storage) {}
    const T& getValue() const { return *_storage; }

protected:
    T* _storage;
};

class drwnBooleanProperty : public drwnStoragePropertyInterface<bool>
{
public:
    explicit drwnBooleanProperty(bool* storage, bool readOnly = false) : drwnStoragePropertyInterface(storage, readOnly) {}
    drwnPropertyType type() const override { return DRWN_BOOLEAN_PROPERTY; }
    std::string getAsString() const override;
    bool setProperty(const drwnEigenMatrix& value) override;
    bool setProperty(const drwnEigenVector& value) override;
    bool setProperty(const std::string& value) override;
    bool setProperty(double value) override;
    bool setProperty(int value) override;
    bool setProperty(bool value) override;
    using drwnPropertyInterface::setProperty;
    drwnPropertyInterface* clone() const override { return new drwnBooleanProperty(*this); }
};

class drwnIntegerProperty : public drwnStoragePropertyInterface<int>
{
public:
    explicit drwnIntegerProperty(int* storage, bool readOnly = false) : drwnStoragePropertyInterface(storage, readOnly) {}
    drwnPropertyType type() const override { return DRWN_INTEGER_PROPERTY; }
    std::string getAsString() const override;
    bool setProperty(const drwnEigenMatrix& value) override;
    bool setProperty(const drwnEigenVector& value) override;
    bool setProperty(const std::string& value) override;
    bool setProperty(double value) override;
    bool setProperty(int value) override;
    bool setProperty(bool value) override;
    using drwnPropertyInterface::setProperty;
    drwnPropertyInterface* clone() const override { return new drwnIntegerProperty(*this); }
};

// An integer kept within [minValue, maxValue] whatever it is set from.
class drwnRangeProperty : public drwnIntegerProperty
{
public:
    drwnRangeProperty(int* storage, int minValue, int maxValue, bool readOnly = false)
        : drwnIntegerProperty(storage, readOnly), _minValue(minValue), _maxValue(maxValue)
    {
    }
    bool setProperty(int value) override;
    using drwnIntegerProperty::setProperty;
    drwnPropertyInterface* clone() const override { return new drwnRangeProperty(*this); }

protected:
    int _minValue;
    int _maxValue;
};

class drwnDoubleProperty : public drwnStoragePropertyInterface<double>
{
public:
    explicit drwnDoubleProperty(double* storage, bool readOnly = false) : drwnStoragePropertyInterface(storage, readOnly) {}
    drwnPropertyType type() const override { return DRWN_DOUBLE_PROPERTY; }
    std::string getAsString() const override;
    bool setProperty(const drwnEigenMatrix& value) override;
    bool setProperty(const drwnEigenVector& value) override;
    bool setProperty(const std::string& value) override;
    bool setProperty(double value) override;
    bool setProperty(int value) override;
    bool setProperty(bool value) override;
    using drwnPropertyInterface::setProperty;
    drwnPropertyInterface* clone() const override { return new drwnDoubleProperty(*this); }
};

// A double kept within [minValue, maxValue] (a NaN passes unchanged).
class drwnDoubleRangeProperty : public drwnDoubleProperty
{
public:
    drwnDoubleRangeProperty(double* storage, double minValue, double maxValue, bool readOnly = false)
        : drwnDoubleProperty(storage, readOnly), _minValue(minValue), _maxValue(maxValue)
    {
    }
    bool setProperty(double value) override;
    using drwnDoubleProperty::setProperty;
    drwnPropertyInterface* clone() const override { return new drwnDoubleRangeProperty(*this); }

protected:
    double _minValue;
    double _maxValue;
};

class drwnStringProperty : public drwnStoragePropertyInterface<std::string>
{
public:
    explicit drwnStringProperty(std::string* storage, bool readOnly = false)
        : drwnStoragePropertyInterface(storage, readOnly)
    {
    }
    drwnPropertyType type() const override { return DRWN_STRING_PROPERTY; }
    std::string getAsString() const override { return *_storage; }
    bool setProperty(const drwnEigenMatrix& value) override;
    bool setProperty(const drwnEigenVector& value) override;
    bool setProperty(const std::string& value) override;
    bool setProperty(double value) override;
    bool setProperty(int value) override;
    bool setProperty(bool value) override;
    using drwnPropertyInterface::setProperty;
    drwnPropertyInterface* clone() const override { return new drwnStringProperty(*this); }
};

class drwnFilenameProperty : public drwnStringProperty
{
public:
    using drwnStringProperty::drwnStringProperty;
    drwnPropertyType type() const override { return DRWN_FILENAME_PROPERTY; }
    drwnPropertyInterface* clone() const override { return new drwnFilenameProperty(*this); }
};

class drwnDirectoryProperty : public drwnStringProperty
{
public:
    using drwnStringProperty::drwnStringProperty;
    drwnPropertyType type() const override { return DRWN_DIRECTORY_PROPERTY; }
    drwnPropertyInterface* clone() const override { return new drwnDirectoryProperty(*this); }
};

class drwnVectorProperty : public drwnStoragePropertyInterface<drwnEigenVector>
{
public:
    explicit drwnVectorProperty(drwnEigenVector* storage, bool readOnly = false)
        : drwnStoragePropertyInterface(storage, readOnly)
    {
    }
    drwnPropertyType type() const override { return DRWN_VECTOR_PROPERTY; }
    std::string getAsString() const override;
    bool setProperty(const drwnEigenMatrix& value) override;
    bool setProperty(const drwnEigenVector& value) override;
    bool setProperty(const std::string& value) override;
    bool setProperty(double value) override;
    bool setProperty(int value) override;
    bool setProperty(bool value) override;
    using drwnPropertyInterface::setProperty;
    // The framework's vector form: "rows", "encoder" and the numbers.
    void read(const drwnXMLElement& xml) override;
    void write(drwnXMLElement& xml) const override;
    void checkXml(const drwnXMLElement& xml) const override;
    drwnPropertyInterface* clone() const override { return new drwnVectorProperty(*this); }
};

class drwnMatrixProperty : public drwnStoragePropertyInterface<drwnEigenMatrix>
{
public:
    explicit drwnMatrixProperty(drwnEigenMatrix* storage, bool readOnly = false)
        : drwnStoragePropertyInterface(storage, readOnly)
    {
    }
    drwnPropertyType type() const override { return DRWN_MATRIX_PROPERTY; }
    std::string getAsString() const override;
    bool setProperty(const drwnEigenMatrix& value) override;
    bool setProperty(const drwnEigenVector& value) override;
    bool setProperty(const std::string& value) override;
    bool setProperty(double value) override;
    bool setProperty(int value) override;
    bool setProperty(bool value) override;
    using drwnPropertyInterface::setProperty;
    // The framework's matrix form: "rows", "cols", "encoder" and the numbers.
    void read(const drwnXMLElement& xml) override;
    void write(drwnXMLElement& xml) const override;
    void checkXml(const drwnXMLElement& xml) const override;
    drwnPropertyInterface* clone() const override { return new drwnMatrixProperty(*this); }
};

// A list of words; text is split at runs of white space, printed with single spaces.
class drwnListProperty : public drwnStoragePropertyInterface<std::list<std::string>>
{
public:
    explicit drwnListProperty(std::list<std::string>* storage, bool readOnly = false)
        : drwnStoragePropertyInterface(storage, readOnly)
    {
    }
    drwnPropertyType type() const override { return DRWN_LIST_PROPERTY; }
    std::string getAsString() const override;
    bool setProperty(const drwnEigenMatrix& value) override;
    bool setProperty(const drwnEigenVector& value) override;
    bool setProperty(const std::string& value) override;
    bool setProperty(double value) override;
    bool setProperty(int value) override;
    bool setProperty(bool value) override;
    using drwnPropertyInterface::setProperty;
    drwnPropertyInterface* clone() const override { return new drwnListProperty(*this); }
};

// One entry of a fixed list of choices, held as its index (-1 for none). The property
// keeps its own copy of the choices.
class drwnSelectionProperty : public drwnStoragePropertyInterface<int>
{
public:
    drwnSelectionProperty(int* storage, std::vector<std::string> choices, bool readOnly = false)
        : drwnStoragePropertyInterface(storage, readOnly), _choices(std::move(choices))
    {
    }
    drwnPropertyType type() const override { return DRWN_SELECTION_PROPERTY; }
    // The chosen text; empty for -1 and for an index beyond the choices.
    std::string getAsString() const override;
    bool setProperty(const drwnEigenMatrix& value) override;
    bool setProperty(const drwnEigenVector& value) override;
    bool setProperty(const std::string& value) override;
    bool setProperty(double value) override;
    bool setProperty(int value) override;
    bool setProperty(bool value) override;
    using drwnPropertyInterface::setProperty;
    // The index as a number; one outside [-1, choices) becomes -1 with an error message.
    void read(const drwnXMLElement& xml) override;
    // Every choice as a comment (the chosen one in brackets), then "value" with the index.
    void write(drwnXMLElement& xml) const override;
    const std::vector<std::string>& choices() const { return _choices; }
    drwnPropertyInterface* clone() const override { return new drwnSelectionProperty(*this); }

protected:
    std::vector<std::string> _choices;
};

class drwnProperties
{
public:
    drwnProperties() = default;
    // A copy starts empty: its owner declares its own properties bound to its own fields.
    drwnProperties(const drwnProperties&) {}
    drwnProperties& operator=(const drwnProperties&) { return *this; }
    virtual ~drwnProperties();

    // Adds a property under a new name and takes ownership of it; a name declared
    // already is a fatal check (and the property is deleted).
    void declareProperty(const std::string& name, drwnPropertyInterface* property);
    // Removes and deletes a declared property; later indices move down by one.
    void undeclareProperty(const std::string& name);
    // Declares prefix + name for a clone of every property of opts (sharing its variable),
    // with the given persistent flag.
    void exposeProperties(const drwnProperties* opts, const std::string& prefix = "", bool persistent = false);

    unsigned numProperties() const { return unsigned(_properties.size()); }
    bool hasProperty(const std::string& name) const { return _propertiesIndex.count(name) != 0; }
    // Index of a declared name; an undeclared one lists the declared names on the
    // standard error stream and is a fatal check.
    unsigned getPropertyIndex(const std::string& name) const;
    unsigned getPropertyIndex(const char* name) const { return getPropertyIndex(std::string(name != nullptr ? name : "")); }
    const std::string& getPropertyName(unsigned indx) const;
    std::vector<std::string> getPropertyNames() const;
    drwnPropertyType getPropertyType(unsigned indx) const;
    bool isReadOnly(unsigned indx) const;
    drwnPropertyInterface* getProperty(unsigned indx) const;
    drwnPropertyInterface* getProperty(const char* name) const;
    std::string getPropertyAsString(unsigned indx) const;

    // Typed reading; a property of another type is a fatal check.
    bool getBool(unsigned indx) const;
    int getInt(unsigned indx) const; // integer, range or selection (its index)
    double getDouble(unsigned indx) const;
    const std::string& getString(unsigned indx) const;
    const std::list<std::string>& getList(unsigned indx) const;
    int getSelection(unsigned indx) const;
    const drwnEigenVector& getVector(unsigned indx) const;
    const drwnEigenMatrix& getMatrix(unsigned indx) const;

    // Sets a writable property and reports the change (propertyChanged); a read-only one
    // is refused with an error message and nothing changes.
    void setProperty(unsigned indx, bool value);
    void setProperty(unsigned indx, int value);
    void setProperty(unsigned indx, double value);
    void setProperty(unsigned indx, const std::string& value);
    void setProperty(unsigned indx, const char* value) { setProperty(indx, std::string(value != nullptr ? value : "")); }
    void setProperty(unsigned indx, const drwnEigenVector& value);
    void setProperty(unsigned indx, const drwnEigenMatrix& value);
    template <typename T>
    void setProperty(const char* name, const T& value)
    {
        setProperty(getPropertyIndex(name), value);
    }
    void setProperty(const char* name, const char* value) { setProperty(getPropertyIndex(name), std::string(value)); }

    // Loads values from the child elements named tag (matched ignoring case) by their
    // "name" attribute; undeclared and read-only names are skipped with a warning. Every
    // child is checked first: a child without "name" or with a value its property refuses
    // logs the message, changes nothing and returns false.
    bool readProperties(const drwnXMLElement& xml, const char* tag = "property");
    // Adds one child element named tag per persistent, writable property.
    void writeProperties(drwnXMLElement& xml, const char* tag = "property") const;
    // One line per property on the standard output (or the stream):
    // name (right-aligned in 12) " :: " R-or-blank " ::  " value.
    void printProperties() const;
    void printProperties(std::ostream& os) const;

protected:
    // Called after a property was changed through the collection; does nothing here.
    virtual void propertyChanged(const std::string& name) { (void)name; }

private:
    void listNames() const;

    std::vector<std::pair<std::string, std::unique_ptr<drwnPropertyInterface>>> _properties;
    std::map<std::string, unsigned> _propertiesIndex;
};

// A detached copy of a collection: the same names, types and read-only flags, with the
// values held privately. Values set through the copy are marked; copyBack writes the
// marked ones into a collection of the same layout. Selections become integers, ranges
// lose their bounds; a list property cannot be copied (fatal check).
class drwnPropertiesCopy : public drwnProperties
{
public:
    explicit drwnPropertiesCopy(const drwnProperties* o);
    ~drwnPropertiesCopy() override;

    // Sets the marked entries of o by index (o's read-only flags apply); a type mismatch
    // is a fatal check, except an integer entry going back into a selection.
    void copyBack(drwnProperties* o) const;
    bool isChanged(unsigned indx) const { return indx < _data.size() && _data[indx].second; }

protected:
    void propertyChanged(const std::string& name) override;

private:
    std::vector<std::pair<std::shared_ptr<void>, bool>> _data;
};
