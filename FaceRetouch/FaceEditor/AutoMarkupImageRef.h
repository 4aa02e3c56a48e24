#pragma once

#include <memory>

namespace OrvixFaceLib {
class AutoMarkupImage;
}

// One more reference to a photograph's analysis copy (which holds the photograph map
// itself); the face editor's eye requests run on it.
class AutoMarkupImageRef
{
public:
    explicit AutoMarkupImageRef(std::shared_ptr<OrvixFaceLib::AutoMarkupImage> image_in) : image(std::move(image_in)) {}

    const std::shared_ptr<OrvixFaceLib::AutoMarkupImage>& inq_image() const { return image; }

private:
    std::shared_ptr<OrvixFaceLib::AutoMarkupImage> image;
};
