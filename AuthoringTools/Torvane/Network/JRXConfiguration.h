#pragma once

#include "AuthoringTools/Torvane/Network/JRXClientInfo.h"

#include <QString>

// How the remote-configuration manager asks its client who it is.
class JRXConfiguration
{
public:
    virtual ~JRXConfiguration() = default;

    // The name under which the application is known to the configuration service.
    virtual QString inq_application_handle() = 0;
    virtual JRXClientInfo inq_client_info() = 0;
    // The version of the service's interface this client speaks.
    int inq_api_version() const { return 1; }
};
