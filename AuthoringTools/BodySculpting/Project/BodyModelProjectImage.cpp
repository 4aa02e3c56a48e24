/*
 * Keeps a project's photograph with what is derived from it: pyramids of scaled levels, an 8-bit
 * colour copy, an adjusted image and display buffers. A load runs through read_photo into a
 * separate PhotoLoad; on success load_image passes the map to take_original, which builds the
 * pyramid and, when the pixels are not BGRA8, the 8-bit copy. The encoded bytes stay beside the
 * pixels for saving. A pyramid is built from its map, so a change of the map's pixels has to be
 * followed by a rebuild. Cut-outs and thumbnails are drawn from the pyramids.
 */
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImageChecksum.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Utility/Colour/ZColourManagement.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Files/ZTmpPath.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZImageAttrs.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/ImageFiles/ZImageReaderBase.h"
#include "Utility/ImageFiles/ZRawImageLoader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZWFile.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include <unistd.h>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// Side in pixels of the square map that make_thumbnail returns.
constexpr int THUMBNAIL_SIZE = 256;
// The skeleton's box is enlarged by this factor before it is cut to the picture, so the body does
// not touch the thumbnail's edge.
constexpr double THUMBNAIL_MARGIN = 1.1;
// Factor of one shrinking step in fit_square_along; it must stay below 1 or the loop there would
// not end.
constexpr double THUMBNAIL_SHRINK = 0.9;
// Longest side, in pixels, that working_level_for aims at when it picks a pyramid level.
constexpr double WORKING_SIDE = 800.0;

// One pass of reading a photograph: what the file gave and the code.
struct PhotoLoad
{
    ZFilePath path;
    std::unique_ptr<ZGeneralPixelMap> map;
    // Stays null unless the reader supplied metadata or the file has an EXIF block.
    std::unique_ptr<ZImageMetaData> metadata;
    // The encoded bytes the map was decoded from and their extension.
    std::shared_ptr<const ZByteBuffer> bytes;
    // Lower case and without the dot; for a RAW photograph it names the converted TIFF, because
    // those are the bytes kept.
    VString extension;
    // Starts as success; read_photo writes it only when a step refuses or fails.
    int code = BodyModelProjectImage::LOAD_OK;
    // The picture's size and the damaged data decoded around, also for a refused load.
    BodyModelProjectImage::LoadFindings findings;
};

// What tells a file's content changed: its size and modification time.
struct FileStamp
{
    // The value for a file that does not exist, which differs from the stamp of an existing file,
    // even an empty one of size 0.
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const FileStamp& other) const { return size == other.size && modified == other.modified; }
};

// Asks the file system afresh at each call, so two stamps taken around a read show whether the
// file was changed or removed in between.
FileStamp stamp_of(const ZFilePath& path)
{
    const QFileInfo info(path.inq_full_path().to_qstring());
    return info.exists() ? FileStamp{info.size(), info.lastModified()} : FileStamp{};
}

// The whole file; null when it cannot be read.
std::shared_ptr<const ZByteBuffer> read_file_bytes(const ZFilePath& path)
{
    try {
        auto bytes = std::make_shared<ZByteBuffer>();
        ZRFile file;
        file.open(path);
        // An empty file counts as unreadable, so a non-null result holds at least one byte.
        if (!file.read_all(*bytes) || bytes->size == 0)
            return nullptr;
        return bytes;
    } catch (const std::exception&) {
        // An open or read that throws ends like a short read: read_photo turns the null into
        // LOAD_READ_FAILED.
        return nullptr;
    }
}

// A folder, a named pipe or a device is never opened (a pipe would wait for a writer, a
// device give bytes without end), and a file larger than any photograph this program
// opens is never read.
int refuse_before_reading(const ZFilePath& path)
{
    std::int64_t size = 0;
    const ZFilePath::Kind kind = path.inq_kind(&size);
    if (kind == ZFilePath::Kind::missing)
        return BodyModelProjectImage::LOAD_NO_FILE;
    // The kind is tested before the size, since a size limit means something only for a regular
    // file.
    if (kind != ZFilePath::Kind::regular)
        return BodyModelProjectImage::LOAD_NOT_A_FILE;
    if (size > BodyModelProjectImage::inq_max_file_bytes())
        return BodyModelProjectImage::LOAD_FILE_TOO_LARGE;
    return BodyModelProjectImage::LOAD_OK;
}

bool is_raw_photo(const ZFilePath& path)
{
    // mid(1) drops the leading dot and toLower is needed because is_raw_extension compares
    // exactly: ".CR2" is looked up as "cr2".
    return BodyModelProjectImage::is_raw_extension(path.inq_extension().to_qstring().mid(1).toLower());
}

