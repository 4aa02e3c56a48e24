#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class ZGeneralPixelMap;
class ZImageMetaData;

namespace BodySculpting {
class BodyModelProjectImage;
class ImageManipulator;
} // namespace BodySculpting

// Writes the edited photograph at full resolution, rendered as for printing, into a
// picture file whose kind follows the file's extension (any case): JPEG (".jpg", ".jpeg",
// ".jpe") at the chosen quality, TIFF (".tif", ".tiff"), LZW-compressed when asked, or
// PNG (".png"). Samples keep their depth where the format holds it (TIFF and PNG keep 16
// bits; JPEG takes the high byte); the photograph's descriptive metadata and colour
// profile go with the picture.
//
// The file is written beside its place and renamed over an older file only when it is
// complete, so a failed export leaves an older file exactly as it was. Needs no session:
// the plug-in render calls it directly. Rendering runs on the GUI thread (the manipulator
// renders there); write_picture runs on any thread, one exporter a thread.
class TorvaneImageExporter
{
public:
    explicit TorvaneImageExporter(double jpeg_quality = 90.0, bool tiff_lzw_compressed = true);

    // The edited photograph handed back to the image editor is an uncompressed TIFF, whether
    // the window returns it or the window-less render writes it: one form for the editor.
    static constexpr bool returned_tiff_lzw_compressed = false;

    // The local file of a file URL ("file:///..."); any other text is taken as a local path.
    static QString local_path_of(const QString& path);

    // Renders the manipulator's edited picture at full size and writes it to `path` (a file
    // URL or a local path). False, with the reason in inq_error, when there is no picture,
    // the extension names no supported format, the warp cannot be drawn (the picture
    // would be the photograph unwarped), or the file cannot be written.
    bool export_image(const QString& path, const BodySculpting::BodyModelProjectImage* image,
                      BodySculpting::ImageManipulator* manipulator);
    // Whether there is a picture to export to the local path in a format written here;
    // false with the reason in inq_error.
    bool can_export(const QString& local, const BodySculpting::BodyModelProjectImage* image,
                    const BodySculpting::ImageManipulator* manipulator);
private:
    std::unique_ptr<ZGeneralPixelMap> render_picture(const QString& local,
                                                     const BodySculpting::BodyModelProjectImage* image,
                                                     BodySculpting::ImageManipulator* manipulator);

public:
    // Writes one pixel map (stored bottom-up, as every pixel map) to a local path in the
    // format of its extension; `meta` (may be null) is copied into the file. A PNG file is
    // deflated on several threads at png_deflate_level (a 24-megapixel picture in about a
    // second rather than libpng's default quarter of a minute), telling `progress` (from
    // those threads) the fraction done; progress returning false stops the write, which
    // then leaves no file and returns false. `may_replace` (when set) is asked, on the writing
    // thread, just before the complete file takes the place of the file at the path (the
    // writer's may_replace): false leaves that file as it was and returns false.
    bool write_picture(const QString& local_path, const ZGeneralPixelMap& map, const ZImageMetaData* meta,
                       const std::function<bool(double)>& progress = {},
                       const std::function<bool()>& may_replace = {});
    static constexpr int png_deflate_level = 3;

    // Where a picture of image's size goes on a page whose painter viewport is viewport:
    // the whole page height with the width centred when the page is wider than the
    // picture's aspect, else the whole page width with the height centred (integer
    // arithmetic, divisions rounding toward zero).
    static QRect inq_print_rect(const QRect& viewport, const QRect& image);

    // The reason of the last failure, ready to show; empty after a success.
    const QString& inq_error() const { return error; }

private:
    int jpeg_quality;
    bool tiff_lzw_compressed;
    QString error;
};
