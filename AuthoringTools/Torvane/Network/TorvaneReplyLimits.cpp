/*
 * Bounds a network reply in time and size, aborting and marking it when a limit is passed. One
 * timer and several of the reply's signals lead to cut_short, and is_cut_short lets the owner tell
 * such an abort from other failures. The timeout is shared by the whole program and read whenever
 * a timer starts.
 */
#include "AuthoringTools/Torvane/Network/TorvaneReplyLimits.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace TorvaneReplyLimits {

namespace {

std::atomic<int> timeout_ms{30000};
const char* const cut_short_property = "torvane_cut_short";

void cut_short(QNetworkReply* reply)
{
    if (!reply->isRunning())
        return;
    // The mark comes before the abort because abort emits finished, whose handlers may already ask
    // is_cut_short.
    reply->setProperty(cut_short_property, true);
    reply->abort();
}

} // namespace

int inq_timeout_ms()
{
    return timeout_ms;
}

void set_timeout_ms(int milliseconds)
{
    // Zero and negative values become 1 ms.
    timeout_ms = std::max(1, milliseconds);
}

void limit(QNetworkReply* reply, qint64 longest, Deadline deadline)
{
    if (!reply)
        return;
    // As a child of the reply, the timer is destroyed with it.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] { cut_short(reply); });
    timer->start(inq_timeout_ms());
    const bool restart_on_progress = deadline == Deadline::activity;
    const auto check = [reply, timer, longest, restart_on_progress](qint64 received) {
        // Exactly the cap is still accepted; one byte more aborts.
        if (received > longest) {
            cut_short(reply);
            return;
        }
        if (restart_on_progress && reply->isRunning())
            timer->start(inq_timeout_ms());
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [check](qint64 received, qint64) { check(received); });
    // Upload progress passes 0: it counts as activity, not towards the size cap.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [check](qint64, qint64) { check(0); });
    // Bytes not yet read by the owner: caught even before the progress report comes.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, check] { check(reply->bytesAvailable()); });
    // An answer that announces more than the cap is not waited for.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, check] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        check(announced.isValid() ? announced.toLongLong() : 0);
    });
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
}

bool is_cut_short(const QNetworkReply* reply)
{
    return reply && reply->property(cut_short_property).toBool();
}

} // namespace TorvaneReplyLimits
