#pragma once

// Named configuration modules and the process-wide registry that keeps them by name.
// A module registers itself on construction and unregisters on destruction; the
// registry applies settings to modules by name, from a configuration file, an element
// or one option at a time, and lists the modules with their usage. Nothing in the
// program applies configuration, so every module keeps its built-in defaults.
//
// Bad configuration never ends the program: a file that does not parse, an "option"
// element without its name or value, or an option a module refuses logs its message
// and makes the configure or read operation return false.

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
    virtual void usage(std::ostream& os) const;
    // Applies every attribute of the element as an option, then every child named
    // "option" (compared without regard to case) by its "name" and "value" attributes,
    // in document order. The element is checked before anything is applied: an "option"
    // without name or value leaves every setting as it was. False when the element is
    // refused or the module refuses one of the options.
    virtual bool readConfiguration(const drwnXMLElement& xml);
    // Applies one option given as two texts; an unknown option or value is a fatal check.
    virtual void setConfiguration(const char* name, const char* value) = 0;

    // Applies this module's section of a configuration file: the first child of the root
    // named as the module (ignoring case). False when the file does not parse or holds no
    // such section.
    bool readConfiguration(const char* filename);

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
    // Removes the entry of the module's name (whatever module it points to); warns when
    // there is none.
    void unregisterModule(drwnConfigurableModule* m);
    // The module registered under the name, or null.
    drwnConfigurableModule* findModule(const std::string& name) const;

    // Applies a whole configuration file (see configure of an element). False when the
    // file does not parse, holds no root, or a module refuses its element.
    bool configure(const char* filename);
    // Applies a parsed root element: every child element names a module (its tag,
    // matched exactly); unregistered names are skipped. Every registered module's element
    // is checked before any is applied. False when an element or option is refused.
    bool configure(const drwnXMLElement& root);
    // Sets one option of one registered module; an unknown module is a fatal check.
    void setConfiguration(const char* moduleName, const char* name, const char* value);

    // Lists the registered modules in name order on standard output, with their usage
    // text when withUsage is true.
    void showRegistry(bool withUsage = true) const;
    // Prints one registered module's usage on standard output; unknown names are fatal.
    void showModuleUsage(const char* moduleName) const;

    // The same two listings into any stream.
    void showRegistry(std::ostream& os, bool withUsage) const;
    void showModuleUsage(std::ostream& os, const char* moduleName) const;

private:
    drwnConfigurationManager() = default;
    std::map<std::string, drwnConfigurableModule*> _registry;
};
