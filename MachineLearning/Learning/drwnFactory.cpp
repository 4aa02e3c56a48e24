/*
 * Builds objects from a type name, or from an XML element whose own name is the type name, through
 * a map from names to creator functions. Use starts at instance(), whose first call fills the map
 * through the traits' staticRegistration(); create() then looks a name up, and createFromXML()
 * adds loading on top of it. The template bodies live here, so the explicit instantiation at the
 * end is what other source files link against.
 */
#include "MachineLearning/Learning/drwnFactory.h"

#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Learning/drwnBoostedClassifier.h"
#include "MachineLearning/Learning/drwnClassifier.h"
#include "MachineLearning/Learning/drwnCompositeClassifier.h"
#include "MachineLearning/Learning/drwnDecisionTree.h"
#include "MachineLearning/Learning/drwnRandomForest.h"
#include "MachineLearning/Learning/drwnMultiClassLogistic.h"

#include <mutex>

template <typename T>
drwnFactory<T>& drwnFactory<T>::instance()
{
    // Held by pointer and not deleted here, so the registry stays usable while other static
    // objects are destroyed at exit.
    static drwnFactory<T>* const registry = new drwnFactory<T>;
    // The built-in registration runs once, after the registry exists; its own calls of
    // instance() (on the registering thread) return the same registry without waiting,
    // and other threads wait until it is complete.
    static std::once_flag registration;
    // Per thread, so that just the thread running the registration skips call_once; entering
    // call_once again on the same flag from inside its own callback would deadlock.
    thread_local bool registering = false;
    if (!registering) {
        std::call_once(registration, [] {
            registering = true;
            DRWN_LOG_DEBUG("initializing drwnFactory for " << drwnFactoryTraits<T>::baseName());
            registry->_bStaticRegistration = true;
            drwnFactoryTraits<T>::staticRegistration();
            registering = false;
        });
    }
    return *registry;
}

template <typename T>
void drwnFactory<T>::registerClass(const char* name, drwnCreatorFn creator)
{
    DRWN_ASSERT(name != NULL);
    const auto it = _registry.find(name);
    if (it != _registry.end()) {
        DRWN_LOG_ERROR("class \"" << name << "\" already registered with drwnFactory");
        it->second = creator;
        return;
    }
    DRWN_LOG_DEBUG("registering class \"" << name << "\" with the drwnFactory");
    _registry[name] = creator;
}

template <typename T>
std::unique_ptr<T> drwnFactory<T>::create(const char* name) const
{
    DRWN_ASSERT(name != NULL);
    const auto it = _registry.find(name);
    if (it == _registry.end()) {
        DRWN_LOG_ERROR("class \"" << name << "\" does not exist in drwnFactory");
        return nullptr;
    }
    return std::unique_ptr<T>(it->second());
}

template <typename T>
std::unique_ptr<T> drwnFactory<T>::createFromXML(const drwnXMLElement& xml) const
{
    // This check and the lookup stand outside the try, so only a fatal error raised during load()
    // is turned into null.
    DRWN_ASSERT(!xml.isEmpty());
    std::unique_ptr<T> object = create(xml.getName());
    if (object == nullptr) return nullptr;
    try {
        if (!object->load(xml)) return nullptr;
    } catch (const drwnFatalError&) {
        // The refusal is logged.
        return nullptr;
    }
    return object;
}

template <typename T>
std::vector<std::string> drwnFactory<T>::getRegisteredClasses() const
{
    std::vector<std::string> names;
    // The map iterates in key order, so the names come out sorted.
    for (const auto& entry : _registry) names.push_back(entry.first);
    return names;
}

// Each key has to equal the name of the XML element that holds such an object, since
// createFromXML() passes the element's name straight to create().
void drwnFactoryTraits<drwnClassifier>::staticRegistration()
{
    drwnFactory<drwnClassifier>& factory = drwnFactory<drwnClassifier>::instance();
    factory.registerClass("drwnBoostedClassifier", []() -> drwnClassifier* { return new drwnBoostedClassifier(); });
    factory.registerClass("drwnCompositeClassifier",
                          []() -> drwnClassifier* { return new drwnCompositeClassifier(); });
    factory.registerClass("drwnDecisionTree", []() -> drwnClassifier* { return new drwnDecisionTree(); });
    factory.registerClass("drwnMultiClassLogistic", []() -> drwnClassifier* { return new drwnMultiClassLogistic(); });
    factory.registerClass("drwnRandomForest", []() -> drwnClassifier* { return new drwnRandomForest(); });
}

template class drwnFactory<drwnClassifier>;
