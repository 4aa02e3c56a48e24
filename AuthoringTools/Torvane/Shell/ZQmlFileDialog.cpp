#include "AuthoringTools/Torvane/Shell/ZQmlFileDialog.h"

#include "AuthoringTools/Torvane/Session/TorvaneExportRefusal.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QUrl>

#include <functional>
#include <utility>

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

// The name a save chosen as `chosen` writes: a typed extension of any offered filter is
// kept ("x.png" while the JPEG filter is chosen asks for a PNG file); otherwise the chosen
// filter (the first when none is) gives its extension where the name has none of its own.
QString final_name_of(const QString& chosen, const QStringList& filters, const QString& selected)
{
    const QString name = QFileInfo(chosen).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        const QString typed = name.mid(dot + 1).toLower();
        for (const QString& offered : filters)
            if (ZQmlFileDialog::filter_extensions(offered).contains(typed))
                return chosen;
    }
    const QString filter = filters.contains(selected) ? selected : filters.isEmpty() ? QString() : filters.first();
    return ZQmlFileDialog::with_filter_extension(chosen, filter);
}

// Why a save dialog may not write the file: a dialog that declares (in QML) the property
// refusesEditedPhotograph, true, refuses the name of the photograph its window's session
// edits (looking at nothing), as an export does. Empty when it may.
QString refusal_of(const QObject& dialog, const QString& local_path)
{
    if (local_path.isEmpty() || !dialog.property("refusesEditedPhotograph").toBool())
        return QString();
    const QQmlContext* context = qmlContext(&dialog);
    const auto* session =
        context != nullptr ? qobject_cast<TorvaneSession*>(context->contextProperty(QStringLiteral("session")).value<QObject*>())
                           : nullptr;
    return session != nullptr ? torvane_export_refusal(*session, local_path) : QString();
}

// The platform's save dialog that refuses, while it stays open, a name the caller
// refuses: the reason is shown over it before the dialog would ask whether to replace
// the file.
class RefusingSaveDialog : public QFileDialog
{
public:
    RefusingSaveDialog(const QString& title, const QString& folder, const QString& filter,
                       std::function<QString(const QString&)> refusal_in)
        : QFileDialog(nullptr, title, folder, filter), refusal(std::move(refusal_in))
    {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
    }

    void accept() override
    {
        const QString chosen = ZQmlFileDialog::save_dialog_choice(*this);
        const QString reason = chosen.isEmpty() || !refusal ? QString() : refusal(chosen);
        if (!reason.isEmpty()) {
            // Window-modal over the dialog, without an event loop of its own.
            auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), reason, QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setObjectName(QStringLiteral("refused_name"));
            box->open();
            return;
        }
        const QStringList files = selectedFiles();
        if (files.isEmpty() || chosen == files.first()) {
            QFileDialog::accept();
            return;
        }
        // A name the dialog would read otherwise (it holds a double quote) is taken as shown,
        // with the question the dialog asks before an existing file is replaced.
        if (QFileInfo(chosen).isDir())
            return;
        chosen_as_shown = chosen;
        if (!QFileInfo::exists(chosen) || testOption(QFileDialog::DontConfirmOverwrite)) {
            QDialog::accept();
            return;
        }
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                    QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
                                        .arg(QFileInfo(chosen).fileName()),
                                    QMessageBox::Yes | QMessageBox::No, this);
        box->setDefaultButton(QMessageBox::No);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("replace_name"));
        QObject::connect(box, &QMessageBox::finished, this, [this](int answer) {
            if (answer == QMessageBox::Yes)
                QDialog::accept();
            else
                chosen_as_shown.clear();
        });
        box->open();
    }

    // The name taken as shown when the dialog's own reading of it differs; else empty.
    QString chosen_as_shown;

private:
    std::function<QString(const QString&)> refusal;
};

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

QStringList ZQmlFileDialog::filter_extensions(const QString& name_filter)
{
    QStringList extensions;
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)(?=[\\s;)]|$)"));
    QRegularExpressionMatchIterator it = pattern.globalMatch(name_filter);
    while (it.hasNext()) {
        const QString extension = it.next().captured(1).toLower();
        if (!extensions.contains(extension))
            extensions.append(extension);
    }
    return extensions;
}

