#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <cstdint>
#include <functional>
#include <memory>

class ZByteBuffer;
class ZGeneralPixelMap;
class ZImageMetaData;
class ZPixelMapPyramid;
class ZTmpPath;

namespace OrvixVisionLib {
class VImage;
class VQuad;
class VRect;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModelProject;

// The photograph of a body-model project and every raster derived from it:
// the original with its pyramid and the working level at which analysis
// runs (longer side near 800 pixels), an 8-bit copy for photographs that are
// not 8-bit BGRA, the adjusted image that the image manipulator refills
// before warping, the display buffers the canvases show, and the temporary
// file of a photograph restored from a project. Every pyramid is built whole
// when it is made, so concurrent readers never build levels lazily.
//
// Pixel maps hold the picture bottom-up (row 0 is the bottom row); every
// rectangle taken or given here is in image coordinates, y pointing down.
// No lock of its own: the GUI thread and the mode initialiser use it in turn.
class BodyModelProjectImage
{
public:
    // Codes of load_image.
    static constexpr int LOAD_OK = 0;
    static constexpr int LOAD_NO_FILE = 2;        // empty path or no such file
    static constexpr int LOAD_READ_FAILED = 3;    // the image reader failed
    static constexpr int LOAD_RAW_FAILED = 4;     // the RAW helper could not convert the file
    static constexpr int LOAD_UNSUPPORTED = 5;    // neither a photo nor a camera RAW extension
    static constexpr int LOAD_TOO_SMALL = 6;      // a side below 300 pixels
    static constexpr int LOAD_TOO_LARGE = 7;      // more pixels than the cap, or out of memory
    static constexpr int LOAD_NOT_A_FILE = 8;     // a folder, a named pipe, a device: never opened
    static constexpr int LOAD_FILE_TOO_LARGE = 9; // a file larger than inq_max_file_bytes(): never read
    static constexpr int MIN_SIDE = 300;

    // The most pixels a photograph may have: the project holds several buffers per pixel
    // (original, pyramids, working and display images, warp maps), about
    // bytes_per_pixel_held bytes in all, and may take at most a quarter of the machine's
    // memory, up to 250 megapixels. The header's size is checked before decoding.
    static constexpr std::int64_t bytes_per_pixel_held = 64;
    static std::int64_t inq_max_pixels();
    // The largest photograph file read: every pixel the cap allows at the most a pixel
    // takes in a file the readers accept (four 16-bit channels, uncompressed, 8 bytes),
    // and room for metadata and previews beside; never more than a byte buffer holds.
    // A larger file cannot hold a photograph this program opens: it is refused by its
    // size, before a byte of it is read.
    static constexpr std::int64_t file_bytes_per_pixel = 8;
    static constexpr std::int64_t file_bytes_beside_pixels = std::int64_t(64) << 20;
    static std::int64_t inq_max_file_bytes();
    // For tests: another cap; 0 goes back to the machine's.
    static void set_max_pixels(std::int64_t pixels);

    explicit BodyModelProjectImage(BodyModelProject* project_in);
    // A deep copy bound to another project; the temporary file is shared.
    BodyModelProjectImage(const BodyModelProjectImage& other, BodyModelProject* project_in);
    BodyModelProjectImage(const BodyModelProjectImage&) = delete;
    BodyModelProjectImage& operator=(const BodyModelProjectImage&) = delete;
    ~BodyModelProjectImage();

    BodyModelProject* inq_project() const { return project; }

    // ---- loading ----------------------------------------------------------------
    // Reads a JPEG, TIFF or PNG file, or a camera RAW file through the RAW
    // helper program (extension compared in lower case): the
    // map made opaque and turned upright by its EXIF orientation, grey
    // expanded to four channels, its pyramid, working level and (for
    // pictures that are not BGRA8) 8-bit copy built. The file is read whole
    // before the previous original, pyramid and metadata are replaced.
    // Only a regular file (or a link to one) is opened, and only when it is
    // no larger than inq_max_file_bytes().
    // Returns one of the LOAD_ codes; with a non-zero code nothing of the
    // file is kept and the previous photograph stays. Never throws.
    // Damaged data the JPEG decoder reports and decodes around (libjpeg's
    // corrupt-data warnings) is decoded as it decodes it, and told by
    // inq_last_load.
    int load_image(const OrvixVisionLib::VString& path);
    // Writes the bytes to a new temporary file named "QZB-" + random +
    // "." + extension (which replaces, and so deletes, the previous one) and
    // loads it; returns load_image's code. The extension must be a bare
    // photo extension (jpg, jpeg, jpe, tif, tiff, png, any case): anything
    // else writes nothing and gives LOAD_UNSUPPORTED. The bytes decode as
    // load_image decodes a file, so a photograph that opened comes back with
    // the pixels it had (whether they are still the bytes that were stored is
    // for the caller to check: the project reader compares their checksum).
    // A failed load drops
    // the new temporary file and keeps the previous photograph and its
    // temporary file. A failed write deletes the partial file and raises
    // its ZException.
    int load_image_from_bytes(const ZByteBuffer& bytes, const OrvixVisionLib::VString& extension);
    // What the last load_image or load_image_from_bytes found besides its
    // code, also when it refused the photograph: the picture's size as its
    // file states it (before it is turned upright; 0 x 0 when the file did not
    // tell) and the decoder's text for the first damaged data it decoded
    // around (empty when the data was whole).
    struct LoadFindings
    {
        int width = 0;
        int height = 0;
        OrvixVisionLib::VString damage_warning;
    };
    const LoadFindings& inq_last_load() const { return last_load; }
    // The original becomes the image's pixels (grey expanded to BGRA8), with
    // its pyramid and working level; metadata and file name are cleared.
    // An empty image leaves no photograph.
    void set_image(const OrvixVisionLib::VImage& image);
    // The 8-bit copy becomes the image's pixels, with its full pyramid.
    void set_8bit_image(const OrvixVisionLib::VImage& image);
    // Mirrors the original (in its own pixel type) and the 8-bit copy
    // horizontally and rebuilds their pyramids; the file name is cleared,
    // as its bytes no longer show the picture.
    void mirror();
    // Rebuilds the original's pyramid and working level.
    void rebuild_pyramid();

