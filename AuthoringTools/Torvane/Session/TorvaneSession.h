#pragma once

#include "AuthoringTools/Torvane/Session/TorvaneFileStamp.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QObject>
#include <QSet>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLockFile;
class QPrinter;
class QTimer;
class TorvaneBackgroundJob;
class QThreadPool;
class TorvaneDocument;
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

// The session around the open document (TorvaneDocument: the body-model project made from
// a photograph or a project file, its image manipulator and every section's edits): where
// the document came from and under which project address it is saved, whether it changed,
// and the shared body-model estimator. QML reaches it as the context property "session";
// the modes read the current document and person through its accessors, which return null
// while no project is open.
//
// Opening makes a new document and reads the file into it while the open one stays as it
// is; only a read that succeeded closes the open document and puts the new one in its
// place. A photograph or project that cannot be read leaves the open document open. GUI
// thread only.
class TorvaneSession : public QObject
{
    Q_OBJECT

public:
    explicit TorvaneSession(TorvaneMain* main_in);
    ~TorvaneSession() override;

    Q_INVOKABLE bool inq_file_is_open();
    Q_INVOKABLE bool inq_modified();
    // The entry points QML calls (opening, saving, exporting, printing, thumbnails) let no
    // exception through: a failure becomes a message, and the program goes on.
    // Runs on the GUI thread to the end (for C++ callers that need the document at once:
    // tests); the window's openings all go through the background reading below.
    Q_INVOKABLE bool open(QString path, bool is_autosave = false, QString tutorial_id_in = QString());
    // The same opening with the window going on (QML's): the photograph is decoded, or the
    // project read, into a new document on a thread of its own while the window's progress
    // display covers the interface with a Cancel; once read, the document becomes the open
    // one on the GUI thread. A failed or cancelled opening leaves the open document as it
    // was. True when the reading started; fileOpened follows.
    Q_INVOKABLE bool start_open(QString path);
    // The same background opening for the program's own callers (the file named on the
    // command line, also in plug-in mode): then runs on the GUI thread with whether the
    // document is open once the reading ended (not when it could not start). fileOpened is
    // not emitted.
    bool start_open_then(const QString& path, std::function<void(bool ok)> then);
    // An opening (start_open, start_open_then, a recovery, newFromLiteMode) is being read,
    // or the project it read is being prepared for its people beside the window (fileOpened
    // and start_open_then's then follow once it is shown).
    Q_INVOKABLE bool inq_opening();
    Q_INVOKABLE bool open_tutorial(QString tutorial_id_in);
    // A photograph (a URL) opened as a lite document, read on the GUI thread to the end
    // (the home page's lite-mode item; tests).
    Q_INVOKABLE bool open_lite(QString path);
    // The lite document's photograph opened as a full document: decoded in the background
    // like start_open's; the lite document stays open when it cannot be read.
    Q_INVOKABLE void newFromLiteMode();
    Q_INVOKABLE void close();
    Q_INVOKABLE bool inq_can_save();
    // Each running instance has an autosave file of its own in the autosave folder, named
    // by a unique id and locked (QLockFile) from its first write for the instance's life.
    // A file in that folder whose lock no running instance holds (a crashed or killed
    // instance's, one declined earlier, the older single "autosave.kzb") is recoverable;
    // while it is offered this instance holds its lock, so no other instance offers it too.
    //
    // Opens the newest recoverable file, read in the background like start_open's; once it
    // has been read it becomes this instance's autosave file (saving the work or
    // discarding it removes it). A file that cannot be read stays where it was.
    Q_INVOKABLE void open_autosaved_project();
    // Removes this instance's own autosave file.
    Q_INVOKABLE void delete_autosave_file();
    // Whether there is a recoverable autosave file not yet declined in this run.
    Q_INVOKABLE bool autosave_file_exists();
    // The last change of the newest recoverable file, as local date and time text.
    Q_INVOKABLE QString inq_autosave_offer_date();
    // The name (without its folder) of the photograph or project the newest recoverable
    // file's work was opened from; empty when that is not known (a tutorial's work, the
    // older single autosave file).
    Q_INVOKABLE QString inq_autosave_offer_file_name();
    // The newest recoverable file is not opened: with discard it is deleted, else it is
    // moved aside under a name with its date and offered again at the next start.
    Q_INVOKABLE void decline_autosave(bool discard);
    // Writes the project to the local file of the URL, its extension made "kzb", through a
    // file beside it that replaces the old one only when whole: a failed save leaves the
    // old file (and the autosave file) as they were, and its message says why. A name in
    // the autosave folder is refused (only the autosave itself is written there). True
    // without an open project.
    // Runs on the GUI thread to the end (the plug-in's hand-back, tests); false while a
    // save started with start_save_project runs.
    Q_INVOKABLE bool save_project(QString path, bool include_image = true, bool is_autosave = false);
    // The same save with the window going on: the document is copied at once (edits made
    // afterwards do not reach the file), then deflated and written on a thread of its own
    // with progress. True when it started; projectSaved follows on the GUI thread. The
    // document is marked unmodified only when nothing changed since it was copied.
    // Closing the program meanwhile waits for the file to be written whole, unless a
    // termination request or leave_during_save put the work in the autosave place beside it:
    // then the save is left to end by itself (a termination request first lets it end for a
    // few seconds). Files that a save given up or killed left beside the target under this
    // save's own temporary names go before the file is written.
    Q_INVOKABLE bool start_save_project(QString path);
    // A save is in progress.
    Q_INVOKABLE bool inq_saving();
    // The file the save in progress writes (its local path); empty while none is written.
    Q_INVOKABLE QString inq_saving_file() const;
    // The file the export or print in progress writes (its local path); empty while none
    // runs and for a print on a printer.
    Q_INVOKABLE QString inq_exporting_file() const { return export_target; }
    // The window closes during a save whose file is still being written, or whose look at
    // the file it replaces has not answered, while the look before a dialog has not, or
    // during an export or print (a network share that stopped answering may hold any of them
    // for hours): every edit so far is written to the autosave place at once, as at a
    // termination signal, and the program's end then does not wait for the save. False, with
    // the reason shown, when the work could not be kept; also false when no save is written
    // or looked for, no dialog's look runs and nothing is exported (the close waits for its
    // end).
    Q_INVOKABLE bool leave_during_save();
    // What the window asks before a save of the open document to the local file of the URL
    // (its extension made "kzb") replaces that file: when it is the project file the
    // document was read from or last saved to and it changed on disk since (its size, its
    // time of last change or its identity differ, also a replacement by a rename that kept
    // size and time, or its bytes differ: TorvaneFileStamp::is_changed_at; a change of its
    // mode, links or extended attributes alone is none), or when a later version wrote it,
    // or it holds packets this version does not know. Empty when nothing needs asking;
    // else "key" (the question's test-answer key, "changed_on_disk", "later_version" or
    // "unknown_packets"), "title", "text", "reasons" (the text without its question) and
    // "note" (what answering No does: saving under another name).
    // Looks at the file on the GUI thread (tests; the window asks through start_save_look).
    Q_INVOKABLE QVariantMap inq_save_question(QString url);
    // The same question with the window going on (QML's): the file is looked at on a thread
    // of its own, as a file system that stopped answering (a network share) holds the look
    // for as long as it does, and saveLooked follows on the GUI thread. One look runs at a
    // time: asked again meanwhile, the running look is given up (it answers that nothing is
    // to be saved) and the new one starts once it has been. A look that may have seen the
    // file before a save of the session replaced it looks again once that save has ended.
    // The number returned comes back with saveLooked. Asked while a save's file is being
    // written, the user is told at once that this save waits for that one, and how to give
    // that one up. Asked while a save's new file is taking the old one's place (past the
    // point where Cancel gives it up), the user is told that its file is written and waits
    // for its folder to confirm it; a save to another file then does not wait for it: that
    // save is left to end by itself, told no more (the program's end does not wait for it).
    Q_INVOKABLE int start_save_look(QString url);
    // A look begun by start_save_look has not answered yet.
    Q_INVOKABLE bool inq_save_looking();
    // The runner of start_save_look (not null).
    TorvaneBackgroundJob* inq_save_look_job() const { return save_look_job; }
    // Proposes the file the Save As dialog (extension empty), the export dialog (extension
    // "jpg" and the like) or the dialog of a print to a PDF file ("pdf") opens at, with the
    // window going on: the proposal is looked at on a thread of its own, as a file system
    // that stopped answering (a network share) holds the look for as long as it does, and
    // dialogLooked follows on the GUI thread, the look's progress row taken down first.
    // Proposed is inq_project_url's file, or inq_export_file_url's for an export, once what
    // the dialog looks at as it opens has answered: its folder, a listing of that folder and
    // the file itself; recovered work whose work file's folder is not there is proposed
    // beside the files opened last. A file whose folder is not there at all, or is one where
    // work of this session still waits (a save or an export, given up or not, or a look held
    // there that Cancel gave up), is proposed under its name in a fallback folder: the user's
    // pictures folder, else the home folder, the first where no such work waits, looked at
    // as the proposal is. Where work waits in every one, no dialog opens and the user is
    // told which folders do not answer and what can be done. One look runs at a time: asked
    // again meanwhile, the running look is given up and only the new one proposes. The
    // number returned comes back with dialogLooked.
    Q_INVOKABLE int start_dialog_look(QString extension);
    // The same for an Open dialog, which opens in the folder of the local path or file URL:
    // that folder once it has answered and been listed, else a fallback folder as above.
    // dialogLooked gives the folder's URL.
    Q_INVOKABLE int start_open_dialog_look(QString folder);
    // A look begun by start_dialog_look has not answered yet.
    Q_INVOKABLE bool inq_dialog_looking() const;
    // The folder the last look before a dialog began at (its first choice, local path).
    Q_INVOKABLE QString inq_dialog_look_folder() const { return dialog_look_folder; }
    // The runner of start_dialog_look (not null).
    TorvaneBackgroundJob* inq_dialog_look_job() const { return dialog_look_job; }
    // What the last look before a dialog that ended looked at, as its calls answered: the
    // folders looked at in turn, the folder it listed and the names the listing gave, the
    // file it looked at (empty for an Open dialog's look) and whether that file was there.
    struct DialogLookSeen
    {
        QStringList folders;
        QString listed;
        QStringList entries;
        QString file;
        bool file_there = false;
    };
    const DialogLookSeen& inq_dialog_look_seen() const { return dialog_look_seen; }
    // The path leads round through symbolic links to itself (the system refuses it with
    // ELOOP): a file written beside it and renamed over it would replace the link.
    static bool is_link_loop(const QString& local_path);
    // The Cancel of a job's progress display, for the job whose row leads it: stops the
    // running work that can be stopped (an opening; an export whose picture is being drawn;
    // the look before a save, which saves nothing then, and the look before a dialog, which
    // opens elsewhere then, unless an opening, an export or the face finder leads) and gives
    // up an export or a user's save whose file is being written, as either may be held by its
    // file system (its thread is left to end by itself; the file it replaces stays as it was,
    // and a given-up save leaves the document modified).
    Q_INVOKABLE void cancel_job();
    Q_INVOKABLE QString inq_filename();
    Q_INVOKABLE QUrl inq_project_url();
    Q_INVOKABLE QUrl inq_dir_url();
    // The project file proposed for the open work, nothing looked at: recovered work's is
    // beside the file its work was opened from (start_dialog_look looks whether that folder
    // is there); a tutorial's, whose work has no file of its own until it is saved, is in
    // the user's documents folder, named after the tutorial.
    Q_INVOKABLE QString inq_project_filepath();
    Q_INVOKABLE QUrl inq_session_file_url(QString extension = QString());
    // The file an export of that extension proposes: the session's file of that extension
    // while no such file exists, else the same name with "-edited" added (the photograph
    // the work came from is never the file proposed); empty without an open file.
    // Looks at the file on the GUI thread (tests; the window asks through start_dialog_look).
    Q_INVOKABLE QUrl inq_export_file_url(QString extension);
    Q_INVOKABLE QString inq_tutorial_id();
    // The open tutorial's title, as the home page names it (its id when it has none).
    QString inq_tutorial_title() const;
    Q_INVOKABLE bool using_tutorial();
    // Whether the open work is autosaved when changed: any work but a tutorial's on its
    // sample; a tutorial's work saved under a name of the user's own is the user's project.
    Q_INVOKABLE bool inq_work_autosaved() const;
    // True while the open document is a tutorial's untouched sample session.
    bool inq_tutorial_session() const { return tutorial_session; }
    Q_INVOKABLE bool using_markup_tutorial();
    Q_INVOKABLE bool using_markup_tutorial2();
    Q_INVOKABLE QString url_to_local_path(QString url);
    // Looks for the file of each file URL (the recent projects) on a thread of its own, as a
    // file system that stopped answering (a network share) may hold a look for as long as it
    // does: each file's look holds only that file's answer. filesChecked follows for each
    // file once its look ends, with the file's URL and, when it is not there, the URL again.
    // A file asked for again while its look runs is looked at anew once that look ends, and
    // only the later look answers. The program's end does not wait for a look.
    Q_INVOKABLE void start_files_check(QStringList urls);
    Q_INVOKABLE QString local_path_to_url(QString url);

