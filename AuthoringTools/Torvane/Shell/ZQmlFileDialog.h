#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QFileDialog;

// A file dialog for QML with the property interface of QtQuick's FileDialog: title, name
// filters, folder, open or save, one or several files. Opening it shows the platform's
// modal file dialog (QFileDialog's static functions) and then emits accepted() or
// rejected(). Files and the folder are read and written as URL texts and held as local
// paths.
//
// A save dialog gives the name of the file that will be written: a name whose extension is
// none of the chosen filter's gets the filter's first extension ("trip" with "*.kzb"
// becomes "trip.kzb"), and when that made name exists the user is asked again whether to
// replace it ("no" cancels). The platform's dialog adds the extension itself before its
// own question about an existing file.
//
// While the test switch is active (TorvaneTestAnswers) no window opens: the dialog takes
// the answer "open_file", "open_files" (';'-separated) or "save_file" (with the filter
// selectedNameFilter, else the first), the question about an existing file takes the
// answer "replace_file", and a missing answer cancels it; an accepted open keeps the filter
// it started with as the chosen one, as the platform's dialog does. GUI thread only.
class ZQmlFileDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ inq_visible WRITE set_visible)
    Q_PROPERTY(QString fileUrl READ inq_file_url WRITE set_file_url)
    Q_PROPERTY(QStringList fileUrls READ inq_file_urls WRITE set_file_urls)
    Q_PROPERTY(QString folder READ inq_folder WRITE set_folder NOTIFY folder_changed)
    Q_PROPERTY(QString title READ inq_title WRITE set_title)
    Q_PROPERTY(QStringList nameFilters READ inq_name_filters WRITE set_name_filters)
    Q_PROPERTY(bool selectExisting READ inq_select_existing WRITE set_select_existing)
    Q_PROPERTY(bool selectMultiple READ inq_select_multiple WRITE set_select_multiple NOTIFY select_multiple_changed)
    Q_PROPERTY(QString selectedNameFilter READ inq_selected_name_filter WRITE set_selected_name_filter)

public:
    explicit ZQmlFileDialog(QObject* parent = nullptr);
    ~ZQmlFileDialog() override;

    // Runs the dialog, as writing true to visible does.
    Q_INVOKABLE void open();

    // Always false: the dialog runs inside open().
    bool inq_visible() const { return false; }
    void set_visible(bool visible);
    // The first selected file's URL text; empty while nothing is selected.
    QString inq_file_url() const;
    void set_file_url(const QString& url);
    QStringList inq_file_urls() const;
    void set_file_urls(const QStringList& urls);
    QString inq_folder() const;
    void set_folder(const QString& url);
    const QString& inq_title() const { return title; }
    void set_title(const QString& title_in) { title = title_in; }
    const QStringList& inq_name_filters() const { return name_filters; }
    void set_name_filters(const QStringList& filters) { name_filters = filters; }
    bool inq_select_existing() const { return select_existing; }
    void set_select_existing(bool existing) { select_existing = existing; }
    bool inq_select_multiple() const { return select_multiple; }
    void set_select_multiple(bool multiple);

    // The filter chosen in the dialog (or to preselect); empty for the first.
    const QString& inq_selected_name_filter() const { return selected_name_filter; }
    void set_selected_name_filter(const QString& filter) { selected_name_filter = filter; }
    const QStringList& inq_selected_files() const { return selected_files; }

    // The extensions a name filter names, lower case and without "*.": "JPEG (*.jpg
    // *.jpeg)" gives jpg and jpeg; "All files (*)" none.
    static QStringList filter_extensions(const QString& name_filter);
    // The name a save writes: unchanged when its extension (any case) is one of the
    // filter's or the filter names none, else with the filter's first extension added.
    static QString with_filter_extension(const QString& local_path, const QString& name_filter);
    const QString& inq_folder_path() const { return folder; }
    // The file a save dialog chose. Qt's own dialog reads a double quote in its name field as
    // the start of one of several quoted names (a"b.kzb gives b.kzb): a save takes one
    // name, the name field's text as it stands, in the dialog's folder. Empty when nothing
    // is chosen.
    static QString save_dialog_choice(const QFileDialog& dialog);

signals:
    // open() begins: the dialog shows next.
    void opening();
    void accepted();
    void rejected();
    void folder_changed();
    void select_multiple_changed();

private:
    // The platform's dialog, or the test's answer while the test switch is active: a save
    // name or one file to open (null when cancelled), or several files to open.
    QString ask_one_file(bool save, const QString& filter);
    // The save name made final; a null string when the user does not want the existing
    // file it names replaced.
    QString final_save_name(const QString& chosen) const;
    QStringList ask_open_file_names(const QString& filter) const;

    QString title;
    QStringList selected_files;
    QString folder;
    QStringList name_filters;
    bool select_existing = true;
    bool select_multiple = false;
    QString selected_name_filter;
};
