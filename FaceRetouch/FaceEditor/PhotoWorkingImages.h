#pragma once

#include <memory>

class PhotoImage;
class ZGeneralPixelMap;
class ZImageMetaData;

// The pixel maps the face editor works on, taken from the document's photograph: the
// decoded photograph (the engine's source image), a grey copy of its transparency when it
// has one, and the file's metadata.
class PhotoWorkingImages
{
public:
    PhotoWorkingImages() = default;
    ~PhotoWorkingImages();

    void set_photo(PhotoImage* value) { photo = value; }
    PhotoImage* inq_photo() const { return photo; }
    // Takes the photograph's decoded pixels (shared) when nothing is loaded yet.
    void load();
    bool is_loaded() const { return image != nullptr; }
    const std::shared_ptr<ZGeneralPixelMap>& inq_image() const { return image; }
    const std::shared_ptr<ZGeneralPixelMap>& inq_alpha() const { return alpha; }
    void set_image(std::shared_ptr<ZGeneralPixelMap> value) { image = std::move(value); }
    void set_alpha(std::shared_ptr<ZGeneralPixelMap> value) { alpha = std::move(value); }
    const std::shared_ptr<ZImageMetaData>& inq_metadata() const { return metadata; }
    // 0 without an image.
    int inq_width() const;
    int inq_height() const;
    // Quarter turns 1, 2 or 3 of the image and the alpha map; others do nothing.
    void rotate(int turns);
    // Releases every image and the metadata; the photograph stays.
    void reset();

private:
    PhotoImage* photo = nullptr;
    std::shared_ptr<ZGeneralPixelMap> image;
    std::shared_ptr<ZGeneralPixelMap> alpha;
    std::shared_ptr<ZImageMetaData> metadata;
};