// Fills the load from its path alone and touches no photograph object, so the caller can drop a
// failed result. The order matters: checks that need no reading, the first stamp, the bytes, the
// decoding, the EXIF turn, the second stamp. Whenever the code is not LOAD_OK the map is null,
// while the findings may already hold a size.
void read_photo(PhotoLoad& load)
{
    const bool raw = is_raw_photo(load.path);
    // The name is judged before the disk is touched, so a missing file with a foreign extension
    // reports LOAD_UNSUPPORTED and not LOAD_NO_FILE.
    if (!raw && !is_image_file_extension(load.path)) {
        load.code = BodyModelProjectImage::LOAD_UNSUPPORTED;
        return;
    }
    if (const int refused = refuse_before_reading(load.path); refused != BodyModelProjectImage::LOAD_OK) {
        load.code = refused;
        return;
    }
    // A RAW file is converted by the helper into a TIFF file in the private
    // temporary folder, read like any photograph and deleted again.
    std::unique_ptr<ZTmpPath> converted;
    // The file that is really decoded: the photograph itself, or the converted TIFF. The temporary
    // file lives until this function returns, because the EXIF block and the second stamp are
    // still read from it.
    ZFilePath source = load.path;
    if (raw) {
        try {
            converted = std::make_unique<ZTmpPath>(ZUString("QZB-"), ZUString(".tiff"));
            // Set before the conversion starts, so a conversion that throws also leaves no
            // temporary file behind.
            converted->delete_on_destroy = true;
            ZRawImageLoader().load(load.path, converted->inq_path());
        } catch (const std::exception& e) {
            report_diagnostic("BodyModelProjectImage::load_image -- %s\n", e.what());
            load.code = BodyModelProjectImage::LOAD_RAW_FAILED;
            return;
        }
        source = converted->inq_path();
    }
    // The bytes are kept before decoding; a file replaced meanwhile would
    // leave them showing other pixels than were decoded, and fails the load.
    if (raw) {
        // The first check looked at the RAW file; the TIFF made from it can be far larger and has
        // to pass the same limits before it is read into memory.
        if (const int refused = refuse_before_reading(source); refused != BodyModelProjectImage::LOAD_OK) {
            load.code = refused;
            return;
        }
    }
    // Taken before the first byte is read, so that a change during the reading of the bytes, the
    // decoding or the EXIF pass shows in the comparison at the end.
    const FileStamp before = stamp_of(source);
    load.bytes = read_file_bytes(source);
    if (load.bytes == nullptr) {
        load.code = BodyModelProjectImage::LOAD_READ_FAILED;
        return;
    }
    load.extension = VString(source.inq_extension().to_qstring().mid(1).toLower());
    try {
        ZImageReader reader(source);
        // A header of a few bytes may name more pixels than the machine can hold.
        if (const std::shared_ptr<ZImageAttrs>& attributes = reader.inq_attributes()) {
            // Stored before the limit is tested, so a refused load can still tell the size it was
            // refused for.
            load.findings.width = attributes->width;
            load.findings.height = attributes->height;
            // The product is formed in 64 bits: a header naming 100000 x 100000 gives
            // 10,000,000,000, which a 32-bit int cannot hold and which could otherwise slip under
            // the limit.
            if (std::int64_t(attributes->width) * attributes->height > BodyModelProjectImage::inq_max_pixels()) {
                load.bytes.reset();
                load.code = BodyModelProjectImage::LOAD_TOO_LARGE;
                return;
            }
        }
        load.map = reader.read_pixel_map(0, 0);
        // A reader that returns nothing, or a map without pixels, is sent through the same handler
        // as a decoder that throws, and ends as LOAD_READ_FAILED.
        if (load.map == nullptr || !load.map->has_pixels())
            throw ZException("ZIMG", 0);
        // The decoded size replaces the one from the header. It is taken before the picture is
        // turned upright, so for a quarter turn width and height are swapped against the final
        // map.
        load.findings.width = load.map->width;
        load.findings.height = load.map->height;
        load.findings.damage_warning = VString(reader.inq_reader().inq_damaged_data_warning().c_str());
        // Partly transparent photographs are shown and analysed as opaque.
        if (!load.map->is_opaque())
            load.map->fill_alpha_max();
        // Copied because the reader's metadata is shared and the EXIF block is set on this one
        // further down.
        if (const std::shared_ptr<ZImageMetaData>& found = reader.inq_metadata())
            load.metadata = std::make_unique<ZImageMetaData>(*found);
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the one for std::exception, from which bad_alloc
        // derives; otherwise running out of memory would be reported as a damaged file instead of
        // one that is too large.
        load.map.reset();
        load.metadata.reset();
        load.bytes.reset();
        load.code = BodyModelProjectImage::LOAD_TOO_LARGE;
        return;
    } catch (const std::exception&) {
        load.map.reset();
        load.metadata.reset();
        load.code = BodyModelProjectImage::LOAD_READ_FAILED;
        return;
    }
    // Both sides are tested against the same minimum, so the result is the same before and after a
    // quarter turn.
    if (load.map->width < BodyModelProjectImage::MIN_SIDE || load.map->height < BodyModelProjectImage::MIN_SIDE) {
        load.map.reset();
        load.metadata.reset();
        load.code = BodyModelProjectImage::LOAD_TOO_SMALL;
        return;
    }
    // The readers hand over the embedded colour profile with the metadata;
    // the EXIF block is read from the file here and tells how to turn the
    // picture upright.
    int orientation = 0;
    const std::shared_ptr<ZExifData> exif = ZExifData::load(source);
    if (exif != nullptr && exif->has_directories()) {
        // A reader may have found no metadata at all; the EXIF block then needs an object to live
        // in.
        if (load.metadata == nullptr)
            load.metadata = std::make_unique<ZImageMetaData>();
        load.metadata->set_exif(exif);
        orientation = exif->inq_orientation();
    }
    // Only the decoded pixels are turned. The kept bytes still hold the picture as stored with its
    // EXIF tag, so reading them again turns it upright in the same way.
    load.map->apply_orientation(orientation);
    // The last step, after every read of the file. On a mismatch all results are dropped, since
    // pixels, bytes and EXIF data could come from different contents.
    if (!(stamp_of(source) == before)) {
        report_diagnostic("BodyModelProjectImage::load_image -- the file changed while it was read\n");
        load.map.reset();
        load.metadata.reset();
        load.bytes.reset();
        load.code = BodyModelProjectImage::LOAD_READ_FAILED;
    }
}

