/*
 * Redirects Qt's process-wide message handler into a string list for the lifetime of a
 * ReportCapture object. Qt takes a plain function as handler, so the list and its mutex are static
 * and shared by all captures: constructing one clears what an earlier one gathered.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <ostream>

#include "Vision/OrvixVisionLib/Core/VString.h"

namespace OrvixVisionLib {
// Lets GoogleTest print strings in failure messages.
inline void PrintTo(const VString& s, std::ostream* os)
{
    *os << '"' << s.to_std_string() << '"';
}
} // namespace OrvixVisionLib

// Lets GoogleTest print byte arrays as text.
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}

// Collects the debug messages that reports send while it lives.
class ReportCapture
{
public:
    ReportCapture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        messages().clear();
        previous = qInstallMessageHandler(&ReportCapture::handler);
    }
    // Nested captures must end in reverse order, or an outdated handler is put back.
    ~ReportCapture() { qInstallMessageHandler(previous); }

    QStringList inq_messages() const
    {
        // Returns a copy taken under the lock. The mutex is not recursive, so count and last go
        // through here without locking themselves.
        std::lock_guard<std::mutex> lock(mutex());
        return messages();
    }
    int count() const { return inq_messages().size(); }
    QString last() const
    {
        const QStringList m = inq_messages();
        return m.isEmpty() ? QString() : m.back();
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard<std::mutex> lock(mutex());
        messages() << message;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

    QtMessageHandler previous = nullptr;
};
