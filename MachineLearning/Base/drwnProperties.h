#pragma once

// Named properties: typed handles on parameters of framework objects. A property points
// at its owner's member variable; the collection (drwnProperties) owns the property
// objects, keeps them in declaration order and writes and reads them as XML.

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
    bool setProperty(const char* value) { return setProperty(std::string(value != nullptr ? value : "")); }
    virtual bool setProperty(const std::string& value);
    virtual bool setProperty(double value);
    virtual bool setProperty(int value);
    virtual bool setProperty(bool value);
    // Reads the value from the element's "value" attribute, else its first text.
    virtual void read(const drwnXMLElement& xml);
    // Adds the attribute "value" with the text form.
    virtual void write(drwnXMLElement& xml) const;
    virtual drwnPropertyInterface* clone() const = 0;

protected:
    bool _readOnly = false;
    bool _persistent = true;
};

// A property bound to one variable of type T, which its owner keeps and outlives it.
template <typename T>
class drwnStoragePropertyInterface : public drwnPropertyInterface
{
public:
    drwnStoragePropertyInterface(T* storage, bool readOnly) : drwnPropertyInterface(readOnly), _storage(storage) {}
    const T& getValue() const { return *_storage; }

protected:
    T* _storage;
};

class drwnIntegerProperty : public drwnStoragePropertyInterface<int>
{
public:
    explicit drwnIntegerProperty(int* storage, bool readOnly = false) : drwnStoragePropertyInterface(storage, readOnly) {}

    drwnPropertyType type() const override { return DRWN_INTEGER_PROPERTY; }
    std::string getAsString() const override;
    bool setProperty(const std::string& value) override;
    bool setProperty(double value) override;
    bool setProperty(int value) override;
    bool setProperty(bool value) override;
    using drwnPropertyInterface::setProperty;
    drwnPropertyInterface* clone() const override { return new drwnIntegerProperty(*this); }
};

class drwnDoubleProperty : public drwnStoragePropertyInterface<double>
{
public:
    explicit drwnDoubleProperty(double* storage, bool readOnly = false)
        : drwnStoragePropertyInterface(storage, readOnly)
    {
    }

    drwnPropertyType type() const override { return DRWN_DOUBLE_PROPERTY; }
    std::string getAsString() const override;
    bool setProperty(const std::string& value) override;
    bool setProperty(double value) override;
    bool setProperty(int value) override;
    bool setProperty(bool value) override;
    using drwnPropertyInterface::setProperty;
    drwnPropertyInterface* clone() const override { return new drwnDoubleProperty(*this); }
};

class drwnProperties
{
public:
    drwnProperties() = default;
    // A copy starts empty: its owner declares its own properties bound to its own fields.
    drwnProperties(const drwnProperties&) {}
    drwnProperties& operator=(const drwnProperties&) { return *this; }
    virtual ~drwnProperties() = default;

    unsigned numProperties() const { return unsigned(_properties.size()); }
    bool hasProperty(const std::string& name) const { return _propertiesIndex.count(name) != 0; }
    // Index of a declared name (fatal when the name is not declared).
    unsigned getPropertyIndex(const std::string& name) const;
    const std::string& getPropertyName(unsigned indx) const;
    drwnPropertyInterface* getProperty(unsigned indx) const;
    drwnPropertyInterface* getProperty(const char* name) const;
    std::string getPropertyAsString(unsigned indx) const;
    int getInt(unsigned indx) const;
    double getDouble(unsigned indx) const;

    // Sets a writable property; a read-only one is refused with an error message.
    void setProperty(unsigned indx, const std::string& value);
    void setProperty(unsigned indx, double value);
    void setProperty(unsigned indx, int value);
    void setProperty(const char* name, const std::string& value) { setProperty(getPropertyIndex(name), value); }
    void setProperty(const char* name, double value) { setProperty(getPropertyIndex(name), value); }
    void setProperty(const char* name, int value) { setProperty(getPropertyIndex(name), value); }

    // Loads values from the child elements named tag (by their "name" attribute).
    void readProperties(const drwnXMLElement& xml, const char* tag = "property");
    // Adds one child element named tag per stored, writable property.
    void writeProperties(drwnXMLElement& xml, const char* tag = "property") const;

protected:
    // Takes ownership of the property; declaring a name twice is fatal.
    void declareProperty(const std::string& name, drwnPropertyInterface* property);
    // Called after a property was changed through the collection; does nothing here.
    virtual void propertyChanged(const std::string& name) { (void)name; }

private:
    std::vector<std::pair<std::string, std::unique_ptr<drwnPropertyInterface>>> _properties;
    std::map<std::string, unsigned> _propertiesIndex;
};
