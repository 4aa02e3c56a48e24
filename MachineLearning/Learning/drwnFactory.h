#pragma once

// The process-wide registry that creates framework objects by their type name. For
// classifiers the built-in classes are registered on first use.

#include <map>
#include <memory>
#include <string>
#include <vector>

class drwnXMLElement;

template <typename T>
struct drwnFactoryTraits;

template <typename T>
class drwnFactory
{
public:
    using drwnCreatorFn = T* (*)();

    // The registry, created once per process even when several threads arrive together;
    // the first call registers the built-in classes.
    static drwnFactory<T>& instance();

    // Enters a class; a name already present keeps the newer creator (with an error message).
    void registerClass(const char* name, drwnCreatorFn creator);
    // A new default-constructed object of the named class, or null for an unknown name.
    std::unique_ptr<T> create(const char* name) const;
    // An object of the class the element is named after, loaded from the element; null
    // (with the factory's or the reader's message) for an unknown name or a refused element.
    std::unique_ptr<T> createFromXML(const drwnXMLElement& xml) const;
    std::vector<std::string> getRegisteredClasses() const;

private:
    drwnFactory() = default;
    bool _bStaticRegistration = false;
    std::map<std::string, drwnCreatorFn> _registry;
};

class drwnClassifier;
template <>
struct drwnFactoryTraits<drwnClassifier>
{
    static const char* baseName() { return "drwnClassifier"; }
    static void staticRegistration();
};

extern template class drwnFactory<drwnClassifier>;
