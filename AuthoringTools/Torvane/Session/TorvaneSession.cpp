#include "AuthoringTools/Torvane/Session/TorvaneSession.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveImageFitter.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelEstimator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelsPrioritiesSetter.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvas.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneCanvasViewManager.h"
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupStage.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditFace.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditPicture.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditSkin.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeEditShape.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeProgress.h"
#include "AuthoringTools/Torvane/Network/GAnalytics.h"
#include "AuthoringTools/Torvane/Network/TorvaneAnalytics.h"
#include "AuthoringTools/Torvane/Session/TorvaneAutosavePlaces.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamRead.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamWrite.h"
#include "AuthoringTools/Torvane/Session/TorvaneTerminationWriter.h"
#include "AuthoringTools/Torvane/Shell/TorvaneFileNames.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/ScopedWaitCursor.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingValue.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettings.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingsWriter.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorial.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialManager.h"
#include "AuthoringTools/Torvane/Tutorial/TorvaneTutorialProgress.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Files/ZReplacingWrite.h"
#include "Utility/Files/ZTmpPath.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZWFile.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLocale>
#include <QLockFile>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QSettings>
#include <QStandardPaths>
#include <QUndoStack>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <iterator>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;
using OrvixVisionLib::report_diagnostic;

namespace {

// The lite document's one person stands far outside the picture, so that it covers none
// of it, with a face a tenth of the picture's longer side.
constexpr double lite_face_centre = -100000.0;
constexpr double lite_face_fraction = 10.0;
// The lite person's joints below the forehead and the chin, standing upright, in face
// heights from the forehead (x to the picture's right, y down), in the skeleton's order:
// chest, the arm on the picture's right (shoulder, elbow, wrist), the arm on its left, the
// pelvis, the leg on the right (hip, knee, ankle), the leg on the left. Without a skeleton
// model those joints are not placed, and the curves fitted to a skeleton missing them run
// through the picture, where their outlines would cut the warp mesh's vertices away.
constexpr double lite_body_joints[14][2] = {{0.0, 1.9},  {1.1, 1.6},  {1.4, 3.0},  {1.5, 4.3}, {-1.1, 1.6},
                                            {-1.4, 3.0}, {-1.5, 4.3}, {0.0, 4.2},  {0.6, 4.4}, {0.7, 6.2},
                                            {0.7, 8.0},  {-0.6, 4.4}, {-0.7, 6.2}, {-0.7, 8.0}};
// The joints the lite person's skeleton has not placed, laid out below its face.
void place_lite_joints(BodySculpting::Skeleton& skeleton)
{
    OrvixVisionLib::VPoint2DVec joints = skeleton.inq_vertex_position_vector();
    if (joints.size() < 2 || !joints[0].valid || !joints[1].valid)
        return;
    // The face's frame: (0, 0) on the forehead, (0, 1) on the chin.
    const OrvixVisionLib::VTransform2DSim frame(OrvixVisionLib::VPoint2D(0.0, 0.0), OrvixVisionLib::VPoint2D(0.0, 1.0),
                                                joints[0], joints[1]);
    for (int i = 2; i < joints.size() && i - 2 < static_cast<int>(std::size(lite_body_joints)); ++i)
        if (!joints[i].valid)
            joints[i] = frame.apply(OrvixVisionLib::VPoint2D(lite_body_joints[i - 2][0], lite_body_joints[i - 2][1]));
    skeleton.set_vertex_position_vector(joints);
}

// The curve fitter's strip height, strip width and band depth.
constexpr double fitter_strip_height = 100.0;
constexpr double fitter_strip_width = 200.0;
constexpr double fitter_band_depth = 0.8;
constexpr int view_animation_ms = 1000;
// The autosave timer's period while "AutosaveThreshold" gives none.
constexpr int default_autosave_interval_s = 300;
// The longest folder text taken from the settings (Linux's PATH_MAX).
constexpr int longest_folder_text = 4096;
// The single autosave file of older versions, in the program's data location.
const QString legacy_autosave_name = QStringLiteral("autosave.kzb");
// How long a termination request lets a user's save being written go on once the work is
// in the autosave: a save that progresses ends within it; one still not ended then (held by
// a share that stopped answering) is given up and the program ends.
constexpr int save_end_bound_ms = 5000;
// How long the changes of the document pause before its latest copy is taken: a drag's
// steps, a slider's moves and a typed value's keys make one copy.
constexpr int settle_ms = 150;
std::function<void(const QString&)>& save_hook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// A project file written through the QSaveFile of a save; a refused write keeps the
// system's reason for it.
class DeviceOut : public ZWStream
{
public:
    DeviceOut(QSaveFile& device_in, QCryptographicHash* digest_in) : device(device_in), digest(digest_in) {}
    bool write(const void* data, int n) override
    {
        if (n <= 0)
            return true;
        if (device.write(static_cast<const char*>(data), n) == n) {
            if (digest != nullptr)
                digest->addData(static_cast<const char*>(data), n);
            return true;
        }
        if (failure.isEmpty())
            failure = inq_write_failure(device);
        set_error_state(ERROR_WRITE_REFUSED);
        return false;
    }

