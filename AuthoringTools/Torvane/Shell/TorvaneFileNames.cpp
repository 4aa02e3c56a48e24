/*
 * Splits names purely as text around one dot index, which the suffix, stem and project tests all
 * share, so they agree on every name. Only the last function looks at what stands on the disk.
 */
#include "AuthoringTools/Torvane/Shell/TorvaneFileNames.h"

#include "Utility/Files/ZFilePath.h"

#include <QCoreApplication>

namespace {

// The index of the extension's dot, or -1.
int suffix_dot(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // In "/a/b.kzb" the slash is at 2 and the dot at 4, so 4 is returned; in "/a/.kzb" the dot at
    // 3 is not past 3, giving -1. Without a slash the index is -1, so ".kzb" fails likewise, as
    // does a dot in a folder's name.
    return dot > slash + 1 ? dot : -1;
}

} // namespace

QString TorvaneFileNames::inq_suffix(const QString& path)
{
    const int dot = suffix_dot(path);
    return dot >= 0 ? path.mid(dot + 1) : QString();
}

QString TorvaneFileNames::inq_stem(const QString& path)
{
    const int dot = suffix_dot(path);
    return dot >= 0 ? path.left(dot) : path;
}

QString TorvaneFileNames::with_suffix(const QString& path, const QString& suffix)
{
    // Only the last extension is replaced: "a.tar.gz" with "kzb" becomes "a.tar.kzb". The suffix
    // is passed without its dot.
    return inq_stem(path) + QLatin1Char('.') + suffix;
}

bool TorvaneFileNames::is_project(const QString& path)
{
    const QString suffix = inq_suffix(path);
    return suffix.compare(QLatin1String("kzb"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("qzb"), Qt::CaseInsensitive) == 0;
}

QString TorvaneFileNames::inq_not_a_file_reason(const QString& local_path)
{
    if (local_path.isEmpty())
        return QString();
    switch (ZFilePath(local_path).inq_kind()) {
    case ZFilePath::Kind::missing:
    case ZFilePath::Kind::regular:
        return QString();
    case ZFilePath::Kind::folder:
        return QCoreApplication::translate("TorvaneFileNames", "It is a folder, not a file.");
    case ZFilePath::Kind::pipe:
        return QCoreApplication::translate("TorvaneFileNames",
                                           "It is a named pipe (FIFO), not a file: nothing is read from it.");
    case ZFilePath::Kind::socket:
        return QCoreApplication::translate("TorvaneFileNames", "It is a socket, not a file: nothing is read from it.");
    case ZFilePath::Kind::device:
        break;
    }
    return QCoreApplication::translate("TorvaneFileNames", "It is a device, not a file: nothing is read from it.");
}