    // ---- for the rest of the program ------------------------------------------
    BodySculpting::BodyModelProject* inq_project() const;
    // The open document; null while none is.
    TorvaneDocument* inq_document() const { return document.get(); }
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
    // The edited copies of the people back to the originals: the shape sliders, the face
    // values, the warp tools' offsets and contours cleared.
    void reset_edits();
    // The same after a markup correction, except that the shape slider values stay: they
    // are relative to the body and reshape the corrected markup when the editing resumes.
    void reset_edits_after_markup();
    // Starts writing the autosave file of a changed document on the autosave's own thread
    // (autosave_in_background) when the file is missing or at least the configured
    // threshold old; never during a tutorial or without the lock. The file's age is the time
    // since this instance last wrote it (none written, or deleted since: missing).
    void autosave_if_due();
    // Writes the autosave file now when the document changed since the last one was
    // written; also run every "AutosaveThreshold" seconds while the document is modified.
    // While a user's save is being written the autosave is written beside it on the
    // autosave's own thread (autosave_in_background).
    // A failing autosave shows its message once, until an autosave succeeds again.
    void autosave_now();
    // The timer's autosave (and autosave_if_due's): the document's snapshot is taken here,
    // written to the file on a thread of its own while the window goes on; false when
    // nothing was started. With only_if_changed, only when the document changed since the
    // last autosave. The file is given up when the document went or was saved before the
    // write ended.
    bool autosave_in_background(bool only_if_changed = true);
    // The runner of the background autosave (not null).
    TorvaneBackgroundJob* inq_autosave_job() const { return autosave_job; }
    // The autosave timer's interval in milliseconds while it runs; 0 while it does not.
    int inq_autosave_interval_ms() const;
    // The runner of start_save_project (not null).
    TorvaneBackgroundJob* inq_save_job() const { return save_job; }
    // For the program's end, before the modes and the document's engines go: a save being
    // written is waited for (written whole), as is an export whose file is taking the old
    // one's place; an export or print being drawn is stopped, waited for until its drawing
    // ends, and writes nothing; an opening is stopped; a save whose work went to the autosave
    // place at a termination request or a close (leave_during_save), and an export or print
    // looking at or writing its file (given up), are not waited for. No events run meanwhile.
    void end_jobs();
    // The runner of start_open (not null).
    TorvaneBackgroundJob* inq_open_job() const { return open_job; }
    // The runner of start_export and of the printing of print_image and start_print_to_file
    // (not null).
    TorvaneBackgroundJob* inq_export_job() const { return export_job; }
    // The runner that writes save_thumbnail's file (not null).
    TorvaneBackgroundJob* inq_thumbnail_job() const { return thumbnail_job; }
    // Blocks until every document handed over for freeing has been freed (tests; the
    // program's end does it in end_jobs).
    void wait_for_released_documents();
    // The runner of the markup's face finder (not null): it covers the window with
    // progress and a Cancel while it looks.
    TorvaneBackgroundJob* inq_face_job() const { return face_job; }
    // The runner of the skin section's search for the skin (not null): it reads the open
    // document's photograph, so the document waits for it before it goes.
    TorvaneBackgroundJob* inq_skin_job() const { return skin_job; }
    // The runner of the modes' preparation for the project off the GUI thread (not null;
    // TorvaneMain::start_init_modes_for_project): it covers the window with its progress
    // and reads the open document's photograph, so the document waits for it before it
    // goes.
    TorvaneBackgroundJob* inq_prepare_job() const { return prepare_job; }
    // A termination signal: the autosave of a changed document is written, then the
    // program quits. A user's save still being written is written beside at once, then
    // let go on for a few seconds and the program quits once it has ended; one still not
    // ended then (its file system may hang for as long as it likes) is given up, the
    // program's end leaving its thread behind. A save's outcome being taken and an
    // autosave being written are waited for. When the autosave folder
    // cannot take the file it goes to inq_fallback_autosave_folder; when neither can, the
    // program ends with 1 and the reason on standard error.
    void autosave_and_quit();
    // This user's own folder for autosaves in the user's state folder, which lasts over a
    // restart and which the recovery offer also reads (as it reads the older place in the
    // temporary folder); empty when it is missing (made with create_folder; its reason in
    // `reason`) or is not safely this user's: a link or another owner's.
    static QString inq_fallback_autosave_folder(bool create_folder, QString* reason = nullptr);
    // Whether this session holds its autosave file's lock (trying to take it when not).
    bool holds_autosave_lock();
    // Whether this instance's autosave file can be written: its folder made and its lock
    // held. When not, `where` names the file (or its folder) and `reason` gives the
    // system's reason.
    bool autosave_place_ready(QString& where, QString& reason);
    // The recoverable autosave files, newest first, leaving out those declined in this run.
    QStringList inq_recoverable_autosave_files();
    // The folder of the autosave files in the program's data location; empty when there is
    // none or, with create_folder, when it cannot be made.
    static QString inq_autosave_folder(bool create_folder);
    // The path lies in the autosave folder or is the older single autosave file.
    static bool is_autosave_location(const QString& local_path);
    // The face editor's project for the project file; false while there is no face
    // manipulator or it has nothing to write.
    bool inq_face_editor_data(ZByteBuffer& data);
    // The path a project is saved under: the extension (after the last dot of the file
    // name) becomes "kzb" unless it is exactly that.
    static QString project_save_path(const QString& local_path);
    // Runs after the project's bytes are written and before they replace the file; a hook
    // that throws makes the save fail. For tests; empty by default.
    static void set_save_hook(std::function<void(const QString& local_path)> hook);
    // Runs when an opened document starts; a hook that throws makes the opening fail. For
    // tests; empty by default.
    static void set_open_hook(std::function<void(const QString& local_path)> hook);
    // Under test, holds work off the GUI thread inside a system call until the test lets it
    // go, as a file system that stopped answering would (TorvaneSession.cpp).
    static void hold_for_test(const QString& key);
    const OrvixVisionLib::VString& inq_file_path() const { return file_path; }
    const QString& inq_file_dialog_folder() const { return file_dialog_folder; }
    int inq_second_person() const { return second_person; }
    void set_second_person(int person) { second_person = person; }
    // This instance's autosave file, "autosave-<id>.kzb" in the autosave folder; empty when
    // there is none or, with create_folder, when the missing folder cannot be made.
    QString inq_autosave_path(bool create_folder);
    void set_file_dialog_folder(const QString& local_path);
    // A project file by its extension, in any case: "kzb" or the older "qzb".
    static bool is_project_file(const QString& local_path);
    // The text shown for a failed photograph load status (empty for 0).
    static QString load_status_text(int status);
    // The existing file is the photograph the open document was made from (looks at the
    // file system).
    bool is_source_photograph(const QString& local_path) const;
    // The photographs the open document was made from, as named (looks at nothing).
    QStringList source_photographs() const;
    // The existing file is one of those files; on any thread (looks at the file system).
    static bool is_one_of(const QString& local_path, const QStringList& sources);
    // The path names one of those files as it stands (the same absolute path, cleaned):
    // looks at nothing, so another name for one of them (a link) is not seen here.
    static bool is_named_as_one_of(const QString& local_path, const QStringList& sources);

