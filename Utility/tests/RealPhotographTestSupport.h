#pragma once

// Photographs nobody on the project made, for tests: the examples of the opencv-doc
// package and the sample data of python3-skimage, downloaded and unpacked without
// installing them into a cache folder outside the checkout, once for every test program
// (a lock keeps parallel tests from fetching twice).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <future>
#include <memory>
#include <string>

// The path of the file at `path` inside the Debian package `package` (arch-independent),
// unpacked into the cache folder; empty, with the reason, when it cannot be had.
inline QString fetch_debian_package_file(const QString& package, const QString& path, std::string& reason)
{
    const QString cache = QDir::homePath() + QStringLiteral("/.cache/torvane-test-photographs");
    const QString photo = cache + QLatin1Char('/') + path;
    const QString name = QFileInfo(path).fileName();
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
    if (!run(QStringLiteral("apt-get"), {QStringLiteral("download"), package})) {
        reason = "apt-get download " + package.toStdString() + " failed";
        return QString();
    }
    const QStringList debs = QDir(cache).entryList({package + QStringLiteral("_*.deb")}, QDir::Files);
    const bool unpacked =
        !debs.isEmpty() && run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), cache + '/' + debs.first(), cache});
    for (const QString& deb : debs)
        QFile::remove(cache + '/' + deb);
    if (!unpacked) {
        reason = "the " + package.toStdString() + " package could not be unpacked";
        return QString();
    }
    if (!QFileInfo::exists(photo)) {
        reason = "the " + package.toStdString() + " package holds no " + name.toStdString();
        return QString();
    }
    return photo;
}

// The path of `name` (e.g. "messi5.jpg") from the opencv-doc package's example data.
inline QString fetch_opencv_example_photograph(const QString& name, std::string& reason)
{
    return fetch_debian_package_file(QStringLiteral("opencv-doc"),
                                     QStringLiteral("usr/share/doc/opencv-doc/examples/data/") + name, reason);
}

// The path of `name` (e.g. "astronaut.png", a half-length portrait of 512 x 512) from the
// python3-skimage package's sample data.
inline QString fetch_skimage_photograph(const QString& name, std::string& reason)
{
    return fetch_debian_package_file(QStringLiteral("python3-skimage"),
                                     QStringLiteral("usr/lib/python3/dist-packages/skimage/data/") + name, reason);
}

// The picture scaled smoothly to the size, as QImage::scaled gives it, on a thread of Qt's
// pool. Called elsewhere, Qt scales a large picture in parts on its pool and waits for them
// on a semaphore on the caller's stack, which the part that ends last may still write to
// after the wait has returned (ZQImageFuncs::converted); on a thread of the pool it scales
// the picture there alone. The wait here is a future's, whose state outlives both threads.
inline QImage scaled_smoothly(const QImage& image, const QSize& size)
{
    auto scaling = std::make_shared<std::packaged_task<QImage()>>(
        [image, size] { return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); });
    std::future<QImage> scaled = scaling->get_future();
    QThreadPool::globalInstance()->start([scaling] { (*scaling)(); });
    return scaled.get();
}

// The football player of the opencv-doc package enlarged 2.2 times, so that the window tests'
// person (600 pixels tall) stands inside it; a null image, with the reason, when it is missing.
inline QImage enlarged_football_photograph(std::string& reason)
{
    const QString photo = fetch_opencv_example_photograph(QStringLiteral("messi5.jpg"), reason);
    if (photo.isEmpty())
        return QImage();
    const QImage original(photo);
    if (original.isNull()) {
        reason = "the football photograph does not decode";
        return QImage();
    }
    return scaled_smoothly(original, original.size() * 2.2);
}
