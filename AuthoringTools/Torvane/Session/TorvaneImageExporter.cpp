/*
 * Renders the edited photograph and encodes it into a JPEG, TIFF or PNG file, and works out where
 * a picture sits on a printed page. An export runs in a fixed order: the path is made local, the
 * picture and the extension are checked, the manipulator renders, and the pixel map goes to the
 * writer chosen by extension. The writing step can also be called alone with a finished map. A
 * step that fails puts a translated sentence in the shared error text and returns false or null,
 * which stops the steps after it. The page calculation is separate and uses none of that state.
 */
#include "AuthoringTools/Torvane/Session/TorvaneImageExporter.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageRWError.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/ImageFiles/ZJpgImageWriter.h"
#include "Utility/ImageFiles/ZPngImageWriter.h"
#include "Utility/ImageFiles/ZTiffImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace {

// The helpers here are free functions without a class's own tr, so the translation context is
// named by hand; it must stay the same for existing translations to be found.
QString tr(const char* text)
{
    return QCoreApplication::translate("TorvaneImageExporter", text);
}

// The codec's or the system's own words where the writer gives them, else the whole report.
QString reason_of(const std::exception& e)
{
    // The text may be null or empty even on an image error; both cases fall through to what().
    if (const auto* rw = dynamic_cast<const ZImageRWError*>(&e))
        if (rw->text.inq_text() != nullptr && rw->text.inq_text()[0] != 0)
            return QString::fromUtf8(rw->text.inq_text());
    return QString::fromUtf8(e.what());
}

QString unsupported_text(const QString& local_path)
{
    return tr("Failed to export image to %1\nExport as JPEG (.jpg), TIFF (.tif) or PNG (.png).")
        .arg(QDir::toNativeSeparators(local_path));
}

} // namespace

// The quality is clamped before it is rounded, so 0 gives 1, 89.5 gives 90 and 250 gives 100. NaN
// and infinity are caught first and give 90.
TorvaneImageExporter::TorvaneImageExporter(double jpeg_quality_in, bool tiff_lzw_compressed_in)
    : jpeg_quality(std::isfinite(jpeg_quality_in)
                       ? static_cast<int>(std::lround(std::clamp(jpeg_quality_in, 1.0, 100.0)))
                       : 90),
      tiff_lzw_compressed(tiff_lzw_compressed_in)
{
}

QString TorvaneImageExporter::local_path_of(const QString& path)
{
    const QUrl url(path);
    return url.isLocalFile() ? url.toLocalFile() : path;
}

bool TorvaneImageExporter::can_export(const QString& local, const BodySculpting::BodyModelProjectImage* image,
                                      const BodySculpting::ImageManipulator* manipulator)
{
    error.clear();
    if (image == nullptr || manipulator == nullptr || !image->has_image()) {
        error = tr("There is no picture to export.");
        return false;
    }
    // The format is checked before the render, which takes long for a large photograph.
    if (inq_image_file_type_from_extension(ZFilePath(local)) == IMAGE_FILE_NONE) {
        error = unsupported_text(local);
        return false;
    }
    return true;
}

std::unique_ptr<ZGeneralPixelMap> TorvaneImageExporter::render_picture(const QString& local,
                                                                      const BodySculpting::BodyModelProjectImage* image,
                                                                      BodySculpting::ImageManipulator* manipulator)
{
    if (!can_export(local, image, manipulator))
        return nullptr;
    std::unique_ptr<ZGeneralPixelMap> picture;
    try {
        picture = manipulator->render_result_image();
    } catch (const std::exception& e) {
        // Both values go into one arg call, so a "%2" inside the file name is not taken for the
        // place of the reason.
        error = tr("Failed to export image to %1\n%2").arg(QDir::toNativeSeparators(local), reason_of(e));
        return nullptr;
    }
    if (!picture) {
        error = tr("There is no picture to export.");
        return nullptr;
    }
    // A warp that cannot be drawn leaves the photograph unwarped: that is not the
    // picture the user made, so nothing is written.
    if (manipulator->is_warp_refused()) {
        error = tr("The reshaped picture cannot be drawn: a change folds it. Undo it or move the slider back, "
                   "then export again.");
        return nullptr;
    }
    return picture;
}

