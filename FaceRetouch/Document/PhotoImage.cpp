/*
 * Manages the files behind a photograph, which starts from a path or from pixels in memory.
 * Encoded bytes are unpacked into a restored temporary file, and a file whose extension is not a
 * listed raster type is converted to a TIFF working copy. Limits, once set, let make_working_copy
 * replace that with a reduced, upright TIFF. The flags restored and working record which temporary
 * files this object owns, and the destructor deletes exactly those.
 */
#include "FaceRetouch/Document/PhotoImage.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZTmpFile.h"
#include "Utility/Files/ZTmpPath.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/ImageFiles/ZRawImageLoader.h"
#include "Utility/ImageFiles/ZTiffImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZWFile.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// Guards the text below, which is shared by the whole process; the getter returns it by value, so
// no reference outlives the lock.
std::mutex exif_software_mutex;
ZString exif_software_text;

// A new empty temporary file's name; the photo image deletes it itself.
ZFilePath reserve_temporary(const char* extension)
{
    ZTmpPath path(ZUString("QZ-"), ZUString(extension));
    path.delete_on_destroy = false;
    return path.inq_path();
}

} // namespace

void set_exif_software_text(const ZString& text)
{
    std::lock_guard<std::mutex> lock(exif_software_mutex);
    exif_software_text = text;
}

ZString inq_exif_software_text()
{
    std::lock_guard<std::mutex> lock(exif_software_mutex);
    return exif_software_text;
}

PhotoImage::PhotoImage(const ZFilePath& path)
    : source_path(path)
{
    reset_settings();
}

PhotoImage::PhotoImage(std::shared_ptr<ZGeneralPixelMap> pixel_map_in)
    : pixel_map(std::move(pixel_map_in))
{
    reset_settings();
}

PhotoImage::~PhotoImage()
{
    if (restored)
        restored_copy.delete_file();
    if (working)
        working_copy.delete_file();
}

// Clears the ownership flags without deleting any file, so it suits only an object that owns no
// temporary file yet, as in the constructors.
void PhotoImage::reset_settings()
{
    rotation = 0;
    landscape_width_limit = 0;
    portrait_height_limit = 0;
    side_limit = 0;
    pixel_limit = 0;
    restored = false;
    working = false;
    depth_mode = 0;
}

void PhotoImage::set_orientation_limits(int32_t landscape_width, int32_t portrait_height)
{
    landscape_width_limit = landscape_width;
    portrait_height_limit = portrait_height;
}

// The sum is formed in 64 bits so it cannot overflow, and whole circles drop out: 3 plus 2 turns
// gives 1. Turning back from 0 by one gives -1, so the stored value ranges from -3 to 3.
bool PhotoImage::rotate_quarter_turns(int n)
{
    // C++'s remainder takes the dividend's sign.
    if (n != 0)
        rotation = int32_t((int64_t(rotation) + n) % 4);
    return false;
}

void PhotoImage::read_encoded(ZByteBuffer& bytes, ZUString& extension) const
{
    const ZFilePath& file = inq_current_file();
    if (file.is_empty() && pixel_map) {
        // A photograph handed over in memory has no file: its pixels are encoded as a
        // TIFF file, which keeps them exactly (both depths).
        ZTmpPath tiff(ZUString("QZ-"), ZUString(".tiff"));
        // The temporary file disappears when this block ends, so its bytes are read before the
        // return.
        tiff.delete_on_destroy = true;
        ZTiffImageWriter writer(false);
        write_pixel_map(writer, tiff.inq_path(), *pixel_map);
        read_file(tiff.inq_path(), bytes);
        extension = ZUString(".tiff");
        return;
    }
    read_file(file, bytes);
    extension = file.inq_extension();
}

// Case and one leading dot are ignored, so ".JPG" and "jpg" both match. Whatever is not in the
// list is treated as RAW by the callers here.
bool PhotoImage::is_raster_extension(const ZUString& extension)
{
    QString bare = extension.to_qstring().toLower();
    if (bare.startsWith(QLatin1Char('.')))
        bare.remove(0, 1);
    static const char* const raster[] = {"jpg", "jpeg", "jpe", "tif", "tiff", "png"};
    return std::any_of(std::begin(raster), std::end(raster), [&](const char* e) { return bare == QLatin1String(e); });
}

// Accepts 1 to 16 ASCII letters or digits after an optional dot. ".tiff" passes with four; a lone
// dot, a second dot or a path separator is refused.
bool PhotoImage::is_safe_extension(const ZUString& extension)
{
    const int start = extension.inq_char(0) == u'.' ? 1 : 0;
    const int n = extension.length() - start;
    if (n < 1 || n > 16)
        return false;
    for (int i = start; i < extension.length(); ++i) {
        const char16_t c = extension.inq_char(i);
        const bool alnum = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!alnum)
            return false;
    }
    return true;
}

void PhotoImage::load_encoded(const ZByteBuffer& bytes, const ZUString& extension)
{
    // The path is about to be overwritten, so the earlier file must be deleted while its name is
    // still known.
    if (restored)
        restored_copy.delete_file();
    ZTmpFile file(ZUString("QZ-"), extension);
    restored_copy = file.inq_path();
    restored = true;
    try {
        file.inq_file()->write_buffer(bytes);
        file.close();
    } catch (const ZException&) {
        restored_copy.delete_file();
        restored = false;
        throw;
    }
    // A working copy of an earlier file shows other pixels.
    drop_working_copy();
    if (!is_raster_extension(extension))
        convert_raw(restored_copy);
}

