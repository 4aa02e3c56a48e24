#include "AuthoringTools/Torvane/Network/UpdateChecker.h"

UpdateChecker::UpdateChecker() : QObject(nullptr) {}

UpdateChecker* UpdateChecker::instance()
{
    static UpdateChecker checker;
    return &checker;
}
