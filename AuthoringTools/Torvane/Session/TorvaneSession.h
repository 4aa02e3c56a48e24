#pragma once

#include "Utility/Core/ZByteBuffer.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QLockFile;
class TorvaneMain;
class TorvaneModeProgress;

namespace BodySculpting {
class BodyModel;
class BodyModelEstimator;
class BodyModelFace;
class BodyModelProject;
class ImageManipulator;
class Skeleton;
} // namespace BodySculpting
namespace OrvixVisionLib {
class VRect;
}

// The open document: the body-model project made from a photograph or a project file,
// where it came from and under which project address it is saved, whether it changed,
// and the shared body-model estimator. QML reaches it as the context property "session";
// the modes read the current person through its accessors, which return null while no
// project is open. GUI thread only.
class TorvaneSession : public QObject
{
    Q_OBJECT

public:
    explicit TorvaneSession(TorvaneMain* main_in);
    ~TorvaneSession() override;

    Q_INVOKABLE bool inq_file_is_open();
    Q_INVOKABLE bool inq_modified();
    Q_INVOKABLE bool open(QString path, bool is_autosave = false, QString tutorial_id_in = QString());
    Q_INVOKABLE bool open_tutorial(QString tutorial_id_in);
    Q_INVOKABLE bool open_lite(QString path);
    Q_INVOKABLE void newFromLiteMode();
    Q_INVOKABLE void close();
    Q_INVOKABLE bool inq_can_save();
    Q_INVOKABLE void open_autosaved_project();
    // The autosave file belongs to the one running instance that holds its lock (taken on
    // first use and kept for the session's life): another instance is told there is no
    // autosave file, and neither writes nor deletes it. QML asks autosave_file_exists
    // before it offers recovery.
    Q_INVOKABLE void delete_autosave_file();
    Q_INVOKABLE bool autosave_file_exists();
    // Writes the project to the local file of the URL, its extension made "kzb", through a
    // file beside it that replaces the old one only when whole: a failed save leaves the
    // old file (and the autosave file) as they were. True without an open project.
    Q_INVOKABLE bool save_project(QString path, bool include_image = true, bool is_autosave = false);
    Q_INVOKABLE QString inq_filename();
    Q_INVOKABLE QUrl inq_project_url();
    Q_INVOKABLE QUrl inq_dir_url();
    Q_INVOKABLE QString inq_project_filepath();
    Q_INVOKABLE QUrl inq_session_file_url(QString extension = QString());
    // The file an export of that extension proposes: the session's file of that extension
    // while no such file exists, else the same name with "-edited" added (the photograph
    // the work came from is never the file proposed); empty without an open file.
    Q_INVOKABLE QUrl inq_export_file_url(QString extension);
    Q_INVOKABLE QString inq_tutorial_id();
    Q_INVOKABLE bool using_tutorial();
    Q_INVOKABLE bool using_markup_tutorial();
    Q_INVOKABLE bool using_markup_tutorial2();
    Q_INVOKABLE QString url_to_local_path(QString url);
    Q_INVOKABLE QString local_path_to_url(QString url);

