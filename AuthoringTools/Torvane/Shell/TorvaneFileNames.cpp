#include "AuthoringTools/Torvane/Shell/TorvaneFileNames.h"

namespace {

// The index of the extension's dot, or -1.
int suffix_dot(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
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
    return inq_stem(path) + QLatin1Char('.') + suffix;
}

bool TorvaneFileNames::is_project(const QString& path)
{
    const QString suffix = inq_suffix(path);
    return suffix.compare(QLatin1String("kzb"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("qzb"), Qt::CaseInsensitive) == 0;
}
