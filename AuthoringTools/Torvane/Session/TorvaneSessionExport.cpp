// The session's output of the open document as pictures: the exported file, the printout
// and the recent-files thumbnail.

#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNavigator.h"
#include "AuthoringTools/Torvane/Session/TorvaneExportRefusal.h"
#include "AuthoringTools/Torvane/Session/TorvaneImageExporter.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "Utility/Files/ZReplacingWrite.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

using OrvixVisionLib::report_diagnostic;

namespace {

// Asks for the printer, then runs chosen with whether one was chosen. Qt's print dialog
// serves printers only: its print to a file is not offered, as accepting it looks at and
// opens the file on the window thread, which a share that stopped answering would hold (a
// PDF file is named in the window's own dialog and printed by start_print_to_file). With
// no printer set up its list is empty and none is chosen. Tests and headless runs never see
// the print dialog: the answer "print" ("accept" or "yes") prints to the PDF file that the
// answer "print_file" names, standing for a printer; "wait" shows the dialog for the test
// to answer there; anything else cancels. The dialog is window-modal through open(), not
// exec(): no event loop of its own runs while it is shown.
void ask_for_printer(const std::shared_ptr<QPrinter>& printer, const QString& title, QObject* context,
                     std::function<void(bool)> chosen)
{
    const QString answer =
        TorvaneTestAnswers::active() ? TorvaneTestAnswers::answer(QStringLiteral("print")).toLower() : QString();
    if (TorvaneTestAnswers::active() && answer != QLatin1String("wait")) {
        const bool yes = answer == QLatin1String("accept") || answer == QLatin1String("yes");
        const QString file =
            yes ? TorvaneTestAnswers::to_local_path(TorvaneTestAnswers::answer(QStringLiteral("print_file")))
                : QString();
        if (file.isEmpty()) {
            TorvaneTestAnswers::report_message(title, QStringLiteral("cancelled"));
            return;
        }
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(file);
        TorvaneTestAnswers::report_message(title, QStringLiteral("printing to ") + file);
        chosen(true);
        return;
    }
    auto* dialog = new QPrintDialog(printer.get(), nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setOption(QAbstractPrintDialog::PrintToFile, false);
    // The printer is kept by the connection until the dialog goes.
    QObject::connect(dialog, &QDialog::accepted, context, [printer, chosen = std::move(chosen)] {
        chosen(printer->outputFormat() == QPrinter::NativeFormat && !printer->printerName().isEmpty());
    });
    dialog->open();
}

// The file a PDF is written to beside its target. Qt's PDF engine writes through a data
// stream that stops at the first write cut short (a full disk, a file-size limit) without
// a word, and a block cut short leaves no error on the file: such a write is remembered.
class PdfFile : public QSaveFile
{
public:
    bool cut_short = false;

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        const qint64 written = QSaveFile::writeData(data, length);
        if (written != length)
            cut_short = true;
        return written;
    }
};

// Paints the image, fitted to the page, onto one page of the PDF file `target` as the
// printer would lay it out, written beside the target under the hidden name of a replacing
// write and renamed over it only once the painting has ended and the file is whole on the
// disk, and when may_replace agrees; otherwise the target stays as it was and nothing is
// left beside it. Any thread. The failure as told to the user; empty when printed or when
// may_replace refused.
QString print_pdf_file(const QPrinter& printer, const QImage& image, const QString& target,
                       const std::function<bool()>& may_replace)
{
    const auto failure = [&target](const QString& reason) {
        return QCoreApplication::translate("TorvaneSession", "Failed to print the image to %1\n")
                   .arg(QDir::toNativeSeparators(target)) +
               reason;
    };
    // What a print given up there left beside the file goes first.
    remove_leftover_save_files(target, leftover_unchanged_seconds);
    PdfFile file;
    set_save_file_target(file, target);
    if (!file.open(QIODevice::WriteOnly))
        return failure(inq_write_failure(file));
    bool painted = false;
    {
        QPdfWriter writer(&file);
        writer.setPdfVersion(printer.pdfVersion());
        writer.setResolution(printer.resolution());
        writer.setPageLayout(printer.pageLayout());
        writer.setTitle(printer.docName());
        writer.setCreator(printer.creator());
        QPainter painter;
        if (painter.begin(&writer)) {
            painter.drawImage(TorvaneImageExporter::inq_print_rect(painter.viewport(), image.rect()), image);
            TorvaneSession::hold_for_test(QStringLiteral("print_write_hold"));
            painted = painter.end();
        }
    }
    if (file.cut_short) {
        const QString reason = inq_write_failure(file);
        file.cancelWriting();
        return failure(reason);
    }
    if (!painted) {
        file.cancelWriting();
        return failure(QCoreApplication::translate("TorvaneSession", "The page could not be painted."));
    }
    SaveCommitSteps steps;
    steps.may_replace = may_replace;
    QString reason;
    if (!commit_save_file(file, &reason, &steps))
        return failure(reason);
    return QString();
}

} // namespace

