// The session's output of the open document as pictures: the exported file, the printout
// and the recent-files thumbnail.

#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeNavigator.h"
#include "AuthoringTools/Torvane/Session/TorvaneImageExporter.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"
#include "AuthoringTools/Torvane/Shell/ScopedWaitCursor.h"
#include "AuthoringTools/Torvane/Shell/TorvaneModalDlg.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSignals.h"
#include "AuthoringTools/Torvane/Shell/TorvaneTestAnswers.h"
#include "AuthoringTools/Torvane/Session/TorvaneBackgroundJob.h"
#include "AuthoringTools/Torvane/Session/TorvaneDocument.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <QDialog>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <exception>
#include <memory>

using OrvixVisionLib::report_diagnostic;

namespace {

// Tests and headless runs never see the print dialog: the answer "print" ("accept" or
// "yes") prints to the PDF file that the answer "print_file" names; anything else cancels.
bool print_dialog_accepted(QPrinter& printer, const QString& title)
{
    if (TorvaneTestAnswers::active()) {
        const QString answer = TorvaneTestAnswers::answer(QStringLiteral("print")).toLower();
        const bool accepted = answer == QLatin1String("accept") || answer == QLatin1String("yes");
        const QString file =
            accepted ? TorvaneTestAnswers::to_local_path(TorvaneTestAnswers::answer(QStringLiteral("print_file")))
                     : QString();
        if (file.isEmpty()) {
            TorvaneTestAnswers::report_message(title, QStringLiteral("cancelled"));
            return false;
        }
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        TorvaneTestAnswers::report_message(title, QStringLiteral("printing to ") + file);
        return true;
    }
    QPrintDialog dialog(&printer, nullptr);
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

bool TorvaneSession::is_source_photograph(const QString& local_path) const
{
    const QFileInfo target(local_path);
    if (!target.exists())
        return false;
    QStringList sources;
    if (!file_path.is_empty() && !is_project_file(file_path.to_qstring()))
        sources.append(file_path.to_qstring());
    const BodySculpting::BodyModelProject* project = inq_project();
    if (project != nullptr && project->inq_image() != nullptr && !project->inq_image()->inq_file_name().is_empty())
        sources.append(project->inq_image()->inq_file_name().to_qstring());
    for (const QString& source : sources) {
        const QFileInfo info(source);
        if (info.exists() && info.canonicalFilePath() == target.canonicalFilePath())
            return true;
    }
    return false;
}

QString TorvaneSession::folded_export_note()
{
    return tr("The exported picture shows a part of it folded over itself: a body shape change creases the "
              "outline there. Move the slider back a little in Body shape or the shape tools, or undo the "
              "change, and export again.");
}

bool TorvaneSession::folds_visibly() const
{
    BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
    BodySculpting::ImageWarper* warper = manipulator != nullptr ? manipulator->inq_image_warper() : nullptr;
    return warper != nullptr && !manipulator->is_warp_refused() &&
           warper->inq_image_meshes()->inq_folded_final_area() >= BodySculpting::ImageManipulator::visible_fold_area;
}

bool TorvaneSession::export_image_as(QString path, int jpeg_quality, bool tiff_lzw_compressed)
{
    const QString local = TorvaneImageExporter::local_path_of(path);
    try {
        // The photograph being edited is what the project is made of: an export never
        // replaces it.
        if (is_source_photograph(local)) {
            emit main->inq_signals()->showMessageDialog(
                tr("Error"), tr("The picture cannot be exported to %1: that is the photograph you are editing. "
                                "Choose another name.")
                                 .arg(QDir::toNativeSeparators(local)));
            return false;
        }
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
        // A fold in the picture written is told as it is written, whichever section is open.
        else if (folds_visibly())
            emit main->inq_signals()->showMessageDialog(tr("Export"), folded_export_note());
        return ok;
    } catch (const std::exception& e) {
        main->inq_modal()->hide_message();
        report_failure_at_boundary("TorvaneSession::export_image_as", e);
        return false;
    }
}

bool TorvaneSession::start_export(QString path, int jpeg_quality, bool tiff_lzw_compressed)
{
    const QString local = TorvaneImageExporter::local_path_of(path);
    try {
        if (export_job->is_running())
            return false;
        // The photograph being edited is what the project is made of: an export never
        // replaces it.
        if (is_source_photograph(local)) {
            emit main->inq_signals()->showMessageDialog(
                tr("Error"), tr("The picture cannot be exported to %1: that is the photograph you are editing. "
                                "Choose another name.")
                                 .arg(QDir::toNativeSeparators(local)));
            return false;
        }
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
        auto work = [exporter, render, meta, local, outcome](TorvaneBackgroundJob::Control& control) {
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
            if (!exporter->write_picture(local, *picture, meta.get()))
                outcome->failure = exporter->inq_error();
        };
        const uint64_t serial = document->inq_serial();
        // The meshes drawn are those of now: a fold in them is told when the picture is written.
        const bool folded = folds_visibly();
        auto finish = [this, path, render, outcome, manipulator, serial, folded](const TorvaneBackgroundJob::Outcome& ended) {
            // The working image is made again as the section shown wants it, when the
            // document is still the one drawn.
            if (document != nullptr && document->inq_serial() == serial && document->has_image_manipulator() &&
                document->inq_image_manipulator() == manipulator) {
                manipulator->end_result_render(*render, outcome->drawn);
                refresh_canvases();
            }
            const QString reason = ended.state == TorvaneBackgroundJob::State::Failed ? ended.reason : outcome->failure;
            const bool ok = ended.state == TorvaneBackgroundJob::State::Done && outcome->failure.isEmpty();
            if (!ok && !reason.isEmpty())
                emit main->inq_signals()->showMessageDialog(tr("Error"), reason);
            else if (ok && folded)
                emit main->inq_signals()->showMessageDialog(tr("Export"), folded_export_note());
            emit pictureExported(ok, path);
        };
        return export_job->start(tr("exporting picture"), std::move(work), std::move(finish));
    } catch (const std::exception& e) {
        report_failure_at_boundary("TorvaneSession::start_export", e);
        return false;
    }
}

bool TorvaneSession::inq_exporting()
{
    return export_job->is_running();
}

void TorvaneSession::print_image()
{
    BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator();
    if (inq_project() == nullptr || manipulator == nullptr)
        return;
    QPrinter printer(QPrinter::HighResolution);
    if (!print_dialog_accepted(printer, tr("Torvane - Print Image")))
        return;

    ScopedWaitCursor wait;
    std::unique_ptr<ZGeneralPixelMap> picture;
    try {
        picture = manipulator->render_result_image();
    } catch (const std::exception& e) {
        report_diagnostic("TorvaneSession::print_image -- %s\n", e.what());
    }
    if (!picture) {
        emit main->inq_signals()->showMessageDialog(tr("Error"), tr("There is no picture to print."));
        return;
    }
    // The photograph unwarped is not the picture the user made.
    if (manipulator->is_warp_refused()) {
        emit main->inq_signals()->showMessageDialog(
            tr("Error"), tr("The reshaped picture cannot be drawn: a change folds it. Undo it or move the slider back, "
                            "then print again."));
        return;
    }
    // Pixel maps are stored bottom-up; Qt wants the top row first.
    if (picture->inq_channel_count() != 4)
        picture->convert_to_colour();
    picture->convert_to_8bit();
    picture->flip_vertical();
    const QImage image(picture->data, picture->width, picture->height, picture->stride, QImage::Format_RGB32);

    QPainter painter;
    if (!painter.begin(&printer)) {
        emit main->inq_signals()->showMessageDialog(tr("Error"), tr("Failed to print the image."));
        return;
    }
    painter.drawImage(TorvaneImageExporter::inq_print_rect(painter.viewport(), image.rect()), image);
    painter.end();
}

void TorvaneSession::save_thumbnail(QString q_filename)
{
    if (inq_project() == nullptr)
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        report_diagnostic("TorvaneSession::save_thumbnail -- no data folder\n");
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
    if (!thumbnail)
        return;
    // The quality the recent-files list has always had for its pictures.
    TorvaneImageExporter writer(75.0);
    if (!writer.write_picture(folder + QLatin1Char('/') + q_filename, *thumbnail, nullptr))
        report_diagnostic("TorvaneSession::save_thumbnail -- %s\n", writer.inq_error().toUtf8().constData());
}
