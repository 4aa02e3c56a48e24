#pragma once

#include "Utility/Files/ZFilePath.h"

#include <cstdint>
#include <memory>

class ZByteBuffer;
class ZGeneralPixelMap;
class ZUString;

// The photograph a face-editor document works on: an image file, or a pixel
// map handed over in memory. A photograph restored from a project's encoded
// bytes lives in a temporary file of its own ("QZ-" name in the process's
// private temporary folder), deleted with the last owner of the image.
// Documents share a photo image through a shared pointer.
class PhotoImage
{
public:
    explicit PhotoImage(const ZFilePath& path);
    explicit PhotoImage(std::shared_ptr<ZGeneralPixelMap> pixel_map);
    // Deletes the restored copy's file, when there is one (failures ignored).
    ~PhotoImage();
    PhotoImage(const PhotoImage&) = delete;
    PhotoImage& operator=(const PhotoImage&) = delete;

    // Rotation and limits 0, no restored copy.
    void reset_settings();

    // Adds n quarter turns; the rotation stays in 0-3 (a negative turn counts
    // the other way round: -1 is 3). Always false.
    bool rotate_quarter_turns(int n);
    int32_t inq_rotation() const { return rotation; }

    // The channel depth of the decoded file: 1 for 8 bits, 2 for 16 bits, 0 before it
    // was decoded.
    int32_t inq_depth_mode() const { return depth_mode; }
    void set_depth_mode(int32_t value) { depth_mode = value; }

    // The file the photograph is read from: the restored copy when there is
    // one, else the source path (empty for an image made from a pixel map).
    const ZFilePath& inq_current_file() const { return restored ? restored_copy : source_path; }
    const ZFilePath& inq_source_path() const { return source_path; }
    std::shared_ptr<ZGeneralPixelMap> inq_pixel_map() const { return pixel_map; }
    bool is_restored() const { return restored; }

    // The current file's bytes and its extension with its dot (empty when it
    // has none). Throws the file stream's exception when it cannot be read.
    void read_encoded(ZByteBuffer& bytes, ZUString& extension) const;
    // Makes the image a restored copy of encoded file bytes: writes them to a
    // new temporary file with the given extension. A failed write deletes the
    // file and passes the exception on.
    void load_encoded(const ZByteBuffer& bytes, const ZUString& extension);

    // True for an extension (with or without its dot, any case) that is safe
    // to put into a temporary file's name: 1 to 16 letters and digits.
    static bool is_safe_extension(const ZUString& extension);

private:
    ZFilePath source_path;
    std::shared_ptr<ZGeneralPixelMap> pixel_map;
    bool restored = false;
    ZFilePath restored_copy;
    int32_t rotation = 0;
    int32_t depth_mode = 0;
};
