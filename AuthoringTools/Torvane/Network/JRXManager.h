#pragma once

#include <QObject>
#include <QString>

#include <memory>

class JRXConfiguration;

// The remote-configuration manager: one program-wide instance that keeps the client's
// configuration for the requests to the configuration service (group "WebAddresses", key
// "remote_configuration"). It makes no request: none is made without a configured
// address, and the request itself belongs to the network service.
class JRXManager : public QObject
{
    Q_OBJECT

public:
    // Makes the program-wide manager, replacing and releasing an earlier one. The
    // configuration is kept, not owned. With an application object, its aboutToQuit
    // reaches handle_about_to_quit.
    static void create_instance(JRXConfiguration* configuration);
    // The program-wide manager; null before create_instance.
    static std::shared_ptr<JRXManager> instance();
    // Releases the program-wide manager.
    static void release_instance();

    explicit JRXManager(JRXConfiguration* configuration_in);
    ~JRXManager() override;

    JRXConfiguration* inq_configuration() const { return configuration; }
    bool inq_quitting() const { return quitting; }

public slots:
    void handle_about_to_quit();

private:
    JRXConfiguration* configuration = nullptr;
    bool quitting = false;
};