QStringList TorvaneSession::source_photographs() const
{
    QStringList sources;
    if (!file_path.is_empty() && !is_project_file(file_path.to_qstring()))
        sources.append(file_path.to_qstring());
    const BodySculpting::BodyModelProject* project = inq_project();
    if (project != nullptr && project->inq_image() != nullptr && !project->inq_image()->inq_file_name().is_empty())
        sources.append(project->inq_image()->inq_file_name().to_qstring());
    // A project or recovered work names the photograph it was made from in its file; work
    // recovered from an autosave written before the file named it has the photograph it
    // was opened from kept beside its autosave.
    if (document != nullptr && !document->inq_source_photograph().isEmpty())
        sources.append(document->inq_source_photograph());
    if (!work_file.isEmpty() && !is_project_file(work_file))
        sources.append(work_file);
    return sources;
}

bool TorvaneSession::is_one_of(const QString& local_path, const QStringList& sources)
{
    hold_for_test(QStringLiteral("photograph_look_hold"));
    const QFileInfo target(local_path);
    if (!target.exists())
        return false;
    for (const QString& source : sources) {
        const QFileInfo info(source);
        if (info.exists() && info.canonicalFilePath() == target.canonicalFilePath())
            return true;
    }
    return false;
}

bool TorvaneSession::is_named_as_one_of(const QString& local_path, const QStringList& sources)
{
    if (local_path.isEmpty())
        return false;
    const QString named = QDir::cleanPath(QFileInfo(local_path).absoluteFilePath());
    return std::any_of(sources.begin(), sources.end(), [&named](const QString& source) {
        return !source.isEmpty() && QDir::cleanPath(QFileInfo(source).absoluteFilePath()) == named;
    });
}

bool TorvaneSession::is_source_photograph(const QString& local_path) const
{
    return is_one_of(local_path, source_photographs());
}

// How an export's or print's end is told: one given up (Cancel, the program's end) wrote
// nothing and is told as cancelled, however its work ended (it may have seen the give-up
// before the stop asked with it, or failed after).
static TorvaneBackgroundJob::State told_state(bool given_up, TorvaneBackgroundJob::State ended)
{
    return given_up ? TorvaneBackgroundJob::State::Cancelled : ended;
}

static QString torvane_export_refusal_text(const QString& local)
{
    return QCoreApplication::translate("TorvaneSession", "The picture cannot be exported to %1: that is the "
                                                         "photograph you are editing. Choose another name.")
        .arg(QDir::toNativeSeparators(local));
}

QString torvane_export_refusal(const TorvaneSession& session, const QString& path)
{
    const QString local = TorvaneImageExporter::local_path_of(path);
    // The photograph being edited is what the project is made of: an export never
    // replaces it. Its name is compared here, on the window thread, where the photograph's
    // file system is not looked at (it may not answer); another name for it is refused by
    // the export's own look.
    if (!TorvaneSession::is_named_as_one_of(local, session.source_photographs()))
        return QString();
    return torvane_export_refusal_text(local);
}

QString TorvaneSession::folded_export_note()
{
    return tr("The picture cannot be exported while a part of it is folded over itself: a body shape change "
              "creases the outline there. Move the slider back a little in Body shape or the shape tools, or undo "
              "the change, and export again.");
}

QString TorvaneSession::folded_print_note()
{
    return tr("The picture cannot be printed while a part of it is folded over itself: a body shape change "
              "creases the outline there. Move the slider back a little in Body shape or the shape tools, or undo "
              "the change, and print again.");
}

QString TorvaneSession::folded_render_note()
{
    return tr("The picture cannot be rendered while a part of it is folded over itself: a body shape change "
              "creases the outline there. Open the project in Torvane, move the slider back a little in Body shape "
              "or the shape tools until the note above the picture goes away, save the project and render it again.");
}

