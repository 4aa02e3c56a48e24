#include "AuthoringTools/Torvane/Network/JRXManager.h"

#include "AuthoringTools/Torvane/Network/JRXConfiguration.h"

#include <QCoreApplication>

namespace {

std::shared_ptr<JRXManager>& program_manager()
{
    static std::shared_ptr<JRXManager> manager;
    return manager;
}

} // namespace

void JRXManager::create_instance(JRXConfiguration* configuration)
{
    auto manager = std::make_shared<JRXManager>(configuration);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, manager.get(), &JRXManager::handle_about_to_quit);
    program_manager() = std::move(manager);
}

std::shared_ptr<JRXManager> JRXManager::instance()
{
    return program_manager();
}

void JRXManager::release_instance()
{
    program_manager().reset();
}

JRXManager::JRXManager(JRXConfiguration* configuration_in) : QObject(nullptr), configuration(configuration_in) {}

JRXManager::~JRXManager() = default;

void JRXManager::handle_about_to_quit()
{
    quitting = true;
}