    // Why the file could not be written; empty while every write was taken.
    QString failure;

private:
    QSaveFile& device;
    // The digest of the bytes written, when one is asked for.
    QCryptographicHash* digest;
};

// Deflates and writes a snapshot through a file beside the local path that replaces it
// only when whole; throws with the reason. Any thread; control may be null. A stop (the
// program closing during an autosave) leaves the old file as it was. With written_digest,
// the SHA-256 of the bytes written goes there once the file is whole. With steps, the
// commit asks them between its steps.
void write_snapshot_file(const TorvaneDocument::Snapshot& snapshot, const QString& local_path,
                         TorvaneBackgroundJob::Control* control, QByteArray* written_digest = nullptr,
                         const SaveCommitSteps* steps = nullptr, TorvaneFileStamp* before_replacing = nullptr)
{
    QSaveFile file;
    set_save_file_target(file, local_path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(inq_write_failure(file).toStdString());
    QCryptographicHash digest(QCryptographicHash::Sha256);
    DeviceOut out(file, written_digest != nullptr ? &digest : nullptr);
    std::string failure;
    const bool written = snapshot.write(
        out,
        [control](double fraction) {
            if (control == nullptr)
                return true;
            control->report_progress(100.0 * fraction);
            return !control->is_cancelled();
        },
        failure);
    if (control != nullptr)
        control->throw_if_cancelled();
    // The system's reason first: the stream's own names only the step that stopped.
    if (!written && !out.failure.isEmpty())
        throw std::runtime_error(out.failure.toStdString());
    if (!written)
        throw std::runtime_error(!failure.empty() ? failure : inq_write_failure(file).toStdString());
    if (save_hook())
        save_hook()(local_path);
    // A write given up meanwhile (Cancel, the program's end) leaves the old file as it was.
    if (control != nullptr)
        control->throw_if_cancelled();
    // With before_replacing, the new file whole and synced under its own name is stamped,
    // with the digest of its bytes, before it is asked whether it may replace the old one:
    // its rename over the target keeps its identity, size and times of change.
    SaveCommitSteps stamping;
    if (before_replacing != nullptr && steps != nullptr) {
        stamping = *steps;
        stamping.may_replace = [&file, &digest, before_replacing, written_digest, asked = steps->may_replace] {
            *before_replacing = TorvaneFileStamp::of(file.fileName());
            if (written_digest != nullptr)
                before_replacing->content_digest = digest.result();
            return !asked || asked();
        };
        steps = &stamping;
    }
    // The last buffered bytes are flushed and counted before the new file replaces the old.
    QString reason;
    if (!commit_save_file(file, &reason, steps))
        throw std::runtime_error(reason.toStdString());
    if (written_digest != nullptr)
        *written_digest = digest.result();
}

// What a save to a name that leads round through symbolic links to itself is refused with.
QString link_loop_text(const QString& local)
{
    return QCoreApplication::translate("TorvaneSession",
                                       "The project cannot be saved as %1: that name is a symbolic link that leads "
                                       "round to itself, not to a file. Choose another name.")
        .arg(QDir::toNativeSeparators(local));
}

std::function<void(const QString&)>& open_hook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// Under test, work off the GUI thread can be held inside a system call, as on a network
// mount that stopped answering: the answer for the key ("reading_hold" at the start of an
// opening's reading, "levels_hold" before its document's levels are made, "files_hold"
// before each recent file is looked for, "files_hold:<file name>" after that file was looked
// for, before the answer goes, "save_look_hold" before the file a save replaces is looked at,
// "save_flush_hold", "save_sync_hold", "save_rename_hold" and "save_renamed_hold" at those
// steps of a save's commit, "written_look_hold" before the file a save wrote is looked at,
// "dialog_look_hold" before the folder a dialog proposes is, "dialog_listing_hold" before
// that folder is listed, "dialog_file_hold" before the file the dialog proposes is,
// "dialog_fallback_hold" instead of those three in a look that proposes only fallback
// folders or follows a Cancel, "photograph_look_hold" before an export's file is compared
// with the photographs the document was made from, "autosave_place_hold" on the window
// thread before it looks at the autosave's place) names a named pipe, which the work opens
// and reads from until something opens it for writing and closes it.
void hold_under_test(const QString& key)
{
    if (!TorvaneTestAnswers::active())
        return;
    const QString pipe = TorvaneTestAnswers::to_local_path(TorvaneTestAnswers::answer(key));
    if (pipe.isEmpty())
        return;
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char byte = 0;
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

// The export file proposed for the session's file of its extension: that file while it is
// not there, else the same name with "-edited" added. Looks at the file.
QString export_file_for(const QString& plain)
{
    const QFileInfo info(plain);
    if (!info.exists())
        return plain;
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-edited.") + info.suffix());
}

// The user's documents folder, else the home folder. Not looked at.
QString documents_folder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

// The writes whose work has ended (their tokens gone) leave the list.
void drop_ended_writes(std::vector<std::pair<QString, std::weak_ptr<const void>>>& writes)
{
    writes.erase(std::remove_if(writes.begin(), writes.end(), [](const auto& write) { return write.second.expired(); }),
                 writes.end());
}

// The folders a dialog falls back to, first choice first, when its own folder is not there
// or does not answer: the user's pictures folder, then the home folder. Not looked at.
QStringList fallback_folders()
{
    QStringList folders;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty())
        folders.append(QDir::cleanPath(pictures));
    const QString home = QDir::cleanPath(QDir::homePath());
    if (!folders.contains(home))
        folders.append(home);
    return folders;
}

// One place a dialog may open at: a folder and the file name proposed in it (none for an
// Open dialog); a fallback folder's place is proposed whether or not the folder is there.
struct DialogPlace
{
    QString folder;
    QString name;
    bool fallback = false;
};

// The place a dialog opens at among the places (first choice first, fallbacks last) as the
// file system answers now: the first whose folder is there, else the first fallback's; an
// export's file is export_file_for's. Looks at what Qt's dialog looks at on the window
// thread as it opens: the folder, a listing of it, and the file (whether it is there, its
// permissions), so that a share that answers for the folder and not for what is in it
// holds this look and not the window. `at` names the place being looked at meanwhile;
// `seen` records what the calls answered.
QString looked_at_proposal(const std::vector<DialogPlace>& places, bool export_file, bool fallback_holds,
                           std::atomic<int>& at, TorvaneSession::DialogLookSeen& seen)
{
    hold_under_test(fallback_holds ? QStringLiteral("dialog_fallback_hold") : QStringLiteral("dialog_look_hold"));
    int chosen = -1;
    for (int i = 0; i < int(places.size()) && chosen < 0; ++i) {
        at = i;
        seen.folders.append(places[i].folder);
        const bool there = QFileInfo(places[i].folder).isDir();
        if (there || places[i].fallback)
            chosen = i;
    }
    if (chosen < 0)
        return QString();
    const DialogPlace& place = places[chosen];
    if (!fallback_holds)
        hold_under_test(QStringLiteral("dialog_listing_hold"));
    seen.listed = place.folder;
    for (QDirIterator listing(place.folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
         listing.hasNext();) {
        listing.next();
        seen.entries.append(listing.fileName());
    }
    if (place.name.isEmpty())
        return place.folder;
    if (!fallback_holds)
        hold_under_test(QStringLiteral("dialog_file_hold"));
    QString chosen_file = QDir(place.folder).filePath(place.name);
    if (export_file)
        chosen_file = export_file_for(chosen_file);
    const QFileInfo file(chosen_file);
    seen.file = chosen_file;
    seen.file_there = file.exists();
    if (seen.file_there)
        static_cast<void>(file.permissions());
    return chosen_file;
}

// What of a new document can be made off the GUI thread before it is installed.
void prepare_document_off_gui(TorvaneDocument& next, TorvaneBackgroundJob::Control& control)
{
    // The levels the canvases draw from are made here, not on the GUI thread when the
    // document is first shown.
    if (BodySculpting::BodyModelProjectImage* image = next.inq_project()->inq_image()) {
        if (ZPixelMapPyramid* pyramid = image->inq_image_pyramid())
            pyramid->build_all_levels();
        control.throw_if_cancelled();
        if (ZPixelMapPyramid* pyramid = image->inq_8bit_pyramid())
            pyramid->build_all_levels();
    }
}

// The settings key under which the file an autosave file's work was opened from is kept
// (the autosave file itself carries the photograph, not its name).
QString autosaved_work_key(const QString& autosave_path)
{
    return QStringLiteral("AutosavedWork/") + QFileInfo(autosave_path).fileName();
}

// A key of an autosave file's record as kept: a change that the settings writer holds for
// the program's end (see remember_autosaved_work) comes before the settings file's.
QVariant autosaved_work_value(const QSettings& settings, const QString& key)
{
    return TorvaneSettingsWriter::instance().inq_kept_value(settings, key);
}

// What a save of the work asks about the project file it was read from or last saved to,
// kept under the work's entry: that file ("project") with its stamp then ("project_stamp"),
// and the files of a later version ("later_version") or holding parts this version does
// not know ("unknown_packets"). An entry without them (an older version's) asks nothing.
// The record file beside the autosave also keeps the stamp of the file that the work's own
// save was putting in the project's place when the program ended ("project_saved_stamp").
struct AutosavedProject
{
    QString file;
    TorvaneFileStamp stamp;
    QString later_version_file;
    QString unknown_packets_file;
    TorvaneFileStamp saved_stamp;
};

// The longest stamp text taken from the settings.
constexpr int longest_stamp_text = 256;

// An autosave file's record beside it: the work's name and its project, written with the
// autosave, so that it lasts however the program ends (the settings file is written only at
// its end). "<autosave file>.record", a name only this program makes in its autosave places.
QString autosave_record_path(const QString& autosave_path)
{
    return autosave_path + QStringLiteral(".record");
}

// The record's first line; then one "key=value" a line, the value percent-encoded from the
// name's bytes (any byte but '/' may be in a file name, a line break too).
const char* const record_heading = "Torvane autosave record 1";
// A record is a few lines: a longer file is not one.
constexpr qint64 longest_record_bytes = 64 * 1024;

struct AutosaveRecord
{
    QString work;
    AutosavedProject project;
};

QByteArray record_value(const QString& text)
{
    return QFile::encodeName(text).toPercentEncoding();
}

QByteArray autosave_record_bytes(const QString& work_path, const AutosavedProject& project)
{
    QByteArray bytes = QByteArray(record_heading) + '\n';
    const auto line = [&bytes](const char* key, const QString& value) {
        bytes += QByteArray(key) + '=' + record_value(value) + '\n';
    };
    line("work", work_path);
    if (!project.file.isEmpty()) {
        line("project", project.file);
        line("project_stamp", project.stamp.to_text());
        if (project.saved_stamp.exists)
            line("project_saved_stamp", project.saved_stamp.to_text());
        if (!project.later_version_file.isEmpty())
            line("later_version", project.later_version_file);
        if (!project.unknown_packets_file.isEmpty())
            line("unknown_packets", project.unknown_packets_file);
    }
    return bytes;
}

// An absolute path of a sensible length, or empty.
QString record_path_value(const QByteArray& raw)
{
    const QString path = QFile::decodeName(QByteArray::fromPercentEncoding(raw));
    if (path.isEmpty() || path.size() > longest_folder_text || !path.startsWith(QLatin1Char('/')) ||
        path.contains(QChar(0)))
        return QString();
    return path;
}

// The record beside the autosave file; none when there is none or it is not a whole record
// of this shape (every value checked; a damaged stamp is one no file on disk matches).
std::optional<AutosaveRecord> read_autosave_record(const QString& autosave_path)
{
    QFile file(autosave_record_path(autosave_path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(longest_record_bytes + 1);
    if (bytes.size() > longest_record_bytes || !bytes.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lines = bytes.left(bytes.size() - 1).split('\n');
    if (lines.isEmpty() || lines.first() != record_heading)
        return std::nullopt;
    std::map<QByteArray, QByteArray> values;
    for (int i = 1; i < lines.size(); ++i) {
        const int equals = lines[i].indexOf('=');
        if (equals <= 0)
            return std::nullopt;
        values[lines[i].left(equals)] = lines[i].mid(equals + 1);
    }
    AutosaveRecord record;
    record.work = record_path_value(values[QByteArrayLiteral("work")]);
    if (record.work.isEmpty())
        return std::nullopt;
    const auto found = [&values](const char* key) { return values.count(QByteArray(key)) != 0; };
    if (!found("project"))
        return record;
    AutosavedProject& project = record.project;
    project.file = record_path_value(values[QByteArrayLiteral("project")]);
    if (project.file.isEmpty())
        return std::nullopt;
    const auto stamp = [&values](const char* key) {
        const QByteArray text = QByteArray::fromPercentEncoding(values[QByteArray(key)]);
        return text.size() <= longest_stamp_text ? TorvaneFileStamp::from_text(QString::fromLatin1(text))
                                                 : std::nullopt;
    };
    if (const std::optional<TorvaneFileStamp> then = stamp("project_stamp")) {
        project.stamp = *then;
    } else {
        project.stamp.exists = true;
        project.stamp.size = -1;
    }
    if (found("project_saved_stamp"))
        if (const std::optional<TorvaneFileStamp> saved = stamp("project_saved_stamp"))
            project.saved_stamp = *saved;
    const auto flagged_file = [&](const char* key) {
        if (!found(key))
            return QString();
        const QString file_name = record_path_value(values[QByteArray(key)]);
        return file_name.isEmpty() ? project.file : file_name;
    };
    project.later_version_file = flagged_file("later_version");
    project.unknown_packets_file = flagged_file("unknown_packets");
    return record;
}

// Writes the record beside the autosave file (a replacing write, checked to its last byte),
// or removes it when no work is named; the reason it failed, empty when it did not. Any
// thread; no settings are touched.
QString write_autosave_record(const QString& autosave_path, const QString& work_path, const AutosavedProject& project)
{
    const QString record = autosave_record_path(autosave_path);
    if (work_path.isEmpty()) {
        if (QFile::exists(record) && !QFile::remove(record))
            return QStringLiteral("%1 could not be removed").arg(record);
        return QString();
    }
    QString reason;
    if (!write_file_replacing(record, autosave_record_bytes(work_path, project), &reason))
        return reason;
    return QString();
}

// The file an autosave file's work was opened from; empty when none is kept (a tutorial's
// work, the older single autosave file) or the kept text is not a plain path. The record
// beside the file first, else the settings entry an earlier run kept.
QString autosaved_work(const QString& autosave_path)
{
    if (const std::optional<AutosaveRecord> record = read_autosave_record(autosave_path))
        return record->work;
    return TorvaneSettingValue::to_text(autosaved_work_value(QSettings(), autosaved_work_key(autosave_path)),
                                        QString(), longest_folder_text);
}

// The project facts kept for the autosave file's work. A stamp that cannot be read is one
// no file on disk matches, and a damaged file name names the project itself: a save over
// it asks rather than replaces unasked.
AutosavedProject autosaved_project(const QString& autosave_path)
{
    if (const std::optional<AutosaveRecord> record = read_autosave_record(autosave_path))
        return record->project;
    const QSettings settings;
    const QString key = autosaved_work_key(autosave_path);
    AutosavedProject project;
    const auto text = [&](const QString& name, int max_length) {
        return TorvaneSettingValue::to_text(autosaved_work_value(settings, key + QLatin1Char('/') + name), QString(),
                                            max_length);
    };
    project.file = text(QStringLiteral("project"), longest_folder_text);
    if (project.file.isEmpty())
        return project;
    const std::optional<TorvaneFileStamp> stamp =
        TorvaneFileStamp::from_text(text(QStringLiteral("project_stamp"), longest_stamp_text));
    if (stamp) {
        project.stamp = *stamp;
    } else {
        project.stamp.exists = true;
        project.stamp.size = -1;
    }
    const auto flagged_file = [&](const QString& name) {
        if (!autosaved_work_value(settings, key + QLatin1Char('/') + name).isValid())
            return QString();
        const QString file = text(name, longest_folder_text);
        return file.isEmpty() ? project.file : file;
    };
    project.later_version_file = flagged_file(QStringLiteral("later_version"));
    project.unknown_packets_file = flagged_file(QStringLiteral("unknown_packets"));
    return project;
}

// The settings entry for the autosave file (see remember_autosaved_work).
void store_autosaved_work_entry(const QString& autosave_path, const QString& work_path,
                                const AutosavedProject& project)
{
    const QString key = autosaved_work_key(autosave_path);
    const bool with_project = !work_path.isEmpty() && !project.file.isEmpty();
    const auto kept_if = [](bool kept, const QString& text) { return kept ? QVariant(text) : QVariant(); };
    TorvaneSettingsWriter::store_values({
        {key, kept_if(!work_path.isEmpty(), work_path)},
        {key + QStringLiteral("/project"), kept_if(with_project, project.file)},
        {key + QStringLiteral("/project_stamp"), kept_if(with_project, project.stamp.to_text())},
        {key + QStringLiteral("/later_version"),
         kept_if(with_project && !project.later_version_file.isEmpty(), project.later_version_file)},
        {key + QStringLiteral("/unknown_packets"),
         kept_if(with_project && !project.unknown_packets_file.isEmpty(), project.unknown_packets_file)},
    });
}

// The file the work was opened from, and what a save of it asks about its project, kept
// for the autosave file (nothing for none: the record and the entry go whole): in the record
// beside the file at once, and in the settings (through QSettings at once, or at the
// program's end with the end's one write of the settings file, TorvaneSettingsWriter::
// store_values), where earlier runs kept it.
void remember_autosaved_work(const QString& autosave_path, const QString& work_path,
                             const AutosavedProject& project)
{
    if (autosave_path.isEmpty())
        return;
    const QString failure = write_autosave_record(autosave_path, work_path, project);
    if (!failure.isEmpty())
        report_diagnostic("remember_autosaved_work -- %s\n", failure.toUtf8().constData());
    store_autosaved_work_entry(autosave_path, work_path, project);
}

// What is kept for the autosave file goes.
void forget_autosaved_work(const QString& autosave_path)
{
    remember_autosaved_work(autosave_path, QString(), AutosavedProject());
}

// What is kept for the autosave files that are gone goes: a run that ended without a
// word (a crash, a kill) leaves its entry behind, and the file may be removed since.
void prune_autosaved_work(const QStringList& autosave_folders)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("AutosavedWork"));
    const QStringList names = settings.childKeys();
    for (const QString& name : names) {
        // Only a plain file name of a folder can be one of its files.
        const bool plain = !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
                           name != QLatin1String("..");
        const bool kept = plain && std::any_of(autosave_folders.begin(), autosave_folders.end(),
                                               [&name](const QString& folder) {
                                                   return !folder.isEmpty() &&
                                                          QFileInfo::exists(QDir(folder).filePath(name));
                                               });
        if (!kept)
            settings.remove(name);
    }
    settings.endGroup();
    // A record whose autosave file is gone (a run killed between the two writes), once it has
    // not changed for a minute: a record being written with its file is younger.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString& folder : autosave_folders) {
        if (folder.isEmpty())
            continue;
        for (const QFileInfo& record : QDir(folder).entryInfoList({QStringLiteral("*.kzb.record")}, QDir::Files)) {
            const QString autosave = record.absoluteFilePath().chopped(int(std::strlen(".record")));
            if (!QFileInfo::exists(autosave) && record.lastModified().toUTC().secsTo(now) >= leftover_unchanged_seconds)
                QFile::remove(record.absoluteFilePath());
        }
    }
}

// The places of work written at a termination signal that the recovery offer reads.
QStringList fallback_folders_read()
{
    QStringList folders;
    for (const QString& folder :
         {TorvaneSession::inq_fallback_autosave_folder(false), TorvaneAutosavePlaces::older_temporary_folder()})
        if (!folder.isEmpty())
            folders.append(folder);
    return folders;
}

// The same moved to another autosave file name (a declined file set aside, recovered work
// taken over); it leaves the old name.
void move_autosaved_work(const QString& from, const QString& to)
{
    const QString work = autosaved_work(from);
    const AutosavedProject project = autosaved_project(from);
    forget_autosaved_work(from);
    remember_autosaved_work(to, work, project);
}

} // namespace

TorvaneSession::TorvaneSession(TorvaneMain* main_in)
    : main(main_in), progress(new TorvaneModeProgress()),
      autosave_id(QUuid::createUuid().toString(QUuid::WithoutBraces)), autosave_timer(new QTimer(this)),
      autosave_job(new TorvaneBackgroundJob(this)), save_job(new TorvaneBackgroundJob(this)),
      open_job(new TorvaneBackgroundJob(this)), export_job(new TorvaneBackgroundJob(this)),
      thumbnail_job(new TorvaneBackgroundJob(this)), face_job(new TorvaneBackgroundJob(this)),
      skin_job(new TorvaneBackgroundJob(this)), prepare_job(new TorvaneBackgroundJob(this)),
      save_look_job(new TorvaneBackgroundJob(this)), dialog_look_job(new TorvaneBackgroundJob(this)),
      release_pool(new QThreadPool(this)), settle_timer(new QTimer(this)),
      save_outcome(std::make_shared<SaveOutcome>()), save_end_timer(new QTimer(this))
{
    release_pool->setMaxThreadCount(1);
    settle_timer->setSingleShot(true);
    settle_timer->setInterval(settle_ms);
    connect(settle_timer, &QTimer::timeout, this, [this] { keep_latest_copy(); });
    save_end_timer->setSingleShot(true);
    save_end_timer->setInterval(save_end_bound_ms);
    connect(save_end_timer, &QTimer::timeout, this, [this] {
        save_end_given_up = true;
        quit_after_save = false;
        autosave_and_quit();
    });
    prune_autosaved_work(QStringList{inq_autosave_folder(false)} + fallback_folders_read());
    connect(autosave_timer, &QTimer::timeout, this, [this] {
        autosave_in_background();
        if (modified && autosave_timer->interval() > 0)
            autosave_timer->start();
    });
    autosave_timer->setSingleShot(true);
    show_job_progress(autosave_job, false, false);
    // A save's file system may hold its write for as long as it hangs: Cancel gives it up.
    show_job_progress(save_job, false, true);
    // The look before a save waits on the file system of the file it replaces, which may
    // not answer: the window goes on, and Cancel gives the look up.
    show_job_progress(save_look_job, false, true);
    // So does the look before the Save As or the export dialog: Cancel opens the dialog in a
    // folder that answers.
    show_job_progress(dialog_look_job, false, true);
    // A termination request made during a save is heard once the save has ended, after the
    // last piece of its finish.
    for (TorvaneBackgroundJob* job : {autosave_job, save_job})
        connect(job, &TorvaneBackgroundJob::finished, this, &TorvaneSession::quit_if_asked_during_save);
    // A look before a save that waited for a save to end looks again.
    connect(save_job, &TorvaneBackgroundJob::finished, this, &TorvaneSession::start_waiting_save_look);
    // An opening owns the window's document to come: editing waits, and it can be cancelled.
    show_job_progress(open_job, true, true);
    // An export or a print draws from the working image, which must stay as it is:
    // editing waits.
    show_job_progress(export_job, true, true);
    // The face finder answers a click of the markup: the click's stage waits for it.
    show_job_progress(face_job, true, true);
    // The skin section waits for its maps (under a second at 24 megapixels): no Cancel.
    show_job_progress(skin_job, true, false);
    // The modes' preparation leads into the editing the user asked for: the window waits
    // for it (a few seconds at 24 megapixels), with no Cancel.
    show_job_progress(prepare_job, true, false);
    // Without the estimator the user places skeleton, curves and overlaps by hand; a model
    // that fails to load must not end the program's start.
    try {
        estimator = BodySculpting::BodyModelEstimator::create_for_data_folder(
            VString(ZFilePath::data_folder().inq_full_path().to_qstring()));
    } catch (const std::exception& e) {
        report_diagnostic("TorvaneSession::TorvaneSession -- no body-model estimator: %s\n", e.what());
        estimator.reset();
    }
}

TorvaneSession::~TorvaneSession()
{
    TorvaneTerminationWriter::instance().drop_work(this);
    end_jobs();
    // A run that ends without autosaved work leaves nothing kept for it (work written to
    // the state folder or the last resort at a termination signal keeps its entry).
    const QString own = inq_autosave_path(false);
    const QStringList elsewhere = fallback_folders_read();
    if (!own.isEmpty() && !QFileInfo::exists(own) &&
        std::none_of(elsewhere.begin(), elsewhere.end(), [&own](const QString& folder) {
            return QFileInfo::exists(QDir(folder).filePath(QFileInfo(own).fileName()));
        }))
        forget_autosaved_work(own);
    delete progress;
    document.reset();
    if (holds_settings_writes)
        TorvaneSettingsWriter::instance().let_writes_go();
}

bool TorvaneSession::inq_file_is_open()
{
    return document != nullptr;
}

bool TorvaneSession::inq_modified()
{
    return modified;
}

bool TorvaneSession::is_project_file(const QString& local_path)
{
    return TorvaneFileNames::is_project(local_path);
}

QString TorvaneSession::load_status_text(int status)
{
    switch (status) {
    case 0:
        return QString();
    case 1:
    case BodySculpting::BodyModelProjectImage::LOAD_NO_FILE:
        return tr("Image file not found.");
    case BodySculpting::BodyModelProjectImage::LOAD_READ_FAILED:
        return tr("Image file is invalid or corrupt.");
    case BodySculpting::BodyModelProjectImage::LOAD_RAW_FAILED:
        return tr("Failed to convert RAW image file.");
    case BodySculpting::BodyModelProjectImage::LOAD_UNSUPPORTED:
        return tr("This type of file is not supported. Open a JPEG, TIFF, PNG or camera RAW photograph.");
    case BodySculpting::BodyModelProjectImage::LOAD_TOO_SMALL:
        return tr("Image is too small.  Must be at least 300x300 pixels");
    case BodySculpting::BodyModelProjectImage::LOAD_TOO_LARGE:
        return tr("The photograph is too large for this computer's memory: Torvane opens photographs of up to %1 "
                  "megapixels.")
            .arg(QString::number(double(BodySculpting::BodyModelProjectImage::inq_max_pixels()) / 1e6, 'g', 3));
    case BodySculpting::BodyModelProjectImage::LOAD_NOT_A_FILE:
        return tr("This is not a file that a photograph can be read from.");
    case BodySculpting::BodyModelProjectImage::LOAD_FILE_TOO_LARGE:
        return tr("The file is larger than any photograph Torvane opens: a photograph of up to %1 megapixels takes "
                  "at most %2 MB.")
            .arg(QString::number(double(BodySculpting::BodyModelProjectImage::inq_max_pixels()) / 1e6, 'g', 3))
            .arg(BodySculpting::BodyModelProjectImage::inq_max_file_bytes() / 1000000);
    default:
        return tr("unknown error");
    }
}

void TorvaneSession::report_failure_at_boundary(const char* where, const std::exception& e)
{
    report_diagnostic("%s -- %s\n", where, e.what());
    const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    emit main->inq_signals()->showMessageDialog(
        tr("Error"), memory ? tr("There is not enough memory to finish this. Save your work, close other programs "
                                 "and try again.")
                            : tr("Something went wrong and the action was not finished:\n%1")
                                  .arg(QString::fromUtf8(e.what())));
}

// ---- what QML asks for: exceptions end here ------------------------------------------------

void TorvaneSession::hold_for_test(const QString& key)
{
    hold_under_test(key);
}

void TorvaneSession::set_open_hook(std::function<void(const QString&)> hook)
{
    open_hook() = std::move(hook);
}

void TorvaneSession::recover_from_failure(const char* where, const std::exception& e,
                                          const TorvaneDocument* document_before)
{
    main->inq_modal()->hide_message();
    // A document installed by the failed action may be half started: it goes.
    if (document && document.get() != document_before) {
        try {
            close_document(true);
        } catch (const std::exception& again) {
            report_diagnostic("%s -- closing after the failure: %s\n", where, again.what());
            discard_project();
        }
    }
    report_failure_at_boundary(where, e);
    if (!document)
        emit main->inq_signals()->showHomePage();
}

bool TorvaneSession::open(QString path, bool is_autosave, QString tutorial_id_in)
{
    const TorvaneDocument* before = document.get();
    try {
        return open_unguarded(path, is_autosave, tutorial_id_in);
    } catch (const std::exception& e) {
        recover_from_failure("TorvaneSession::open", e, before);
        return false;
    }
}

bool TorvaneSession::open_lite(QString path)
{
    const TorvaneDocument* before = document.get();
    try {
        return open_lite_unguarded(path);
    } catch (const std::exception& e) {
        recover_from_failure("TorvaneSession::open_lite", e, before);
        return false;
    }
}

void TorvaneSession::newFromLiteMode()
{
    try {
        new_from_lite_unguarded();
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::newFromLiteMode", e);
    }
}

// ---- opening -------------------------------------------------------------------------------

BodySculpting::BodyModelProject* TorvaneSession::inq_project() const
{
    return document ? document->inq_project() : nullptr;
}

namespace {

// Set while the open document is closed to make room for the one being opened (on the GUI
// thread, where documents are installed).
bool replacing_document = false;

} // namespace

void TorvaneSession::prepare_open(const QString& local_path, bool keep_autosave)
{
    file_path = VString();
    if (document) {
        const QString autosave = inq_autosave_path(false);
        // The window is told of a replacement, not of a close: it would take the document
        // away from every part of itself (its sections and menus disabled, the home page's
        // buttons changed) only to give it back when the new one shows.
        const QScopedValueRollback<bool> replacing(replacing_document, true);
        close_document(keep_autosave || (!autosave.isEmpty() && QFileInfo(local_path).absoluteFilePath() ==
                                                                    QFileInfo(autosave).absoluteFilePath()));
    }
    if (TorvaneAnalytics* analytics = main->inq_analytics())
        analytics->start_session();
}

bool TorvaneSession::open_unguarded(const QString& path, bool is_autosave, const QString& tutorial_id_in)
{
    ScopedWaitCursor wait;
    const QString local = QUrl(path).toLocalFile();
    std::unique_ptr<TorvaneDocument> next;
    const bool project = is_autosave || is_project_file(local);
    if (project) {
        emit main->inq_signals()->hideHelpPanel();
        next = read_project(local);
    } else {
        next = load_photograph(local);
    }
    return install_opened(std::move(next), path, project, is_autosave, tutorial_id_in, false);
}

bool TorvaneSession::install_opened(std::unique_ptr<TorvaneDocument> next, const QString& path, bool project,
                                    bool is_autosave, const QString& tutorial_id_in, bool beside_window)
{
    const QString local = QUrl(path).toLocalFile();
    const bool ok = next != nullptr;
    if (!ok) {
        if (!document) {
            GAnalytics::instance()->endSession();
            emit main->inq_signals()->showHomePage();
        }
        return false;
    }
    // Beside the window the opening's job is finishing: the installation goes on in pieces
    // of its finish, each in an event of its own, while the job's progress covers the window.
    TorvaneBackgroundJob* job = beside_window ? open_job : nullptr;
    install_failed = false;
    prepare_open(local, project && is_autosave);
    tutorial_id = tutorial_id_in;
    emit main->inq_signals()->setTutorial(tutorial_id);
    const std::uint64_t serial = next->inq_serial();
    // A piece is a copyable function: the document travels in a shared holder until installed.
    auto held = std::make_shared<std::unique_ptr<TorvaneDocument>>(std::move(next));
    const bool tutorial = !tutorial_id_in.isEmpty();
    install_piece(job, 0, [this, held, path, local, project, is_autosave, tutorial, beside_window] {
        if (project) {
            open_project(std::move(*held), local, is_autosave, beside_window);
            // A tutorial's sample is the program's data, not the user's file: the work has
            // no file of its own until the user saves it under a name (Save asks for one).
            if (!is_autosave && !tutorial) {
                project_url = path;
                note_project_file_read(local);
            }
            // The project opened, with what its photograph's decoding worked around.
            const QString notice = document ? document->inq_read_state().photograph_notice : QString();
            if (!notice.isEmpty())
                emit main->inq_signals()->showMessageDialog(tr("Photograph"),
                                                            QDir::toNativeSeparators(local) + '\n' + notice);
        } else {
            start_photograph(std::move(*held), local, false, beside_window);
        }
    });
    install_piece(job, serial, [this, local, is_autosave, tutorial] {
        set_modified(is_autosave);
        if (!is_autosave && !tutorial)
            set_file_dialog_folder(local);
    });
    return true;
}

void TorvaneSession::install_piece(TorvaneBackgroundJob* job, std::uint64_t serial, std::function<void()> piece)
{
    const auto runs = [this, serial] {
        return !install_failed && (serial == 0 || (document != nullptr && document->inq_serial() == serial));
    };
    if (job == nullptr || !job->is_finishing()) {
        piece();
        return;
    }
    job->continue_with([this, runs, piece = std::move(piece)] {
        if (!runs())
            return;
        try {
            piece();
        } catch (const std::exception& e) {
            install_failed = true;
            // Whatever document is open now is the one being installed.
            recover_from_failure("TorvaneSession::start_open", e, nullptr);
        }
    });
}

bool TorvaneSession::open_tutorial(QString tutorial_id_in)
{
    TorvaneTutorialManager* tutorials = main->inq_tutorial_manager();
    TorvaneTutorial* tutorial = tutorials ? tutorials->inq_tutorial(tutorial_id_in) : nullptr;
    if (tutorial == nullptr || tutorial->inq_session_type() == TorvaneTutorial::session_none)
        return false;
    const QString path = tutorial->inq_session_filepath();
    const bool opened = open(QUrl::fromLocalFile(path).toString(), false, tutorial_id_in);
    // The sample session untouched by the user is told apart from an edited copy by its hash.
    tutorial_session = opened && tutorials->is_tutorial_session(tutorial_id_in, path);
    tutorial->inq_progress()->set_session_opened();
    return opened;
}

bool TorvaneSession::open_lite_unguarded(const QString& path)
{
    ScopedWaitCursor wait;
    const QString local = QUrl(path).toLocalFile();
    std::unique_ptr<TorvaneDocument> next = load_photograph(local);
    if (!next) {
        if (!document) {
            GAnalytics::instance()->endSession();
            emit main->inq_signals()->showHomePage();
        }
        return false;
    }
    prepare_open(local, false);
    tutorial_id.clear();
    emit main->inq_signals()->setTutorial(tutorial_id);
    start_photograph(std::move(next), local, true);
    set_modified(false);
    set_file_dialog_folder(local);
    return true;
}

std::unique_ptr<TorvaneDocument> TorvaneSession::detach_document()
{
    // Its copy of the work goes with it.
    TorvaneTerminationWriter::instance().drop_work(this);
    // An export draws from this document's working image: the picture is finished first
    // (the window keeps editing and closing away while it is drawn; this is for closes
    // that come from elsewhere).
    if (export_job != nullptr)
        export_job->wait();
    // A skin search reads the document's photograph: it stops first (its result, for
    // this document, is not wanted).
    if (skin_job != nullptr) {
        skin_job->cancel();
        skin_job->wait();
    }
    // So does the modes' preparation (an opening's ends with it).
    if (prepare_job != nullptr) {
        prepare_job->cancel();
        prepare_job->wait();
    }
    preparing_serial = 0;
    if (opening_shown) {
        // Told later: the caller may be the one closing.
        QMetaObject::invokeMethod(this, [shown = std::exchange(opening_shown, nullptr)] { shown(false); },
                                  Qt::QueuedConnection);
    }
    // The undo commands refer to the project and its image manipulator: they go first.
    main->inq_undo_stack()->clear();
    return std::move(document);
}

void TorvaneSession::release_document(std::unique_ptr<TorvaneDocument> old)
{
    if (!old)
        return;
    // QRunnable takes a copyable function: the document travels in a shared pointer that
    // only the task holds.
    std::shared_ptr<TorvaneDocument> last(std::move(old));
    release_pool->start([last = std::move(last)]() mutable { last.reset(); });
}

void TorvaneSession::discard_project()
{
    // Without the modes let go first (the close after a failure), the document is freed
    // here, as nothing may still read it on another thread.
    std::unique_ptr<TorvaneDocument> old = detach_document();
    old.reset();
}

void TorvaneSession::install_document(std::unique_ptr<TorvaneDocument> next)
{
    discard_project();
    document = std::move(next);
    const TorvaneDocument::ReadState& read = document->inq_read_state();
    if (read.current_person)
        current_person = *read.current_person;
    if (read.second_person)
        second_person = *read.second_person;
    lite_mode = read.lite_mode.value_or(false);
}

std::unique_ptr<TorvaneDocument> TorvaneSession::make_photograph_document(const QString& path, int& status)
{
    std::unique_ptr<BodySculpting::BodyModelProject> project;
    // A folder, a named pipe or a device is not opened at all.
    if (!TorvaneFileNames::inq_not_a_file_reason(path).isEmpty()) {
        status = BodySculpting::BodyModelProjectImage::LOAD_NOT_A_FILE;
        return nullptr;
    }
    status = BodySculpting::BodyModelProjectImage::LOAD_TOO_LARGE;
    try {
        project = std::make_unique<BodySculpting::BodyModelProject>(VString(path));
        status = project->inq_status();
    } catch (const std::bad_alloc&) {
        // What the photograph needs beside its pixels did not fit either.
        project.reset();
    }
    if (status == 0)
        return std::make_unique<TorvaneDocument>(std::move(project));
    return nullptr;
}

void TorvaneSession::tell_photograph_failure(const QString& path, int status)
{
    // What stands in the place of a file is named.
    QString reason = status == BodySculpting::BodyModelProjectImage::LOAD_NOT_A_FILE
                         ? TorvaneFileNames::inq_not_a_file_reason(path)
                         : QString();
    if (reason.isEmpty())
        reason = load_status_text(status);
    const QString text = tr("Failed to open image:") + "\n" + QDir::toNativeSeparators(path) + "\n\n" + reason;
    emit main->inq_signals()->showMessageDialog(tr("Load failed"), text);
    if (!document)
        main->set_left_mode(TorvaneModeId::null_mode);
}

std::unique_ptr<TorvaneDocument> TorvaneSession::load_photograph(const QString& path)
{
    main->inq_modal()->display_message(VString(tr("initializing project")), -1.0);
    int status = 0;
    std::unique_ptr<TorvaneDocument> next = make_photograph_document(path, status);
    if (!next)
        tell_photograph_failure(path, status);
    main->inq_modal()->hide_message();
    return next;
}

void TorvaneSession::start_photograph(std::unique_ptr<TorvaneDocument> next, const QString& path, bool lite,
                                      bool beside_window)
{
    install_document(std::move(next));
    lite_mode = lite;
    file_path = VString(path);
    document->set_source_photograph(QFileInfo(path).absoluteFilePath());
    if (lite) {
        make_lite_person();
        start_session(QString(), inq_mode_name(TorvaneModeId::edit_tools), inq_project()->inq_image()->inq_image_size(),
                      false, false);
    } else {
        start_session(QString(), QString(), VRect(), false, beside_window);
    }
    main->inq_modal()->hide_message();
}

void TorvaneSession::make_lite_person()
{
    BodySculpting::BodyModelProject* project = inq_project();
    BodySculpting::BodyModelProjectImage* image = project->inq_image();
    const VRect size = image->inq_image_size();
    const double side = static_cast<int>(std::max(size.width, size.height) / lite_face_fraction);
    OrvixFaceLib::VFaceDetection face;
    face.rect = VRect(OrvixVisionLib::VPoint2D(lite_face_centre, lite_face_centre), side, side, 0.0);
    project->add_body_model_for_face(face);
    if (project->inq_no_body_models() > 0)
        place_lite_joints(project->inq_body_model(static_cast<unsigned>(project->inq_no_body_models() - 1))->inq_skeleton());

    BodySculpting::BodyCurveImageFitter fitter(project, fitter_strip_height, fitter_strip_width, fitter_band_depth);
    project->inq_body_models()->build_missing_curve_sets(&fitter);
    project->update_edge_validity(size, 0.0);
    project->inq_body_models()->rebuild_curves();
    project->inq_target_body_models()->rebuild_curves();
    project->reset_target_body_models(false);
    if (BodySculpting::BodyModel* model = inq_current_body_model())
        model->update_all_curves();
    BodySculpting::BodyModelsPrioritiesSetter setter(*project, true);
    project->inq_curve_priorities()->set_priorities(setter.inq_priority_list().inq_list(), false);
    if (!project->has_curve_statistics())
        project->update_curve_models(false);
}

std::unique_ptr<TorvaneDocument> TorvaneSession::read_project_document(const QString& local_path, QString* reason)
{
    std::unique_ptr<TorvaneDocument> next;
    int result = ZBOFStreamReader::RESULT_STREAM_FAILED;
    QString failure;
    try {
        next = std::make_unique<TorvaneDocument>(std::make_unique<BodySculpting::BodyModelProject>());
        TorvaneSessionStreamRead reader(next->inq_project(), next->inq_image_manipulator(), this, next.get());
        // A relative path of the photograph the project was made from is read against its folder.
        reader.set_project_folder(QFileInfo(local_path).absolutePath());
        // The file as it is before it is read: a change made to it later is one the
        // document does not hold.
        next->inq_read_state().file_stamp = TorvaneFileStamp::with_content_of(local_path);
        ZRFile file;
        // A folder, a named pipe or a device is not opened at all.
        if (const QString not_a_file = TorvaneFileNames::inq_not_a_file_reason(local_path); !not_a_file.isEmpty()) {
            failure = not_a_file;
        } else if (file.open(ZFilePath(local_path))) {
            result = reader.read_document(file);
            file.close();
            failure = QString::fromStdString(reader.inq_failure());
            next->inq_read_state().later_version = reader.is_later_version();
            next->inq_read_state().unknown_packets = reader.has_passed_over_packets();
        } else {
            failure = tr("the file cannot be opened");
        }
        next->set_kept_face_editor_data(reader.inq_unclaimed_face_editor_data());
    } catch (const std::exception& e) {
        report_diagnostic("TorvaneSession::read_project -- %s\n", e.what());
        result = ZBOFStreamReader::RESULT_STREAM_FAILED;
        failure = QString::fromUtf8(e.what());
    }
    if (reason != nullptr)
        *reason = failure;
    if (result == ZBOFStreamReader::RESULT_OK && next)
        return next;
    // Everything read so far goes with the new document; the open one is as it was.
    return nullptr;
}

void TorvaneSession::tell_project_failure(const QString& local_path, const QString& reason)
{
    // The reason follows on its own line; the open document stays as it was.
    QString text = tr("Failed to read project file from: %1\n").arg(local_path);
    if (!reason.isEmpty())
        text += reason;
    emit main->inq_signals()->showMessageDialog(tr("Load failed"), text);
}

std::unique_ptr<TorvaneDocument> TorvaneSession::read_project(const QString& local_path)
{
    main->inq_modal()->display_message(VString(tr("loading project")), 10.0);
    QString reason;
    std::unique_ptr<TorvaneDocument> next = read_project_document(local_path, &reason);
    if (!next)
        tell_project_failure(local_path, reason);
    main->inq_modal()->hide_message();
    return next;
}

bool TorvaneSession::start_open(QString path)
{
    try {
        const QString local = QUrl(path).toLocalFile();
        const bool project = is_project_file(local);
        return start_reading(
            local, project,
            [this, path, project](std::unique_ptr<TorvaneDocument> next) {
                return install_opened(std::move(next), path, project, false, QString(), true);
            },
            [this, path](bool ok, bool cancelled) { emit fileOpened(ok, path, cancelled); });
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::start_open", e);
        return false;
    }
}

bool TorvaneSession::start_open_then(const QString& path, std::function<void(bool ok)> then)
{
    try {
        const QString local = QUrl(path).toLocalFile();
        const bool project = is_project_file(local);
        return start_reading(
            local, project,
            [this, path, project](std::unique_ptr<TorvaneDocument> next) {
                return install_opened(std::move(next), path, project, false, QString(), true);
            },
            [then](bool ok, bool) {
                if (then)
                    then(ok);
            });
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::start_open_then", e);
        return false;
    }
}

bool TorvaneSession::start_reading(const QString& local, bool project, Installer install,
                                   std::function<void(bool ok, bool cancelled)> ended)
{
    if (open_job->is_running())
        return false;
    if (project)
        emit main->inq_signals()->hideHelpPanel();
    // What the work hands to the GUI thread with the outcome. The work reads into a document
    // it owns alone and hands it over here only once it is whole and the job was not given
    // up; the finish takes it from here. A reading given up (Cancel, the program's end) may
    // still be making the document's levels when the finish runs: that document is the
    // work's own, freed on its thread when it ends, and the finish never sees it.
    struct Opened
    {
        std::mutex mutex;
        // Set by the finish: the work keeps what it made and drops it itself.
        bool given_up = false;
        std::unique_ptr<TorvaneDocument> next;
        int status = 0;
        // Why a project could not be read.
        QString failure;
    };
    auto opened = std::make_shared<Opened>();
    // The work reads into a document of its own that nothing else sees until it is
    // installed here; the section packets are parsed by the modes' readers, which look
    // only at what never changes after start (their slider and checkbox tables).
    // A reading that is given up (Cancel, the program's end) is abandoned rather than
    // waited for, as it may be held inside a system call: what it reads is dropped on its
    // own thread, and it reaches the session's modes only while the session has not given
    // it up.
    auto work = [this, opened, local, project](TorvaneBackgroundJob::Control& control) {
        control.report_progress(5.0);
        hold_under_test(QStringLiteral("reading_hold"));
        control.throw_if_cancelled();
        std::unique_ptr<TorvaneDocument> next;
        int status = 0;
        QString failure;
        if (project) {
            TorvaneSessionStreamRead::set_thread_session_guard(
                [&control](const std::function<void()>& step) { return control.run_unless_abandoned(step); });
            try {
                next = read_project_document(local, &failure);
            } catch (...) {
                TorvaneSessionStreamRead::set_thread_session_guard(nullptr);
                throw;
            }
            TorvaneSessionStreamRead::set_thread_session_guard(nullptr);
        } else {
            next = make_photograph_document(local, status);
        }
        control.throw_if_cancelled();
        control.report_progress(80.0);
        if (next != nullptr) {
            hold_under_test(QStringLiteral("levels_hold"));
            prepare_document_off_gui(*next, control);
        }
        control.throw_if_cancelled();
        const std::lock_guard<std::mutex> lock(opened->mutex);
        // Given up meanwhile: the document goes with this thread's work.
        if (opened->given_up)
            return;
        opened->next = std::move(next);
        opened->status = status;
        opened->failure = failure;
    };
    auto finish = [this, opened, local, project, install = std::move(install),
                   ended = std::move(ended)](const TorvaneBackgroundJob::Outcome& outcome) {
        const TorvaneDocument* before = document.get();
        bool ok = false;
        const bool cancelled = outcome.state == TorvaneBackgroundJob::State::Cancelled;
        // What the work handed over, if anything; from here on it keeps what it still makes.
        std::unique_ptr<TorvaneDocument> next;
        int status = 0;
        QString failure;
        {
            const std::lock_guard<std::mutex> lock(opened->mutex);
            opened->given_up = true;
            next = std::move(opened->next);
            status = opened->status;
            failure = opened->failure;
        }
        try {
            if (outcome.state == TorvaneBackgroundJob::State::Failed) {
                report_diagnostic("TorvaneSession::start_open -- %s: %s\n", local.toUtf8().constData(),
                                  outcome.reason.toUtf8().constData());
                release_document(std::move(next));
                if (project)
                    tell_project_failure(local, outcome.reason);
                else
                    tell_photograph_failure(local, BodySculpting::BodyModelProjectImage::LOAD_TOO_LARGE);
            } else if (cancelled) {
                // The document read so far goes; the open one stays as it was.
                release_document(std::move(next));
            } else if (!next) {
                if (project)
                    tell_project_failure(local, failure);
                else
                    tell_photograph_failure(local, status);
            }
            if (!next && !document) {
                GAnalytics::instance()->endSession();
                emit main->inq_signals()->showHomePage();
            }
            if (next) {
                ScopedWaitCursor wait;
                ok = install(std::move(next));
            }
        } catch (const std::exception& e) {
            recover_from_failure("TorvaneSession::start_open", e, before);
            ok = false;
        }
        if (!ended)
            return;
        // A project whose modes are being prepared beside the window is heard of once it is
        // shown (a thumbnail made before would miss its edits); false, as cancelled, when the
        // preparation failed (told) or the document went meanwhile: the file itself was read.
        const auto tell = [this, ok, cancelled, ended] {
            if (ok && preparing_serial != 0)
                opening_shown = [ended](bool shown) { ended(shown, !shown); };
            else
                ended(ok && document != nullptr, cancelled);
        };
        // The installation goes on in pieces: told after the last.
        if (ok)
            open_job->continue_with(tell);
        else
            tell();
    };
    return open_job->start(project ? tr("loading project") : tr("opening photograph"), std::move(work),
                           std::move(finish));
}

void TorvaneSession::end_jobs()
{
    // A project being written is written whole before the program goes: its thread is
    // waited for, not stopped (no events run meanwhile). Once the work went to the autosave
    // place beside it, a save that may be held by its file system is left to end by itself
    // (its thread holds its own copy of the document); one not yet renaming its file over
    // the old one never does.
    if (leave_save_behind) {
        keep_save_from_replacing();
        save_job->abandon();
    } else {
        save_job->wait();
    }
    // An export or print is given up, as Cancel gives it up. One being drawn from the
    // document's working image is stopped and waited for until its drawing ends (work of the
    // processor only); it then writes nothing. One looking at its file or writing it, or a
    // print painting its page, holds only its own copies and may be held by its file system:
    // it is not waited for, and an export's file does not take the old one's place. One whose
    // file is taking it is waited for, as is a thumbnail being written.
    give_up_export();
    export_job->wait();
    thumbnail_job->wait();
    // A reading may be held inside a system call (a file on a network mount that stopped
    // answering): it is abandoned, not waited for. It reaches the modes only through its
    // session guard, which refuses once it is given up, so they may go.
    open_job->abandon();
    // So may the looks for the recent projects' files, or at the file a save replaces; they
    // touch nothing of the session.
    for (const auto& [url, job] : files_jobs)
        job->abandon();
    save_look_job->abandon();
    dialog_look_job->abandon();
    // The face finder reads only its own copy of the photograph; its answer is not wanted.
    face_job->cancel();
    face_job->wait();
    skin_job->cancel();
    skin_job->wait();
    prepare_job->cancel();
    prepare_job->wait();
    // Closed documents are freed before the engines they use go.
    wait_for_released_documents();
}

void TorvaneSession::wait_for_released_documents()
{
    release_pool->waitForDone();
}

bool TorvaneSession::inq_opening()
{
    return open_job->is_running() || preparing_serial != 0;
}

void TorvaneSession::open_project(std::unique_ptr<TorvaneDocument> next, const QString& local_path, bool is_autosave,
                                  bool beside_window)
{
    install_document(std::move(next));
    BodySculpting::BodyModelProject* project = inq_project();
    QString mode = document->inq_read_state().mode_name;
    const VRect view = document->inq_read_state().view_rect;
    file_path = VString(local_path);
    if (!project->has_curve_statistics())
        project->update_curve_models(true);
    const int people = project->inq_no_body_models();
    if (people > 0 && (current_person < 0 || current_person >= people)) {
        report_diagnostic("TorvaneSession::open_project -- person %d of %d: the first is taken\n", current_person, people);
        current_person = 0;
    }
    // The document opens in a mode that shows it on the main canvas.
    if (!mode.isEmpty()) {
        const TorvaneModeBase* saved = main->inq_mode_by_name(mode);
        if (saved == nullptr || saved->inq_canvas_role() != TorvaneModeBase::right_role ||
            mode == inq_mode_name(TorvaneModeId::null_mode)) {
            report_diagnostic("TorvaneSession::open_project -- no main mode \"%s\": EDIT_SHAPE is taken\n",
                              mode.toUtf8().constData());
            mode = inq_mode_name(TorvaneModeId::edit_shape);
        }
    }
    start_session(local_path, mode, view, is_autosave, beside_window);
}

void TorvaneSession::refresh_canvases()
{
    for (TorvaneCanvas* canvas : {main->inq_left_canvas(), main->inq_right_canvas(), main->inq_navigator_canvas()})
        if (canvas != nullptr)
            canvas->refresh(QRect());
}

void TorvaneSession::start_session(const QString& title, const QString& mode_in, const VRect& view_rect,
                                   bool keep_title, bool beside_window)
{
    if (open_hook())
        open_hook()(file_path.to_qstring());
    // Beside the window the start goes in pieces of the opening job's finish (install_piece),
    // each at most about a display frame of the GUI thread's time.
    TorvaneBackgroundJob* job = beside_window ? open_job : nullptr;
    const std::uint64_t serial = document->inq_serial();
    TorvaneSignals* hub = main->inq_signals();
    TorvaneCanvasViewManager* view_manager = main->inq_view_manager();
    install_piece(job, serial, [this, hub, title, keep_title] {
        if (!keep_title) {
            // A document made from a photograph is named by the photograph until it is saved
            // as a project, whichever road opened it (the plug-in's among them).
            QString text = title.isEmpty() ? file_path.to_qstring() : title;
            if (lite_mode)
                text = text + " (" + tr("Lite Mode") + ")";
            else if (using_tutorial())
                text = QStringLiteral("Tutorial: %1").arg(inq_tutorial_title());
            emit hub->updateTitleBarFilename(text);
            // What the work was opened from, kept with this instance's autosave file once one is
            // written, so that recovered work can be named after it.
            work_file = using_tutorial() ? QString() : file_path.to_qstring();
        } else {
            // Recovered work has no file of its own: the autosave file is not its name.
            emit hub->updateTitleBarFilename(tr("Recovered work"));
        }
        emit hub->closeSliderHierarchy();
        if (!keep_title)
            set_modified(false);
        emit hub->sessionStarted();
        progress->reset_changed_flags();
    });
    install_piece(job, serial, [this] { main->reset_modes_after_close(); });
    install_piece(job, serial, [this, hub] {
        if (TorvaneSessionInfo* info = main->inq_session_info())
            info->clear();
        emit hub->configureInterface(lite_mode);
        tutorial_session = false;
    });

    if (inq_project()->inq_no_body_models() == 0) {
        // The document needs markup first.
        // The window's answer to the document's arrival and each mode's start are pieces of
        // their own: together they take more than a frame.
        install_piece(job, serial, [hub] { emit hub->projectOpenedOrClosed(); });
        install_piece(job, serial, [this] { main->set_mode(TorvaneModeId::markup_face, true); });
        install_piece(job, serial, [this] { main->set_left_mode(TorvaneModeId::null_mode); });
        install_piece(job, serial, [this] { main->set_canvas_view_rect(main->inq_right_canvas(), VRect()); });
        install_piece(job, serial, [this, view_manager] {
            main->set_canvas_view_rect(main->inq_left_canvas(), VRect());
            view_manager->request_canvas_visibility(VString("RIGHT_CANVAS_ONLY"));
            main->update_undo_redo_menu();
        });
        install_piece(job, serial, [this] { main->set_navigator_mode(TorvaneModeId::navigator); });
        install_piece(job, serial, [this, hub, view_manager] {
            view_manager->show_picture();
            emit hub->resetQMLCumulativeMarkupStage(1);
            refresh_canvases();
        });
        return;
    }

    install_piece(job, serial, [this, serial, mode_in, view_rect, beside_window] {
        BodySculpting::BodyModelProject* project = inq_project();
        // Each person keeps the order of bones its file gave it; others take the project's.
        project->inq_curve_priorities()->distribute_where_missing();
        main->inq_modal()->display_message(VString(tr("calculating skin map")), 30.0);
        if (lite_mode)
            project->estimate_skin_maps(true);
        QElapsedTimer init_timer;
        init_timer.start();
        if (!beside_window) {
            main->init_modes_for_project();
            enter_session(mode_in, view_rect, double(init_timer.elapsed()) / 1000.0);
            return;
        }
        // The modes are prepared for the people beside the window, which shows the progress
        // (the box above goes: the job's progress says what runs); the document is shown once
        // they are, if it is still the open one, in pieces of the preparation's finish.
        main->inq_modal()->hide_message();
        preparing_serial = serial;
        // The preparation carries on the reading's progress box, under its title ("loading
        // project"): one box for the whole opening, not a second after the first. Its Cancel
        // goes with the reading, since the document it would leave has been replaced by now.
        const bool carried_on =
            !prepare_job->is_running() && main->inq_modal()->hand_over_job(open_job, prepare_job);
        const QString preparing_title = carried_on ? open_job->inq_title() : tr("opening project");
        const bool started = main->start_init_modes_for_project(
            preparing_title, [this, serial, mode_in, view_rect, init_timer](bool prepared) {
                // The document went meanwhile (closed, or another opened): nothing is left to do.
                if (!document || document->inq_serial() != serial)
                    return;
                // Told once the document is shown: the opening lasts until then.
                const auto tell = [this, serial](bool ok) {
                    if (preparing_serial == serial)
                        preparing_serial = 0;
                    std::function<void(bool)> shown = std::exchange(opening_shown, nullptr);
                    if (shown)
                        shown(ok && document != nullptr && document->inq_serial() == serial);
                };
                try {
                    if (!prepared) {
                        // The failure has been told: the document is not left half opened.
                        preparing_serial = 0;
                        close_document(true);
                        emit main->inq_signals()->showHomePage();
                        tell(false);
                        return;
                    }
                    install_failed = false;
                    enter_session(mode_in, view_rect, double(init_timer.elapsed()) / 1000.0, finishing_job());
                } catch (const std::exception& e) {
                    recover_from_failure("TorvaneSession::start_session", e, nullptr);
                    tell(false);
                    return;
                }
                // After the last piece; a piece that failed closed the document, which told.
                if (TorvaneBackgroundJob* job = finishing_job())
                    job->continue_with([tell] { tell(true); });
                else
                    tell(true);
            });
        // Prepared at once (nothing to do beside the window): the carried-on box goes back to
        // the reading, whose finish now shows the document; it goes with the finish's last
        // piece, once the picture is on the canvas, not before (a blank canvas in between).
        if (carried_on && !prepare_job->is_running() && !main->inq_modal()->hand_over_job(prepare_job, open_job))
            main->inq_modal()->hide_job(prepare_job);
        if (!started) {
            // A preparation still ends for a document that went: this one is prepared here.
            preparing_serial = 0;
            main->init_modes_for_project();
            enter_session(mode_in, view_rect, double(init_timer.elapsed()) / 1000.0);
        }
    });
}

bool TorvaneSession::installing() const
{
    return finishing_job() != nullptr;
}

TorvaneBackgroundJob* TorvaneSession::finishing_job() const
{
    // The preparation's finish when the modes were prepared beside the window; the
    // opening's when they needed no preparation.
    for (TorvaneBackgroundJob* job : {prepare_job, open_job})
        if (job != nullptr && job->is_finishing())
            return job;
    return nullptr;
}

void TorvaneSession::enter_session(const QString& mode_in, const VRect& view_rect, double init_seconds,
                                   TorvaneBackgroundJob* job)
{
    if (TorvaneAnalytics* analytics = main->inq_analytics())
        analytics->send_load_timing(VString("InitModesFromFile"), init_seconds);
    TorvaneSignals* hub = main->inq_signals();
    TorvaneCanvasViewManager* view_manager = main->inq_view_manager();
    const std::uint64_t serial = document->inq_serial();
    const QString mode = mode_in.isEmpty() ? inq_mode_name(TorvaneModeId::edit_shape) : mode_in;
    // With a job, each piece below is an event of its own (install_piece).
    install_piece(job, serial, [this, job] {
        // Beside the window the opening's box stays up until the picture shows: no second
        // box over it.
        if (job == nullptr)
            main->inq_modal()->display_message(VString(tr("applying changes")), 80.0);
        if (BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator())
            manipulator->update_working_image(true, true, true, current_person);
    });
    install_piece(job, serial, [this, mode] { main->set_mode(mode, false); });
    install_piece(job, serial, [this] { main->set_canvas_view_rect(main->inq_right_canvas(), VRect()); });
    install_piece(job, serial, [this, hub, view_manager, mode] {
        main->set_canvas_view_rect(main->inq_left_canvas(), VRect());
        emit hub->enableZoomToFace(true);
        // An editing section starts on its own canvases (the section registry's, as its mode
        // shows them); anything else on the right canvas alone.
        const bool section_mode = TorvaneSectionRegistry::is_section_mode(mode);
        const TorvaneModeBase* starting = section_mode ? main->inq_mode_by_name(mode) : nullptr;
        view_manager->request_canvas_visibility(
            starting != nullptr ? starting->inq_default_canvas_visibility()
                                : VString(section_mode ? TorvaneSectionRegistry::find_by_mode(mode)->canvas_layout
                                                       : QStringLiteral("RIGHT_CANVAS_ONLY")));
    });
    install_piece(job, serial, [this] {
        main->set_navigator_mode(TorvaneModeId::navigator);
        main->update_undo_redo_menu();
    });
    auto left_at_stage = std::make_shared<int>(0);
    install_piece(job, serial, [this, hub, view_manager, mode, left_at_stage] {
        progress->set_been_in_markup_modes(true);
        // Work left in the middle of the markup goes on at the stage it was left at.
        *left_at_stage = unfinished_markup_stage(inq_project(), mode);
        emit hub->resetQMLCumulativeMarkupStage(*left_at_stage > 0 ? *left_at_stage : 6);
        if (using_tutorial())
            emit hub->closeAllEditSections();
        view_manager->show_picture();
    });
    install_piece(job, serial, [hub] { emit hub->projectOpenedOrClosed(); });
    install_piece(job, serial, [this, view_manager, mode, view_rect, left_at_stage] {
        if (*left_at_stage > 0)
            go_on_with_markup(*main, *this, *left_at_stage);
        refresh_canvases();

        VRect target = view_rect;
        if (target.is_empty())
            if (TorvaneModeBase* restoring = main->inq_mode_by_name(mode))
                target = restoring->inq_view_rect_to_restore();
        view_manager->restore_view(target, view_manager->inq_canvas_visibility_changed(), view_animation_ms);
    });
}

void TorvaneSession::new_from_lite_unguarded()
{
    BodySculpting::BodyModelProject* project = inq_project();
    // The photograph written to the temporary folder below is not the one the work was
    // made from: the project's stays the source.
    const QString earlier_source =
        project != nullptr && is_project_file(file_path.to_qstring()) ? document->inq_source_photograph() : QString();
    if (project != nullptr && is_project_file(file_path.to_qstring())) {
        // The photograph of a lite document read from a project file has no file of its own:
        // it is written to a new file in the program's private temporary folder (0600,
        // created exclusively), which the weekly clean-up removes later. The bytes it was
        // decoded from go there as they are (its depth and metadata kept); only pixels
        // without them are encoded, as PNG.
        try {
            const BodySculpting::BodyModelProjectImage* image = project->inq_image();
            const ZByteBuffer& bytes = image->inq_file_bytes();
            const bool kept = bytes.size > 0 && !image->inq_file_extension().is_empty();
            ZTmpPath file(ZUString("QZB-"),
                          kept ? (VString(".") + image->inq_file_extension()).to_z_ustring() : ZUString(".png"));
            const VString written(file.inq_path().inq_full_path().to_qstring());
            bool saved = false;
            if (kept) {
                ZWFile out;
                out.open_existing(file.inq_path());
                out.write(bytes.data, bytes.size);
                out.close();
                saved = out.inq_error_state() == 0;
            } else {
                saved = image->inq_original_vimage().save(written);
            }
            if (saved)
                file_path = written;
            else
                report_diagnostic("TorvaneSession::newFromLiteMode -- the photograph could not be written\n");
        } catch (const std::exception& e) {
            report_diagnostic("TorvaneSession::newFromLiteMode -- %s\n", e.what());
        }
    }
    const QString path = file_path.to_qstring();
    // The photograph is decoded while the window goes on; the lite document stays open
    // when it cannot be read.
    start_reading(path, false, [this, path, earlier_source](std::unique_ptr<TorvaneDocument> next) {
        close();
        start_photograph(std::move(next), path, false);
        if (!earlier_source.isEmpty())
            document->set_source_photograph(earlier_source);
        return true;
    }, nullptr);
}

// ---- closing -------------------------------------------------------------------------------

void TorvaneSession::close()
{
    close_document(false);
}

void TorvaneSession::close_document(bool keep_autosave)
{
    TorvaneSignals* hub = main->inq_signals();
    if (!tutorial_id.isEmpty()) {
        if (TorvaneTutorialManager* tutorials = main->inq_tutorial_manager())
            tutorials->inq_tutorial(tutorial_id)->write_progress();
    }
    tutorial_id.clear();
    tutorial_session = false;
    emit hub->setTutorial(tutorial_id);
    progress->reset_all();
    // Out of the session at once (the modes ending below see no document), freed once the
    // modes have let go of it.
    std::unique_ptr<TorvaneDocument> old = detach_document();
    emit hub->updateTitleBarFilename(QString());
    set_modified(false);
    file_path = VString();
    project_url.clear();
    work_file.clear();
    disk_file.clear();
    disk_saved_stamp = TorvaneFileStamp();
    later_version_file.clear();
    unknown_packets_file.clear();
    main->set_mode(TorvaneModeId::null_mode, true);
    main->set_left_mode(TorvaneModeId::null_mode);
    main->set_navigator_mode(TorvaneModeId::null_mode);
    main->reset_modes_after_close();
    release_document(std::move(old));
    GAnalytics::instance()->endSession();
    if (replacing_document)
        emit hub->projectReplaced();
    else
        emit hub->projectOpenedOrClosed();
    if (!keep_autosave)
        delete_autosave_file();
}

bool TorvaneSession::inq_can_save()
{
    return document != nullptr && modified;
}

// ---- the autosave file ---------------------------------------------------------------------

QString TorvaneSession::inq_autosave_folder(bool create_folder)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (data.isEmpty())
        return QString();
    const QString folder = QDir(data).filePath(QStringLiteral("autosave"));
    // The data location lies below folders that a fresh account does not have yet: every
    // missing level is made.
    if (create_folder && !QDir(folder).exists() && !QDir().mkpath(folder))
        return QString();
    return folder;
}

bool TorvaneSession::is_autosave_location(const QString& local_path)
{
    if (local_path.isEmpty())
        return false;
    const QFileInfo info(local_path);
    for (const QString& fallback : fallback_folders_read())
        if (QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(fallback))
            return true;
    const QString folder = inq_autosave_folder(false);
    if (folder.isEmpty())
        return false;
    const QString data_folder = QFileInfo(folder).absolutePath();
    return QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) ||
           QDir::cleanPath(info.absoluteFilePath()) == QDir::cleanPath(QDir(data_folder).filePath(legacy_autosave_name));
}