bool TorvaneSession::folds_visibly() const
{
    BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
    BodySculpting::ImageWarper* warper = manipulator != nullptr ? manipulator->inq_image_warper() : nullptr;
    return warper != nullptr && !manipulator->is_warp_refused() &&
           BodySculpting::ImageManipulator::shows_visible_fold(*warper->inq_image_meshes());
}

bool TorvaneSession::inq_folds_visibly()
{
    try {
        return folds_visibly();
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::inq_folds_visibly", e);
        return true;
    }
}

bool TorvaneSession::refuses_fold(bool fold_accepted, const QString& title, const QString& note)
{
    if (fold_accepted || !folds_visibly())
        return false;
    emit main->inq_signals()->showMessageDialog(title, note);
    return true;
}

bool TorvaneSession::export_image_as(QString path, int jpeg_quality, bool tiff_lzw_compressed, bool fold_accepted)
{
    try {
        if (const QString local = TorvaneImageExporter::local_path_of(path); is_source_photograph(local)) {
            emit main->inq_signals()->showMessageDialog(tr("Error"), torvane_export_refusal_text(local));
            return false;
        }
        // A picture with a part folded over itself is written only when the user chose so;
        // otherwise told before anything is.
        if (refuses_fold(fold_accepted, tr("Export"), folded_export_note()))
            return false;
        if (TorvaneSessionInfo* statistics = main->inq_session_info())
            statistics->send_if_due(true);
        TorvaneImageExporter exporter(static_cast<double>(jpeg_quality), tiff_lzw_compressed);
        // Rendering and writing the full-size picture takes seconds on a large photograph.
        main->inq_modal()->display_message(OrvixVisionLib::VString(tr("exporting picture")), -1.0);
        const bool ok = exporter.export_image(path, inq_project() != nullptr ? inq_project()->inq_image() : nullptr,
                                              main->inq_image_manipulator());
        main->inq_modal()->hide_message();
        if (!ok)
            emit main->inq_signals()->showMessageDialog(tr("Error"), exporter.inq_error());
        return ok;
    } catch (const std::exception& e) {
        main->inq_modal()->hide_message();
        report_failure_at_boundary("TorvaneSession::export_image_as", e);
        return false;
    }
}