// A stored photograph names its temporary file by its extension: only the
// bare extensions the loader reads are taken, so the name can never leave
// the temporary folder.
bool is_photo_extension(const VString& extension)
{
    static const char* const accepted[] = {"jpg", "jpeg", "jpe", "tif", "tiff", "png"};
    // Case does not matter here, so "JPG" is accepted; load_image_from_bytes puts the extension
    // into the file name in lower case as well.
    const VString lower = extension.inq_lower();
    return std::any_of(std::begin(accepted), std::end(accepted), [&](const char* e) { return lower == e; });
}

// All levels are built at once, so later queries find them ready. The result belongs to the pixels
// the base has now; a changed base needs a new pyramid.
std::unique_ptr<ZPixelMapPyramid> make_full_pyramid(ZGeneralPixelMap& base)
{
    auto pyramid = std::make_unique<ZPixelMapPyramid>(base, true, false);
    pyramid->build_all_levels();
    return pyramid;
}

std::unique_ptr<ZGeneralPixelMap> copy_of(const std::unique_ptr<ZGeneralPixelMap>& map)
{
    // A missing map stays missing in the copy instead of becoming an empty one.
    return map ? std::make_unique<ZGeneralPixelMap>(*map) : nullptr;
}

// An 8-bit map of the image in the pixel-map row order, grey expanded to
// BGRA8; null for an empty image.
std::unique_ptr<ZGeneralPixelMap> map_of(const VImage& image)
{
    if (image.is_empty())
        return nullptr;
    std::unique_ptr<ZGeneralPixelMap> map = image.convert_to_new_z_general_pixel_map(false, true);
    if (map != nullptr)
        map->convert_to_colour();
    return map;
}

// A display buffer of the wanted size: kept with its pixels when it has that
// size, else made anew.
void fit_display_buffer(std::unique_ptr<ZGeneralPixelMap>& buffer, int width, int height, int type)
{
    if (buffer != nullptr && (buffer->width != width || buffer->height != height))
        buffer.reset();
    if (buffer == nullptr)
        buffer = std::make_unique<ZGeneralPixelMap>(width, height, type);
}

// Keeps the thumbnail square inside [0, extent) along one axis: a square
// that sticks out is first shrunk about the face while it is at least as
// wide as the image, then laid against the border it crossed.
void fit_square_along(VRect& square, bool horizontal, double extent, const VPoint2D& face)
{
    const double low = horizontal ? square.inq_leftmost() : square.inq_topmost();
    const double high = horizontal ? square.inq_rightmost() : square.inq_bottommost();
    if (low >= 0.0 && high <= extent)
        return;
    // Position and size shrink together, which scales the square about the face. With extent 1000,
    // a square 1200 wide centred at 500 and the face at 400, the steps give width 1080 at 490,
    // then 972 at 481. The loop ends strictly below the extent, so the square can be laid inside.
    while (square.width >= extent && square.width > 0.0) {
        square.centre = face + (square.centre - face) * THUMBNAIL_SHRINK;
        square.width *= THUMBNAIL_SHRINK;
        square.height *= THUMBNAIL_SHRINK;
    }
    const double shrunk_low = horizontal ? square.inq_leftmost() : square.inq_topmost();
    // A square starting inside is laid against the far border, any other against the near one. In
    // the case of width 972 centred at 481 the low edge is -5, so the centre becomes 486 and the
    // square spans 0 to 972.
    const double middle = shrunk_low >= 0.0 ? extent - square.width / 2.0 : square.width / 2.0;
    if (horizontal)
        square.centre.x = middle;
    else
        square.centre.y = middle;
}

} // namespace

// The project is held as a plain pointer and may be null; the thumbnail then does without a body
// model.
BodyModelProjectImage::BodyModelProjectImage(BodyModelProject* project_in)
    : project(project_in)
{
}

