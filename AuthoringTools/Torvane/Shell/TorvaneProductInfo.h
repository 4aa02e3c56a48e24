#pragma once

#include <QObject>
#include <QString>

// The texts by which the program names itself: in the system report, the update check,
// the remote configuration and the plug-in installer. Static operations only; no object
// of this class is made.
class TorvaneProductInfo : public QObject
{
    Q_OBJECT

public:
    TorvaneProductInfo() = delete;

    // "Torvane"; with translated, passed through the translation in the context "QObject".
    static QString inq_product_name(bool translated);
    // "TV".
    static QString inq_product_prefix();
    // The one-letter variant of this build: "L".
    static QString inq_variant_code();
    // The version main gives the application: "3.5.1.0".
    static QString inq_application_version();
    // "3.5.1".
    static QString inq_short_version();
    // "3.5", the version of the remote configuration.
    static QString inq_configuration_version();
    // Prefix, "-", variant, "-", language code: "TV-L-en".
    static QString inq_product_code();
    // The product code, "-" and the short version: "TV-L-en-3.5.1".
    static QString inq_product_version_code();
};
