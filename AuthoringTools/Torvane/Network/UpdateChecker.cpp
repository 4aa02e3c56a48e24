#include "AuthoringTools/Torvane/Network/UpdateChecker.h"

#include "AuthoringTools/Torvane/Network/TorvaneWebAddresses.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

UpdateChecker::UpdateChecker() : QObject(nullptr)
{
    // Someone configured the service: say once that this build does not use it.
    if (TorvaneWebAddresses::is_configured(TorvaneWebAddresses::updates))
        OrvixVisionLib::report_diagnostic("%s", not_available_text());
}

const char* UpdateChecker::not_available_text()
{
    return "UpdateChecker -- checking for updates is not available in this build: the updates address is not asked\n";
}

UpdateChecker* UpdateChecker::instance()
{
    static UpdateChecker checker;
    return &checker;
}