bool TorvaneSession::start_export(QString path, int jpeg_quality, bool tiff_lzw_compressed, bool fold_accepted)
{
    const QString local = TorvaneImageExporter::local_path_of(path);
    try {
        if (export_job->is_running())
            return false;
        // The photograph being edited is never replaced; whether the file is that photograph
        // is looked at on the export's thread, as its file system may not answer.
        const QStringList sources = source_photographs();
        // A picture with a part folded over itself is written only when the user chose so;
        // otherwise told before anything is.
        if (refuses_fold(fold_accepted, tr("Export"), folded_export_note()))
            return false;
        auto exporter = std::make_shared<TorvaneImageExporter>(static_cast<double>(jpeg_quality), tiff_lzw_compressed);
        const BodySculpting::BodyModelProjectImage* image = inq_project() != nullptr ? inq_project()->inq_image() : nullptr;
        BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
        if (!exporter->can_export(local, image, manipulator)) {
            emit main->inq_signals()->showMessageDialog(tr("Error"), exporter->inq_error());
            return false;
        }
        if (TorvaneSessionInfo* statistics = main->inq_session_info())
            statistics->send_if_due(true);
        // The working image is made here and the warp's meshes copied; the picture is drawn
        // from them, encoded and written on a thread of its own while the window shows the
        // progress over the interface (the working image must stay as it is meanwhile, so
        // editing waits).
        std::shared_ptr<BodySculpting::ImageManipulator::ResultRender> render(manipulator->begin_result_render());
        if (!render) {
            emit main->inq_signals()->showMessageDialog(tr("Error"), tr("There is no picture to export."));
            return false;
        }
        std::shared_ptr<ZImageMetaData> meta;
        if (const ZImageMetaData* kept = image->inq_metadata())
            meta = std::make_shared<ZImageMetaData>(*kept);
        struct Outcome
        {
            bool drawn = true;
            QString failure;
        };
        auto outcome = std::make_shared<Outcome>();
        // An export that ends before its picture is drawn leaves the warp's state as it is.
        outcome->drawn = !manipulator->is_warp_refused();
        auto phase = std::make_shared<std::atomic<int>>(export_looking);
        auto work = [exporter, render, meta, local, sources, outcome, phase](TorvaneBackgroundJob::Control& control) {
            TorvaneSession::hold_for_test(QStringLiteral("export_look_hold"));
            const bool refused = is_one_of(local, sources);
            // Given up while it looked (its file system may hold the look for as long as it
            // hangs), the export was abandoned: the document it would draw from may be gone,
            // so nothing more is touched, the render and the outcome included.
            int looking = export_looking;
            if (!phase->compare_exchange_strong(looking, export_drawing))
                return;
            if (refused) {
                outcome->failure = torvane_export_refusal_text(local);
                return;
            }
            TorvaneSession::hold_for_test(QStringLiteral("export_draw_hold"));
            control.throw_if_cancelled();
            control.report_progress(5.0);
            const std::unique_ptr<ZGeneralPixelMap> picture = render->draw(outcome->drawn);
            control.report_progress(50.0);
            // A warp that cannot be drawn leaves the photograph unwarped: that is not the
            // picture the user made, so nothing is written.
            if (!outcome->drawn) {
                outcome->failure = tr("The reshaped picture cannot be drawn: a change folds it. Undo it or move the "
                                      "slider back, then export again.");
                return;
            }
            control.throw_if_cancelled();
            // From here on the work touches only its own picture: a Cancel gives it up at
            // once, however long the file system holds the write. Given up while it was drawn
            // (Cancel, the program's end), it writes nothing.
            int drawing = export_drawing;
            if (!phase->compare_exchange_strong(drawing, export_writing))
                return;
            TorvaneSession::hold_for_test(QStringLiteral("export_hold"));
            // Given up while held before the file was begun: nothing is written.
            control.throw_if_cancelled();
            // What an export given up there left beside the file (on a share that answered
            // only after the program ended) goes first.
            remove_leftover_save_files(local, leftover_unchanged_seconds);
            // Writing a large PNG takes a while: its progress shows, and Cancel stops it.
            const auto writing = [&control](double done) {
                control.report_progress(50.0 + 50.0 * done);
                return !control.is_cancelled();
            };
            // The written file takes the old one's place only when the export was not given
            // up before; once it does, a Cancel leaves the export be: it is told as written.
            const auto may_replace = [phase] {
                return may_replace_after_writing(*phase, QStringLiteral("export_replace_hold"));
            };
            if (!exporter->write_picture(local, *picture, meta.get(), writing, may_replace)) {
                control.throw_if_cancelled();
                outcome->failure = exporter->inq_error();
            }
        };
        const uint64_t serial = document->inq_serial();
        auto finish = [this, path, render, outcome, phase, manipulator, serial](
                          const TorvaneBackgroundJob::Outcome& ended) {
            export_phase.reset();
            export_target.clear();
            // The working image is made again as the section shown wants it, when the
            // document is still the one drawn.
            if (document != nullptr && document->inq_serial() == serial && document->has_image_manipulator() &&
                document->inq_image_manipulator() == manipulator) {
                manipulator->end_result_render(*render, outcome->drawn);
                refresh_canvases();
            }
            // Work given up may still be writing: its failure is read only once it has ended.
            const TorvaneBackgroundJob::State state = told_state(phase->load() == export_given_up, ended.state);
            const QString reason = state == TorvaneBackgroundJob::State::Failed ? ended.reason
                                   : state == TorvaneBackgroundJob::State::Done ? outcome->failure
                                                                                : QString();
            const bool ok = state == TorvaneBackgroundJob::State::Done && outcome->failure.isEmpty();
            // The outcome is told in an event of its own, after the working image has been
            // made again, so that the window draws between the two; the export runs, its
            // progress shown, until it has been told.
            export_job->continue_with([this, ok, reason, path] {
                if (!ok && !reason.isEmpty())
                    emit main->inq_signals()->showMessageDialog(tr("Error"), reason);
                emit pictureExported(ok, path);
            });
        };
        if (!export_job->start(tr("exporting picture"), writing_in(local, std::move(work)), std::move(finish)))
            return false;
        export_phase = phase;
        export_target = local;
        return true;
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::start_export", e);
        return false;
    }
}

bool TorvaneSession::may_replace_after_writing(std::atomic<int>& phase, const QString& hold_key)
{
    TorvaneSession::hold_for_test(hold_key);
    int writing_phase = export_writing;
    return phase.compare_exchange_strong(writing_phase, export_replacing) || writing_phase == export_replacing;
}

bool TorvaneSession::inq_exporting()
{
    return export_job->is_running();
}