// Pixel maps and metadata are copied deeply, while the encoded bytes and the temporary file are
// shared: neither is changed after loading, and the file is deleted with its last holder. The
// findings of the last load are not carried over.
BodyModelProjectImage::BodyModelProjectImage(const BodyModelProjectImage& other, BodyModelProject* project_in)
    : project(project_in),
      adjusted_image(copy_of(other.adjusted_image)),
      original_image(copy_of(other.original_image)),
      metadata(other.metadata ? std::make_unique<ZImageMetaData>(*other.metadata) : nullptr),
      rgb_image(copy_of(other.rgb_image)),
      working_level(other.working_level),
      display_image(copy_of(other.display_image)),
      display_image2(copy_of(other.display_image2)),
      display_image3(copy_of(other.display_image3)),
      device_pixel_ratio(other.device_pixel_ratio),
      file_name(other.file_name),
      file_bytes(other.file_bytes),
      file_extension(other.file_extension),
      temp_file(other.temp_file)
{
    // Pyramids are built anew on the copy's own maps, because those of the source belong to the
    // source's maps.
    if (adjusted_image)
        adjusted_pyramid = make_full_pyramid(*adjusted_image);
    if (original_image)
        pyramid = make_full_pyramid(*original_image);
    if (rgb_image)
        rgb_pyramid = make_full_pyramid(*rgb_image);
}

BodyModelProjectImage::~BodyModelProjectImage() = default;

// ---- loading ----------------------------------------------------------------------

void BodyModelProjectImage::clear_original()
{
    // The pyramid goes before the map it was built from. The 8-bit copy is left alone here;
    // rebuild_8bit_copy replaces it once the next original is in place.
    pyramid.reset();
    original_image.reset();
    metadata.reset();
    working_level = 0;
    file_name = VString();
    file_bytes.reset();
    file_extension = VString();
}

namespace {
// Shared by all photographs of the process; 0 means that the limit is worked out from the
// machine's memory.
std::int64_t max_pixels_override = 0;
}

// An override wins outright, even above the ceiling. Otherwise a quarter of the physical memory is
// divided by the bytes held for each pixel and capped at 250 million pixels, which is also the
// answer when the system does not tell its memory.
std::int64_t BodyModelProjectImage::inq_max_pixels()
{
    if (max_pixels_override > 0)
        return max_pixels_override;
    constexpr std::int64_t ceiling = 250'000'000;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0)
        return ceiling;
    // Widened before the multiplication, since the byte count of a large memory does not fit in 32
    // bits.
    const std::int64_t memory = std::int64_t(pages) * page_size;
    return std::min(ceiling, memory / 4 / bytes_per_pixel_held);
}

// Follows the pixel limit, so lowering that with set_max_pixels lowers this too: a number of bytes
// for each pixel plus a fixed allowance for the rest of the file. The result is at most
// 2,147,483,647, the largest 32-bit signed count.
std::int64_t BodyModelProjectImage::inq_max_file_bytes()
{
    constexpr std::int64_t buffer_most = std::numeric_limits<std::int32_t>::max();
    return std::min(buffer_most, inq_max_pixels() * file_bytes_per_pixel + file_bytes_beside_pixels);
}

void BodyModelProjectImage::set_max_pixels(std::int64_t pixels)
{
    // Zero or a negative number removes the override and brings back the limit taken from the
    // machine.
    max_pixels_override = std::max<std::int64_t>(pixels, 0);
}

// Takes ownership of a map that must not be null. The conversion to colour comes first because it
// settles the pixel type, from which rebuild_8bit_copy decides whether a separate copy is needed.
// Allocation failures pass to the caller.
void BodyModelProjectImage::take_original(std::unique_ptr<ZGeneralPixelMap> map)
{
    map->convert_to_colour();
    original_image = std::move(map);
    rebuild_pyramid();
    rebuild_8bit_copy();
}

// Sets the working level together with the pyramid, because the level is an index into it and
// depends on the photograph's size.
void BodyModelProjectImage::rebuild_pyramid()
{
    pyramid.reset();
    if (original_image == nullptr)
        return;
    pyramid = make_full_pyramid(*original_image);
    working_level = working_level_for(original_image->width, original_image->height);
}

void BodyModelProjectImage::rebuild_8bit_copy()
{
    rgb_pyramid.reset();
    rgb_image.reset();
    // A BGRA8 original serves as its own 8-bit image through inq_8bit_image and inq_8bit_pyramid,
    // so no second copy is held.
    if (original_image == nullptr || original_image->type == ZGeneralPixelMap::BGRA8)
        return;
    rgb_image = std::make_unique<ZGeneralPixelMap>(*original_image);
    rgb_image->convert_to_8bit();
    rgb_pyramid = make_full_pyramid(*rgb_image);
}

