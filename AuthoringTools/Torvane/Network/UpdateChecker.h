#pragma once

#include <QObject>
#include <QString>

// The program-wide update checker, made on first use. It asks the updates address
// (group "WebAddresses", key "updates") for a newer version; without a configured
// address it asks nothing and no version is offered.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    static UpdateChecker* instance();

    // The version offered by the last check; empty when there is none.
    QString inq_update_version() const { return update_version; }

private:
    UpdateChecker();

    QString update_version;
};
