#include "MachineLearning/Base/drwnConfigurableModule.h"

#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"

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
extern drwnConfigurableModule* (*const drwnBuiltInModules[])();
drwnConfigurableModule* (*const drwnBuiltInModules[])() = {&drwnLoggerModule, &drwnXMLUtilsModule,
                                                          &drwnMultiClassLogisticModule, &drwnConfusionMatrixModule,
                                                          &drwnCodeProfilerModule};

namespace {
// Modules register during static initialisation and, in principle, from any thread.
std::mutex& registryMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}
} // namespace

drwnConfigurableModule::drwnConfigurableModule(const char* name) : _name(name != nullptr ? name : "")
{
    drwnConfigurationManager::get().registerModule(this);
}

drwnConfigurableModule::~drwnConfigurableModule()
{
    drwnConfigurationManager::get().unregisterModule(this);
}

void drwnConfigurableModule::printOptions(std::ostream&) const
{
}

void drwnConfigurableModule::configureFromXml(const drwnXMLElement& xml)
{
    for (int i = 0; i < xml.countAttributes(); i++) {
        setOption(xml.getAttributeName(i), xml.getAttributeValue(i));
    }
    const int n = xml.countChildren();
    for (int i = 0; i < n; i++) {
        const drwnXMLElement child = xml.getChild(i);
        if (strcasecmp(child.getName(), "option") != 0) continue;
        const char* name = child.getAttribute("name");
        const char* value = child.getAttribute("value");
        DRWN_ASSERT((name != NULL) && (value != NULL));
        setOption(name, value);
    }
}

drwnConfigurationManager& drwnConfigurationManager::get()
{
    static drwnConfigurationManager* manager = new drwnConfigurationManager;
    return *manager;
}

void drwnConfigurationManager::registerModule(drwnConfigurableModule* m)
{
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
        lock.unlock();
        DRWN_LOG_WARNING("module with name \"" << m->name() << "\" has already been unregistered");
        return;
    }
    _registry.erase(it);
}

drwnConfigurableModule* drwnConfigurationManager::findModule(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = _registry.find(name);
    return it == _registry.end() ? nullptr : it->second;
}

void drwnConfigurationManager::configure(const drwnXMLElement& root)
{
    const int n = root.countChildren();
    for (int i = 0; i < n; i++) {
        const drwnXMLElement child = root.getChild(i);
        drwnConfigurableModule* m = findModule(child.getName());
        if (m == nullptr) {
            DRWN_LOG_WARNING("unrecognized configuration module " << child.getName());
            continue;
        }
        m->configureFromXml(child);
    }
}

bool drwnConfigurationManager::configure(const char* filename)
{
    DRWN_ASSERT(filename != NULL);
    drwnXMLElement root = drwnXMLElement::parseFile(filename, "drwn");
    if (root.isEmpty()) {
        DRWN_LOG_ERROR("failed to read configuration from \"" << filename << "\"");
        return false;
    }
    configure(root);
    return true;
}

void drwnConfigurationManager::configure(const char* moduleName, const char* name, const char* value)
{
    DRWN_ASSERT((moduleName != NULL) && (name != NULL) && (value != NULL));
    drwnConfigurableModule* m = findModule(moduleName);
    if (m == nullptr) {
        DRWN_LOG_WARNING("unrecognized configuration module " << moduleName);
        return;
    }
    m->setOption(name, value);
}

void drwnConfigurationManager::showRegisteredModules(std::ostream& os) const
{
    std::lock_guard<std::mutex> lock(registryMutex());
    for (const auto& [name, module] : _registry) {
        os << "    " << name << "\n";
        module->printOptions(os);
    }
}
