#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class JRXConfiguration;
class JRXUploader;
class QSettings;

// The random source of the A/B choices: the 15-bit generator of the C library's kind
// (x = x * 214013 + 2531011, (x >> 16) & 0x7FFF), seeded with the milliseconds since
// midnight when it is made.
class JRXRandom
{
public:
    JRXRandom();
    explicit JRXRandom(std::uint32_t seed) : state(seed) {}

    // A number below n (n > 0): the current time's millisecond, modulo 97, numbers are
    // drawn and dropped, then the next one modulo n answers.
    int inq_random(std::int64_t n);
    // The same with the millisecond given.
    int inq_random(std::int64_t n, int millisecond);
    int next();

private:
    std::uint32_t state = 0;
};

// The remote-configuration manager: one program-wide instance answers named A/B values. The
// first time a name is asked one of the offered candidates is chosen at random, kept in the
// settings group "ABTests" and reported to the analytics ("JRX2" / name / answer); later
// asks answer the kept value. With the random choice off the first candidate answers and
// nothing is kept or reported. A name without any non-empty candidate, or an integer range
// whose maximum is below its minimum, answers the first candidate (or the minimum) and
// keeps nothing. `upload` sends the kept values to the remote-configuration service (see
// JRXUploader).
class JRXManager : public QObject
{
    Q_OBJECT

public:
    // Makes the program-wide manager, replacing and releasing an earlier one. The
    // configuration is kept, not owned. With an application object, its aboutToQuit
    // reaches handle_about_to_quit.
    static void create_instance(JRXConfiguration* configuration);
    // The program-wide manager; null before create_instance.
    static std::shared_ptr<JRXManager> instance();
    // Releases the program-wide manager.
    static void release_instance();

    explicit JRXManager(JRXConfiguration* configuration_in);
    ~JRXManager() override;

    JRXConfiguration* inq_configuration() const { return configuration; }
    bool inq_quitting() const { return quitting; }

    // Text candidates: the default and up to five more; empty ones never answer.
    QString inq_jrx(const char* name, const char* default_value, const char* value2, const char* value3 = nullptr,
                    const char* value4 = nullptr, const char* value5 = nullptr, const char* value6 = nullptr);
    Q_INVOKABLE QString inq_jrx(const QString& name, const QString& default_value, const QString& value2,
                                const QString& value3 = QString(), const QString& value4 = QString(),
                                const QString& value5 = QString(), const QString& value6 = QString());
    Q_INVOKABLE QString inq_jrx(const QString& name, const QStringList& values);
    // An integer from minimum to maximum (inclusive).
    Q_INVOKABLE int inq_jrx(const QString& name, int default_value, int minimum, int maximum);

    // Whether the answer of the same query is the default (the first candidate offered).
    bool check_jrx(const char* name, const char* default_value, const char* value2, const char* value3 = nullptr,
                   const char* value4 = nullptr, const char* value5 = nullptr, const char* value6 = nullptr);
    Q_INVOKABLE bool check_jrx(const QString& name, const QString& default_value, const QString& value2,
                               const QString& value3 = QString(), const QString& value4 = QString(),
                               const QString& value5 = QString(), const QString& value6 = QString());
    Q_INVOKABLE bool check_jrx(const QString& name, const QStringList& values);
    Q_INVOKABLE bool check_jrx(const QString& name, int default_value, int minimum, int maximum);

    void set_random_choice(bool on) { random_choice = on; }
    bool is_random_choice() const { return random_choice; }
    // Replaces the random source (tests).
    void set_random(const JRXRandom& random_in) { random = random_in; }

    // Posts the kept values once (see JRXUploader::upload); the uploader is made on first
    // use. False when nothing was sent.
    bool upload();
    // The uploader; null before the first upload and after the quit.
    JRXUploader* inq_uploader() const { return uploader.get(); }

public slots:
    void handle_about_to_quit();

private:
    void record_choice(const QString& name, const QString& text);

    JRXConfiguration* configuration = nullptr;
    std::unique_ptr<JRXUploader> uploader;
    JRXRandom random;
    std::unique_ptr<QSettings> settings;
    bool random_choice = true;
    bool quitting = false;
};