int BodyModelProjectImage::load_image(const VString& path)
{
    // The file is read whole before anything is replaced: a failed load keeps
    // the current photograph.
    last_load = LoadFindings();
    if (path.is_empty())
        return LOAD_NO_FILE;
    PhotoLoad load;
    load.path = path.to_z_path();
    read_photo(load);
    // Stored before the code is looked at, so the findings also describe a refused file.
    last_load = load.findings;
    if (load.code != LOAD_OK)
        return load.code;
    clear_original();
    metadata = std::move(load.metadata);
    try {
        take_original(std::move(load.map));
    } catch (const std::bad_alloc&) {
        // The pyramids did not fit: no half-built photograph is kept.
        clear_original();
        metadata.reset();
        return LOAD_TOO_LARGE;
    }
    // Set only now, because clear_original blanks the name, bytes and extension.
    file_name = path;
    file_bytes = std::move(load.bytes);
    file_extension = load.extension;
    // The checksum a save stores with the bytes, worked out here where the photograph is
    // read (beside the window, for an opening in the background).
    BodyModelProjectImageChecksum::remember(file_bytes);
    return LOAD_OK;
}

// Goes through a temporary file so that stored bytes take the same path and the same checks as a
// photograph on disk. The photograph's file name is then that of the temporary file, which is why
// the file is kept as long as the photograph needs it.
int BodyModelProjectImage::load_image_from_bytes(const ZByteBuffer& bytes, const VString& extension)
{
    if (!is_photo_extension(extension)) {
        report_diagnostic("BodyModelProjectImage::load_image_from_bytes -- \"%s\" is not a photo extension\n",
                          extension.c_str());
        return LOAD_UNSUPPORTED;
    }
    auto file = std::make_shared<ZTmpPath>(ZUString("QZB-"), (VString(".") + extension.inq_lower()).to_z_ustring());
    file->delete_on_destroy = true;
    // A failed write or load drops the new file and keeps the current
    // photograph with its temporary file; a successful load replaces it, and
    // the previous temporary file goes with its last holder.
    ZWFile out;
    out.open_existing(file->inq_path());
    out.write(bytes.data, bytes.size);
    out.close();
    const int code = load_image(VString(file->inq_path().inq_full_path()));
    // After a failure the local pointer is the last holder, and the new temporary file is deleted
    // on return.
    if (code == LOAD_OK)
        temp_file = file;
    return code;
}

// The photograph then has no file name, bytes or metadata. An empty image leaves the object
// without a photograph, and rebuild_8bit_copy merely drops the old 8-bit copy.
void BodyModelProjectImage::set_image(const VImage& image)
{
    clear_original();
    std::unique_ptr<ZGeneralPixelMap> map = map_of(image);
    if (map != nullptr)
        take_original(std::move(map));
    else
        rebuild_8bit_copy();
}

// Replaces the 8-bit copy and leaves the original as it is. While the original is BGRA8,
// inq_8bit_image still returns the original and not this map. An empty image removes the copy.
void BodyModelProjectImage::set_8bit_image(const VImage& image)
{
    rgb_pyramid.reset();
    rgb_image = map_of(image);
    if (rgb_image != nullptr)
        rgb_pyramid = make_full_pyramid(*rgb_image);
}

void BodyModelProjectImage::mirror()
{
    // Orientation 2 is the horizontal mirror, for every pixel type.
    if (original_image != nullptr) {
        original_image->apply_orientation(2);
        rebuild_pyramid();
    }
    // Mirrored in place and not derived again from the original, so a copy that came from
    // set_8bit_image is kept.
    if (rgb_image != nullptr) {
        rgb_pyramid.reset();
        rgb_image->apply_orientation(2);
        rgb_pyramid = make_full_pyramid(*rgb_image);
    }
    // The file still shows the picture unmirrored, so its name and bytes no longer describe these
    // pixels.
    file_name = VString();
    file_bytes.reset();
    file_extension = VString();
}

// ---- queries --------------------------------------------------------------------

VRect BodyModelProjectImage::inq_image_size() const
{
    return VRect(inq_image_width(), inq_image_height());
}

int BodyModelProjectImage::inq_image_width() const
{
    return original_image ? original_image->width : 0;
}

int BodyModelProjectImage::inq_image_height() const
{
    return original_image ? original_image->height : 0;
}

int BodyModelProjectImage::inq_longest_side() const
{
    return std::max(inq_image_width(), inq_image_height());
}

VImage BodyModelProjectImage::inq_original_vimage() const
{
    return original_image ? VImage(*original_image) : VImage();
}

double BodyModelProjectImage::inq_working_level_scale() const
{
    // Photograph pixels along one side of a working pixel: level 2 gives 4, level 0 gives 1.
    return std::ldexp(1.0, working_level);
}

VImage BodyModelProjectImage::inq_working_vimage() const
{
    return pyramid ? VImage(pyramid->inq_level(working_level)) : VImage();
}

VRect BodyModelProjectImage::inq_working_image_size() const
{
    return VRect(inq_working_image_width(), inq_working_image_height());
}

int BodyModelProjectImage::inq_working_image_width() const
{
    return pyramid ? pyramid->inq_level(working_level).width : 0;
}

