#pragma once

// Named configuration modules and the process-wide registry that keeps them by name.
// A module registers itself on construction and unregisters on destruction; the
// registry's entry points apply settings to modules by name. Nothing in the program
// applies configuration, so every module keeps its built-in defaults.

#include <iosfwd>
#include <map>
#include <string>

class drwnXMLElement;

class drwnConfigurableModule
{
public:
    explicit drwnConfigurableModule(const char* name);
    drwnConfigurableModule(const drwnConfigurableModule&) = delete;
    drwnConfigurableModule& operator=(const drwnConfigurableModule&) = delete;
    virtual ~drwnConfigurableModule();

    const std::string& name() const { return _name; }

    // Writes one description line per option; the base writes nothing.
    virtual void printOptions(std::ostream& os) const;
    // Applies every attribute of the element as an option, then every child named
    // "option" (compared without regard to case) by its "name" and "value" attributes.
    virtual void configureFromXml(const drwnXMLElement& xml);
    // Applies one option given as two texts.
    virtual void setOption(const char* name, const char* value) = 0;

protected:
    std::string _name;
};

class drwnConfigurationManager
{
public:
    // The process-wide registry, created on first use and never destroyed, so that it
    // outlives every module.
    static drwnConfigurationManager& get();

    // Enters a module under its name; a later registration under the same name replaces
    // the earlier entry.
    void registerModule(drwnConfigurableModule* m);
    void unregisterModule(drwnConfigurableModule* m);
    // The module registered under the name, or null.
    drwnConfigurableModule* findModule(const std::string& name) const;

    // Applies a configuration element: every child element names a module (its tag)
    // whose configureFromXml receives it.
    void configure(const drwnXMLElement& root);
    // Reads a configuration file with the root element "drwn" and applies it.
    bool configure(const char* filename);
    // Sets one option of one module.
    void configure(const char* moduleName, const char* name, const char* value);
    // Writes every registered module's name and its options.
    void showRegisteredModules(std::ostream& os) const;

private:
    drwnConfigurationManager() = default;
    std::map<std::string, drwnConfigurableModule*> _registry;
};