QString ZQmlFileDialog::with_filter_extension(const QString& local_path, const QString& name_filter)
{
    const QStringList extensions = filter_extensions(name_filter);
    if (extensions.isEmpty() || local_path.isEmpty())
        return local_path;
    const QString name = QFileInfo(local_path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && extensions.contains(name.mid(dot + 1).toLower()))
        return local_path;
    return local_path + QLatin1Char('.') + extensions.first();
}

QString ZQmlFileDialog::save_dialog_choice(const QFileDialog& dialog)
{
    const auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = field != nullptr && field->isVisible() ? field->text() : QString();
    if (!typed.contains(QLatin1Char('"'))) {
        const QStringList files = dialog.selectedFiles();
        return files.isEmpty() ? QString() : files.first();
    }
    QString chosen = dialog.directory().absoluteFilePath(typed);
    // The dialog's default suffix, as the dialog adds it to a name without one.
    if (QFileInfo(chosen).suffix().isEmpty() && !dialog.defaultSuffix().isEmpty())
        chosen += QLatin1Char('.') + dialog.defaultSuffix();
    return chosen;
}

QString ZQmlFileDialog::final_save_name(const QString& chosen) const
{
    const QString final_name = final_name_of(chosen, name_filters, selected_name_filter);
    if (final_name == chosen || !QFileInfo::exists(final_name))
        return final_name;
    // The dialog asked about the name as typed, not about the file that will be replaced.
    const QString text = QCoreApplication::translate("ZQmlFileDialog", "%1 already exists.\nDo you want to replace it?")
                             .arg(QDir::toNativeSeparators(final_name));
    QString answer;
    if (TorvaneTestAnswers::active())
        answer = TorvaneTestAnswers::question(QStringLiteral("replace_file"), text, QStringLiteral("no"));
    else
        answer = QMessageBox::question(nullptr, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
                         QMessageBox::Yes
                     ? QStringLiteral("yes")
                     : QStringLiteral("no");
    return answer == QLatin1String("yes") ? final_name : QString();
}

QString ZQmlFileDialog::ask_one_file(bool save, const QString& filter)
{
    if (!TorvaneTestAnswers::active()) {
        if (!save)
            return QFileDialog::getOpenFileName(nullptr, title, folder, filter, &selected_name_filter);
        // The dialog adds the chosen filter's extension before it asks about an existing file.
        RefusingSaveDialog dialog(title, folder, filter,
                                  [this](const QString& chosen) {
                                      return refusal_of(*this, final_name_of(chosen, name_filters, selected_name_filter));
                                  });
        if (!selected_name_filter.isEmpty())
            dialog.selectNameFilter(selected_name_filter);
        const auto take_suffix = [&dialog](const QString& chosen_filter) {
            const QStringList extensions = filter_extensions(chosen_filter);
            dialog.setDefaultSuffix(extensions.isEmpty() ? QString() : extensions.first());
        };
        take_suffix(dialog.selectedNameFilter());
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, take_suffix);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        selected_name_filter = dialog.selectedNameFilter();
        return dialog.chosen_as_shown.isEmpty() ? dialog.selectedFiles().first() : dialog.chosen_as_shown;
    }
    const QString key = save ? QStringLiteral("save_file") : QStringLiteral("open_file");
    QString answer = TorvaneTestAnswers::to_local_path(TorvaneTestAnswers::answer(key));
    report_answer(title, answer);
    // An accepted open gives back the filter it started with, as the platform's dialog
    // gives back the one shown when the user did not choose another.
    if (!save && !answer.isEmpty() && !name_filters.contains(selected_name_filter))
        selected_name_filter = name_filters.value(0);
    // A refused name is told and the dialog asks again: the next answer, or a cancel when
    // the test gives no other.
    while (save && !answer.isEmpty()) {
        const QString reason = refusal_of(*this, final_name_of(answer, name_filters, selected_name_filter));
        if (reason.isEmpty())
            break;
        TorvaneTestAnswers::report_message(title, reason);
        const QString next = TorvaneTestAnswers::to_local_path(TorvaneTestAnswers::answer(key));
        report_answer(title, next == answer ? QString() : next);
        answer = next == answer ? QString() : next;
    }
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
    emit opening();
    const QString filter = name_filters.join(QStringLiteral(";;"));
    bool cancelled = false;
    if (select_existing && select_multiple) {
        selected_files = ask_open_file_names(filter);
        cancelled = selected_files.isEmpty();
    } else {
        QString chosen = ask_one_file(!select_existing, filter);
        if (!select_existing && !chosen.isEmpty())
            chosen = final_save_name(chosen);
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