int BodyModelProjectImage::inq_working_image_height() const
{
    return pyramid ? pyramid->inq_level(working_level).height : 0;
}

int BodyModelProjectImage::inq_working_longest_side() const
{
    return std::max(inq_working_image_width(), inq_working_image_height());
}

// Rounds to the nearest power of two. A longest side of 4000 gives log2(4000 / 800) = 2.32, so
// level 2 and about 1000 pixels; 6000 gives 2.91, so level 3 and about 750. A picture of 500 gives
// a negative value and stays at level 0, as does a size of zero.
int BodyModelProjectImage::working_level_for(int width, int height)
{
    const int longest = std::max(width, height);
    if (longest <= 0)
        return 0;
    const double level = std::round(std::log2(double(longest)) - std::log2(WORKING_SIDE));
    return std::max(0, int(level));
}

const ZByteBuffer& BodyModelProjectImage::inq_file_bytes() const
{
    // Lets the method return a reference even without a file. Otherwise the reference is valid
    // only while the photograph's bytes are held, so not across a load, a mirror or set_image.
    static const ZByteBuffer none;
    return file_bytes ? *file_bytes : none;
}

// ---- 8-bit views ----------------------------------------------------------------

ZGeneralPixelMap* BodyModelProjectImage::inq_8bit_image() const
{
    // Has to choose by the same test as inq_8bit_pyramid, so that image and pyramid show the same
    // pixels. Null when there is neither a BGRA8 original nor a copy.
    if (original_image && original_image->type == ZGeneralPixelMap::BGRA8)
        return original_image.get();
    return rgb_image.get();
}

ZPixelMapPyramid* BodyModelProjectImage::inq_8bit_pyramid() const
{
    if (original_image && original_image->type == ZGeneralPixelMap::BGRA8)
        return pyramid.get();
    return rgb_pyramid.get();
}

// ---- adjusted image -------------------------------------------------------------

void BodyModelProjectImage::set_adjusted_image(const ZGeneralPixelMap& source)
{
    adjusted_pyramid.reset();
    adjusted_image = std::make_unique<ZGeneralPixelMap>(source);
    adjusted_pyramid = make_full_pyramid(*adjusted_image);
}

// Reuses the memory when size and type agree, which saves an allocation on repeated adjustments.
// The pyramid is gone on return: the caller changes the pixels through the reference and then
// calls rebuild_adjusted_pyramid.
ZGeneralPixelMap& BodyModelProjectImage::refill_adjusted_image(const ZGeneralPixelMap& source)
{
    adjusted_pyramid.reset();
    if (adjusted_image && adjusted_image->width == source.width && adjusted_image->height == source.height &&
        adjusted_image->type == source.type)
        adjusted_image->copy_pixels(source);
    else
        adjusted_image = std::make_unique<ZGeneralPixelMap>(source);
    return *adjusted_image;
}

void BodyModelProjectImage::clear_adjusted_image()
{
    adjusted_pyramid.reset();
    adjusted_image.reset();
}

void BodyModelProjectImage::rebuild_adjusted_pyramid()
{
    adjusted_pyramid.reset();
    if (adjusted_image)
        adjusted_pyramid = make_full_pyramid(*adjusted_image);
}

VImage BodyModelProjectImage::inq_adjusted_vimage() const
{
    return adjusted_image ? VImage(*adjusted_image) : VImage();
}

// ---- display buffers ------------------------------------------------------------

void BodyModelProjectImage::set_display_size(const VRect& canvas, double ratio)
{
    // Remembered because set_display_size3 takes no ratio of its own, so it has to be called after
    // this method to use the current one.
    device_pixel_ratio = ratio;
    // Canvas units become device pixels: a canvas of 800 x 600 with a ratio of 2 gives buffers of
    // 1600 x 1200. Rounding comes before the cast to int, which would otherwise cut a width such
    // as 1599.9 to 1599.
    VRect wanted(canvas.centre, canvas.width * ratio, canvas.height * ratio, canvas.angle);
    wanted.round();
    const int type = original_image ? original_image->type : int(ZGeneralPixelMap::BGRA8);
    fit_display_buffer(display_image, int(wanted.width), int(wanted.height), type);
    fit_display_buffer(display_image2, int(wanted.width), int(wanted.height), type);
}

void BodyModelProjectImage::set_display_size3(const VRect& canvas)
{
    VRect wanted(canvas.centre, canvas.width * device_pixel_ratio, canvas.height * device_pixel_ratio, canvas.angle);
    wanted.round();
    const int type = original_image ? original_image->type : int(ZGeneralPixelMap::BGRA8);
    fit_display_buffer(display_image3, int(wanted.width), int(wanted.height), type);
}

VRect BodyModelProjectImage::inq_display_rect(const VRect& view, bool round) const
{
    // The second display buffer gives the size of the view, so the rectangle is empty until
    // set_display_size has run.
    if (original_image == nullptr || display_image2 == nullptr)
        return VRect();
    return VWarpImage::map_rect_to_view(inq_image_size(), VRect(*display_image2), view, round);
}