    // ---- for the rest of the program ------------------------------------------
    BodySculpting::BodyModelProject* inq_project() const { return project; }
    TorvaneMain* inq_main() const { return main; }
    TorvaneModeProgress* inq_progress() const { return progress; }
    int inq_current_person() const { return current_person; }
    void set_current_person(int person) { current_person = person; }
    BodySculpting::BodyModel* inq_current_body_model() const;
    BodySculpting::BodyModel* inq_current_target_body_model() const;
    BodySculpting::BodyModelFace* inq_current_face() const;
    BodySculpting::Skeleton* inq_current_skeleton() const;
    BodySculpting::Skeleton* inq_current_target_skeleton() const;
    bool inq_lite_mode() const { return lite_mode; }
    void set_lite_mode(bool lite) { lite_mode = lite; }
    void set_modified(bool m);
    bool inq_face_located() const { return face_located; }
    void set_face_located(bool located) { face_located = located; }
    BodySculpting::ImageManipulator* inq_image_manipulator() const;
    std::shared_ptr<BodySculpting::BodyModelEstimator> inq_shared_estimator() const { return estimator; }
    bool inq_use_estimator() const { return estimator != nullptr && estimator_switch; }
    void reset_edits();
    // Writes the autosave file when the file is missing or at least the configured
    // threshold old; never in plug-in mode, during a tutorial or without the lock.
    void autosave_if_due();
    // Whether this session holds the autosave file's lock (trying to take it when not).
    bool holds_autosave_lock();
    // The face editor's project for the project file; false while there is no face
    // manipulator or it has nothing to write.
    bool inq_face_editor_data(ZByteBuffer& data);
    // The path a project is saved under: the extension (after the last dot of the file
    // name) becomes "kzb" unless it is exactly that.
    static QString project_save_path(const QString& local_path);
    // Runs after the project's bytes are written and before they replace the file; a hook
    // that throws makes the save fail. For tests; empty by default.
    static void set_save_hook(std::function<void(const QString& local_path)> hook);
    const OrvixVisionLib::VString& inq_file_path() const { return file_path; }
    const QString& inq_file_dialog_folder() const { return file_dialog_folder; }
    int inq_second_person() const { return second_person; }
    void set_second_person(int person) { second_person = person; }
    // "autosave.kzb" in the program's data location; empty when there is none or, with
    // create_folder, when the missing folder cannot be made.
    QString inq_autosave_path(bool create_folder);
    void set_file_dialog_folder(const QString& local_path);
    // A project file by its extension, in any case: "kzb" or the older "qzb".
    static bool is_project_file(const QString& local_path);
    // The text shown for a failed photograph load status (empty for 0).
    static QString load_status_text(int status);

    // ---- export, print and thumbnails
    // A thumbnail of the open document, 256 pixels high, as q_filename in the program's
    // data folder (made when missing); nothing without a document.
    Q_INVOKABLE void save_thumbnail(QString q_filename);
    // The edited picture on a printer chosen in the print dialog, fitted to the page.
    Q_INVOKABLE void print_image();
    // The edited picture at full size as a JPEG, TIFF or PNG file by path's extension;
    // false, with a message shown, when nothing was written.
    Q_INVOKABLE bool export_image_as(QString path, int jpeg_quality = 90, bool tiff_lzw_compressed = true);

private:
    // Closes the open document and starts the analytics session of the next; the autosave
    // file survives the close when it is the file about to be opened.
    QString prepare_open(const QString& path, bool keep_autosave);
    bool new_from_image(const QString& path);
    bool new_lite_project(const QString& path);
    // Photograph projects: the project made from the file, or the failure shown.
    bool load_photograph(const QString& path);
    bool open_project(const QString& local_path, bool is_autosave);
    void start_session(const QString& title, const QString& mode, const OrvixVisionLib::VRect& view_rect,
                       bool keep_title);
    void close_document(bool keep_autosave);
    // The open project, the undo stack and the image manipulator made for it go.
    void discard_project();
    void make_lite_person();
    void refresh_canvases();
    // Writes the project file through a file beside it; throws on failure.
    void write_project_file(const QString& local_path, bool include_image);

    TorvaneMain* main = nullptr;
    BodySculpting::BodyModelProject* project = nullptr;
    int current_person = 0;
    int second_person = 0;
    TorvaneModeProgress* progress = nullptr;
    bool modified = false;
    OrvixVisionLib::VString file_path;
    QString project_url;
    QString tutorial_id;
    bool lite_mode = false;
    QString file_dialog_folder;
    bool face_located = false;
    bool estimator_switch = true;
    std::shared_ptr<BodySculpting::BodyModelEstimator> estimator;
    bool tutorial_session = false;
    std::unique_ptr<QLockFile> autosave_lock;
    // The face editor's project read from the file when no face editor took it; written
    // back unchanged by the next save.
    ZByteBuffer kept_face_editor_data;
};
