#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The program-wide update checker. At most once per check interval (a day for the
// program's checker, counted in midnights passed) it posts the product code to the update
// service ("/updates/check/" under the configured "updates" address of the web-services
// settings) and reads a two-line answer: the product code echoed, then the offered version
// or "no updates"; an offered version not above the running one counts as no update. The
// request is given up after the network timeout and its answer cut off past 4 KiB. The time of the last answered check and the offered version are kept in
// the settings "LastUpdateCheckTime" and "LastUpdateResult", so an offer found by an earlier
// run is announced again without asking. Without a configured http or https address the
// checker asks nothing, reads no saved offer and answers "no updates".
class UpdateChecker : public QObject
{
    Q_OBJECT
    // What the home page offers: inq_update_version.
    Q_PROPERTY(QString updateVersion READ inq_update_version NOTIFY updateVersionChanged)

public:
    // Made on first use as a child of the application object, with the configured address
    // and the program's names and version; the interval is set to one day.
    static UpdateChecker* instance();

    // A checker of its own: the service's base address (scheme and host, optionally a
    // port; an empty or unusable address turns the checker off), the path added to it, the
    // product name run together, the application name, the running version and the product
    // code. Loads the saved state and queues check_for_updates for the event loop.
    UpdateChecker(QObject* parent, const QString& address, const QString& path, const QString& product_name,
                  const QString& application_name, const QString& version, const QString& product_code);
    ~UpdateChecker() override;

    // The offered version when an update is available, else "no updates".
    QString inq_update_version() const;
    bool is_update_available() const { return update_available; }
    // The address posted to; empty when the checker is off.
    QUrl inq_url() const { return url; }

    static void set_check_interval_days(int days);
    static int inq_check_interval_days();
    // -1, 0 or 1: the dot-separated numbers compared from the left until one differs; when
    // either text runs out of parts first the two count as equal ("3.5" equals "3.5.1").
    static int compare_versions(const QString& a, const QString& b);
    // True when a check is due: no earlier check is known, or at least `days` midnights
    // have passed since it.
    static bool is_check_due(const QDateTime& last_check, const QDateTime& now, int days);
    // True when the text is a version the service may offer: 1 to 8 dot-separated numbers
    // of 1 to 9 digits each.
    static bool is_version_text(const QString& text);
    // The answer that means no newer version exists.
    static QString no_updates_text() { return QStringLiteral("no updates"); }
    // The multipart form posted: one field "p" holding the value.
    static QByteArray form_body(const QByteArray& value);
    static QByteArray form_boundary();

    // The clock giving the local time now (tests inject one); the system clock by default.
    void set_clock(std::function<QDateTime()> clock_in) { clock = std::move(clock_in); }

    void announce_result();

signals:
    void update_check_complete(bool is_new, const QString& version);
    void updateVersionChanged();

public slots:
    void check_for_updates();
    void begin_http_request();
    void request_complete(QNetworkReply* reply);

private:
    void load_state();
    void save_state();
    QDateTime now() const;

    QUrl url;
    QString product_name;
    QString application_name;
    QString version;
    QString product_code;
    QDateTime last_check_time;
    QString offered_version;
    bool update_available = false;
    QNetworkAccessManager* network = nullptr;
    std::function<QDateTime()> clock;
};
