#pragma once

#include "Utility/Files/ZFilePath.h"

#include <cstdint>
#include <memory>

class ZByteBuffer;
class ZGeneralPixelMap;
class ZString;
class ZUString;

// The photograph a face-editor document works on: an image file, or a pixel
// map handed over in memory. Around it the image keeps the temporary files
// the face editor needs ("QZ-" names in the process's private temporary
// folder): a copy of a photograph restored from a project's encoded bytes,
// and a TIFF working copy, either the conversion of a camera RAW file or a
// copy reduced to the editor's size limits. The files go with the image;
// documents share it through a shared pointer.
class PhotoImage
{
public:
    explicit PhotoImage(const ZFilePath& path);
    explicit PhotoImage(std::shared_ptr<ZGeneralPixelMap> pixel_map);
    // Deletes the restored copy and the working copy it owns (failures
    // ignored).
    ~PhotoImage();
    PhotoImage(const PhotoImage&) = delete;
    PhotoImage& operator=(const PhotoImage&) = delete;

    // Rotation, the four limits, both temporary-file flags and the depth mode
    // to 0.
    void reset_settings();

    // Limits of the working copy; 0 is none. A landscape photograph wider
    // than `landscape_width` or a portrait one higher than `portrait_height`
    // is reduced to it (both must be set); no side above `side`; no more
    // pixels than `pixels`.
    void set_orientation_limits(int32_t landscape_width, int32_t portrait_height);
    void set_side_limit(int32_t n) { side_limit = n; }
    void set_pixel_limit(int32_t n) { pixel_limit = n; }

    // Adds n quarter turns: the rotation keeps the remainder by 4 with the
    // sign of the sum (0 - 1 is -1, 3 + 2 is 1), so it lies in -3 to 3.
    // Always false.
    bool rotate_quarter_turns(int n);
    int32_t inq_rotation() const { return rotation; }

    // The channel depth of the decoded file: 1 for 8 bits, 2 for 16 bits, 0 before it
    // was decoded. Setting any value but 2 stores 1.
    int32_t inq_depth_mode() const { return depth_mode; }
    void set_depth_mode(int32_t bytes_per_channel) { depth_mode = bytes_per_channel == 2 ? 2 : 1; }

    // The file the photograph is read from: the restored copy when there is
    // one, else the source path (empty for an image made from a pixel map).
    const ZFilePath& inq_current_file() const { return restored ? restored_copy : source_path; }
    const ZFilePath& inq_source_path() const { return source_path; }
    std::shared_ptr<ZGeneralPixelMap> inq_pixel_map() const { return pixel_map; }
    bool is_restored() const { return restored; }
    // The TIFF working copy, when there is one: the file to decode.
    bool has_working_copy() const { return working; }
    const ZFilePath& inq_working_copy() const { return working_copy; }
    // The working copy when there is one, else the current file.
    const ZFilePath& inq_readable_file() const { return working ? working_copy : inq_current_file(); }

    // The current file's bytes and its extension with its dot (empty when it
    // has none). Throws the file stream's exception when it cannot be read.
    // An image made from a pixel map, without a file, gives its pixels as a
    // TIFF file's bytes (".tiff"; colour without alpha) and throws the image
    // writer's exception when they cannot be encoded.
    void read_encoded(ZByteBuffer& bytes, ZUString& extension) const;
    // Makes the image a restored copy of encoded file bytes: writes them to a
    // new temporary file with the given extension; an extension other than a
    // raster file's gets a TIFF working copy converted by the RAW helper. A
    // failed write deletes the file and passes the exception on.
    void load_encoded(const ZByteBuffer& bytes, const ZUString& extension);
    // A current file of no raster extension is converted by the RAW helper
    // into a TIFF working copy, unless there is a working copy already.
    void ensure_readable_copy();
    // Writes a reduced TIFF working copy when the limits ask for one (a RAW
    // file is measured and reduced from its conversion). The exceptions of
    // the image reader and the TIFF writer pass on.
    void make_working_copy();
    // True, with the current file in `path`, when the image has a current
    // file and no file exists there.
    bool inq_missing_file(ZFilePath& path) const;

    // ".jpg", ".jpeg", ".jpe", ".tif", ".tiff" or ".png", in any case, with
    // or without the dot.
    static bool is_raster_extension(const ZUString& extension);
    // True for an extension (with or without its dot, any case) that is safe
    // to put into a temporary file's name: 1 to 16 letters and digits.
    static bool is_safe_extension(const ZUString& extension);

private:
    void convert_raw(const ZFilePath& raw);
    void drop_working_copy();

    ZFilePath source_path;
    std::shared_ptr<ZGeneralPixelMap> pixel_map;
    bool restored = false;
    ZFilePath restored_copy;
    bool working = false;
    ZFilePath working_copy;
    int32_t rotation = 0;
    int32_t landscape_width_limit = 0;
    int32_t portrait_height_limit = 0;
    int32_t side_limit = 0;
    int32_t pixel_limit = 0;
    int32_t depth_mode = 0;
};

// The program-wide text the face editor's working images put into the EXIF
// software entry of the photograph's metadata; empty: none.
void set_exif_software_text(const ZString& text);
ZString inq_exif_software_text();
