/*
 * Keeps a map from names to configuration modules and feeds XML settings into them. Modules enter
 * the map in their base constructor and leave it in the destructor; the map holds plain pointers
 * and owns nothing. A file is parsed to a root element, each child is matched to a module by name,
 * and that module passes its attributes and options to its own setConfiguration. Fatal errors
 * raised on the way are caught in the read and configure calls and become a false result, whereas
 * setting a single option directly lets them through.
 */
#include "MachineLearning/Base/drwnConfigurableModule.h"

#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"

#include <iostream>
#include <mutex>
#include <ostream>
#include <strings.h>

// The framework's module instances live in the files of the classes they configure. A
// static library links a file only when something refers to it, so this table refers to
// every module; it is linked with the registry, and the modules exist from start-up.
drwnConfigurableModule* drwnLoggerModule();
drwnConfigurableModule* drwnXMLUtilsModule();
drwnConfigurableModule* drwnCodeProfilerModule();
drwnConfigurableModule* drwnMultiClassLogisticModule();
drwnConfigurableModule* drwnConfusionMatrixModule();
drwnConfigurableModule* drwnThreadPoolModule();
drwnConfigurableModule* drwnDecisionTreeModule();
drwnConfigurableModule* drwnBoostedClassifierModule();
drwnConfigurableModule* drwnRandomForestModule();
drwnConfigurableModule* drwnCompositeClassifierModule();
// A const array at namespace scope has internal linkage by default; this extern declaration makes
// it visible to other files.
extern drwnConfigurableModule* (*const drwnBuiltInModules[])();
drwnConfigurableModule* (*const drwnBuiltInModules[])() = {&drwnLoggerModule, &drwnXMLUtilsModule,
                                                          &drwnMultiClassLogisticModule, &drwnConfusionMatrixModule,
                                                          &drwnCodeProfilerModule, &drwnThreadPoolModule,
                                                          &drwnDecisionTreeModule, &drwnBoostedClassifierModule,
                                                          &drwnRandomForestModule, &drwnCompositeClassifierModule};

namespace {
// Modules register during static initialisation and, in principle, from any thread.
std::mutex& registryMutex()
{
    // Created on first use, so it is ready whichever file's static module is constructed first,
    // and never deleted, so module destructors can still lock it at exit.
    static std::mutex* m = new std::mutex;
    return *m;
}
} // namespace

drwnConfigurableModule::drwnConfigurableModule(const char* name) : _name(name != nullptr ? name : "")
{
    // The derived part does not exist yet at this point, so registration may only use the name and
    // must not call virtual methods. Another thread that finds the module now could still see it
    // half built.
    drwnConfigurationManager::get().registerModule(this);
}

drwnConfigurableModule::~drwnConfigurableModule()
{
    // The derived part is already gone, but _name is still alive while this body runs, and it is
    // all the registry needs.
    drwnConfigurationManager::get().unregisterModule(this);
}

void drwnConfigurableModule::usage(std::ostream&) const
{
}

namespace {

// Checks that every "option" child carries a name and a value (fatal check otherwise).
void checkOptions(const drwnXMLElement& xml)
{
    const int n = xml.countChildren();
    for (int i = 0; i < n; i++) {
        const drwnXMLElement child = xml.getChild(i);
        // Children with other tags are passed over here and in readConfiguration, so they are
        // neither checked nor reported.
        if (strcasecmp(child.getName(), "option") != 0) continue;
        const char* name = child.getAttribute("name");
        const char* value = child.getAttribute("value");
        DRWN_ASSERT((name != NULL) && (value != NULL));
    }
}

} // namespace

bool drwnConfigurableModule::readConfiguration(const drwnXMLElement& xml)
{
    try {
        // This pass only looks for missing names and values. A value that the module itself
        // refuses shows up later, during the loops below, and the options applied before it stay
        // applied.
        checkOptions(xml);
        for (int i = 0; i < xml.countAttributes(); i++) {
            // Attributes go first, so an "option" child with the same name is applied after the
            // attribute.
            setConfiguration(xml.getAttributeName(i), xml.getAttributeValue(i));
        }
        const int n = xml.countChildren();
        for (int i = 0; i < n; i++) {
            const drwnXMLElement child = xml.getChild(i);
            if (strcasecmp(child.getName(), "option") != 0) continue;
            setConfiguration(child.getAttribute("name"), child.getAttribute("value"));
        }
        return true;
    } catch (const drwnFatalError&) {
        // The refusal is already logged at the fatal level; the configuration fails.
        return false;
    }
}

bool drwnConfigurableModule::readConfiguration(const char* filename)
{
    // A null name is an ordinary failure here, logged and returned as false, not a fatal check.
    if (filename == nullptr) {
        DRWN_LOG_ERROR("filename != NULL");
        return false;
    }
    drwnXMLElement::drwnXMLResults results;
    const drwnXMLElement root = drwnXMLElement::parseXmlFile(filename, nullptr, &results);
    if (results.error != drwnXMLElement::eXMLErrorNone || root.isEmpty()) {
        DRWN_LOG_ERROR("error parsing XML file " << filename << " ("
                                                 << drwnXMLElement::parseErrorText(results.error) << ")");
        return false;
    }
    const int n = root.countChildren();
    for (int i = 0; i < n; i++) {
        const drwnXMLElement child = root.getChild(i);
        // Only the first matching section is read; later ones with the same tag are ignored. The
        // call goes to the virtual overload, so a module that overrides element reading is
        // honoured here too.
        if (strcasecmp(child.getName(), _name.c_str()) == 0) return readConfiguration(child);
    }
    DRWN_LOG_ERROR("couldn't find configuration for " << _name << " in " << filename);
    return false;
}

