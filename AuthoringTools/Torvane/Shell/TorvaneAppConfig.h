#pragma once

#include <QObject>
#include <QString>

class QUrl;

// The product's web addresses (support, forum, updates) in the user's language, the
// language code of the installed translation and the text scale by language. Static
// operations only; the class also serves as the translation context "TorvaneAppConfig".
//
// The web host is configured, never built in: the settings key "WebAddresses/ProductHost"
// (one group for every web address of the program). While it is empty no address exists:
// every address is empty, nothing may be requested and the menu items that open them are
// hidden. A translation may name a host of its own by translating the configured host in
// the context "QObject". Addresses use https.
class TorvaneAppConfig : public QObject
{
    Q_OBJECT

public:
    TorvaneAppConfig() = delete;

    // The settings group of the program's web addresses, and the key of the product host in it.
    static QString web_settings_group();
    static QString product_host_key();

    // The translation of "en" in the context "TorvaneAppConfig": "en" without a translation.
    static QString inq_language_code();
    // 0.7 for "ja", "ko" and "zh"; 1.25 for "de" and "it"; 1.0 otherwise.
    static double inq_text_scale();

    // The product host, empty when none is configured or the stored text is refused (not a
    // single text, too long, or holding a control character).
    static QString inq_web_host();
    static bool is_web_configured() { return !inq_web_host().isEmpty(); }

    // "https://" host "/" and, unless the language is English, the language code and "/";
    // empty without a host.
    static QString inq_base_url_string();
    // The base address followed by the relative path; an empty address without a host.
    static QUrl inq_url(const QString& relative_path);
    static QUrl inq_base_url();
    static QUrl inq_support_url();
    static QUrl inq_forum_url();
    // "updates/" with the query items "p" (product version code), "o" (operating-system
    // code) and, when the RAW helper reports a version, "r". Starts the helper to ask.
    static QUrl inq_updates_url();
    // Marker byte (64-bit flag), kernel major version byte and check byte, as one number
    // in base 36.
    static QString inq_os_code();
};