    // ---- export, print and thumbnails
    // A thumbnail of the open document, 256 pixels high, as q_filename in the program's
    // data folder (made when missing); nothing without a document. The picture is drawn
    // here from the pyramid's small levels; it is encoded and written on a thread of its
    // own (inq_thumbnail_job), and thumbnailSaved follows.
    Q_INVOKABLE void save_thumbnail(QString q_filename);
    // The edited picture on a printer chosen in the print dialog, fitted to the page. The
    // dialog is shown without an event loop of its own and offers printers only (no print
    // to a file, which start_print_to_file serves); once a printer is chosen the picture is
    // drawn and printed on a thread of its own as an export is (the progress covers the
    // interface, with a Cancel until the page is painted); picturePrinted follows, and a
    // failure is told. Accepted without a printer (none is set up), the user is told how to
    // print to a PDF file. A picture with a part folded over itself is refused before the
    // dialog, with folded_print_note, unless fold_accepted says that the user chose to print
    // it so.
    Q_INVOKABLE void print_image(bool fold_accepted = false);
    // The same print to the PDF file of path (a local path or file URL), named by the
    // window's own dialog: nothing looks at the file here; it is written on the print's
    // thread, where a file system that stopped answering holds the print, which Cancel and
    // the program's end then give up at once. False when nothing was started (a refusal is
    // told); picturePrinted follows a start. A folded picture as print_image.
    Q_INVOKABLE bool start_print_to_file(QString path, bool fold_accepted = false);
    // The edited picture at full size as a JPEG, TIFF or PNG file by path's extension;
    // false, with a message shown, when nothing was written. The photograph the document
    // was made from is never written over. A picture with a part folded over itself is
    // refused, with folded_export_note, unless fold_accepted says that the user chose to
    // export it so.
    Q_INVOKABLE bool export_image_as(QString path, int jpeg_quality = 90, bool tiff_lzw_compressed = true,
                                     bool fold_accepted = false);
    // The same export with the window going on (QML's): the working image is made and the
    // warp copied now; the picture is drawn, encoded and written on a thread of its own
    // while the window's progress display covers the interface (editing waits for the
    // working image). False, with a message, when nothing was started; pictureExported
    // follows a start, and a failure is told.
    // A folded picture as export_image_as.
    Q_INVOKABLE bool start_export(QString path, int jpeg_quality = 90, bool tiff_lzw_compressed = true,
                                  bool fold_accepted = false);
    // What the user is told when an export, or a print, is refused because the picture
    // shows a part of it folded over itself (the fold the window's note tells of): to a
    // caller that did not ask the user whether to go on with it.
    static QString folded_export_note();
    static QString folded_print_note();
    // The same refusal of the window-less render ("--plugin --render-only"), whose user has
    // no slider and no undo at hand: it says what to do in the window.
    static QString folded_render_note();
    // Whether the picture as it stands shows a part of it folded over itself, so that the
    // window asks before an export, a print or a return whether to go on with it.
    Q_INVOKABLE bool inq_folds_visibly();
    // An export started by start_export is being written, or a print painted.
    Q_INVOKABLE bool inq_exporting();

signals:
    // A save begun by start_save_project ended: whether the file was written, and its URL.
    void projectSaved(bool ok, QString url);
    // An opening begun by start_open ended: whether the document is open, the URL asked
    // for, and whether the user cancelled it.
    void fileOpened(bool ok, QString url, bool cancelled);
    // An export begun by start_export ended: whether the picture was written, and its URL.
    void pictureExported(bool ok, QString url);
    // A print begun by print_image or start_print_to_file ended: whether the page was painted.
    void picturePrinted(bool ok);
    // A look begun by start_save_look ended: its number, its URL, and inq_save_question's
    // answer; answered is false when the look was given up (Cancel, a newer look) or the
    // document it was asked for is no longer the open one (then nothing is to be saved).
    void saveLooked(int look, QString url, QVariantMap question, bool answered);
    // A look begun by start_dialog_look ended: its number and the file URL the dialog opens
    // at; empty when no dialog is to open (a newer look was asked for, or the document it
    // was asked for is no longer the open one).
    void dialogLooked(int look, QString url);
    // A look begun by start_files_check ended: the URLs it looked at (one) and, of those,
    // the ones whose files are not there (not a file, or gone).
    void filesChecked(QStringList urls, QStringList missing);
    // A thumbnail asked for with save_thumbnail has been written (or not, ok false); not
    // emitted without an open document.
    void thumbnailSaved(QString q_filename, bool ok);

private:
    // Whether the warp as it stands folds a visible part of the picture while it can be
    // drawn, by the measure the window's note uses (ImageManipulator::shows_visible_fold).
    bool folds_visibly() const;
    // True, with the note shown under the title, when the picture folds visibly and the
    // user did not choose to go on with it (fold_accepted).
    bool refuses_fold(bool fold_accepted, const QString& title, const QString& note);
    // The picture drawn and painted onto the chosen printer on the export job's thread;
    // false, with a message, when nothing was started. A printer that prints to a PDF file
    // writes it as an export writes its file: beside it, taking its place only when whole.
    bool start_print(const std::shared_ptr<QPrinter>& printer, bool fold_accepted);
    // Asked, on the writing thread, once an export's or print's file is whole, just before
    // it takes the old file's place (held there under test by hold_key): true unless the
    // work was given up before. From then on a Cancel leaves it be: it is told as written.
    static bool may_replace_after_writing(std::atomic<int>& phase, const QString& hold_key);
    void reset_edits(bool keep_shape_sliders);
    // A save between its snapshot and its outcome (TorvaneSession.cpp).
    struct SaveTicket;
    // The target checked and the open document copied into a new ticket; null when the
    // save is refused (a save runs, or the name lies in the autosave folder, which is told).
    // With look_here, a name that leads round through links is refused here (its file
    // system looked at on the GUI thread); else the save's work refuses it.
    std::shared_ptr<SaveTicket> begin_save(const QString& path, bool include_image, bool is_autosave,
                                           bool look_here = true);
    // The outcome on the GUI thread: title, project address, modified flag, autosave file,
    // messages; the result is ok. A save given up (cancelled) is told as such, not as a
    // failure.
    // Without tell, a failure is neither reported nor shown (a save left to end by itself).
    bool finish_save(const SaveTicket& ticket, bool ok, const QString& reason, bool cancelled = false,
                     bool tell = true);
    // The job's progress goes to the window's progress display as a row of its own
    // (blocking: it covers the interface, for work that owns the document); the row goes
    // when the job ends.
    void show_job_progress(TorvaneBackgroundJob* job, bool blocking, bool cancellable);
    // The open document taken out of the session (null when none is open): an export
    // drawing from it is finished first, and the undo commands, which refer to it, go.
    std::unique_ptr<TorvaneDocument> detach_document();
    // A document that nothing refers to any more is freed on the release pool's thread:
    // freeing a 24-megapixel document's photograph, pyramids and layers takes tens of
    // milliseconds that the window would otherwise stand still for.
    void release_document(std::unique_ptr<TorvaneDocument> old);
    // Closes the open document (when there is one) and starts the analytics session of the
    // next; the autosave file survives the close when it is the file about to be opened.
    void prepare_open(const QString& local_path, bool keep_autosave);
    // The open document is replaced by `next`, whose read state the session takes.
    void install_document(std::unique_ptr<TorvaneDocument> next);
    // A document made from a photograph starts its session (lite or not), beside the window
    // as start_session says.
    void start_photograph(std::unique_ptr<TorvaneDocument> next, const QString& path, bool lite,
                          bool beside_window = false);
    // Photograph projects: a new document with the project made from the file, or null
    // with the failure shown; the open document is not touched.
    std::unique_ptr<TorvaneDocument> load_photograph(const QString& path);
    // The same without a word to the user, on any thread: null with the load status.
    static std::unique_ptr<TorvaneDocument> make_photograph_document(const QString& path, int& status);
    void tell_photograph_failure(const QString& path, int status);
    // A new document read from the project file, or null with the failure shown; the open
    // document is not touched.
    std::unique_ptr<TorvaneDocument> read_project(const QString& local_path);
    // The same without a word to the user, on any thread (the modes' section readers are
    // only read); null when the file cannot be read, with the reason in `reason`. A file
    // opens whole or not at all: a damaged known packet, a stored photograph that does
    // not decode cleanly or a project without a photograph refuses it.
    std::unique_ptr<TorvaneDocument> read_project_document(const QString& local_path, QString* reason = nullptr);
    // The failed opening's message: the file and, on the next line, the reason.
    void tell_project_failure(const QString& local_path, const QString& reason);
    // Installs a document read in the background; true when it is the open one.
    using Installer = std::function<bool(std::unique_ptr<TorvaneDocument>)>;
    // The common background reading of every opening: the photograph (project false) or
    // project at local is read into a new document on the open job's thread, its canvas
    // levels made there too; on the GUI thread a failure is told, else install puts it in
    // place; then ended (may be empty) hears whether the document is open and whether
    // the user cancelled. False when a reading runs already.
    bool start_reading(const QString& local, bool project, Installer install,
                       std::function<void(bool ok, bool cancelled)> ended);
    // A recovered autosave file that opened becomes this instance's own; one that did not
    // stays where it was and is not offered again in this run.
    void take_over_recovered(const QString& recovered, bool opened);
    // A user's save or an autosave runs, in the background until its finish has told all,
    // that a termination request waits for: all but a user's save still being written.
    bool save_in_progress() const;
    // A user's save started with start_save_project is writing its file (its finish has not
    // begun): its file system may hold it for as long as it hangs.
    bool save_being_written() const;
    // A termination request remembered during a save is taken up once no save runs.
    void quit_if_asked_during_save();
    // The recovered work left in place goes: its copy is written, or it was saved or given up.
    void drop_recovered_in_place();
    // The autosave at a termination signal, with its second place; the program's exit code.
    // The reason when the work could not be written anywhere goes to `failure`.
    int autosave_at_termination(QString* failure = nullptr);
    // A document read from path (null: the reading failed, already told) becomes the open
    // one and starts its session (a project's beside the window as start_session says);
    // false when there is none.
    bool install_opened(std::unique_ptr<TorvaneDocument> next, const QString& path, bool project, bool is_autosave,
                        const QString& tutorial_id_in, bool beside_window);
    // The document read from local_path becomes the open one and starts its session.
    void open_project(std::unique_ptr<TorvaneDocument> next, const QString& local_path, bool is_autosave,
                      bool beside_window);
    // The common start of a document's session. A project with people has the modes
    // prepared for them first: with beside_window, what of that needs no GUI thread runs
    // on the preparation job, in the reading's progress box and under its title (TorvaneMain::
    // start_init_modes_for_project) while the window answers and shows its progress, and
    // enter_session follows on the GUI thread when the document is still the open one; a
    // preparation that fails is told and closes the document. Without, all of it runs here.
    void start_session(const QString& title, const QString& mode, const OrvixVisionLib::VRect& view_rect,
                       bool keep_title, bool beside_window);
    // The rest of the start of a project with people, its modes prepared (which took
    // init_seconds): the picture updated, the mode started and the view shown; in pieces
    // of the job's finish when a job is given (see install_piece).
    void enter_session(const QString& mode, const OrvixVisionLib::VRect& view_rect, double init_seconds,
                       TorvaneBackgroundJob* job = nullptr);
    // A piece of installing an opened document: run here without a job; with one (whose
    // finish is running), in an event of its own as a piece of that finish
    // (TorvaneBackgroundJob::continue_with), so that the window draws between pieces while
    // the job's progress covers it. A piece runs only while the document of that serial
    // (0: any) is the open one and no piece before it failed; one that throws closes the
    // document being installed and tells the failure.
    void install_piece(TorvaneBackgroundJob* job, std::uint64_t serial, std::function<void()> piece);
    // The job whose finish is running and may go on in pieces (the preparation's, else the
    // opening's); null when none is.
    TorvaneBackgroundJob* finishing_job() const;
    // An opened document is being installed in pieces: nothing is autosaved meanwhile.
    bool installing() const;
    void close_document(bool keep_autosave);
    // The undo stack, then the open document (its project, image manipulator and edits) go.
    void discard_project();
    void make_lite_person();
    void refresh_canvases();
    // What QML asked for failed with an exception: the reason goes to the diagnostic log
    // and into a message; the program goes on.
    void report_failure_at_boundary(const char* where, const std::exception& e);
    // The same after a failed opening: a document the failed action installed is closed,
    // and the home page shows when no document is left.
    void recover_from_failure(const char* where, const std::exception& e, const TorvaneDocument* document_before);
    // What open, open_lite and newFromLiteMode do; they catch what these throw.
    bool open_unguarded(const QString& path, bool is_autosave, const QString& tutorial_id_in);
    bool open_lite_unguarded(const QString& path);
    void new_from_lite_unguarded();
    // The open document's whole project file as it stands now, its deflation still to do,
    // into the ticket (or the reason it could not be made).
    void take_document_snapshot(SaveTicket& ticket, bool include_image);
    // The project file the open document was just read from (its state before the read,
    // in the document's read state): remembered for the next save over it, and a file of a
    // later version is told of.
    void note_project_file_read(const QString& local_path);
    // The project file just written (its stamp taken where it was written, with the digest
    // of the bytes written): remembered as it is now; a file of a later version is this
    // version's now.
    void note_project_file_written(const QString& local_path, const TorvaneFileStamp& stamp);
    // The look of start_save_look under its number; a newer one waits for the running look
    // to be given up.
    void look_before_save(int look, const QString& url);
    // Starts the look that waits for the running look to be given up or a save to end.
    void start_waiting_save_look();
    // What a look before a dialog is asked for: the Save As dialog (extension empty), an
    // export's or a print's ("jpg", "pdf" and the like), or an Open dialog (open, with the
    // folder it opens in); again after Cancel gave a look up that its file system held.
    struct DialogAsk
    {
        QString extension;
        bool open = false;
        QString folder;
        bool after_cancel = false;
    };
    // The look of start_dialog_look or start_open_dialog_look under its number; a newer one
    // waits for the running look to be given up.
    void look_before_dialog(int look, const DialogAsk& ask);
    // The files a dialog may propose for the open work's project, first choice first,
    // nothing looked at: the project's own file; for recovered work, its name beside the
    // file its work was opened from, then beside the files opened last; for a tutorial's
    // work, the tutorial's title in the user's documents folder. Empty without an open file.
    QStringList proposed_project_files() const;
    // inq_save_question's answer for the file at local as a look found it (now).
    QVariantMap save_question_for(const QString& local, const TorvaneFileStamp& now) const;
    // A failed autosave: reported, and told once until an autosave succeeds again.
    void tell_autosave_failure(const QString& local, const QString& reason);
    // An autosave of a modified document whose work is autosaved (inq_work_autosaved); with
    // only_if_changed, also changed since the last autosave was written.
    bool autosave_wanted(bool only_if_changed) const;
    // The document has settled after a change: the latest copy of its work, taken as a save
    // copies it (the photograph's bytes shared), goes to the termination writer
    // (TorvaneTerminationWriter), which writes it to the autosave when the window thread
    // cannot at a termination request or an exit; none is kept while nothing is to be
    // autosaved. With opened, the opening that installs the document has told its end (its
    // last piece runs): the document is whole.
    void keep_latest_copy(bool opened = false);
    // The stamp a look at disk_file compares with: the one of the file this work's own save
    // was putting in its place (recovered work), else disk_stamp.
    TorvaneFileStamp stamp_to_look_against() const;
    // Holds the recoverable file's lock (taking it when not held); false when another
    // running instance holds it.
    bool hold_recoverable(const QString& path);
    void release_recoverable(const QString& path);