drwnConfigurationManager& drwnConfigurationManager::get()
{
    static drwnConfigurationManager* manager = new drwnConfigurationManager;
    return *manager;
}

void drwnConfigurationManager::registerModule(drwnConfigurableModule* m)
{
    // Checked before the lock is taken, as the name is read through the pointer just below.
    DRWN_ASSERT(m != NULL);
    DRWN_LOG_DEBUG("registering module " << m->name());
    std::lock_guard<std::mutex> lock(registryMutex());
    _registry[m->name()] = m;
}

void drwnConfigurationManager::unregisterModule(drwnConfigurableModule* m)
{
    if (m == nullptr) return;
    DRWN_LOG_DEBUG("unregistering module " << m->name());
    std::unique_lock<std::mutex> lock(registryMutex());
    auto it = _registry.find(m->name());
    if (it == _registry.end()) {
        // Released before the warning so that the logger does not run while this non-recursive
        // mutex is held.
        lock.unlock();
        DRWN_LOG_WARNING("module with name \"" << m->name() << "\" has already been unregistered");
        return;
    }
    _registry.erase(it);
}

drwnConfigurableModule* drwnConfigurationManager::findModule(const std::string& name) const
{
    // The lock covers only the lookup. The caller uses the returned pointer without it, so the
    // module must not be destroyed in the meantime; in return, a module's setConfiguration may
    // itself call the registry.
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = _registry.find(name);
    return it == _registry.end() ? nullptr : it->second;
}

bool drwnConfigurationManager::configure(const char* filename)
{
    if (filename == nullptr) {
        DRWN_LOG_ERROR("filename != NULL");
        return false;
    }
    drwnXMLElement::drwnXMLResults results;
    const drwnXMLElement root = drwnXMLElement::parseXmlFile(filename, nullptr, &results);
    if (results.error != drwnXMLElement::eXMLErrorNone) {
        DRWN_LOG_ERROR("error parsing XML file " << filename << " ("
                                                 << drwnXMLElement::parseErrorText(results.error) << ")");
        return false;
    }
    // A file can parse without error and still have no root, so this case gets its own message.
    if (root.isEmpty()) {
        DRWN_LOG_ERROR("couldn't find configuration in " << filename);
        return false;
    }
    return configure(root);
}

bool drwnConfigurationManager::configure(const drwnXMLElement& root)
{
    const int n = root.countChildren();
    // Every module element is checked first, so that a malformed one applies nothing.
    try {
        for (int i = 0; i < n; i++) {
            const drwnXMLElement child = root.getChild(i);
            // Elements that name no registered module are not checked, since the second loop skips
            // them as well.
            if (findModule(child.getName()) != nullptr) checkOptions(child);
        }
    } catch (const drwnFatalError&) {
        return false;
    }
    for (int i = 0; i < n; i++) {
        const drwnXMLElement child = root.getChild(i);
        drwnConfigurableModule* m = findModule(child.getName());
        if (m == nullptr) {
            DRWN_LOG_DEBUG("no module with name " << child.getName() << " has been registered");
            continue;
        }
        DRWN_LOG_DEBUG("configuring module " << child.getName());
        // Stops at the first module that refuses its element. Modules configured earlier keep
        // their new settings and later ones are left untouched.
        if (!m->readConfiguration(child)) return false;
    }
    return true;
}

void drwnConfigurationManager::setConfiguration(const char* moduleName, const char* name, const char* value)
{
    DRWN_ASSERT((moduleName != NULL) && (name != NULL) && (value != NULL));
    drwnConfigurableModule* m = findModule(moduleName);
    // The call through m below relies on the fatal log not returning.
    if (m == nullptr) DRWN_LOG_FATAL("no module with name \"" << moduleName << "\" has been registered");
    DRWN_LOG_DEBUG("setting " << moduleName << "::" << name << " to " << value);
    m->setConfiguration(name, value);
}

void drwnConfigurationManager::showRegistry(std::ostream& os, bool withUsage) const
{
    // The lock is held while each module's usage runs, so a usage override must not call back into
    // the registry: locking the same std::mutex twice on one thread is undefined and typically
    // hangs.
    std::lock_guard<std::mutex> lock(registryMutex());
    os << "--- drwnConfigurationManager registry ---\n";
    for (const auto& [name, module] : _registry) {
        os << "  * " << name << "\n";
        if (withUsage) module->usage(os);
    }
    os << "--- --------------------------------- ---\n";
}

void drwnConfigurationManager::showRegistry(bool withUsage) const
{
    showRegistry(std::cout, withUsage);
    std::cout.flush();
}

void drwnConfigurationManager::showModuleUsage(std::ostream& os, const char* moduleName) const
{
    DRWN_ASSERT_TEXT(moduleName != NULL, "module != NULL");
    // Unlike showRegistry, the lock is already released when usage is called below.
    const drwnConfigurableModule* m = findModule(moduleName);
    if (m == nullptr) DRWN_LOG_FATAL("no module with name \"" << moduleName << "\" has been registered");
    os << "--- --------------------------------- ---\n";
    os << "  * " << m->name() << "\n";
    m->usage(os);
    os << "--- --------------------------------- ---\n";
}

void drwnConfigurationManager::showModuleUsage(const char* moduleName) const
{
    showModuleUsage(std::cout, moduleName);
    std::cout.flush();
}
