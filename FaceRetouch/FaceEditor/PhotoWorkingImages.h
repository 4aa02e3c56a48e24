#pragma once

#include <memory>

#include "Utility/Geometry/ZIntPoint.h"

class PhotoImage;
class ZGeneralPixelMap;
class ZICC;
class ZImageMetaData;

// The pixel maps the face editor works on, taken from the document's photograph: the
// decoded photograph (the engine's source image), a grey copy of its transparency when it
// has one, the file's colour profile and its metadata. The photograph's file is decoded
// once for a requested channel depth and display profile, turned upright by its EXIF
// orientation and the photograph's own quarter turns, and decoded again only when the
// request changes.
class PhotoWorkingImages
{
public:
    // Depth modes of load: 8-bit channels, the photograph's own depth, 16-bit channels.
    static constexpr int DEPTH_8BIT = 0;
    static constexpr int DEPTH_OWN = 1;
    static constexpr int DEPTH_16BIT = 2;

    PhotoWorkingImages() = default;
    ~PhotoWorkingImages();

    void set_photo(PhotoImage* value) { photo = value; }
    PhotoImage* inq_photo() const { return photo; }
    // Shares the photograph's decoded pixel map when it has one, else decodes its file;
    // nothing while the images loaded fit the request. The ZException of a file that
    // cannot be prepared or read passes on, with nothing loaded.
    void load(int depth_mode = DEPTH_8BIT, std::shared_ptr<ZICC> display_profile = nullptr);
    // An image is loaded, converted to the same display profile (both absent, or equal)
    // and of the channel depth the mode asks for.
    bool is_current(int depth_mode, const std::shared_ptr<ZICC>& display_profile) const;
    bool is_loaded() const { return image != nullptr; }
    // The decoded photograph, always opaque (the engine's source image).
    const std::shared_ptr<ZGeneralPixelMap>& inq_image() const { return image; }
    // The file's transparency as an 8-bit grey map; null when the file was opaque.
    const std::shared_ptr<ZGeneralPixelMap>& inq_alpha() const { return alpha; }
    void set_image(std::shared_ptr<ZGeneralPixelMap> value) { image = std::move(value); }
    void set_alpha(std::shared_ptr<ZGeneralPixelMap> value) { alpha = std::move(value); }
    const std::shared_ptr<ZImageMetaData>& inq_metadata() const { return metadata; }
    bool has_profile() const { return profile != nullptr; }
    const std::shared_ptr<ZICC>& inq_profile() const { return profile; }
    const std::shared_ptr<ZICC>& inq_display_profile() const { return display_profile; }
    // 0 without an image.
    int inq_width() const;
    int inq_height() const;
    ZIntPoint inq_size() const;
    // The image and the alpha map, those present, to 16-bit or 8-bit channels.
    void to_16bit();
    void to_8bit();
    // Quarter turns of the image and the alpha map, counted modulo 4 (-1 is
    // three turns); a multiple of 4 does nothing.
    void rotate(int quarter_turns);
    // Releases every image, the profiles and the metadata; the photograph stays.
    void reset();
    // Hands the size limits of a landscape photograph's width and a portrait one's height
    // to the photograph (0: none) and releases what was loaded, so that the next load
    // decodes a copy reduced to them.
    void set_photo_limits(int landscape_width, int portrait_height);

    // The EXIF orientation code (1-8; 0 counts as 1) that shows a file of orientation
    // `code` turned by `quarter_turns` more quarter turns, counted modulo 4 (a
    // negative count turns back).
    static int compose_orientation(int code, int quarter_turns);

private:
    void share_decoded(int depth_mode);
    void load_file(int depth_mode, const std::shared_ptr<ZICC>& display_profile);
    void read_file(const class ZFilePath& path);
    void convert_to_display(const std::shared_ptr<ZICC>& display_profile);

    PhotoImage* photo = nullptr;
    std::shared_ptr<ZGeneralPixelMap> image;
    std::shared_ptr<ZGeneralPixelMap> alpha;
    std::shared_ptr<ZICC> profile;
    std::shared_ptr<ZICC> display_profile;
    std::shared_ptr<ZImageMetaData> metadata;
};
