#pragma once

#include <QObject>
#include <QString>

// The program-wide update checker, made on first use. This build has no update check: it
// never asks any address and offers no version. When an updates address is configured
// (group "WebAddresses", key "updates") the first use says once, on the diagnostic log,
// that the check is not available.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    static UpdateChecker* instance();

    // The version offered by the last check; always empty, as no check is made.
    QString inq_update_version() const { return update_version; }

    // What the checker says when an updates address is configured.
    static const char* not_available_text();

private:
    UpdateChecker();

    QString update_version;
};