void TorvaneSession::print_image(bool fold_accepted)
{
    try {
        if (inq_project() == nullptr || main->inq_image_manipulator() == nullptr || export_job->is_running())
            return;
        // A folded picture the user did not choose to print is refused before the print
        // dialog asks for a printer.
        if (refuses_fold(fold_accepted, tr("Print"), folded_print_note()))
            return;
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        const uint64_t serial = document->inq_serial();
        ask_for_printer(printer, tr("Torvane - Print Image"), this, [this, printer, serial, fold_accepted](bool chosen) {
            if (!chosen) {
                emit main->inq_signals()->showMessageDialog(
                    tr("Print"), tr("There is no printer to print on. To print the picture to a PDF file, choose "
                                    "Print to PDF File in the File menu."));
                return;
            }
            // The document may have gone while the dialog was shown.
            if (document != nullptr && document->inq_serial() == serial)
                start_print(printer, fold_accepted);
        });
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::print_image", e);
    }
}

bool TorvaneSession::start_print_to_file(QString path, bool fold_accepted)
{
    try {
        if (inq_project() == nullptr || export_job->is_running())
            return false;
        // Only the file's name is handed to the printer here: the file is first opened when
        // the page is begun, on the print's thread.
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(TorvaneImageExporter::local_path_of(path));
        return start_print(printer, fold_accepted);
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::start_print_to_file", e);
        return false;
    }
}

bool TorvaneSession::start_print(const std::shared_ptr<QPrinter>& printer, bool fold_accepted)
{
    try {
        BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
        if (document == nullptr || manipulator == nullptr || export_job->is_running())
            return false;
        // A picture with a part folded over itself is printed only as it is exported.
        if (refuses_fold(fold_accepted, tr("Print"), folded_print_note()))
            return false;
        // As an export: the working image is made and the warp copied here; the picture is
        // drawn and painted onto the printer on the export job's thread while the window's
        // progress covers the interface, with a Cancel until the page is painted.
        std::shared_ptr<BodySculpting::ImageManipulator::ResultRender> render(manipulator->begin_result_render());
        if (!render) {
            emit main->inq_signals()->showMessageDialog(tr("Error"), tr("There is no picture to print."));
            return false;
        }
        struct Outcome
        {
            bool drawn = true;
            QString failure;
        };
        auto outcome = std::make_shared<Outcome>();
        auto phase = std::make_shared<std::atomic<int>>(export_drawing);
        // Qt's PDF engine would open a file named for it itself, emptied, and leave it cut
        // short on a full disk without a word: the PDF is written as an export's file is.
        const QString pdf_file =
            printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : QString();
        std::function<void(TorvaneBackgroundJob::Control&)> work = [render, printer, pdf_file, outcome,
                                                                     phase](TorvaneBackgroundJob::Control& control) {
            control.report_progress(5.0);
            std::unique_ptr<ZGeneralPixelMap> picture = render->draw(outcome->drawn);
            control.report_progress(50.0);
            // The photograph unwarped is not the picture the user made.
            if (!outcome->drawn) {
                outcome->failure = tr("The reshaped picture cannot be drawn: a change folds it. Undo it or move the "
                                      "slider back, then print again.");
                return;
            }
            if (!picture) {
                outcome->failure = tr("There is no picture to print.");
                return;
            }
            // Pixel maps are stored bottom-up; Qt wants the top row first.
            if (picture->inq_channel_count() != 4)
                picture->convert_to_colour();
            picture->convert_to_8bit();
            picture->flip_vertical();
            const QImage image(picture->data, picture->width, picture->height, picture->stride, QImage::Format_RGB32);
            control.throw_if_cancelled();
            // From here on the work touches only its own picture and printer: printing to a
            // file on a share that stopped answering may hold it, and a Cancel or the
            // program's end gives it up at once, as an export being written. Given up while it
            // was drawn, it paints nothing.
            int drawing = export_drawing;
            if (!phase->compare_exchange_strong(drawing, export_writing))
                return;
            TorvaneSession::hold_for_test(QStringLiteral("print_hold"));
            control.throw_if_cancelled();
            control.report_progress(70.0);
            if (!pdf_file.isEmpty()) {
                const auto may_replace = [phase] {
                    return may_replace_after_writing(*phase, QStringLiteral("print_replace_hold"));
                };
                outcome->failure = print_pdf_file(*printer, image, pdf_file, may_replace);
                // Given up, it wrote nothing: that is told as a Cancel, not as a failure.
                if (phase->load() == export_given_up)
                    outcome->failure.clear();
                return;
            }
            // A printer is painted on from a thread of its own as an image is.
            QPainter painter;
            if (!painter.begin(printer.get())) {
                outcome->failure = tr("Failed to print the image.");
                return;
            }
            painter.drawImage(TorvaneImageExporter::inq_print_rect(painter.viewport(), image.rect()), image);
            painter.end();
        };
        // A print to a file waits in its folder as an export does.
        if (!pdf_file.isEmpty())
            work = writing_in(pdf_file, std::move(work));
        const uint64_t serial = document->inq_serial();
        auto finish = [this, render, outcome, phase, manipulator, serial](const TorvaneBackgroundJob::Outcome& ended) {
            export_phase.reset();
            export_target.clear();
            if (document != nullptr && document->inq_serial() == serial && document->has_image_manipulator() &&
                document->inq_image_manipulator() == manipulator) {
                manipulator->end_result_render(*render, outcome->drawn);
                refresh_canvases();
            }
            const TorvaneBackgroundJob::State state = told_state(phase->load() == export_given_up, ended.state);
            if (state == TorvaneBackgroundJob::State::Failed) {
                report_diagnostic("TorvaneSession::print_image -- %s\n", ended.reason.toUtf8().constData());
                emit main->inq_signals()->showMessageDialog(tr("Error"), tr("Failed to print the image."));
            } else if (state == TorvaneBackgroundJob::State::Done && !outcome->failure.isEmpty()) {
                emit main->inq_signals()->showMessageDialog(tr("Error"), outcome->failure);
            }
            emit picturePrinted(state == TorvaneBackgroundJob::State::Done && outcome->failure.isEmpty());
        };
        if (!export_job->start(tr("printing picture"), std::move(work), std::move(finish)))
            return false;
        export_phase = phase;
        export_target = printer->outputFormat() == QPrinter::PdfFormat ? printer->outputFileName() : QString();
        return true;
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::print_image", e);
        return false;
    }
}

