#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class TorvaneMain;

// Sends the session statistics (opaque bytes) to the address that the statistics
// configuration service names. At construction it asks the service, once, for its
// configuration ("/config/sessiondatasender/" below the address of the web-addresses key
// "session_statistics"): a JSON object whose string "endpoint" is where statistics go (an
// http or https address on the configured service's scheme and host; any other is
// ignored) and whose bool "enabled" switches the upload on. Each post carries the bytes ("data"), the
// MD5 of the bytes followed by the origin text ("hash") and the program's version
// ("version").
//
// Nothing leaves the computer unless the user has opted in ("AnalyticsEnabled"), the
// configuration address is set and the origin text (web-addresses key
// "session_statistics_origin", 20 printable ASCII characters) is configured: without all
// three no connection is made at all. Statistics handed over before the configuration
// arrived, or after a configuration that did not enable the upload, are dropped.
// Finished replies are released. GUI thread only.
class TorvaneSessionInfoSender : public QObject
{
    Q_OBJECT

public:
    static constexpr int origin_length = 20;

    // The main object is kept, not used; it may be null.
    explicit TorvaneSessionInfoSender(TorvaneMain* main_in);
    ~TorvaneSessionInfoSender() override;

    // True when send_data would post now: the configuration enabled the upload and the
    // user's opt-in, the address and the origin text are still there.
    bool is_enabled() const;
    // The address statistics are posted to; empty until a usable configuration arrived.
    QString inq_endpoint() const { return endpoint; }
    TorvaneMain* inq_main() const { return main; }

    // The configured origin text; empty when it is missing or not 20 printable ASCII characters.
    static QByteArray inq_origin_text();
    // True when the user has opted in and both the configuration address and the origin
    // text are configured.
    static bool inq_sending_allowed();

public slots:
    // Posts the bytes when the upload is enabled, else drops them.
    void send_data(const QByteArray& data);
    void process_configuration_request_finished();
    void process_send_data_request_finished();

private:
    void request_configuration();

    QNetworkAccessManager* network = nullptr;
    bool enabled = false;
    QString endpoint;
    TorvaneMain* main = nullptr;
};