QString TorvaneSession::inq_autosave_path(bool create_folder)
{
    const QString folder = inq_autosave_folder(create_folder);
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(QStringLiteral("autosave-%1.kzb").arg(autosave_id));
}

bool TorvaneSession::holds_autosave_lock()
{
    if (autosave_lock && autosave_lock->isLocked())
        return true;
    const QString path = inq_autosave_path(true);
    if (path.isEmpty())
        return false;
    autosave_lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // Held for the life of the running instance: only a lock whose process is gone is
    // taken over, never one that is merely old.
    autosave_lock->setStaleLockTime(0);
    if (autosave_lock->tryLock(0)) {
        autosave_locked_path = path;
        return true;
    }
    autosave_lock.reset();
    return false;
}

bool TorvaneSession::hold_recoverable(const QString& path)
{
    const auto held = recoverable_locks.find(path);
    if (held != recoverable_locks.end() && held->second->isLocked())
        return true;
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    recoverable_locks[path] = std::move(lock);
    return true;
}

void TorvaneSession::release_recoverable(const QString& path)
{
    const auto held = recoverable_locks.find(path);
    if (held == recoverable_locks.end())
        return;
    held->second->unlock();
    recoverable_locks.erase(held);
}

QStringList TorvaneSession::inq_recoverable_autosave_files()
{
    QFileInfoList candidates;
    const QString folder = inq_autosave_folder(false);
    if (!folder.isEmpty())
        candidates = QDir(folder).entryInfoList({QStringLiteral("*.kzb")}, QDir::Files);
    if (!folder.isEmpty()) {
        const QFileInfo legacy(QDir(QFileInfo(folder).absolutePath()).filePath(legacy_autosave_name));
        if (legacy.isFile())
            candidates.append(legacy);
    }
    // Work written at a termination signal when the autosave folder could not take it.
    for (const QString& fallback : fallback_folders_read())
        candidates += QDir(fallback).entryInfoList({QStringLiteral("*.kzb")}, QDir::Files);
    const QString own = inq_autosave_path(false);
    std::sort(candidates.begin(), candidates.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    QStringList found;
    for (const QFileInfo& info : candidates) {
        const QString path = info.absoluteFilePath();
        if (path == QFileInfo(own).absoluteFilePath() || declined_autosaves.contains(path))
            continue;
        // A file whose lock a running instance holds is that instance's own.
        if (hold_recoverable(path))
            found.append(path);
    }
    return found;
}

bool TorvaneSession::autosave_file_exists()
{
    return !inq_recoverable_autosave_files().isEmpty();
}

QString TorvaneSession::inq_autosave_offer_date()
{
    const QStringList files = inq_recoverable_autosave_files();
    if (files.isEmpty())
        return QString();
    return QLocale().toString(QFileInfo(files.first()).lastModified(), QLocale::ShortFormat);
}

QString TorvaneSession::inq_autosave_offer_file_name()
{
    const QStringList files = inq_recoverable_autosave_files();
    if (files.isEmpty())
        return QString();
    const QString work = autosaved_work(files.first());
    return work.isEmpty() ? QString() : QFileInfo(work).fileName();
}

void TorvaneSession::decline_autosave(bool discard)
{
    const QStringList files = inq_recoverable_autosave_files();
    if (files.isEmpty())
        return;
    const QString path = files.first();
    if (discard) {
        QFile::remove(path);
        forget_autosaved_work(path);
        release_recoverable(path);
        return;
    }
    // Moved aside under its date, so that nothing writing autosave files replaces it; it
    // is offered again at the next start.
    const QString folder = inq_autosave_folder(true);
    QString kept = path;
    if (!folder.isEmpty() && !QFileInfo(path).fileName().startsWith(QLatin1String("declined-"))) {
        const QString stamp = QFileInfo(path).lastModified().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        QString name = QDir(folder).filePath(QStringLiteral("declined-%1.kzb").arg(stamp));
        for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral(".lock")); ++n)
            name = QDir(folder).filePath(QStringLiteral("declined-%1-%2.kzb").arg(stamp).arg(n));
        // Work from the second place may lie on another file system: it is copied whole
        // or left where it is.
        if (TorvaneAutosavePlaces::move_whole(path, name))
            kept = name;
        else
            report_diagnostic("TorvaneSession::decline_autosave -- %s could not be moved aside\n",
                              path.toUtf8().constData());
    }
    release_recoverable(path);
    declined_autosaves.append(QFileInfo(kept).absoluteFilePath());
    if (kept != path)
        move_autosaved_work(path, kept);
}