void TorvaneSession::save_thumbnail(QString q_filename)
{
    if (inq_project() == nullptr)
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        report_diagnostic("TorvaneSession::save_thumbnail -- no data folder\n");
        emit thumbnailSaved(q_filename, false);
        return;
    }
    // The picture as the user made it, as the navigator draws it. A thumbnail that cannot
    // be made is left out: the recent-files list shows the project without it.
    std::unique_ptr<ZGeneralPixelMap> thumbnail;
    try {
        thumbnail = inq_project()->inq_image()->make_thumbnail(
            lite_mode, [this](ZGeneralPixelMap& map, const OrvixVisionLib::VRect& square) {
                return TorvaneModeNavigator::render_edited(main, map, square,
                                                           OrvixVisionLib::VWarpImage::display_background());
            });
    } catch (const std::exception& e) {
        report_diagnostic("TorvaneSession::save_thumbnail -- %s\n", e.what());
    }
    if (!thumbnail) {
        emit thumbnailSaved(q_filename, false);
        return;
    }
    // Encoded and written on a thread of its own (the picture is drawn above, from the
    // pyramid's small levels, in a moment); while an earlier one is still being written,
    // here.
    const QString target = folder + QLatin1Char('/') + q_filename;
    std::shared_ptr<ZGeneralPixelMap> picture(std::move(thumbnail));
    auto work = [picture, target](TorvaneBackgroundJob::Control&) {
        // The quality the recent-files list has always had for its pictures.
        TorvaneImageExporter writer(75.0);
        if (!writer.write_picture(target, *picture, nullptr))
            throw std::runtime_error(writer.inq_error().toStdString());
    };
    auto finish = [this, target, q_filename](const TorvaneBackgroundJob::Outcome& outcome) {
        if (outcome.state == TorvaneBackgroundJob::State::Failed)
            report_diagnostic("TorvaneSession::save_thumbnail -- %s: %s\n", target.toUtf8().constData(),
                              outcome.reason.toUtf8().constData());
        emit thumbnailSaved(q_filename, outcome.state == TorvaneBackgroundJob::State::Done);
    };
    if (!thumbnail_job->start(tr("saving thumbnail"), work, finish)) {
        bool written = false;
        try {
            TorvaneImageExporter writer(75.0);
            written = writer.write_picture(target, *picture, nullptr);
            if (!written)
                report_diagnostic("TorvaneSession::save_thumbnail -- %s\n", writer.inq_error().toUtf8().constData());
        } catch (const std::exception& e) {
            report_diagnostic("TorvaneSession::save_thumbnail -- %s\n", e.what());
        }
        emit thumbnailSaved(q_filename, written);
    }
}