    // ---- queries -----------------------------------------------------------------
    // width x height of the original at the origin (zero without one).
    OrvixVisionLib::VRect inq_image_size() const;
    int inq_image_width() const;
    int inq_image_height() const;
    // max(width, height); 0 without an original.
    int inq_longest_side() const;
    bool has_image() const { return original_image != nullptr; }
    ZGeneralPixelMap* inq_original_image() const { return original_image.get(); }
    OrvixVisionLib::VImage inq_original_vimage() const;
    ZImageMetaData* inq_metadata() const { return metadata.get(); }
    ZPixelMapPyramid* inq_image_pyramid() const { return pyramid.get(); }
    bool has_pyramid() const { return pyramid != nullptr; }
    int inq_working_level() const { return working_level; }
    // 2 to the power of the working level.
    double inq_working_level_scale() const;
    // The pyramid level of the working level; empty without a pyramid.
    OrvixVisionLib::VImage inq_working_vimage() const;
    // Size of the working level at the origin, its sides and the larger one
    // (all 0 without a pyramid).
    OrvixVisionLib::VRect inq_working_image_size() const;
    int inq_working_image_width() const;
    int inq_working_image_height() const;
    int inq_working_longest_side() const;
    // max(0, round(log2(max(w, h)) - log2(800))): full size up to a longer
    // side of about 1131 (800 x sqrt 2), one level down per doubling.
    static int working_level_for(int width, int height);
    // A camera RAW extension the RAW helper program converts (lower case, without its dot).
    static bool is_raw_extension(const QString& extension);
    const OrvixVisionLib::VString& inq_file_name() const { return file_name; }
    // The encoded bytes the photograph was decoded from, kept from the moment
    // it was loaded (a camera RAW file's: the TIFF the helper made of it), so
    // a project stores the photograph being edited whatever happens to its
    // file later. Empty when the pixels did not come from a file, or no
    // longer show it (mirror, set_image).
    const ZByteBuffer& inq_file_bytes() const;
    // The same bytes as they are held, shared (they never change once kept); null
    // without kept bytes.
    const std::shared_ptr<const ZByteBuffer>& inq_shared_file_bytes() const { return file_bytes; }
    // Their format's bare extension in lower case ("jpg", "tiff", ...);
    // empty without kept bytes.
    const OrvixVisionLib::VString& inq_file_extension() const { return file_extension; }
    // The temporary file of a photograph restored from bytes; null otherwise.
    const std::shared_ptr<ZTmpPath>& inq_temp_file() const { return temp_file; }

    // ---- 8-bit views -------------------------------------------------------------
    // The original when it is BGRA8, else the 8-bit copy.
    ZGeneralPixelMap* inq_8bit_image() const;
    ZPixelMapPyramid* inq_8bit_pyramid() const;

    // ---- adjusted image ----------------------------------------------------------
    // Absent while nothing changes the photograph: its readers then draw the
    // original and its pyramid, which saves a copy of the whole photograph.
    // A deep copy of the source with its full pyramid replaces the old one.
    void set_adjusted_image(const ZGeneralPixelMap& source);
    // The adjusted image becomes a copy of the source's pixels (its buffer
    // reused when it has the source's size and type) and its pyramid is
    // dropped until rebuild_adjusted_pyramid.
    ZGeneralPixelMap& refill_adjusted_image(const ZGeneralPixelMap& source);
    // The adjusted image and its pyramid are released.
    void clear_adjusted_image();
    // After the manipulator changed the adjusted pixels in place.
    void rebuild_adjusted_pyramid();
    ZGeneralPixelMap* inq_adjusted_image() const { return adjusted_image.get(); }
    ZPixelMapPyramid* inq_adjusted_pyramid() const { return adjusted_pyramid.get(); }
    // Empty without an adjusted image.
    OrvixVisionLib::VImage inq_adjusted_vimage() const;

