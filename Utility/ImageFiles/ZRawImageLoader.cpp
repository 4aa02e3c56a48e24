/*
 * Runs an external helper as a child process and turns its output and exit state into answers or
 * exceptions. Each request that needs the helper starts a fresh process through run_helper() and
 * blocks until it ends. The extension list and the version text stay in the loader after the first
 * success; a failure is not stored, so a later call tries again. is_raw_file() rests on the
 * extension list, while load() keeps nothing and reports failure by throwing.
 */
#include "Utility/ImageFiles/ZRawImageLoader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <signal.h>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Encoding/ZBase64.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZRawImageException.h"

namespace {

constexpr const char* kHelperName = "rexamo";

QString application_folder()
{
    const ZFilePath configured = ZFilePath::application_folder();
    if (!configured.is_empty())
        return configured.inq_full_path().to_qstring();
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationDirPath();
    // Last resort when no application object exists yet: canonicalPath() resolves the link and
    // drops the executable's name.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

bool helper_exists(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The helper starts with no signal blocked, whatever the calling thread blocks: the program
// routes its termination requests away from some threads, and a helper that inherited that
// would not end at a logout's SIGTERM.
class HelperProcess : public QProcess
{
protected:
    // Runs in the child between fork and exec, where only async-signal-safe calls such as these
    // are allowed; the signal mask carries over through exec.
    void setupChildProcess() override
    {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
    }
};

// Finished means a normal exit with whatever exit code, so callers must still test exitCode().
enum class RunResult { Finished, NotStarted, TimedOut, Crashed };

// Runs the helper with the arguments (no shell in between) and waits up to `seconds`;
// a helper that does not finish in time is killed.
RunResult run_helper(QProcess& process, const QStringList& arguments, int seconds)
{
    process.setProgram(ZRawImageLoader::inq_helper_path());
    process.setArguments(arguments);
    // A helper that reads its input meets end of file at once instead of waiting until the time
    // limit.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(seconds * 1000))
        return RunResult::NotStarted;
    if (!process.waitForFinished(seconds * 1000)) {
        process.kill();
        // Waits without limit after the kill, so the child is gone before the caller destroys
        // `process`.
        process.waitForFinished(-1);
        return RunResult::TimedOut;
    }
    return process.exitStatus() == QProcess::NormalExit ? RunResult::Finished : RunResult::Crashed;
}

}  // namespace

ZRawImageLoader::ZRawImageLoader() = default;

ZRawImageLoader::~ZRawImageLoader() = default;

QString ZRawImageLoader::inq_helper_path()
{
    const QString folder = QDir(application_folder()).absolutePath();
    const QString beside = folder + QLatin1Char('/') + QLatin1String(kHelperName);
    if (QFileInfo(beside).isDir())
        return beside + QLatin1Char('/') + QLatin1String(kHelperName);
    return beside;
}

QString ZRawImageLoader::encode_path(const ZFilePath& path)
{
    const ZByteBuffer bytes(path.inq_native_path());
    const ZString text = base64_encode(bytes, true);
    return QString::fromLatin1(text.inq_text());
}

const std::vector<ZUString>* ZRawImageLoader::inq_extensions()
{
    if (extensions)
        return extensions.get();
    if (!helper_exists(inq_helper_path()))
        throw ZRawImageException(ZRawImageException::HELPER_NOT_FOUND);

    HelperProcess process;
    // Null means "no answer" and leaves `extensions` unset; a helper that prints nothing but exits
    // with 0 gives an empty table, which is kept.
    if (run_helper(process, {QStringLiteral("-e")}, QUERY_TIMEOUT_SECONDS) != RunResult::Finished ||
        process.exitCode() != 0)
        return nullptr;

    auto table = std::make_unique<std::vector<ZUString>>();
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        // Strips a carriage return and outer blanks; the empty piece after the last newline is
        // dropped below. "cr2\r\nnef\n" gives "cr2" and "nef".
        const QString simplified = QString::fromUtf8(line).simplified();
        if (!simplified.isEmpty())
            table->push_back(ZUString::from_qstring(simplified));
    }
    extensions = std::move(table);
    return extensions.get();
}

bool ZRawImageLoader::is_raw_file(const ZFilePath& path)
{
    const std::vector<ZUString>* table = inq_extensions();
    if (table == nullptr)
        return false;
    // mid(1) removes the leading dot, so ".CR2" is looked up as "cr2". Only the file's side is
    // lower-cased, not the helper's entries.
    const QString extension = path.inq_extension().to_qstring().toLower().mid(1);
    if (extension.isEmpty())
        return false;
    for (const ZUString& entry : *table)
        if (entry.to_qstring() == extension)
            return true;
    return false;
}

void ZRawImageLoader::load(const ZFilePath& raw_path, const ZFilePath& output)
{
    if (!helper_exists(inq_helper_path()))
        throw ZRawImageException(ZRawImageException::HELPER_NOT_FOUND);

    HelperProcess process;
    // Nothing reads the output of a conversion, so it is discarded rather than collected in
    // memory.
    process.setStandardOutputFile(QProcess::nullDevice());
    const QStringList arguments{QStringLiteral("-c"), encode_path(raw_path), encode_path(output)};
    if (run_helper(process, arguments, CONVERT_TIMEOUT_SECONDS) != RunResult::Finished)
        throw ZRawImageException(ZRawImageException::HELPER_FAILED, raw_path);
    if (process.exitCode() != 0)
        throw ZRawImageException(process.exitCode(), raw_path);
}

// Does not test for the helper first: a missing one fails to start and gives null, not an
// exception. The returned pointer refers to `version_text` and must not outlive the loader.
const char* ZRawImageLoader::inq_version()
{
    if (has_version)
        return version_text.inq_text();
    HelperProcess process;
    if (run_helper(process, {QStringLiteral("-v")}, QUERY_TIMEOUT_SECONDS) != RunResult::Finished ||
        process.exitCode() != 0)
        return nullptr;
    const QByteArray text = process.readAllStandardOutput();
    version_text = ZString(text.constData(), text.size());
    has_version = true;
    return version_text.inq_text();
}