// A photograph of 4000 x 3000 shown at 1000 x 750 gives log2(4) = 2 in both directions, so level
// 2. Where the directions differ the smaller, finer level wins, and an enlarged view, whose
// logarithm is negative, uses level 0.
int BodyModelProjectImage::inq_pyramid_level(const VRect& view) const
{
    const VRect shown = inq_display_rect(view, true);
    // Guards the divisions below; without a photograph or display buffer the rectangle is empty
    // and level 0 is returned.
    if (shown.width <= 0.0 || shown.height <= 0.0)
        return 0;
    const double across = std::round(std::log2(inq_image_width() / shown.width));
    const double down = std::round(std::log2(inq_image_height() / shown.height));
    return std::max(0, int(std::min(across, down)));
}

// ---- cut-outs -------------------------------------------------------------------

VImage BodyModelProjectImage::render_region(const VRect& size, const VRect& region) const
{
    const int width = int(size.width);
    const int height = int(size.height);
    // The test of the pyramid also covers the original image used below, since the pyramid is
    // built from it and goes with it.
    if (pyramid == nullptr || width <= 0 || height <= 0)
        return VImage();
    ZGeneralPixelMap out(width, height, original_image->type);
    // Cleared first so that pixels the region does not cover have a defined value.
    out.clear();
    VWarpImage::render_quad(*pyramid, out, VQuad(region));
    return VImage(out);
}

// Straightens a quadrilateral of the photograph into an upright image of the given size. It picks
// a pyramid level near the output's resolution, copies the part around the quad into a planar
// image and applies one projective transform. An empty image with a report is returned when there
// is nothing usable to draw from.
VImage BodyModelProjectImage::inq_warped_quad(const VQuad& quad, const VRect& rect) const
{
    const int width = int(rect.width);
    const int height = int(rect.height);
    ZPixelMapPyramid* source = inq_8bit_pyramid();
    if (source == nullptr || width <= 0 || height <= 0) {
        report_diagnostic("BodyModelProjectImage::inq_warped_quad -- no photograph or an empty size\n");
        return VImage();
    }
    const VPoint2DVec corners = quad.inq_points();
    const double area = quad.inq_area();
    // The area is a divisor's partner in the scale below and must be a real number: a NaN corner
    // or four corners on a line would give no usable transform.
    if (!std::isfinite(area) || area < 1e-9) {
        report_diagnostic("BodyModelProjectImage::inq_warped_quad -- the quadrilateral has no area\n");
        return VImage();
    }

    // The deepest level whose pixels are still no larger than the quad's
    // share per output pixel.
    const double scale = std::sqrt(area / (double(width) * height));
    const int level_index =
        std::min(scale >= 2.0 ? int(std::floor(std::log2(scale))) : 0, source->inq_level_count() - 1);
    const ZGeneralPixelMap& level = source->inq_level(level_index);
    if (level.type != ZGeneralPixelMap::BGRA8 || level.width <= 0 || level.height <= 0) {
        report_diagnostic("BodyModelProjectImage::inq_warped_quad -- the colour copy is not 8-bit BGRA\n");
        return VImage();
    }
    // Photograph pixel centres lie on whole coordinates; a level pixel covers
    // sx x sy of them.
    const double sx = double(level.width) / source->inq_width();
    const double sy = double(level.height) / source->inq_height();
    // The half pixel is added and taken off again because centres, not edges, lie on whole
    // numbers. With sx = 0.25, x = 10 becomes 10.5 * 0.25 - 0.5 = 2.125; plain scaling would give
    // 2.5 and shift the picture.
    VPoint2DVec on_level;
    for (int i = 0; i < 4; ++i)
        on_level.append_point(VPoint2D((corners[i].x + 0.5) * sx - 0.5, (corners[i].y + 0.5) * sy - 0.5));

    // Only the level's pixels around the quad are copied (top-down, R, G, B).
    const VRect box = on_level.inq_bounding_rect();
    const VPoint2D low = box.inq_top_left();
    const VPoint2D high = box.inq_bottom_right();
    // Two extra pixels on each side leave neighbours for interpolation: a box from 10.3 to 20.6
    // copies columns 8 to 23. Both ends are clamped into the level, so even a quad outside the
    // picture gives a crop of at least one pixel.
    const int x0 = std::clamp(int(std::floor(low.x)) - 2, 0, level.width - 1);
    const int x1 = std::clamp(int(std::ceil(high.x)) + 2, 0, level.width - 1);
    const int y0 = std::clamp(int(std::floor(low.y)) - 2, 0, level.height - 1);
    const int y1 = std::clamp(int(std::ceil(high.y)) + 2, 0, level.height - 1);
    const int crop_rows = y1 - y0 + 1;
    const int crop_cols = x1 - x0 + 1;
    // Three planes one after the other, each crop_rows x crop_cols bytes; the offsets below rely
    // on this layout.
    VImage crop(crop_rows, crop_cols, 3);
    unsigned char* planes = static_cast<unsigned char*>(crop.inq_data());
    const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(crop_rows) * crop_cols;
    for (int y = y0; y <= y1; ++y) {
        // Pixel-map rows run from the bottom up while y counts from the top, hence the flipped row
        // index. Each pixel takes four bytes.
        const uint8_t* src = level.row(level.height - 1 - y) + static_cast<std::ptrdiff_t>(x0) * 4;
        unsigned char* dst = planes + static_cast<std::ptrdiff_t>(y - y0) * crop_cols;
        for (int x = 0; x < crop_cols; ++x) {
            // The bytes lie as B, G, R, A, so offset 2 is red and goes to the first plane; alpha
            // is dropped.
            dst[x] = src[4 * x + 2];
            dst[plane + x] = src[4 * x + 1];
            dst[2 * plane + x] = src[4 * x];
        }
    }

    // The quad's corners onto the outer corners of the output's pixels.
    for (int i = 0; i < 4; ++i)
        on_level[i] -= VPoint2D(x0, y0);
    // The corners are by now relative to the crop's first pixel. They must come in the order top
    // left, top right, bottom right, bottom left to match the target. An output 100 wide reaches
    // from -0.5 to 99.5, because its pixel centres are 0 to 99.
    const VTransform2DProj onto(VQuad(on_level[0], on_level[1], on_level[2], on_level[3]),
                                VQuad(VPoint2D(-0.5, -0.5), VPoint2D(width - 0.5, -0.5),
                                      VPoint2D(width - 0.5, height - 0.5), VPoint2D(-0.5, height - 0.5)));
    return onto.apply(crop, VRect(width, height));
}

