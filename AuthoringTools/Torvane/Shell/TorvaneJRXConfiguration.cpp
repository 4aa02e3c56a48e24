/*
 * Builds the client record afresh on each call, so a changed language code shows in the next one.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneJRXConfiguration.h"

#include "AuthoringTools/Torvane/Shell/LanguageManager.h"
#include "AuthoringTools/Torvane/Shell/TorvaneProductInfo.h"

QString TorvaneJRXConfiguration::inq_application_handle()
{
    return QStringLiteral("torvane");
}

JRXClientInfo TorvaneJRXConfiguration::inq_client_info()
{
    JRXClientInfo info;
    info.product_code = TorvaneProductInfo::inq_product_code();
    LanguageManager* languages = LanguageManager::instance();
    // instance() may be null; the record then carries an empty language code.
    info.language_code = languages != nullptr ? languages->inq_language_code() : QString();
    info.configuration_version = TorvaneProductInfo::inq_configuration_version();
    info.full = true;
    return info;
}