void TorvaneSession::open_autosaved_project()
{
    try {
        const QStringList files = inq_recoverable_autosave_files();
        if (files.isEmpty())
            return;
        const QString recovered = files.first();
        const QString url = local_path_to_url(recovered);
        // Read while the window shows the progress; the file stays held (its lock) meanwhile.
        const bool started = start_reading(
            recovered, true,
            [this, url](std::unique_ptr<TorvaneDocument> next) {
                return install_opened(std::move(next), url, true, true, QString(), true);
            },
            [this, recovered](bool ok, bool) { take_over_recovered(recovered, ok); });
        if (!started)
            take_over_recovered(recovered, false);
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::open_autosaved_project", e);
    }
}

void TorvaneSession::take_over_recovered(const QString& recovered, bool opened)
{
    if (!opened) {
        // A file that cannot be read (or whose reading was cancelled) stays where it was:
        // the user may discard it.
        release_recoverable(recovered);
        if (!declined_autosaves.contains(recovered))
            declined_autosaves.append(recovered);
        return;
    }
    // The recovered work is named after what it was opened from, or last saved as, and a
    // save over that project asks what a save of the work before would have asked.
    work_file = autosaved_work(recovered);
    const AutosavedProject project = autosaved_project(recovered);
    disk_file = project.file;
    disk_stamp = project.stamp;
    disk_saved_stamp = project.saved_stamp;
    later_version_file = project.later_version_file;
    unknown_packets_file = project.unknown_packets_file;
    // The opening has ended (its last piece tells it): the work is copied as it was
    // recovered and named, before its file moves.
    keep_latest_copy(true);
    // The recovered work becomes this instance's autosave: the next autosave replaces it,
    // and saving the work or giving it up removes it.
    const QString own = inq_autosave_path(true);
    if (!own.isEmpty() && holds_autosave_lock()) {
        QFile::remove(own);
        // Work from the second place may lie on another file system, where it is copied
        // whole and removed.
        if (TorvaneAutosavePlaces::move_whole(recovered, own)) {
            file_path = VString(own);
            // The file the work was opened from goes with it.
            move_autosaved_work(recovered, own);
        } else {
            report_diagnostic("TorvaneSession::open_autosaved_project -- %s could not be taken over\n",
                              recovered.toUtf8().constData());
            // Kept, and held, until this instance's autosave file holds the work.
            drop_recovered_in_place();
            recovered_in_place = recovered;
        }
    }
    if (recovered_in_place != recovered)
        release_recoverable(recovered);
    changes_told += 1;
}