void PhotoImage::convert_raw(const ZFilePath& raw)
{
    // Overwrites the working path without deleting its file, so callers must hold no working copy.
    // The flag is set before the conversion so that the file is still cleaned up if loading
    // throws.
    working_copy = reserve_temporary(".tiff");
    working = true;
    ZRawImageLoader().load(raw, working_copy);
}

void PhotoImage::drop_working_copy()
{
    if (working)
        working_copy.delete_file();
    working = false;
    working_copy = ZFilePath();
}

void PhotoImage::ensure_readable_copy()
{
    const ZFilePath& current = inq_current_file();
    if (working || current.is_empty() || is_raster_extension(current.inq_extension()))
        return;
    convert_raw(current);
}

void PhotoImage::make_working_copy()
{
    // Zero means no limit; with none set, the photograph is used as it is.
    if (landscape_width_limit == 0 && portrait_height_limit == 0 && side_limit == 0 && pixel_limit == 0)
        return;
    const ZFilePath& current = inq_current_file();
    // Photographs in memory and files in Qt's resource system, whose paths start with ":/", get no
    // working copy.
    if (current.is_empty() || current.inq_directory().to_qstring().startsWith(QLatin1String(":/")))
        return;
    // The image decoders cannot read a RAW file: it is measured and read from
    // its conversion.
    const bool raw = !is_raster_extension(current.inq_extension());
    if (raw)
        ensure_readable_copy();
    // Held as a copy, because for RAW it names the working copy, whose path is cleared further
    // down while the source is still needed.
    const ZFilePath source = raw ? working_copy : current;

    ZImageReader reader(source);
    const std::shared_ptr<ZImageAttrs>& attributes = reader.inq_attributes();
    if (!attributes || attributes->width <= 0 || attributes->height <= 0)
        return;
    int64_t w = attributes->width;
    int64_t h = attributes->height;
    std::unique_ptr<ZGeneralPixelMap> read;

    // s is the factor by which both sides are divided; 0 means no reduction. The orientation
    // limits work only as a pair, and a square counts as landscape: 4000 x 3000 with a width limit
    // of 2000 gives 2.
    double s = 0.0;
    if (landscape_width_limit > 0 && portrait_height_limit > 0) {
        if (w < h) {
            if (h > portrait_height_limit)
                s = double(h) / portrait_height_limit;
        } else if (w > landscape_width_limit) {
            s = double(w) / landscape_width_limit;
        }
    }
    if (side_limit > 0) {
        const int64_t limit = side_limit;
        if (w > limit || h > limit) {
            // From here w and h describe the map actually read, so s covers only the reduction
            // still left to do.
            read = reader.read_pixel_map(side_limit, side_limit);
            w = read->width;
            h = read->height;
        }
        if (w > limit)
            s = double(w) / limit;
        if (h > limit && double(h) / limit > s)
            s = double(h) / limit;
    }
    // The square root turns an area ratio into a side ratio: 6000 x 4000 with a limit of 6,000,000
    // pixels gives 2. The larger factor wins, so a stricter limit found earlier is kept.
    if (pixel_limit > 0 && w * h > int64_t(pixel_limit))
        s = std::max(s, std::sqrt(double(w * h) / pixel_limit));

    if (s > 0.0) {
        // Rounds to the nearest whole number with halves going down, so 1000.5 becomes 1000; the
        // lower bound of 1 keeps very narrow pictures from vanishing.
        const int new_w = std::max(1, int(std::ceil(double(w) / s - 0.5)));
        const int new_h = std::max(1, int(std::ceil(double(h) / s - 0.5)));
        if (!read)
            read = reader.read_pixel_map(2 * new_w, 2 * new_h);
        auto reduced = std::make_unique<ZGeneralPixelMap>(new_w, new_h, read->type);
        reduced->resample_from(*read, true);
        read = std::move(reduced);
    }
    // No limit was exceeded. A RAW conversion made above stays in place as the working copy.
    if (!read)
        return;

    const std::shared_ptr<ZImageMetaData>& reader_metadata = reader.inq_metadata();
    // The metadata is duplicated so that attaching EXIF data does not alter the reader's own
    // object.
    auto metadata = reader_metadata ? std::make_shared<ZImageMetaData>(*reader_metadata)
                                    : std::make_shared<ZImageMetaData>();
    if (std::shared_ptr<ZExifData> exif = ZExifData::load(source); exif && exif->has_directories()) {
        const int orientation = exif->inq_orientation();
        if (orientation != 0) {
            read->apply_orientation(orientation);
            // The pixels stand upright now; the copy's EXIF data must not turn
            // them a second time.
            exif->set_orientation(1);
        }
        metadata->set_exif(exif);
    }

    // Must follow all reading from the source, which for RAW is the very file deleted here.
    drop_working_copy();
    working_copy = reserve_temporary(".tiff");
    working = true;
    ZTiffImageWriter writer(false);
    writer.set_meta_data(metadata);
    write_pixel_map(writer, working_copy, *read);
}

// Answers true only for a named file that does not exist; an empty path is not missing, and path
// is left untouched whenever the answer is false.
bool PhotoImage::inq_missing_file(ZFilePath& path) const
{
    const ZFilePath& current = inq_current_file();
    if (current.is_empty() || current.exists())
        return false;
    path = current;
    return true;
}
