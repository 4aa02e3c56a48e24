#pragma once

#include <QObject>
#include <QString>

// The plain-text report about the program and the computer that the About dialog shows
// and the session statistics store, and the product's web addresses as text for QML
// (context property qz_system_info). Holds nothing: every call builds its answer afresh.
// Building the report asks the RAW helper for its version, so it takes a moment.
class TorvaneSystemInfo : public QObject
{
    Q_OBJECT

public:
    TorvaneSystemInfo();
    ~TorvaneSystemInfo() override;

    // Lines, each ending with a line feed: "Application: Torvane (64-bit)",
    // "Version: 3.5.1.0", "Product code: <code>-v3.5.1" (then " / ZRaw-v<version>" when the
    // RAW helper reports one), "Platform: Linux", the computer's lines (HostSystemInfo),
    // and "Qt: <build version>/<run-time version>".
    Q_INVOKABLE QString inq_system_info() const;
    // The addresses as text; empty while no web address is configured.
    Q_INVOKABLE QString inq_updates_url() const;
    Q_INVOKABLE QString inq_support_url() const;
    Q_INVOKABLE QString inq_forum_url() const;
    // Whether web addresses are configured at all; QML hides the items that open them otherwise.
    Q_INVOKABLE bool inq_web_addresses_configured() const;
    // Puts the report on the system clipboard.
    Q_INVOKABLE void copy_to_clipboard() const;
};