void TorvaneSession::drop_recovered_in_place()
{
    if (recovered_in_place.isEmpty())
        return;
    const QString recovered = std::exchange(recovered_in_place, QString());
    QFile::remove(recovered);
    if (!QFile::exists(recovered))
        forget_autosaved_work(recovered);
    release_recoverable(recovered);
}

void TorvaneSession::delete_autosave_file()
{
    drop_recovered_in_place();
    const QString path = inq_autosave_path(false);
    if (!path.isEmpty() && QFile::exists(path) && holds_autosave_lock())
        QFile::remove(path);
    // What was kept for the file goes with it.
    if (!path.isEmpty() && !QFile::exists(path)) {
        forget_autosaved_work(path);
        autosave_written.invalidate();
    }
}

bool TorvaneSession::inq_work_autosaved() const
{
    // The sample is the program's data: until the user saves the work under a name, a
    // tutorial's work is the tutorial's. Once saved, the work has a file of the user's own.
    return tutorial_id.isEmpty() || !project_url.isEmpty();
}

bool TorvaneSession::autosave_wanted(bool only_if_changed) const
{
    if (document == nullptr || !modified || !inq_work_autosaved())
        return false;
    if (!only_if_changed)
        return true;
    const int undo_index = main->inq_undo_stack() != nullptr ? main->inq_undo_stack()->index() : 0;
    return undo_index != autosaved_undo_index || changes_told != autosaved_changes;
}

void TorvaneSession::autosave_if_due()
{
    // A background autosave writes the same file: the newer write waits for the next turn.
    // A user's save being written may last (its file system may hang): the autosave goes on
    // beside it.
    const bool beside_save = save_being_written();
    if ((saving && !beside_save) || autosave_job->is_running() || (save_job->is_running() && !beside_save) ||
        installing() || !autosave_wanted(false))
        return;
    // Nothing is looked at on the window thread: the file's age is known from its last write.
    const int threshold = main->inq_settings()->inq_autosave_threshold();
    if (threshold > 0 && autosave_written.isValid() && autosave_written.elapsed() < qint64(threshold) * 1000)
        return;
    // Deflated and written on the autosave's own thread, as the timer's autosave: a section
    // starts without waiting for the file.
    autosave_in_background(false);
}

void TorvaneSession::autosave_now()
{
    const bool beside_save = save_being_written();
    if ((saving && !beside_save) || autosave_job->is_running() || (save_job->is_running() && !beside_save) ||
        !autosave_wanted(true))
        return;
    QString path;
    QString reason;
    if (!autosave_place_ready(path, reason)) {
        tell_autosave_failure(path, reason);
        return;
    }
    if (beside_save)
        autosave_in_background();
    else
        save_project(local_path_to_url(path), true, true);
}

bool TorvaneSession::save_being_written() const
{
    // Running and not finishing: the work has not handed its outcome over yet.
    return save_job->is_running() && !save_job->is_finishing();
}

bool TorvaneSession::save_in_progress() const
{
    // A background save or autosave runs until the last piece of its finish has run; its
    // outcome is being taken while its finish runs. A user's save still being written is
    // not waited for: the termination autosave goes beside it.
    const bool writing = save_being_written();
    return (saving && !writing) || autosave_job->is_running() || (save_job->is_running() && !writing) ||
           autosave_job->is_finishing() || save_job->is_finishing();
}

void TorvaneSession::quit_if_asked_during_save()
{
    if (!quit_after_save || save_in_progress())
        return;
    // Asked for once more in an event of its own, where no save's outcome is being told;
    // a request that finds a save running then is remembered again and heard at its end.
    quit_after_save = false;
    QMetaObject::invokeMethod(this, &TorvaneSession::autosave_and_quit, Qt::QueuedConnection);
}

void TorvaneSession::autosave_and_quit()
{
    // The program ends: what changes the settings from here on is written once, at its end.
    if (!std::exchange(holds_settings_writes, true))
        TorvaneSettingsWriter::instance().hold_writes();
    if (save_in_progress()) {
        // Heard once the save has ended (quit_if_asked_during_save), however many come.
        quit_after_save = true;
        return;
    }
    // The termination thread began writing the work itself (this thread had not begun within
    // its bound): it ends the program.
    if (!TorvaneTerminationWriter::instance().begin_on_window_thread())
        return;
    int exit_code = 0;
    try {
        exit_code = autosave_at_termination();
    } catch (const std::exception& e) {
        report_diagnostic("TorvaneSession::autosave_and_quit -- %s\n", e.what());
        std::fprintf(stderr, "Your unsaved work could not be autosaved: %s\n", e.what());
        exit_code = 1;
    }
    if (save_being_written() && !save_end_given_up) {
        // The save the user asked for ends first when its file system answers: the request
        // is heard again at its end (quit_if_asked_during_save). Asked again once the bound
        // has passed, a save still being written is given up.
        quit_after_save = true;
        if (!save_end_timer->isActive())
            save_end_timer->start();
        return;
    }
    // A save still being written does not hold the program's end; one not yet renaming its
    // file over the old one never does.
    if (save_being_written()) {
        keep_save_from_replacing();
        leave_save_behind = true;
    }
    save_end_timer->stop();
    save_end_given_up = false;
    QCoreApplication::exit(exit_code);
}

QString TorvaneSession::inq_fallback_autosave_folder(bool create_folder, QString* reason)
{
    const QString folder = TorvaneAutosavePlaces::fallback_folder_path();
    if (create_folder)
        return TorvaneAutosavePlaces::make_own_folder(folder, reason);
    return TorvaneAutosavePlaces::own_folder(folder);
}

bool TorvaneSession::autosave_place_ready(QString& where, QString& reason)
{
    hold_under_test(QStringLiteral("autosave_place_hold"));
    // Once this instance holds its autosave file's lock, the file is its own and its folder
    // was made: nothing is looked at on the window thread (the data folder may lie on a
    // share that stopped answering). The write itself, off the window thread, says why
    // when it fails.
    if (autosave_lock && autosave_lock->isLocked() && !autosave_locked_path.isEmpty()) {
        where = autosave_locked_path;
        return true;
    }
    where = inq_autosave_path(true);
    if (!where.isEmpty() && holds_autosave_lock())
        return true;
    const QString folder = inq_autosave_folder(false);
    const QString failure = folder.isEmpty() ? QString() : TorvaneAutosavePlaces::write_failure_in(folder);
    if (where.isEmpty()) {
        where = folder.isEmpty() ? tr("the autosave folder") : folder;
        reason = failure.isEmpty() ? tr("the autosave folder could not be made")
                                   : tr("the autosave folder could not be made: %1").arg(failure);
    } else {
        // The lock file could not be made (a full disk, a folder the user cannot write), or
        // another program holds it.
        reason = failure.isEmpty() ? tr("the autosave file is held by another program") : failure;
    }
    return false;
}

// ---- saving --------------------------------------------------------------------------------

void TorvaneSession::set_save_hook(std::function<void(const QString&)> hook)
{
    save_hook() = std::move(hook);
}

QString TorvaneSession::project_save_path(const QString& local_path)
{
    if (TorvaneFileNames::inq_suffix(local_path) == QLatin1String("kzb"))
        return local_path;
    return TorvaneFileNames::with_suffix(local_path, QStringLiteral("kzb"));
}

bool TorvaneSession::inq_face_editor_data(ZByteBuffer& data)
{
    BodySculpting::ImageManipulator* manipulator = document ? document->inq_image_manipulator() : nullptr;
    if (manipulator == nullptr || !manipulator->has_face_manipulator())
        return false;
    // The face manipulator holds its lock while the editor writes: it may be rendering.
    return manipulator->inq_face_manipulator()->write_face_editor_data(data);
}

struct TorvaneSession::SaveTicket
{
    QString local;
    bool is_autosave = false;
    // The document copied and what it had been told when it was (serial 0: none open).
    uint64_t serial = 0;
    int undo_index = 0;
    quint64 changes = 0;
    // The snapshot's number (snapshots_taken).
    quint64 order = 0;
    std::unique_ptr<TorvaneDocument::Snapshot> snapshot;
    // Why the snapshot could not be taken; empty when it was.
    QString failure;
    // The digest of the project file's bytes once a save (not an autosave) wrote it.
    QByteArray written_digest;
    // The file as written, looked at where it was written (off the GUI thread for a
    // background save).
    TorvaneFileStamp written;
    // A background save: the file it replaces as the look before it saw it, else as it was
    // when the save began; the new file takes its place only while it is still that file.
    std::optional<TorvaneFileStamp> replaces;
    // The file was replaced or changed meanwhile (another window saved it): the save
    // replaced nothing. Set on the save's thread.
    std::atomic<bool> changed_meanwhile{false};
};

struct TorvaneSession::SaveOutcome
{
    std::mutex lock;
    // Set on the save's thread once it has left save_writing for save_replacing, with the
    // file it writes and that file's stamp (and digest) as it was written; cleared when the
    // save is told.
    bool replacing = false;
    QString target;
    TorvaneFileStamp written;

    // The record of the work as it stands (any thread). While a save is past its give-up
    // point the work is its file's, and the file it writes there is no other program's
    // change, whether its rename ended or not.
    AutosaveRecord record_for(const QString& work, const AutosavedProject& project)
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (!replacing)
            return {work, project};
        AutosaveRecord record;
        record.work = target;
        record.project.file = target;
        record.project.stamp = project.file == target ? project.stamp : written;
        record.project.saved_stamp = written;
        return record;
    }
    void set_replacing(const QString& file, const TorvaneFileStamp& stamp)
    {
        const std::lock_guard<std::mutex> guard(lock);
        replacing = true;
        target = file;
        written = stamp;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> guard(lock);
        replacing = false;
        target.clear();
        written = TorvaneFileStamp();
    }
};