bool TorvaneImageExporter::export_image(const QString& path, const BodySculpting::BodyModelProjectImage* image,
                                        BodySculpting::ImageManipulator* manipulator)
{
    const QString local = local_path_of(path);
    const std::unique_ptr<ZGeneralPixelMap> picture = render_picture(local, image, manipulator);
    if (!picture)
        return false;
    // The image cannot be null here: can_export refuses a null one, and then no picture is
    // returned.
    return write_picture(local, *picture, image->inq_metadata());
}

bool TorvaneImageExporter::write_picture(const QString& local_path, const ZGeneralPixelMap& map,
                                         const ZImageMetaData* meta, const std::function<bool(double)>& progress,
                                         const std::function<bool()>& may_replace)
{
    error.clear();
    std::unique_ptr<ZImageWriter> writer;
    // The format is worked out again from the extension, as a caller may come here without
    // can_export.
    switch (inq_image_file_type_from_extension(ZFilePath(local_path))) {
    case IMAGE_FILE_JPEG:
        writer = std::make_unique<ZJpgImageWriter>(jpeg_quality);
        break;
    case IMAGE_FILE_TIFF:
        writer = std::make_unique<ZTiffImageWriter>(tiff_lzw_compressed);
        break;
    case IMAGE_FILE_PNG: {
        auto png = std::make_unique<ZPngImageWriter>();
        png->parallel_deflate_level = png_deflate_level;
        // Only the PNG writer is given the progress function, so JPEG and TIFF writes neither
        // report through it nor stop by it.
        png->progress = progress;
        writer = std::move(png);
        break;
    }
    default:
        error = unsupported_text(local_path);
        return false;
    }
    if (meta != nullptr)
        writer->set_meta_data(std::make_shared<ZImageMetaData>(*meta));
    writer->may_replace = may_replace;
    try {
        // The writer puts a complete new file in place of an older one, or leaves it.
        ::write_pixel_map(*writer, ZFilePath(local_path), map);
    } catch (const std::exception& e) {
        error = tr("Failed to export image to %1\n%2").arg(QDir::toNativeSeparators(local_path), reason_of(e));
        OrvixVisionLib::report_diagnostic("TorvaneImageExporter::write_picture -- %s\n", e.what());
        return false;
    }
    return true;
}

// The rectangle starts from 0, 0; the viewport's own left and top are not added.
QRect TorvaneImageExporter::inq_print_rect(const QRect& viewport, const QRect& image)
{
    // 64-bit products: a high-resolution page times a large photograph overflows int.
    const qint64 vw = viewport.width();
    const qint64 vh = viewport.height();
    const qint64 iw = image.width();
    const qint64 ih = image.height();
    // Empty sizes give a null rectangle, which also keeps the divisions below from dividing by
    // zero.
    if (vw <= 0 || vh <= 0 || iw <= 0 || ih <= 0)
        return QRect();
    // The aspects are compared by cross-multiplying, without rounding. A 4000x6000 picture on a
    // 3000x2000 page compares 8,000,000 with 18,000,000, so it gets the full height, width 1333
    // and left edge 833.
    if (vh * iw < ih * vw) {
        const qint64 w = vh * iw / ih;
        return QRect(static_cast<int>((vw - w) / 2), 0, static_cast<int>(w), static_cast<int>(vh));
    }
    // Equal aspects come here too and fill the page exactly. A 6000x4000 picture on a 2000x3000
    // page gets height 1333 and top edge 833.
    const qint64 h = ih * vw / iw;
    return QRect(0, static_cast<int>((vh - h) / 2), static_cast<int>(vw), static_cast<int>(h));
}
