#include "AuthoringTools/Torvane/Shell/ZQmlFileDialog.h"

#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"

#include <QFileDialog>
#include <QUrl>

namespace {

QString to_url_text(const QString& local_path)
{
    return QUrl::fromLocalFile(local_path).toString();
}

QString to_local_path(const QString& url_text)
{
    return QUrl(url_text).toLocalFile();
}

void report_answer(const QString& title, const QString& answer)
{
    TorvaneTestAnswers::report_message(QStringLiteral("File dialog"),
                                       QStringLiteral("\"%1\" -> %2").arg(title, answer.isEmpty() ? QStringLiteral("cancelled") : answer));
}

} // namespace

ZQmlFileDialog::ZQmlFileDialog(QObject* parent) : QObject(parent) {}

ZQmlFileDialog::~ZQmlFileDialog() = default;

QString ZQmlFileDialog::inq_file_url() const
{
    return selected_files.isEmpty() ? QString() : to_url_text(selected_files.first());
}

void ZQmlFileDialog::set_file_url(const QString& url)
{
    const QString path = to_local_path(url);
    if (selected_files.isEmpty())
        selected_files.append(path);
    else
        selected_files.first() = path;
    folder = selected_files.first();
    emit folder_changed();
}

QStringList ZQmlFileDialog::inq_file_urls() const
{
    QStringList urls;
    for (const QString& path : selected_files)
        urls.append(to_url_text(path));
    return urls;
}

void ZQmlFileDialog::set_file_urls(const QStringList& urls)
{
    selected_files.clear();
    for (const QString& url : urls)
        selected_files.append(to_local_path(url));
    if (!selected_files.isEmpty())
        folder = selected_files.first();
    emit folder_changed();
}

QString ZQmlFileDialog::inq_folder() const
{
    return to_url_text(folder);
}

void ZQmlFileDialog::set_folder(const QString& url)
{
    folder = to_local_path(url);
}

void ZQmlFileDialog::set_select_multiple(bool multiple)
{
    select_multiple = multiple;
    emit select_multiple_changed();
}

void ZQmlFileDialog::set_visible(bool visible)
{
    if (visible)
        open();
}

QString ZQmlFileDialog::ask_one_file(bool save, const QString& filter) const
{
    if (!TorvaneTestAnswers::active())
        return save ? QFileDialog::getSaveFileName(nullptr, title, folder, filter)
                    : QFileDialog::getOpenFileName(nullptr, title, folder, filter);
    const QString key = save ? QStringLiteral("save_file") : QStringLiteral("open_file");
    const QString answer = TorvaneTestAnswers::to_local_path(TorvaneTestAnswers::answer(key));
    report_answer(title, answer);
    return answer.isEmpty() ? QString() : answer;
}

QStringList ZQmlFileDialog::ask_open_file_names(const QString& filter) const
{
    if (!TorvaneTestAnswers::active())
        return QFileDialog::getOpenFileNames(nullptr, title, folder, filter);
    const QString answer = TorvaneTestAnswers::answer(QStringLiteral("open_files"));
    report_answer(title, answer);
    QStringList files;
    for (const QString& part : answer.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        files.append(TorvaneTestAnswers::to_local_path(part.trimmed()));
    return files;
}

void ZQmlFileDialog::open()
{
    const QString filter = name_filters.join(QStringLiteral(";;"));
    bool cancelled = false;
    if (select_existing && select_multiple) {
        selected_files = ask_open_file_names(filter);
        cancelled = selected_files.isEmpty();
    } else {
        const QString chosen = ask_one_file(!select_existing, filter);
        cancelled = chosen.isNull();
        if (!chosen.isEmpty())
            selected_files = QStringList{chosen};
    }
    if (!selected_files.isEmpty())
        folder = selected_files.first();
    if (cancelled)
        emit rejected();
    else
        emit accepted();
}
