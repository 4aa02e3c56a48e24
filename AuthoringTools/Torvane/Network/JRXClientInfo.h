#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Who asks the remote-configuration service: the fields its request carries.
struct JRXClientInfo
{
    QString product_code;
    QString language_code;
    QString configuration_version;
    bool full = false;

    // The request's fields, in order: "productCodePrefix", "languageCode",
    // "productVersion", "full" ("1" or "0").
    QList<QPair<QString, QString>> inq_request_fields() const;
};