    // ---- display buffers ---------------------------------------------------------
    // Stores the ratio; display_image and display_image2 are made the canvas
    // size times the ratio (sizes rounded halves to even), in the original's
    // pixel type. A buffer that has that size already keeps its pixels.
    void set_display_size(const OrvixVisionLib::VRect& canvas, double ratio);
    // The same for display_image3 with the stored ratio.
    void set_display_size3(const OrvixVisionLib::VRect& canvas);
    // Null before the first set_display_size.
    ZGeneralPixelMap* inq_display_image() const { return display_image.get(); }
    ZGeneralPixelMap* inq_display_image2() const { return display_image2.get(); }
    ZGeneralPixelMap* inq_display_image3() const { return display_image3.get(); }
    double inq_device_pixel_ratio() const { return device_pixel_ratio; }
    // The rectangle the whole original occupies in display_image2 when the
    // view (image coordinates) is fitted into it; with round the far corner
    // is rounded. Empty without an original or a display buffer.
    OrvixVisionLib::VRect inq_display_rect(const OrvixVisionLib::VRect& view, bool round) const;
    // The pyramid level to draw that view from: the smaller of the rounded
    // log2 of the original-to-display size ratios, at least 0.
    int inq_pyramid_level(const OrvixVisionLib::VRect& view) const;

    // ---- cut-outs ----------------------------------------------------------------
    // size.width x size.height pixels in the original's pixel type, drawn
    // from the pyramid so that the region (possibly rotated) covers the
    // whole map, its top-left corner on the map's top-left. Empty without an
    // original or for an empty size.
    OrvixVisionLib::VImage render_region(const OrvixVisionLib::VRect& size, const OrvixVisionLib::VRect& region) const;
    // The 8-bit colour copy inside the quadrilateral, as layers R, G, B on an
    // image of the rectangle's width x height (each truncated): the first
    // corner goes to the image's top-left, the second to its top-right, the
    // third to its bottom-right and the fourth to its bottom-left, through
    // the homography of the four corners onto the rectangle's outer corners.
    // Samples are bilinear from the deepest pyramid level that still has a
    // pixel for every output pixel (level 0 unless the quad covers at least
    // two photograph pixels a side per output pixel); outside the photograph
    // the edge pixels repeat.
    // Empty (reported) without a photograph, for an empty size or a
    // quadrilateral without area.
    OrvixVisionLib::VImage inq_warped_quad(const OrvixVisionLib::VQuad& quad, const OrvixVisionLib::VRect& rect) const;
    // The square of the original that the thumbnail shows: around the first
    // original model's skeleton (unless lite or there is no model), kept
    // inside the image; else the centred square of the shorter side.
    OrvixVisionLib::VRect inq_thumbnail_square(bool lite) const;
    // 256 x 256 pixels of that square in the original's pixel type, dark
    // grey where it leaves the image, converted from the photograph's colour
    // profile to the standard one. Null without an original. `render`, when
    // given, draws the picture into the map for the square (the edited
    // picture); when it answers false the photograph is drawn as it came.
    std::unique_ptr<ZGeneralPixelMap>
    make_thumbnail(bool lite,
                   const std::function<bool(ZGeneralPixelMap&, const OrvixVisionLib::VRect&)>& render = nullptr) const;

private:
    // Takes the map as the original (grey expanded to four channels) and
    // builds its pyramid, working level and, when needed, 8-bit copy.
    void take_original(std::unique_ptr<ZGeneralPixelMap> map);
    void clear_original();
    void rebuild_8bit_copy();

    BodyModelProject* project = nullptr;
    std::unique_ptr<ZGeneralPixelMap> adjusted_image;
    std::unique_ptr<ZPixelMapPyramid> adjusted_pyramid;
    std::unique_ptr<ZGeneralPixelMap> original_image;
    std::unique_ptr<ZImageMetaData> metadata;
    std::unique_ptr<ZPixelMapPyramid> pyramid;
    std::unique_ptr<ZGeneralPixelMap> rgb_image;
    std::unique_ptr<ZPixelMapPyramid> rgb_pyramid;
    int working_level = 0;
    std::unique_ptr<ZGeneralPixelMap> display_image;
    std::unique_ptr<ZGeneralPixelMap> display_image2;
    std::unique_ptr<ZGeneralPixelMap> display_image3;
    double device_pixel_ratio = 1.0;
    OrvixVisionLib::VString file_name;
    // Shared with deep copies of the image: the bytes never change.
    std::shared_ptr<const ZByteBuffer> file_bytes;
    OrvixVisionLib::VString file_extension;
    std::shared_ptr<ZTmpPath> temp_file;
    LoadFindings last_load;
};

} // namespace BodySculpting