VRect BodyModelProjectImage::inq_thumbnail_square(bool lite) const
{
    if (original_image == nullptr)
        return VRect();
    const double width = original_image->width;
    const double height = original_image->height;
    // Only the first body model counts. The lite form, a missing project or one without models
    // falls through to the centred square at the end.
    const BodyModel* model =
        (!lite && project != nullptr && project->inq_no_body_models() > 0) ? project->inq_body_model(0) : nullptr;
    if (model != nullptr) {
        VRect box = model->inq_skeleton().inq_bounding_rect(false);
        box.scale_size(THUMBNAIL_MARGIN);
        // Cut after the margin was added, so the enlarged box does not reach beyond the picture.
        box = box.inq_intersection(VRect(width, height));
        // A skeleton without placed joints, or one beside the picture, gives
        // nothing to centre on: the whole picture is shown instead.
        if (!box.is_empty()) {
            VRect square = box.inq_square();
            const VRect face_rect = model->inq_face()->inq_face_rect();
            // A model without a face rectangle takes the centre of the one derived from its
            // skeleton; either way this is the point the square shrinks towards.
            const VPoint2D face =
                face_rect.is_empty() ? model->inq_skeleton().inq_face_rect().centre : face_rect.centre;
            fit_square_along(square, true, width, face);
            // A further shrink here scales about the face, so the horizontal fit made before still
            // holds as long as the face lies inside the picture.
            fit_square_along(square, false, height, face);
            return square;
        }
    }
    // The largest centred square: a picture of 600 x 400 gives side 400 about (300, 200).
    const double side = std::min(width, height);
    return VRect(VPoint2D(width / 2.0, height / 2.0), side, side, 0.0);
}

// Null without a photograph. The callback gets the map to fill and the square to show, and returns
// whether it drew the picture.
std::unique_ptr<ZGeneralPixelMap>
BodyModelProjectImage::make_thumbnail(bool lite,
                                      const std::function<bool(ZGeneralPixelMap&, const VRect&)>& render) const
{
    if (pyramid == nullptr)
        return nullptr;
    auto out = std::make_unique<ZGeneralPixelMap>(THUMBNAIL_SIZE, THUMBNAIL_SIZE, original_image->type);
    const VRect square = inq_thumbnail_square(lite);
    // Without a callback, or when it returns false, the plain photograph is drawn over whatever
    // the map holds.
    if (!render || !render(*out, square))
        VWarpImage::render_image(*pyramid, *out, square, VWarpImage::display_background());
    // The pixels are still in the photograph's embedded colour profile, and the returned map
    // carries no profile, so they are converted. A photograph without a profile, such as one from
    // set_image, is left as it is.
    if (metadata != nullptr && metadata->icc_profile != nullptr)
        convert_to_default(*out, metadata->icc_profile);
    return out;
}

// Expects the extension in lower case and without the dot; "NEF" or ".nef" would not match.
bool BodyModelProjectImage::is_raw_extension(const QString& extension)
{
    static const char* const raw[] = {"ari", "arw", "cr2", "crw", "dcr", "dng", "erf", "fff", "iiq",
                                      "kdc", "mef", "mos", "mrw", "nef", "orf", "pef", "ptx", "qtk",
                                      "r3d", "raf", "raw", "rw2", "sr2", "srf", "srw", "x3f"};
    return std::any_of(std::begin(raw), std::end(raw), [&](const char* e) { return extension == QLatin1String(e); });
}

} // namespace BodySculpting
