#pragma once

// Photographs nobody on the project made, for tests: the examples of the opencv-doc
// package, downloaded and unpacked without installing it into a cache folder outside the
// checkout, once for every test program (a lock keeps parallel tests from fetching twice).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

// The path of `name` (e.g. "messi5.jpg") from the package's example data; empty, with the
// reason, when it cannot be had.
inline QString fetch_opencv_example_photograph(const QString& name, std::string& reason)
{
    const QString cache = QDir::homePath() + QStringLiteral("/.cache/torvane-test-photographs");
    const QString photo = cache + QStringLiteral("/usr/share/doc/opencv-doc/examples/data/") + name;
    if (!QDir().mkpath(cache)) {
        reason = "cannot make the cache folder " + cache.toStdString();
        return QString();
    }
    QLockFile lock(cache + QStringLiteral("/fetch.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(600000)) {
        reason = "the cache folder stays locked";
        return QString();
    }
    if (QFileInfo::exists(photo))
        return photo;
    const auto run = [&cache](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(cache);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    if (!run(QStringLiteral("apt-get"), {QStringLiteral("download"), QStringLiteral("opencv-doc")})) {
        reason = "apt-get download opencv-doc failed";
        return QString();
    }
    const QStringList debs = QDir(cache).entryList({QStringLiteral("opencv-doc_*.deb")}, QDir::Files);
    const bool unpacked =
        !debs.isEmpty() && run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), cache + '/' + debs.first(), cache});
    for (const QString& deb : debs)
        QFile::remove(cache + '/' + deb);
    if (!unpacked) {
        reason = "the opencv-doc package could not be unpacked";
        return QString();
    }
    if (!QFileInfo::exists(photo)) {
        reason = "the opencv-doc package holds no " + name.toStdString();
        return QString();
    }
    return photo;
}
