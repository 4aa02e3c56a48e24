/*
 * Answers named A/B queries from the settings when a value is kept there, and otherwise picks a
 * candidate and records it. The text forms of inq_jrx funnel into the list form, the integer form
 * draws from its range, and the check_jrx forms compare such an answer with the default. The
 * uploader later reads the same settings object that record_choice writes. After the quit, new
 * queries take the first non-empty candidate or the integer default, and uploads are refused.
 */
#include "AuthoringTools/Torvane/Network/JRXManager.h"

#include "AuthoringTools/Torvane/Network/GAnalytics.h"
#include "AuthoringTools/Torvane/Network/JRXConfiguration.h"
#include "AuthoringTools/Torvane/Network/JRXUploader.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTime>

namespace {

const QString group = QStringLiteral("ABTests");

std::shared_ptr<JRXManager>& program_manager()
{
    // Being local to the function, the pointer is made on first use and does not depend on the
    // order in which other files' statics are set up.
    static std::shared_ptr<JRXManager> manager;
    return manager;
}

QStringList text_candidates(const char* const* values, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(values[i] ? QString::fromUtf8(values[i]) : QString());
    return list;
}

} // namespace

JRXRandom::JRXRandom()
{
    const int ms = QTime::currentTime().msecsSinceStartOfDay();
    state = std::uint32_t(ms < 0 ? 0 : ms);
}

int JRXRandom::next()
{
    // Unsigned arithmetic wraps at 32 bits, as the generator needs. From state 1 the sum is
    // 2745024, whose upper half gives 41.
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
}

int JRXRandom::inq_random(std::int64_t n)
{
    return inq_random(n, QTime::currentTime().msec());
}

int JRXRandom::inq_random(std::int64_t n, int millisecond)
{
    if (n <= 0)
        return 0;
    // At millisecond 250, for example, 250 % 97 = 56 numbers are dropped before the one that
    // answers.
    const int skip = (millisecond < 0 ? 0 : millisecond) % 97;
    for (int i = 0; i < skip; ++i)
        next();
    // A draw is at most 32767, so the result fits an int although n has 64 bits.
    return int(next() % n);
}

void JRXManager::create_instance(JRXConfiguration* configuration)
{
    auto manager = std::make_shared<JRXManager>(configuration);
    // With the manager as receiver, Qt drops the connection when the manager is destroyed, so a
    // replaced one is not called at quit.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, manager.get(), &JRXManager::handle_about_to_quit);
    // An earlier manager lives on while a caller still holds the pointer that instance returned.
    program_manager() = std::move(manager);
}

std::shared_ptr<JRXManager> JRXManager::instance()
{
    return program_manager();
}

void JRXManager::release_instance()
{
    program_manager().reset();
}

JRXManager::JRXManager(JRXConfiguration* configuration_in)
    : QObject(nullptr), configuration(configuration_in), settings(std::make_unique<QSettings>())
{
}

JRXManager::~JRXManager() = default;

void JRXManager::handle_about_to_quit()
{
    quitting = true;
    uploader.reset();
}

void JRXManager::record_choice(const QString& name, const QString& text)
{
    // An answer given in either state is not kept, so a later query may draw afresh.
    if (!random_choice || quitting)
        return;
    settings->setValue(group + QLatin1Char('/') + name, text);
    GAnalytics::instance()->sendEvent(QStringLiteral("JRX2"), name, text);
}

QString JRXManager::inq_jrx(const QString& name, const QStringList& values)
{
    const QString key = group + QLatin1Char('/') + name;
    // A kept value answers even when it is no longer among the candidates or the random choice is
    // off.
    if (settings->contains(key))
        return settings->value(key).toString();
    QStringList candidates = values;
    // Going backwards, a removal does not shift the entries still to be visited.
    for (int i = candidates.size() - 1; i >= 0; --i)
        if (candidates[i].isEmpty())
            candidates.removeAt(i);
    // Nothing to choose from: the first candidate offered answers and nothing is kept.
    if (candidates.isEmpty())
        return values.value(0);
    const int index = random_choice && !quitting ? random.inq_random(candidates.size()) : 0;
    record_choice(name, candidates[index]);
    return candidates[index];
}

QString JRXManager::inq_jrx(const QString& name, const QString& default_value, const QString& value2,
                            const QString& value3, const QString& value4, const QString& value5, const QString& value6)
{
    return inq_jrx(name, QStringList{default_value, value2, value3, value4, value5, value6});
}

QString JRXManager::inq_jrx(const char* name, const char* default_value, const char* value2, const char* value3,
                            const char* value4, const char* value5, const char* value6)
{
    const char* values[] = {default_value, value2, value3, value4, value5, value6};
    return inq_jrx(QString::fromUtf8(name), text_candidates(values, 6));
}

int JRXManager::inq_jrx(const QString& name, int default_value, int minimum, int maximum)
{
    const QString key = group + QLatin1Char('/') + name;
    // Kept text that is not a decimal number gives 0, and the value is not held to the range
    // passed in.
    if (settings->contains(key))
        return settings->value(key).toString().toInt(nullptr, 10);
    // An empty range: the minimum answers and nothing is kept.
    if (maximum < minimum)
        return minimum;
    int answer = default_value;
    if (random_choice && !quitting)
        answer = int(std::int64_t(minimum) + random.inq_random(std::int64_t(maximum) - minimum + 1));
    record_choice(name, QString::number(answer));
    return answer;
}

bool JRXManager::check_jrx(const QString& name, const QStringList& values)
{
    // This is more than a test: a first query also chooses and keeps a value, just as inq_jrx
    // does.
    return inq_jrx(name, values) == values.value(0);
}

bool JRXManager::check_jrx(const QString& name, const QString& default_value, const QString& value2,
                           const QString& value3, const QString& value4, const QString& value5, const QString& value6)
{
    return inq_jrx(name, default_value, value2, value3, value4, value5, value6) == default_value;
}

bool JRXManager::check_jrx(const char* name, const char* default_value, const char* value2, const char* value3,
                           const char* value4, const char* value5, const char* value6)
{
    return inq_jrx(name, default_value, value2, value3, value4, value5, value6) ==
           QString::fromUtf8(default_value ? default_value : "");
}

bool JRXManager::check_jrx(const QString& name, int default_value, int minimum, int maximum)
{
    return inq_jrx(name, default_value, minimum, maximum) == default_value;
}

bool JRXManager::upload()
{
    if (quitting)
        return false;
    if (!uploader)
        uploader = std::make_unique<JRXUploader>(configuration, settings.get());
    return uploader->upload();
}
