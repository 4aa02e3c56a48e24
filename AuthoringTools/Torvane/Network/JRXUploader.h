#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class JRXConfiguration;
class QNetworkAccessManager;
class QSettings;

// Sends the remembered A/B choices (the settings group "ABTests") with the product's
// identifiers to the remote-configuration service ("/jrx.php" under the configured
// "remote_configuration" address of the web-services settings). Only with the user's
// opt-in ("AnalyticsEnabled") and a configured http or https address; after one upload
// the service has accepted ("JRXsUploaded") it never sends again on this installation.
class JRXUploader : public QObject
{
    Q_OBJECT

public:
    // The configuration and the settings are kept, not owned.
    JRXUploader(JRXConfiguration* configuration_in, QSettings* settings_in);
    ~JRXUploader() override;

    // True when a request was posted; false when nothing was sent.
    bool upload();

    // The address posted to; empty without a usable address.
    static QUrl inq_url();
    // The "settings" field: the group "ABTests" as one JSON object of strings, keys in
    // ascending order, in Qt's indented form.
    static QByteArray settings_json(QSettings& settings);

signals:
    void upload_attempted(bool ok, const QString& content);

private slots:
    void process_request_finished();

private:
    JRXConfiguration* configuration = nullptr;
    QSettings* settings = nullptr;
    QNetworkAccessManager* network = nullptr;
};