    TorvaneMain* main = nullptr;
    std::unique_ptr<TorvaneDocument> document;
    int current_person = 0;
    int second_person = 0;
    TorvaneModeProgress* progress = nullptr;
    bool modified = false;
    OrvixVisionLib::VString file_path;
    QString project_url;
    // The photograph or project the open work was opened from, or the project it was last
    // saved as; empty for a tutorial's work and while none is known. Kept beside the
    // autosave file whenever one is written, so that recovered work is named after it.
    QString work_file;
    // The project file (absolute path) the open document was read from or last saved to,
    // with its stamp (size, times, identity) as it was then; empty while none.
    QString disk_file;
    TorvaneFileStamp disk_stamp;
    // The project file of a later version the open document was read from, until this
    // version writes over it; empty while none.
    QString later_version_file;
    // The same for a project file holding packets this version does not know.
    QString unknown_packets_file;
    QString tutorial_id;
    bool lite_mode = false;
    QString file_dialog_folder;
    bool face_located = false;
    bool estimator_switch = true;
    std::shared_ptr<BodySculpting::BodyModelEstimator> estimator;
    bool tutorial_session = false;
    std::unique_ptr<QLockFile> autosave_lock;
    // The autosave file whose lock autosave_lock holds.
    QString autosave_locked_path;
    // The unique id in this instance's autosave file name.
    QString autosave_id;
    // Locks of the recoverable files found, held while they are offered, by path.
    std::map<QString, std::unique_ptr<QLockFile>> recoverable_locks;
    // Recoverable files declined in this run (their new names), not offered again.
    QStringList declined_autosaves;
    // Recovered work that could not be moved to this instance's autosave file (its folder
    // full, say): held, and removed once the autosave file holds the work or the work is
    // saved or given up, so that it is never offered beside its next copy.
    QString recovered_in_place;
    // Writes the autosave while the document is modified.
    QTimer* autosave_timer = nullptr;
    // Writes the timer's autosave off the GUI thread.
    TorvaneBackgroundJob* autosave_job = nullptr;
    // Writes the user's saves off the GUI thread.
    TorvaneBackgroundJob* save_job = nullptr;
    // Reads QML's openings off the GUI thread.
    TorvaneBackgroundJob* open_job = nullptr;
    // Encodes and writes QML's exports, and paints prints, off the GUI thread.
    TorvaneBackgroundJob* export_job = nullptr;
    // Where the running export or print stands: an export looking at whether its file is the
    // photograph being edited (a Cancel gives it up at once: its file system may hold the
    // look), drawing from the document's working image (a Cancel stops it at its next check,
    // and it writes nothing), writing its file or painting its page (a Cancel gives it up: an
    // export's file never takes the old one's place), its written file taking the old one's place (the export is
    // written: a Cancel leaves it be), or given up; null while none runs. Changed by
    // compare-and-swap only: Cancel and the export's own thread race for it, the first wins.
    enum ExportPhase : int
    {
        export_looking,
        export_drawing,
        export_writing,
        export_replacing,
        export_given_up
    };
    std::shared_ptr<std::atomic<int>> export_phase;
    // Gives up the running export or print while it looks at its file, draws or writes its
    // file, not once that file takes the old one's place. One drawing stops at its next check
    // and writes nothing; one looking or writing, which its file system may hold, is
    // abandoned (its thread holds only its own copies).
    void give_up_export();
    // Where the user's save being written stands: writing its file (a Cancel, or the end of
    // the bound a termination request gives it, gives it up: its file never takes the old
    // one's place), its whole and synced file being renamed over the old one (the save is
    // written: a Cancel leaves it be, and it is told as saved once it ends), or given up;
    // null while none runs. Changed by compare-and-swap only: a give-up and the save's own
    // thread race for it, the first wins.
    enum SavePhase : int
    {
        save_writing,
        save_replacing,
        save_given_up
    };
    std::shared_ptr<std::atomic<int>> save_phase;
    // Makes sure the running save's file never takes the old one's place: true when it never
    // will (given up now, or before), false when its rename has begun.
    bool keep_save_from_replacing();
    // Encodes and writes the recent-files thumbnails off the GUI thread.
    TorvaneBackgroundJob* thumbnail_job = nullptr;
    // Looks for the face under a markup click off the GUI thread.
    TorvaneBackgroundJob* face_job = nullptr;
    // Finds the skin of a large photograph off the GUI thread.
    TorvaneBackgroundJob* skin_job = nullptr;
    // Prepares the modes for the project off the GUI thread.
    TorvaneBackgroundJob* prepare_job = nullptr;
    // Looks at the file a save would replace off the GUI thread.
    TorvaneBackgroundJob* save_look_job = nullptr;
    // The number of the last look asked for, and the look asked for while one ran (given
    // up), started once that one's outcome is in: its number and URL.
    int save_looks_asked = 0;
    std::optional<std::pair<int, QString>> save_look_next;
    // The file the last look answered for (absolute) and its stamp as the look saw it: the
    // save of that file that follows replaces it only while it is still that file.
    std::optional<std::pair<QString, TorvaneFileStamp>> save_looked_file;
    // Looks at the file a dialog proposes off the GUI thread; the number of the last look
    // asked for, and the look asked for while one ran (its number and extension).
    TorvaneBackgroundJob* dialog_look_job = nullptr;
    int dialog_looks_asked = 0;
    std::optional<std::pair<int, DialogAsk>> dialog_look_next;
    // The running look before a dialog was given up by Cancel.
    bool dialog_look_cancelled = false;
    QString dialog_look_folder;
    DialogLookSeen dialog_look_seen;
    // Looks for the recent projects' files off the GUI thread: a runner of its own for each
    // file URL, children of the session.
    std::map<QString, TorvaneBackgroundJob*> files_jobs;
    // The file URLs asked for again while their look ran, looked at once it ends.
    QSet<QString> files_check_again;
    // Starts the look for one file (start_files_check).
    void start_file_check(const QString& url);
    // The serial of the opened document whose modes are being prepared beside the window
    // (start_session); 0 while none is.
    std::uint64_t preparing_serial = 0;
    // What the window's opening of that document tells its caller once it is shown (or not);
    // empty otherwise.
    std::function<void(bool shown)> opening_shown;
    // A piece of the installation running in pieces failed: the pieces after it do not run.
    bool install_failed = false;
    // Frees closed documents off the GUI thread, one at a time.
    QThreadPool* release_pool = nullptr;
    // What the last autosave saw: the undo stack's index and the count of changes told.
    int autosaved_undo_index = -1;
    quint64 changes_told = 0;
    quint64 autosaved_changes = ~quint64(0);
    bool autosave_failure_shown = false;
    // Runs from when this instance last wrote its autosave file; invalid while it wrote none
    // or the file was deleted since. The file's age without looking at it on the window thread.
    QElapsedTimer autosave_written;
    // Why the last save or autosave failed; empty after one that succeeded.
    QString last_save_failure;
    // Restarted at every change; when it runs out, the document has settled and its latest
    // copy is taken (keep_latest_copy).
    QTimer* settle_timer = nullptr;
    // The user's save past its give-up point (its file, whole and synced, takes the old
    // one's place) until it is told: what the autosave's record names then, read by
    // whichever thread writes the record (TorvaneSession.cpp).
    struct SaveOutcome;
    std::shared_ptr<SaveOutcome> save_outcome;
    // The stamp of the file that this work's own save was putting in place of disk_file when
    // the program ended (recovered work's record): that file is no other program's change.
    // Not existing while none.
    TorvaneFileStamp disk_saved_stamp;
    // Numbers the snapshots taken for saves and autosaves, and the latest one a user's save
    // has written: an autosave whose snapshot is older than a saved one is not wanted, one
    // taken while the save was written holds what the save may not.
    quint64 snapshots_taken = 0;
    quint64 saved_snapshot = 0;
    // The file the user's save in progress writes.
    QString save_target;
    // The file the export or print to a file in progress writes.
    QString export_target;
    // The folders in which this session's saves and exports write, each with a token that
    // the write's work holds until it has ended, given up or not (a file system that stopped
    // answering may hold it there for long); also a folder where a look before a dialog that
    // Cancel gave up is held, with a token its work holds.
    std::vector<std::pair<QString, std::weak_ptr<const void>>> writing_folders;
    // The work of a save or an export that writes the file at local: its folder counts in
    // write_waits_in until the work has ended.
    template <class Work>
    auto writing_in(const QString& local, Work work)
    {
        return [token = note_write_in(local), work = std::move(work)](auto& control) { work(control); };
    }
    // Adds the folder of the file at local to writing_folders; the token that keeps it there.
    std::shared_ptr<const void> note_write_in(const QString& local);
    // A write of this session whose work has not ended waits in the folder, or in a folder
    // that holds it. Nothing is looked at.
    bool write_waits_in(const QString& folder);
    // A user's save is taking the old file's place: past the point where Cancel gives it up.
    bool save_past_give_up() const;
    // That save is given up as far as the session goes: its thread replaces the file by
    // itself, and a save to another file can start.
    void leave_save_past_give_up();
    // The work went to the autosave place while a user's save was still being written:
    // the program's end does not wait for that save.
    bool leave_save_behind = false;
    // After a termination request's autosave, bounds the wait for a user's save being
    // written; once it has passed, the save is given up.
    QTimer* save_end_timer = nullptr;
    bool save_end_given_up = false;
    bool saving = false;
    bool quit_after_save = false;
    // A termination request holds the settings writer's writes (hold_writes) until this
    // object goes: the program's end writes the settings file once.
    bool holds_settings_writes = false;
};