TorvaneFileStamp TorvaneSession::stamp_to_look_against() const
{
    // The file a save of this work was putting in place, when it is known: the digest then
    // tells its bytes after the rename changed only its status.
    return disk_saved_stamp.exists ? disk_saved_stamp : disk_stamp;
}

void TorvaneSession::keep_latest_copy(bool opened)
{
    TorvaneTerminationWriter& writer = TorvaneTerminationWriter::instance();
    // A document being installed is copied once it is whole.
    if (!opened && installing()) {
        settle_timer->start();
        return;
    }
    if (!autosave_wanted(false)) {
        writer.drop_work(this);
        return;
    }
    SaveTicket ticket;
    take_document_snapshot(ticket, true);
    // Without a new copy (no memory for it) the one before stays.
    if (!ticket.snapshot)
        return;
    auto work = std::make_shared<TorvaneTerminationWriter::Work>();
    work->file_name = QStringLiteral("autosave-%1.kzb").arg(autosave_id);
    // The places of the termination autosave, as autosave_at_termination tries them.
    work->places = {
        [](QString* reason) {
            const QString folder = inq_autosave_folder(true);
            if (folder.isEmpty() && reason != nullptr)
                *reason = tr("the autosave folder could not be made");
            return folder;
        },
        [](QString* reason) { return inq_fallback_autosave_folder(true, reason); },
        [](QString* reason) {
            return TorvaneAutosavePlaces::make_own_folder(TorvaneAutosavePlaces::older_temporary_folder_path(),
                                                          reason);
        },
    };
    work->write = [snapshot = std::shared_ptr<const TorvaneDocument::Snapshot>(std::move(ticket.snapshot)),
                   work_path = work_file,
                   project = AutosavedProject{disk_file, disk_stamp, later_version_file, unknown_packets_file,
                                              disk_saved_stamp},
                   outcome = save_outcome](const QString& file) {
        // The record first, without the settings: the program ends without writing them.
        const AutosaveRecord record = outcome->record_for(work_path, project);
        const QString record_failure = write_autosave_record(file, record.work, record.project);
        if (!record_failure.isEmpty())
            report_diagnostic("TorvaneTerminationWriter -- %s\n", record_failure.toUtf8().constData());
        try {
            write_snapshot_file(*snapshot, file, nullptr);
        } catch (const std::bad_alloc&) {
            return tr("There is not enough memory.");
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    writer.set_work(this, std::move(work));
}

int TorvaneSession::autosave_at_termination(QString* failure_out)
{
    if (!autosave_wanted(true))
        return 0;
    // The work as it is now, written whole to the file; the reason when it was not.
    const auto write_work = [this](const QString& file) {
        SaveTicket ticket;
        take_document_snapshot(ticket, true);
        QString failure = ticket.failure;
        if (ticket.snapshot) {
            try {
                write_snapshot_file(*ticket.snapshot, file, nullptr);
                failure.clear();
            } catch (const std::bad_alloc&) {
                failure = tr("There is not enough memory.");
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
        }
        if (failure.isEmpty()) {
            // Named after the work it holds, also when no autosave was ever written; after the
            // file a save past its give-up point writes, when one does.
            const AutosaveRecord record = save_outcome->record_for(work_file, AutosavedProject{disk_file, disk_stamp, later_version_file, unknown_packets_file, disk_saved_stamp});
            remember_autosaved_work(file, record.work, record.project);
            drop_recovered_in_place();
            autosaved_undo_index = ticket.undo_index;
            autosaved_changes = ticket.changes;
        }
        return failure;
    };
    QString first;
    QString reason;
    if (autosave_place_ready(first, reason)) {
        last_save_failure.clear();
        if (save_being_written()) {
            // The user's save writes its own file and may be held there for as long as its
            // file system hangs: the work goes to the autosave file beside it, now.
            reason = write_work(first);
            if (reason.isEmpty())
                return 0;
        } else if (save_project(local_path_to_url(first), true, true)) {
            return 0;
        } else {
            reason = last_save_failure.isEmpty() ? tr("the file could not be written") : last_save_failure;
        }
    }

    // A second place that the next start also offers from: the work is not given up because
    // the autosave folder's disk is full or the folder cannot be written. The user's state
    // folder lasts over a restart; when it cannot take the work either (the home disk is
    // full), the user's own folder in the temporary folder is the last resort, made by this
    // user or refused.
    const auto write_to = [&](const QString& folder) {
        const QString second = QDir(folder).filePath(QStringLiteral("autosave-%1.kzb").arg(autosave_id));
        const QString failure = write_work(second);
        if (!failure.isEmpty())
            return failure;
        std::fprintf(stderr, "Your work could not be autosaved to %s (%s); it was autosaved to %s instead.\n",
                     first.toLocal8Bit().constData(), reason.toLocal8Bit().constData(),
                     second.toLocal8Bit().constData());
        return QString();
    };
    QString second_reason;
    const QString folder = inq_fallback_autosave_folder(true, &second_reason);
    if (!folder.isEmpty()) {
        second_reason = write_to(folder);
        if (second_reason.isEmpty())
            return 0;
    }
    QString last_reason;
    const QString last_resort = TorvaneAutosavePlaces::make_own_folder(
        TorvaneAutosavePlaces::older_temporary_folder_path(), &last_reason);
    if (!last_resort.isEmpty()) {
        last_reason = write_to(last_resort);
        if (last_reason.isEmpty())
            return 0;
    }
    std::fprintf(stderr, "Your unsaved work could not be autosaved to %s (%s), nor to %s (%s), nor to %s (%s).\n",
                 first.toLocal8Bit().constData(), reason.toLocal8Bit().constData(),
                 QDir::toNativeSeparators(TorvaneAutosavePlaces::fallback_folder_path()).toLocal8Bit().constData(),
                 second_reason.toLocal8Bit().constData(),
                 QDir::toNativeSeparators(TorvaneAutosavePlaces::older_temporary_folder_path()).toLocal8Bit().constData(),
                 last_reason.toLocal8Bit().constData());
    if (failure_out != nullptr)
        *failure_out = tr("%1 (%2), nor %3 (%4), nor %5 (%6)")
                           .arg(QDir::toNativeSeparators(first), reason,
                                QDir::toNativeSeparators(TorvaneAutosavePlaces::fallback_folder_path()), second_reason,
                                QDir::toNativeSeparators(TorvaneAutosavePlaces::older_temporary_folder_path()),
                                last_reason);
    return 1;
}

void TorvaneSession::take_document_snapshot(SaveTicket& ticket, bool include_image)
{
    ticket.serial = document->inq_serial();
    ticket.undo_index = main->inq_undo_stack() != nullptr ? main->inq_undo_stack()->index() : 0;
    ticket.changes = changes_told;
    ticket.order = ++snapshots_taken;
    TorvaneDocument::SessionPart part;
    part.current_person = current_person;
    part.second_person = second_person;
    part.lite_mode = lite_mode;
    if (const TorvaneModeBase* mode = main->inq_main_mode())
        if (mode->inq_id() != TorvaneModeId::null_mode) {
            part.mode_name = mode->inq_name();
            part.view_rect = mode->inq_visible_image_rect();
        }
    // A project is never written without its photograph: it could not be opened again.
    const BodySculpting::BodyModelProjectImage* image = document->inq_project()->inq_image();
    if (image == nullptr || !image->has_image()) {
        ticket.failure = tr("The document has no photograph; nothing was written.");
        return;
    }
    // The document as it is now, copied in a moment: edits made while the file is
    // deflated and written do not reach it.
    try {
        ticket.snapshot = std::make_unique<TorvaneDocument::Snapshot>(document->take_snapshot(part, include_image));
    } catch (const std::bad_alloc&) {
        ticket.failure = tr("There is not enough memory.");
    } catch (const std::exception& e) {
        ticket.failure = QString::fromUtf8(e.what());
    }
}

std::shared_ptr<TorvaneSession::SaveTicket> TorvaneSession::begin_save(const QString& path, bool include_image,
                                                                        bool is_autosave, bool look_here)
{
    if (saving)
        return nullptr;
    auto ticket = std::make_shared<SaveTicket>();
    ticket->local = project_save_path(QUrl(path).toLocalFile());
    ticket->is_autosave = is_autosave;
    if (look_here && is_link_loop(ticket->local)) {
        // The file written beside it would replace the link itself: the name leads to no file.
        emit main->inq_signals()->showMessageDialog(tr("Error"), link_loop_text(ticket->local));
        return nullptr;
    }
    if (!is_autosave && is_autosave_location(ticket->local)) {
        // The autosave folder holds the program's own files, which it replaces and deletes.
        emit main->inq_signals()->showMessageDialog(
            tr("Error"), tr("A project cannot be saved in the autosave folder:\n%1\n\nChoose another folder.")
                             .arg(QFileInfo(ticket->local).absolutePath()));
        return nullptr;
    }
    if (document != nullptr)
        take_document_snapshot(*ticket, include_image);
    return ticket;
}

bool TorvaneSession::finish_save(const SaveTicket& ticket, bool ok, const QString& reason, bool cancelled, bool tell)
{
    saving = false;
    if (!ticket.is_autosave) {
        save_target.clear();
        leave_save_behind = false;
        // Told here: the work's own names and stamps say what it saved.
        save_outcome->clear();
    }
    const QString& local = ticket.local;
    const bool same_document = document != nullptr && ticket.serial != 0 && document->inq_serial() == ticket.serial;
    // Nothing changed since the snapshot: the document on screen is the file written.
    const int undo_index = main->inq_undo_stack() != nullptr ? main->inq_undo_stack()->index() : 0;
    const bool unchanged = same_document && changes_told == ticket.changes && undo_index == ticket.undo_index;
    if (ok && ticket.is_autosave)
        autosave_written.start();
    if (ok && same_document && ticket.is_autosave) {
        autosaved_undo_index = ticket.undo_index;
        autosaved_changes = ticket.changes;
        autosave_failure_shown = false;
        const AutosaveRecord record = save_outcome->record_for(work_file, AutosavedProject{disk_file, disk_stamp, later_version_file, unknown_packets_file, disk_saved_stamp});
        remember_autosaved_work(local, record.work, record.project);
        drop_recovered_in_place();
    } else if (ok && same_document) {
        // Recovered later, the work is named after the project it was saved as.
        work_file = local;
        TorvaneFileStamp written = ticket.written;
        written.content_digest = ticket.written_digest;
        note_project_file_written(local, written);
        // Bound to the file actually written, whatever extension the address had.
        project_url = QUrl::fromLocalFile(local).toString();
        emit main->inq_signals()->updateTitleBarFilename(
            lite_mode ? local + QStringLiteral(" (%1)").arg(tr("Lite Mode")) : local);
        if (unchanged) {
            set_modified(false);
            // Undo and redo back to this state leave the document unmodified.
            if (QUndoStack* steps = main->inq_undo_stack())
                steps->setClean();
        }
        emit main->inq_signals()->setFilePath(QFileInfo(local).absolutePath());
    }
    last_save_failure = ok ? QString() : reason;
    if (!ok && tell) {
        report_diagnostic("TorvaneSession::save_project -- %s: %s\n", local.toUtf8().constData(),
                          reason.toUtf8().constData());
        if (!ticket.is_autosave && cancelled) {
            emit main->inq_signals()->showMessageDialog(tr("Save cancelled"), reason);
        } else if (!ticket.is_autosave && ticket.changed_meanwhile.load()) {
            emit main->inq_signals()->showMessageDialog(tr("Project not replaced"), reason);
        } else if (!ticket.is_autosave) {
            emit main->inq_signals()->showMessageDialog(tr("Error"),
                                                        tr("Failed to write project file to %1\n").arg(local) + reason);
        } else {
            tell_autosave_failure(local, reason);
        }
    }
    // The latest copy names the work as it is named now.
    if (ok && modified)
        settle_timer->start();
    if (ok && !ticket.is_autosave) {
        saved_snapshot = std::max(saved_snapshot, ticket.order);
        // The autosave holds nothing the saved file does not, unless the document changed
        // while the file was written.
        if (unchanged || !same_document)
            delete_autosave_file();
    }
    quit_if_asked_during_save();
    return ok;
}

bool TorvaneSession::save_project(QString path, bool include_image, bool is_autosave)
{
    if (save_job->is_running())
        return false;
    const std::shared_ptr<SaveTicket> ticket = begin_save(path, include_image, is_autosave);
    if (!ticket)
        return false;
    saving = true;
    main->inq_modal()->display_message(VString(is_autosave ? tr("autosaving project") : tr("saving project")), -1.0);
    bool ok = ticket->failure.isEmpty();
    QString reason = ticket->failure;
    if (ok && ticket->snapshot) {
        try {
            // An autosave's folder is made again when something took it away.
            if (is_autosave)
                QDir().mkpath(QFileInfo(ticket->local).absolutePath());
            write_snapshot_file(*ticket->snapshot, ticket->local, nullptr,
                                is_autosave ? nullptr : &ticket->written_digest);
            ticket->written = TorvaneFileStamp::of(ticket->local);
        } catch (const std::bad_alloc&) {
            reason = tr("There is not enough memory.");
            ok = false;
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
            ok = false;
        }
    }
    main->inq_modal()->hide_message();
    return finish_save(*ticket, ok, reason);
}

bool TorvaneSession::start_save_project(QString path)
{
    try {
        if (saving || save_job->is_running())
            return false;
        const std::shared_ptr<SaveTicket> ticket = begin_save(path, true, false, false);
        if (!ticket)
            return false;
        saving = true;
        save_target = ticket->local;
        // The file as the look before this save saw it, when it looked at this one.
        if (save_looked_file && save_looked_file->first == QFileInfo(ticket->local).absoluteFilePath())
            ticket->replaces = save_looked_file->second;
        save_looked_file.reset();
        if (!ticket->failure.isEmpty() || !ticket->snapshot) {
            // Nothing to write (no document), or the snapshot could not be taken: the
            // outcome is told as a finished save's, once control is back in the loop.
            QMetaObject::invokeMethod(
                this,
                [this, ticket] {
                    const bool ok = finish_save(*ticket, ticket->failure.isEmpty(), ticket->failure);
                    emit projectSaved(ok, QUrl::fromLocalFile(ticket->local).toString());
                },
                Qt::QueuedConnection);
            return true;
        }
        // The work owns the snapshot: a save given up (Cancel, the program's end) may go on
        // writing from it, and it goes with the work, before the outcome is told.
        std::shared_ptr<const TorvaneDocument::Snapshot> snapshot(std::move(ticket->snapshot));
        auto phase = std::make_shared<std::atomic<int>>(save_writing);
        save_outcome->clear();
        auto work = [ticket, snapshot, phase, outcome = save_outcome](TorvaneBackgroundJob::Control& control) {
            // The name is looked at here, not on the GUI thread: its file system may not answer.
            if (is_link_loop(ticket->local))
                throw std::runtime_error(link_loop_text(ticket->local).toStdString());
            // What a save given up or killed there left beside the file goes first.
            remove_leftover_save_files(ticket->local, leftover_unchanged_seconds);
            if (!ticket->replaces)
                ticket->replaces = TorvaneFileStamp::of(ticket->local);
            SaveCommitSteps steps;
            steps.at = [](const char* step) {
                hold_under_test(QStringLiteral("save_%1_hold").arg(QLatin1String(step)));
            };
            // The new file's stamp as written, taken before it may replace the old one.
            TorvaneFileStamp replacing_with;
            // The file, whole and synced, takes the old one's place only when the save was not
            // given up before; once it does, the save is written: a Cancel leaves it be, and
            // the row shows that no Cancel is offered any more.
            steps.may_replace = [phase, &control, outcome, ticket, &replacing_with] {
                // Looked at again: another program or window may have saved the file since
                // (two windows on one project). The new file then takes nobody's place.
                const TorvaneFileStamp& then = *ticket->replaces;
                if (then.is_changed_to(TorvaneFileStamp::looked_at_since(ticket->local, then))) {
                    ticket->changed_meanwhile = true;
                    return false;
                }
                int writing = save_writing;
                if (!phase->compare_exchange_strong(writing, save_replacing) && writing != save_replacing)
                    return false;
                // An end from here on names the work after this file (the autosave's record).
                outcome->set_replacing(ticket->local, replacing_with);
                control.report_progress(100.0);
                return true;
            };
            write_snapshot_file(*snapshot, ticket->local, &control, &ticket->written_digest, &steps, &replacing_with);
            hold_under_test(QStringLiteral("written_look_hold"));
            ticket->written = TorvaneFileStamp::of(ticket->local);
        };
        auto finish = [this, ticket, phase](const TorvaneBackgroundJob::Outcome& outcome) {
            save_phase.reset();
            if (outcome.state == TorvaneBackgroundJob::State::Cancelled && phase->load() == save_replacing) {
                // Left to end by itself past the point where Cancel gives it up, for a save
                // to another file: nothing more is told of it, the document stays as it is.
                finish_save(*ticket, false, QString(), true, false);
                save_job->continue_with(
                    [this, url = QUrl::fromLocalFile(ticket->local).toString()] { emit projectSaved(false, url); });
                return;
            }
            const bool done = outcome.state == TorvaneBackgroundJob::State::Done;
            // Only a save given up before its file took the old one's place is cancelled.
            const bool cancelled = outcome.state == TorvaneBackgroundJob::State::Cancelled;
            const QString name = QDir::toNativeSeparators(ticket->local);
            const QString reason =
                cancelled ? tr("The save to %1 was cancelled; the file was left as it was.").arg(name)
                : done || !ticket->changed_meanwhile.load()
                    ? outcome.reason
                    : tr("%1 was changed on disk while your work was being saved to it, by another program or "
                         "another Torvane window, so your work was not written over it: the file keeps what was "
                         "saved there, and your work here is still unsaved.\n\nSave again to choose whether to "
                         "replace it, or use Save As to keep both.")
                          .arg(name);
            const bool ok = finish_save(*ticket, done, reason, cancelled);
            // The window's answer to the save (the recent-files list, its thumbnail, the
            // notice) in an event of its own, so that the window draws between the two; the
            // save runs, its progress shown, until it has been told.
            save_job->continue_with(
                [this, ok, url = QUrl::fromLocalFile(ticket->local).toString()] { emit projectSaved(ok, url); });
        };
        if (!save_job->start(tr("saving project"), writing_in(ticket->local, std::move(work)), std::move(finish))) {
            saving = false;
            save_target.clear();
            return false;
        }
        save_phase = phase;
        return true;
    } catch (const std::exception& e) {
        saving = false;
        save_target.clear();
        report_failure_at_boundary("TorvaneSession::start_save_project", e);
        return false;
    }
}

bool TorvaneSession::inq_saving()
{
    // A save in the background is told in pieces after its file is written: it is saving
    // until the last.
    return saving || save_job->is_running();
}

QString TorvaneSession::inq_saving_file() const
{
    return save_target;
}

bool TorvaneSession::leave_during_save()
{
    if (!save_being_written() && !inq_save_looking() && !inq_dialog_looking() && !export_job->is_running())
        return false;
    // The program ends from here: what changes the settings (the autosave's record, the
    // window's last place) is written once, at its end, by the settings writer; the hold is
    // let go again when the window stays.
    const bool holds_here = !std::exchange(holds_settings_writes, true);
    if (holds_here)
        TorvaneSettingsWriter::instance().hold_writes();
    const auto stay = [this, holds_here] {
        if (holds_here && std::exchange(holds_settings_writes, false))
            TorvaneSettingsWriter::instance().let_writes_go();
        return false;
    };
    try {
        // An autosave being written goes to the same file: it ends first (the autosave
        // folder is the program's own), so that the newer work is the one that stays.
        autosave_job->wait();
        QString failure;
        if (autosave_at_termination(&failure) != 0) {
            emit main->inq_signals()->showMessageDialog(
                tr("Autosave failed"),
                tr("Your work could not be autosaved while the project is being saved: %1\n\nWait for the save to "
                   "end before closing.")
                    .arg(failure));
            return stay();
        }
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::leave_during_save", e);
        return stay();
    }
    leave_save_behind = true;
    return true;
}

void TorvaneSession::cancel_job()
{
    // The Cancel belongs to the leading row. A user's save being written may be held by its
    // file system: it is given up at once, as the program's end gives it up (its thread keeps
    // its own snapshot and replaces nothing once given up); the document stays modified. One
    // whose file is being renamed over the old one is written, and told so once it ends.
    const void* lead = main != nullptr && main->inq_modal() != nullptr ? main->inq_modal()->inq_lead_job() : nullptr;
    if (lead == save_job) {
        if (save_being_written() && keep_save_from_replacing())
            save_job->abandon();
        return;
    }
    // The work that covers the window leads while it runs: its Cancel leaves a save's look
    // waiting behind it alone.
    const bool covering_work = lead == open_job || lead == export_job || lead == face_job;
    // An opening gives the window back at once, even when its reading is held in a system
    // call: it is abandoned, the open document stays as it was.
    open_job->abandon();
    // An export or print being drawn stops at its next check and writes nothing. One looking
    // at whether its file is the photograph being edited, or writing its file (a print
    // painting its page), may be held by its file system: it is given up at once, as an
    // opening is; its thread holds only its own copies and ends by itself. One whose file is
    // taking the old one's place is written, and told so.
    if (!export_phase)
        export_job->cancel();
    else
        give_up_export();
    face_job->cancel();
    // A look before a save, which may be held by a file system that stopped answering, is
    // given up: nothing is saved.
    // So is a look before a dialog: the dialog opens in a folder that answers.
    if (!covering_work) {
        save_look_job->abandon();
        dialog_look_cancelled = dialog_look_job->is_running() && !dialog_look_job->is_finishing();
        dialog_look_job->abandon();
    }
}

bool TorvaneSession::save_past_give_up() const
{
    return save_being_written() && save_phase && save_phase->load() == save_replacing;
}

void TorvaneSession::leave_save_past_give_up()
{
    // Its thread holds its own snapshot, and its file is whole and synced: it replaces the
    // old one whenever its file system lets it, told no more.
    if (save_past_give_up())
        save_job->abandon();
}

bool TorvaneSession::keep_save_from_replacing()
{
    if (!save_phase)
        return true;
    int phase = save_writing;
    return save_phase->compare_exchange_strong(phase, save_given_up) || phase == save_given_up;
}

void TorvaneSession::give_up_export()
{
    if (!export_phase)
        return;
    // Each failed exchange reads the phase the export's thread moved it to.
    int phase = export_looking;
    if (export_phase->compare_exchange_strong(phase, export_given_up))
        export_job->abandon();
    else if (phase == export_drawing && export_phase->compare_exchange_strong(phase, export_given_up))
        export_job->cancel();
    else if (phase == export_writing && export_phase->compare_exchange_strong(phase, export_given_up))
        export_job->abandon();
}

void TorvaneSession::show_job_progress(TorvaneBackgroundJob* job, bool blocking, bool cancellable)
{
    // Each job has its own row in the display, so that overlapping work (an autosave
    // during an opening) shows both and the one that owns the window stays in front.
    connect(job, &TorvaneBackgroundJob::progressChanged, this,
            [this, job, blocking, cancellable](const QString& title, double percent) {
                // A Cancel is offered only while it is honoured: not once the finish has begun
                // (a document read is being installed), nor once a save's file is being
                // renamed over the old one.
                const bool save_replacing = job == save_job && save_phase && save_phase->load() != save_writing;
                if (main != nullptr && main->inq_modal() != nullptr)
                    main->inq_modal()->display_job(job, title, percent, blocking,
                                                   cancellable && !job->is_finishing() && !save_replacing);
            });
    connect(job, &TorvaneBackgroundJob::finished, this, [this, job] {
        if (main != nullptr && main->inq_modal() != nullptr)
            main->inq_modal()->hide_job(job);
    });
}

void TorvaneSession::tell_autosave_failure(const QString& local, const QString& reason)
{
    if (autosave_failure_shown)
        return;
    // Once, not at every later attempt, until an autosave succeeds again.
    autosave_failure_shown = true;
    emit main->inq_signals()->showMessageDialog(
        tr("Autosave failed"),
        tr("Your work could not be autosaved to %1\n%2\n\nSave the project to keep it.").arg(local, reason));
}

bool TorvaneSession::autosave_in_background(bool only_if_changed)
{
    // Beside a user's save being written, which writes another file and may last.
    if ((saving && !save_being_written()) || autosave_job->is_running() || installing() ||
        !autosave_wanted(only_if_changed))
        return false;
    QString local;
    QString reason;
    if (!autosave_place_ready(local, reason)) {
        tell_autosave_failure(local, reason);
        return false;
    }
    // The document is copied here, at one moment: edits made while it is deflated and
    // written do not reach the file, and the next autosave sees them as changes.
    auto ticket = std::make_shared<SaveTicket>();
    take_document_snapshot(*ticket, true);
    if (!ticket->snapshot) {
        report_diagnostic("TorvaneSession::autosave_in_background -- %s: %s\n", local.toUtf8().constData(),
                          ticket->failure.toUtf8().constData());
        tell_autosave_failure(local, ticket->failure);
        return false;
    }
    const int undo_index = ticket->undo_index;
    const quint64 changes = ticket->changes;
    const uint64_t serial = ticket->serial;
    const quint64 order = ticket->order;
    std::shared_ptr<const TorvaneDocument::Snapshot> snapshot(std::move(ticket->snapshot));
    auto work = [snapshot, local, work_path = work_file, project = AutosavedProject{disk_file, disk_stamp, later_version_file, unknown_packets_file, disk_saved_stamp},
                 outcome = save_outcome](TorvaneBackgroundJob::Control& control) {
        // The folder is made again here when something took it away meanwhile.
        QDir().mkpath(QFileInfo(local).absolutePath());
        // The record goes to disk with the file, before it.
        const AutosaveRecord record = outcome->record_for(work_path, project);
        const QString record_failure = write_autosave_record(local, record.work, record.project);
        if (!record_failure.isEmpty())
            report_diagnostic("TorvaneSession::autosave_in_background -- %s\n", record_failure.toUtf8().constData());
        write_snapshot_file(*snapshot, local, &control);
        // The file the work came from is kept for the autosave file as soon as that is
        // written (a crash before the window hears of it leaves both), and its settings file
        // is written here, beside the window. An autosave of work that is no longer open
        // when the window hears of it goes with its entry.
        store_autosaved_work_entry(local, record.work, record.project);
    };
    auto finish = [this, local, undo_index, changes, serial, order](const TorvaneBackgroundJob::Outcome& outcome) {
        const bool same_document = document != nullptr && document->inq_serial() == serial;
        if (outcome.state == TorvaneBackgroundJob::State::Done) {
            autosave_written.start();
            if (!same_document || !modified || saved_snapshot > order) {
                // Saved, closed or replaced while the file was written: the autosave of
                // work that is no longer open, or older than the saved file, goes. One
                // taken while a save was written stays: it may hold edits the save has not.
                delete_autosave_file();
            } else {
                autosaved_undo_index = undo_index;
                autosaved_changes = changes;
                autosave_failure_shown = false;
                drop_recovered_in_place();
            }
        } else if (outcome.state == TorvaneBackgroundJob::State::Failed) {
            report_diagnostic("TorvaneSession::autosave_in_background -- %s: %s\n", local.toUtf8().constData(),
                              outcome.reason.toUtf8().constData());
            if (same_document)
                tell_autosave_failure(local, outcome.reason);
        }
    };
    return autosave_job->start(tr("autosaving project"), std::move(work), std::move(finish));
}

// ---- the project file on disk --------------------------------------------------------------

void TorvaneSession::note_project_file_read(const QString& local_path)
{
    const TorvaneDocument::ReadState& read = document->inq_read_state();
    disk_file = QFileInfo(local_path).absoluteFilePath();
    disk_stamp = read.file_stamp;
    disk_saved_stamp = TorvaneFileStamp();
    later_version_file = read.later_version ? disk_file : QString();
    unknown_packets_file = read.unknown_packets && !read.later_version ? disk_file : QString();
    if (read.later_version) {
        emit main->inq_signals()->showMessageDialog(
            tr("Project from a later version"),
            tr("%1 was saved by a later version of Torvane. It is opened with what this version can read; saving "
               "it here leaves out what only the later version knows.")
                .arg(QDir::toNativeSeparators(local_path)));
    } else if (read.unknown_packets) {
        emit main->inq_signals()->showMessageDialog(
            tr("Project with parts this version does not know"),
            tr("%1 holds parts this version of Torvane does not know, perhaps saved by a later version. It is "
               "opened with what this version can read; saving it here leaves those parts out.")
                .arg(QDir::toNativeSeparators(local_path)));
    }
}

void TorvaneSession::note_project_file_written(const QString& local_path, const TorvaneFileStamp& stamp)
{
    disk_file = QFileInfo(local_path).absoluteFilePath();
    disk_stamp = stamp;
    disk_saved_stamp = TorvaneFileStamp();
    // The file is this version's now.
    if (later_version_file == disk_file)
        later_version_file.clear();
    if (unknown_packets_file == disk_file)
        unknown_packets_file.clear();
}

bool TorvaneSession::is_link_loop(const QString& local_path)
{
    if (local_path.isEmpty())
        return false;
    struct stat info;
    return ::stat(QFile::encodeName(local_path).constData(), &info) != 0 && errno == ELOOP;
}

QVariantMap TorvaneSession::inq_save_question(QString url)
{
    if (document == nullptr)
        return QVariantMap();
    const QString local = project_save_path(QUrl(url).toLocalFile());
    return save_question_for(local, TorvaneFileStamp::looked_at_since(local, stamp_to_look_against()));
}

int TorvaneSession::start_save_look(QString url)
{
    const int look = ++save_looks_asked;
    // This save waits for the one being written, which its file system may hold: the user
    // hears at once what it waits for and how to give the held save up. One past that point
    // has written its file, which is taking the old one's place: a save to another file
    // does not wait for it, and it is left to end by itself.
    if (save_past_give_up()) {
        const bool same_file = QFileInfo(project_save_path(QUrl(url).toLocalFile())).absoluteFilePath() ==
                               QFileInfo(save_target).absoluteFilePath();
        const QString written = tr("The project is written to %1, and that save is waiting for its folder to "
                                   "confirm it.")
                                    .arg(QDir::toNativeSeparators(save_target));
        emit main->inq_signals()->showMessageDialog(
            tr("Saving"), written + QLatin1Char(' ') +
                              (same_file ? tr("This save starts once that one has ended.")
                                         : tr("This save does not wait for it.")));
        if (!same_file)
            leave_save_past_give_up();
    } else if (save_being_written()) {
        emit main->inq_signals()->showMessageDialog(
            tr("Saving"),
            tr("The project is still being written to %1. This save starts once that one has ended. To save now "
               "(elsewhere, say), give that save up with Cancel in its progress display: the file it writes stays "
               "as it was.")
                .arg(QDir::toNativeSeparators(save_target)));
    }
    look_before_save(look, url);
    return look;
}

void TorvaneSession::look_before_save(int look, const QString& url)
{
    try {
        if (save_look_job->is_running() || save_look_next) {
            // The look held (a share that stopped answering) does not hold this one: it is
            // given up, and this one starts once its outcome is in (in place of one that
            // waits to start).
            save_look_next = std::make_pair(look, url);
            save_look_job->abandon();
            return;
        }
        struct Look
        {
            QString local;
            TorvaneFileStamp now;
        };
        auto seen = std::make_shared<Look>();
        seen->local = project_save_path(QUrl(url).toLocalFile());
        const uint64_t serial = document != nullptr ? document->inq_serial() : 0;
        const quint64 saved_before = saved_snapshot;
        auto work = [seen, then = stamp_to_look_against()](TorvaneBackgroundJob::Control&) {
            hold_under_test(QStringLiteral("save_look_hold"));
            seen->now = TorvaneFileStamp::looked_at_since(seen->local, then);
        };
        auto finish = [this, look, url, seen, serial, saved_before](const TorvaneBackgroundJob::Outcome& outcome) {
            const bool same_document = serial != 0 && document != nullptr && document->inq_serial() == serial;
            const bool done = outcome.state == TorvaneBackgroundJob::State::Done && same_document;
            if (done && !save_look_next && (save_job->is_running() || saved_snapshot != saved_before)) {
                // A save of the session replaces the file, or did while it was looked at: the
                // look may have seen the file before it. Looked at again once the save ended.
                save_look_next = std::make_pair(look, url);
            } else if (done) {
                TorvaneFileStamp seen_stamp = seen->now;
                // Nothing happened to the file since the session read or wrote it: its bytes'
                // digest then is theirs now, for the look at the save's end.
                const QString absolute = QFileInfo(seen->local).absoluteFilePath();
                if (seen_stamp.content_digest.isEmpty() && absolute == disk_file &&
                    seen_stamp.status_changed_ns == disk_stamp.status_changed_ns &&
                    !disk_stamp.is_changed_to(seen_stamp))
                    seen_stamp.content_digest = disk_stamp.content_digest;
                save_looked_file = std::make_pair(absolute, seen_stamp);
                emit saveLooked(look, url, save_question_for(seen->local, seen->now), true);
            } else {
                emit saveLooked(look, url, QVariantMap(), false);
            }
            start_waiting_save_look();
        };
        if (!save_look_job->start(tr("saving project"), std::move(work), std::move(finish)))
            QMetaObject::invokeMethod(
                this, [this, look, url] { emit saveLooked(look, url, QVariantMap(), false); }, Qt::QueuedConnection);
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::start_save_look", e);
    }
}

void TorvaneSession::start_waiting_save_look()
{
    // The look waiting (it counts as looking) starts in an event of its own once no look
    // and no save runs.
    if (!save_look_next || save_look_job->is_running() || save_job->is_running())
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!save_look_next || save_look_job->is_running() || save_job->is_running())
                return;
            const std::pair<int, QString> next = std::move(*save_look_next);
            save_look_next.reset();
            look_before_save(next.first, next.second);
        },
        Qt::QueuedConnection);
}

