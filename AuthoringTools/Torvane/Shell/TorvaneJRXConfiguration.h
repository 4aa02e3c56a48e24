#pragma once

#include "AuthoringTools/Torvane/Network/JRXConfiguration.h"

// The program's answers to the remote-configuration manager: the application handle
// "torvane" and a client record of the product code, the current language code, the
// configuration version "3.5" and the flag false.
class TorvaneJRXConfiguration : public JRXConfiguration
{
public:
    QString inq_application_handle() override;
    JRXClientInfo inq_client_info() override;
};