bool TorvaneSession::inq_save_looking()
{
    return save_look_job->is_running() || save_look_next.has_value();
}

int TorvaneSession::start_dialog_look(QString extension)
{
    const int look = ++dialog_looks_asked;
    look_before_dialog(look, DialogAsk{extension, false, QString(), false});
    return look;
}

int TorvaneSession::start_open_dialog_look(QString folder)
{
    const int look = ++dialog_looks_asked;
    const QString local = folder.startsWith(QLatin1String("file:")) ? QUrl(folder).toLocalFile() : folder;
    look_before_dialog(look, DialogAsk{QString(), true, QDir::cleanPath(QFileInfo(local).absoluteFilePath()), false});
    return look;
}

void TorvaneSession::look_before_dialog(int look, const DialogAsk& ask)
{
    try {
        if (dialog_look_job->is_running() || dialog_look_next) {
            // A held look does not hold this one: it is given up, and this one starts once its
            // outcome is in (in place of one that waits to start).
            dialog_look_next = std::make_pair(look, ask);
            dialog_look_job->abandon();
            return;
        }
        QStringList candidates;
        if (ask.open) {
            candidates.append(ask.folder);
        } else {
            candidates = proposed_project_files();
            if (!ask.extension.isEmpty())
                for (QString& candidate : candidates) {
                    const QFileInfo info(candidate);
                    candidate = info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + ask.extension);
                }
        }
        // A folder where a save or an export of this session still waits (given up or not),
        // or a look that Cancel gave up is held, is not proposed: its file system holds
        // lookups and listings inside it while that work waits, and the dialog would hold the
        // window with them. Nor is a fallback folder that is one.
        const QString name = ask.open || candidates.isEmpty() ? QString() : QFileInfo(candidates.first()).fileName();
        std::vector<DialogPlace> places;
        QStringList waiting;
        for (const QString& candidate : candidates) {
            const QString folder = ask.open ? candidate : QFileInfo(candidate).absolutePath();
            if (write_waits_in(folder))
                waiting.append(QDir::toNativeSeparators(folder));
            else
                places.push_back({folder, ask.open ? QString() : QFileInfo(candidate).fileName()});
        }
        const bool fallback_holds = places.empty() || ask.after_cancel;
        for (const QString& folder : fallback_folders()) {
            if (write_waits_in(folder))
                waiting.append(QDir::toNativeSeparators(folder));
            else
                places.push_back({folder, name, true});
        }
        const uint64_t serial = document != nullptr ? document->inq_serial() : 0;
        // The dialog is still wanted: no newer look was asked for, and a dialog about the
        // open work still has the document the look was asked for.
        const auto wanted = [this, serial, open = ask.open] {
            return !dialog_look_next && (open || (serial != 0 && document != nullptr && document->inq_serial() == serial));
        };
        if (places.empty()) {
            // Work waits in every folder that could be proposed: no dialog opens, and the user
            // hears which folders do not answer and what can be done.
            waiting.removeDuplicates();
            if (wanted())
                emit main->inq_signals()->showMessageDialog(
                    tr("Folders not answering"),
                    tr("No file dialog opens: these folders do not answer while work of this project still waits in "
                       "them:\n%1\n\nTo go on, give up the save that waits there with Cancel in its progress display, "
                       "where it offers one, or close Torvane now.")
                        .arg(waiting.join(QLatin1Char('\n'))));
            QMetaObject::invokeMethod(
                this, [this, look] { emit dialogLooked(look, QString()); }, Qt::QueuedConnection);
            return;
        }
        dialog_look_folder = places.front().folder;
        struct Look
        {
            std::atomic<int> at{0};
            QString chosen;
            DialogLookSeen seen;
        };
        auto seen = std::make_shared<Look>();
        // Held by the work until it ends: a look given up while held keeps its folder out of
        // the proposals for as long as its file system holds it.
        auto alive = std::make_shared<char>(0);
        auto work = [places, export_file = !ask.extension.isEmpty(), fallback_holds, seen,
                     alive](TorvaneBackgroundJob::Control&) {
            static_cast<void>(alive);
            seen->chosen = looked_at_proposal(places, export_file, fallback_holds, seen->at, seen->seen);
        };
        auto finish = [this, look, ask, places, seen, wanted,
                       held = std::weak_ptr<const void>(alive)](const TorvaneBackgroundJob::Outcome& outcome) {
            const bool cancelled = std::exchange(dialog_look_cancelled, false);
            const bool done = outcome.state == TorvaneBackgroundJob::State::Done;
            // The look's row goes before the dialog opens, not once the dialog has closed.
            if (main != nullptr && main->inq_modal() != nullptr)
                main->inq_modal()->hide_job(dialog_look_job);
            if (done) {
                dialog_look_seen = seen->seen;
            } else if (cancelled && wanted()) {
                // Given up by Cancel while its file system held it: the folder it was held in
                // is passed over while it stays held, and the dialog is proposed in a folder
                // that answers, looked at in turn.
                const int at = std::clamp(seen->at.load(), 0, int(places.size()) - 1);
                drop_ended_writes(writing_folders);
                writing_folders.emplace_back(QDir::cleanPath(places[at].folder), held);
                DialogAsk again = ask;
                again.after_cancel = true;
                dialog_look_next = std::make_pair(look, again);
            }
            if (!dialog_look_next || dialog_look_next->first != look)
                emit dialogLooked(look, done && wanted() && !seen->chosen.isEmpty()
                                            ? QUrl::fromLocalFile(seen->chosen).toString()
                                            : QString());
            if (!dialog_look_next)
                return;
            // The look asked for meanwhile starts in an event of its own, once this runner is free.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!dialog_look_next || dialog_look_job->is_running())
                        return;
                    const std::pair<int, DialogAsk> next = std::move(*dialog_look_next);
                    dialog_look_next.reset();
                    look_before_dialog(next.first, next.second);
                },
                Qt::QueuedConnection);
        };
        // The row says what waits: a share that stopped answering holds the look, not a write.
        const QString title = ask.open                                   ? tr("looking at the folder to open from")
                              : ask.extension.isEmpty()                  ? tr("looking at the folder to save in")
                              : ask.extension == QLatin1String("pdf") ? tr("looking at the folder to print to")
                                                                         : tr("looking at the folder to export to");
        if (!dialog_look_job->start(title, std::move(work), std::move(finish)))
            QMetaObject::invokeMethod(
                this, [this, look] { emit dialogLooked(look, QString()); }, Qt::QueuedConnection);
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::start_dialog_look", e);
    }
}

bool TorvaneSession::inq_dialog_looking() const
{
    return dialog_look_job->is_running() || dialog_look_next.has_value();
}

std::shared_ptr<const void> TorvaneSession::note_write_in(const QString& local)
{
    auto token = std::make_shared<char>(0);
    drop_ended_writes(writing_folders);
    writing_folders.emplace_back(QDir::cleanPath(QFileInfo(local).absolutePath()), token);
    return token;
}

bool TorvaneSession::write_waits_in(const QString& folder)
{
    drop_ended_writes(writing_folders);
    const QString path = QDir::cleanPath(folder);
    return std::any_of(writing_folders.begin(), writing_folders.end(), [&path](const auto& entry) {
        const QString& writing = entry.first;
        const QString inside = writing.endsWith(QLatin1Char('/')) ? writing : writing + QLatin1Char('/');
        return path == writing || path.startsWith(inside);
    });
}

QVariantMap TorvaneSession::save_question_for(const QString& local, const TorvaneFileStamp& now) const
{
    QVariantMap question;
    if (document == nullptr || local.isEmpty() || !now.exists)
        return question;
    const QString absolute = QFileInfo(local).absoluteFilePath();
    // Changed in place or replaced (by a rename, even with the same size and time); not a
    // change of its mode, links or extended attributes alone.
    // The file that this work's own save was putting in its place when the program ended is
    // no other program's change either.
    const bool changed = absolute == disk_file && disk_stamp.is_changed_to(now) &&
                         (!disk_saved_stamp.exists || disk_saved_stamp.is_changed_to(now));
    const bool later = absolute == later_version_file;
    const bool unknown = absolute == unknown_packets_file;
    if (!changed && !later && !unknown)
        return question;
    const QString name = QDir::toNativeSeparators(local);
    QStringList text;
    if (changed)
        text.append(tr("%1 has been changed on disk since you opened or saved it here, by another program or "
                       "another person.")
                        .arg(name));
    if (later)
        text.append(tr("%1 was saved by a later version of Torvane: saving your work over it leaves out what only "
                       "that version knows.")
                        .arg(name));
    if (unknown)
        text.append(tr("%1 holds parts this version of Torvane does not know: saving your work over it leaves "
                       "them out.")
                        .arg(name));
    question.insert(QStringLiteral("reasons"), text.join(QStringLiteral("\n\n")));
    text.append(tr("Do you want to replace it with your work?"));
    question.insert(QStringLiteral("key"), changed ? QStringLiteral("changed_on_disk")
                                           : later ? QStringLiteral("later_version")
                                                   : QStringLiteral("unknown_packets"));
    question.insert(QStringLiteral("title"), tr("Replace the project?"));
    question.insert(QStringLiteral("text"), text.join(QStringLiteral("\n\n")));
    question.insert(QStringLiteral("note"),
                    tr("Answer No to save your work under another name and leave the file as it is."));
    return question;
}

// ---- names and addresses -------------------------------------------------------------------

void TorvaneSession::set_file_dialog_folder(const QString& local_path)
{
    if (main->inqPluginMode())
        return;
    file_dialog_folder = QFileInfo(local_path).absolutePath();
    // Written to the settings file by Qt later: a QSettings made and dropped here would
    // write the file at once, in the middle of the opening's step.
    if (TorvaneSettings* settings = main->inq_settings())
        settings->set_file_dialog_folder(file_dialog_folder);
    else
        QSettings().setValue(QStringLiteral("filedialogFolder"), file_dialog_folder);
    emit main->inq_signals()->setFilePath(file_dialog_folder);
}

QString TorvaneSession::inq_filename()
{
    return project_url;
}

QUrl TorvaneSession::inq_project_url()
{
    return QUrl::fromLocalFile(inq_project_filepath());
}

QUrl TorvaneSession::inq_dir_url()
{
    return QUrl::fromLocalFile(QFileInfo(inq_project_filepath()).dir().path());
}

QString TorvaneSession::inq_project_filepath()
{
    const QStringList files = proposed_project_files();
    return files.isEmpty() ? QString() : files.first();
}

QStringList TorvaneSession::proposed_project_files() const
{
    if (!project_url.isEmpty())
        return {QUrl(project_url).toLocalFile()};
    if (file_path.is_empty())
        return {};
    // A tutorial's work is proposed under the tutorial's title in the user's documents
    // folder, never beside its sample in the program's data folder.
    if (!tutorial_id.isEmpty()) {
        const QString title = inq_tutorial_title();
        const QString name = ZFilePath::is_bare_name(title) ? title : tutorial_id;
        return {QDir(documents_folder()).filePath(name + QStringLiteral(".kzb"))};
    }
    const QString path = file_path.to_qstring();
    if (!is_autosave_location(path))
        return {TorvaneFileNames::with_suffix(path, QStringLiteral("kzb"))};
    // Recovered work has no address of its own: it is proposed beside the files the user
    // opened last, never in the autosave folder, whose files the program replaces and
    // deletes.
    QString folder = file_dialog_folder;
    if (folder.isEmpty())
        folder = TorvaneSettingValue::inq_text(QSettings(), QStringLiteral("filedialogFolder"), QString(),
                                               longest_folder_text);
    if (folder.isEmpty() || is_autosave_location(QDir(folder).filePath(QStringLiteral("x"))))
        folder = documents_folder();
    // Named after the photograph or project the work was opened from, first beside it (used
    // when its folder is still there).
    const QString work_path = !work_file.isEmpty() ? work_file : autosaved_work(path);
    if (work_path.isEmpty())
        return {QDir(folder).filePath(tr("Recovered work") + QStringLiteral(".kzb"))};
    const QFileInfo work(work_path);
    const QString name = work.completeBaseName() + QStringLiteral(".kzb");
    QStringList files;
    if (!is_autosave_location(work.absoluteFilePath()))
        files.append(QDir(work.absolutePath()).filePath(name));
    files.append(QDir(folder).filePath(name));
    return files;
}

QUrl TorvaneSession::inq_session_file_url(QString extension)
{
    if (extension.isEmpty())
        return inq_project_url();
    const QString base = inq_project_filepath();
    const QFileInfo info(base);
    return QUrl::fromLocalFile(info.dir().filePath(info.completeBaseName() + "." + extension));
}

QUrl TorvaneSession::inq_export_file_url(QString extension)
{
    if (inq_project_filepath().isEmpty())
        return QUrl();
    return QUrl::fromLocalFile(export_file_for(inq_session_file_url(extension).toLocalFile()));
}

QString TorvaneSession::inq_tutorial_id()
{
    return tutorial_id;
}

QString TorvaneSession::inq_tutorial_title() const
{
    TorvaneTutorialManager* tutorials = main->inq_tutorial_manager();
    const TorvaneTutorial* tutorial = tutorials ? tutorials->inq_tutorial(tutorial_id) : nullptr;
    return tutorial && !tutorial->inq_title().isEmpty() ? tutorial->inq_title() : tutorial_id;
}

bool TorvaneSession::using_tutorial()
{
    return !tutorial_id.isEmpty();
}

bool TorvaneSession::using_markup_tutorial()
{
    return tutorial_id == QLatin1String("markup1");
}

bool TorvaneSession::using_markup_tutorial2()
{
    return tutorial_id == QLatin1String("markup2");
}

void TorvaneSession::start_files_check(QStringList urls)
{
    try {
        // The runners of files no longer listed go, unless their look runs (it may be held).
        for (auto it = files_jobs.begin(); it != files_jobs.end();) {
            if (urls.contains(it->first) || it->second->is_running() || it->second->is_finishing()) {
                ++it;
                continue;
            }
            delete it->second;
            it = files_jobs.erase(it);
        }
        for (const QString& url : urls)
            start_file_check(url);
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::start_files_check", e);
    }
}

void TorvaneSession::start_file_check(const QString& url)
{
    TorvaneBackgroundJob*& job = files_jobs[url];
    if (job == nullptr)
        job = new TorvaneBackgroundJob(this);
    if (job->is_running() || job->is_finishing()) {
        files_check_again.insert(url);
        return;
    }
    auto missing = std::make_shared<bool>(false);
    auto work = [url, missing](TorvaneBackgroundJob::Control& control) {
        const QString local = QUrl(url).toLocalFile();
        hold_under_test(QStringLiteral("files_hold"));
        control.throw_if_cancelled();
        *missing = local.isEmpty() || !QFileInfo(local).isFile();
        hold_under_test(QStringLiteral("files_hold:") + QFileInfo(local).fileName());
    };
    auto finish = [this, url, missing](const TorvaneBackgroundJob::Outcome& outcome) {
        // Asked for again meanwhile (the file may have been written since this look): the
        // later look answers.
        if (files_check_again.remove(url)) {
            QMetaObject::invokeMethod(
                this, [this, url] { start_file_check(url); }, Qt::QueuedConnection);
            return;
        }
        // Only a look that ended has its answer (an abandoned one may still be writing it).
        if (outcome.state == TorvaneBackgroundJob::State::Done)
            emit filesChecked(QStringList{url}, *missing ? QStringList{url} : QStringList());
    };
    job->start(QStringLiteral("looking for a recent project"), std::move(work), std::move(finish));
}

QString TorvaneSession::url_to_local_path(QString url)
{
    return QUrl(url).toLocalFile();
}

QString TorvaneSession::local_path_to_url(QString url)
{
    return QUrl::fromLocalFile(url).toString();
}

// ---- the current person --------------------------------------------------------------------

BodySculpting::BodyModel* TorvaneSession::inq_current_body_model() const
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr || current_person < 0 || current_person >= project->inq_no_body_models())
        return nullptr;
    return project->inq_body_model(static_cast<unsigned>(current_person));
}

BodySculpting::BodyModel* TorvaneSession::inq_current_target_body_model() const
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr || current_person < 0 || current_person >= project->inq_no_target_body_models())
        return nullptr;
    return project->inq_target_body_model(static_cast<unsigned>(current_person));
}

BodySculpting::BodyModelFace* TorvaneSession::inq_current_face() const
{
    BodySculpting::BodyModel* model = inq_current_body_model();
    return model ? model->inq_face() : nullptr;
}

BodySculpting::Skeleton* TorvaneSession::inq_current_skeleton() const
{
    BodySculpting::BodyModel* model = inq_current_body_model();
    return model ? &model->inq_skeleton() : nullptr;
}

BodySculpting::Skeleton* TorvaneSession::inq_current_target_skeleton() const
{
    BodySculpting::BodyModel* model = inq_current_target_body_model();
    return model ? &model->inq_skeleton() : nullptr;
}

int TorvaneSession::inq_autosave_interval_ms() const
{
    return autosave_timer->isActive() ? autosave_timer->interval() : 0;
}

void TorvaneSession::set_modified(bool m)
{
    // A tutorial's work on its sample shows no mark; saved under the user's own name it is
    // the user's project, marked as any project is.
    if (inq_work_autosaved())
        emit main->inq_signals()->updateTitleBarModified(m);
    modified = m;
    if (m) {
        ++changes_told;
        // The latest copy of the work is taken once the changes pause.
        settle_timer->start();
        // Every few minutes while the document is modified.
        if (!autosave_timer->isActive()) {
            const int threshold = main->inq_settings() != nullptr ? main->inq_settings()->inq_autosave_threshold() : 0;
            // A threshold longer than the timer can hold waits as long as it can.
            autosave_timer->start(
                TorvaneSettingValue::timer_interval_ms(threshold > 0 ? threshold : default_autosave_interval_s));
        }
    } else {
        autosave_timer->stop();
        // Nothing is to be autosaved.
        settle_timer->stop();
        TorvaneTerminationWriter::instance().drop_work(this);
    }
}

BodySculpting::ImageManipulator* TorvaneSession::inq_image_manipulator() const
{
    return document ? document->inq_image_manipulator() : nullptr;
}

void TorvaneSession::reset_edits()
{
    reset_edits(false);
}

void TorvaneSession::reset_edits_after_markup()
{
    reset_edits(true);
}

void TorvaneSession::reset_edits(bool keep_shape_sliders)
{
    BodySculpting::BodyModelProject* project = inq_project();
    if (project == nullptr)
        return;
    project->reset_target_body_models(true);
    for (int i = 0; i < project->inq_no_target_body_models(); ++i)
        project->inq_target_body_model(static_cast<unsigned>(i))->inq_contours().clear();
    if (BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator())
        if (BodySculpting::ImageWarper* warper = manipulator->inq_image_warper()) {
            BodySculpting::ImageMeshes* meshes = warper->inq_image_meshes();
            meshes->set_brush_offsets(
                OrvixVisionLib::VPoint2DVec(static_cast<int>(meshes->inq_brush_offsets().size())), true);
        }
    if (auto* shape = qobject_cast<TorvaneModeEditShape*>(main->inq_mode(TorvaneModeId::edit_shape))) {
        if (keep_shape_sliders)
            shape->carry_shape_bases_over_markup();
        else
            shape->reset_slider_values();
    }
    if (auto* face = qobject_cast<TorvaneModeEditFace*>(main->inq_mode(TorvaneModeId::edit_face)))
        face->reset_face_values();
}
