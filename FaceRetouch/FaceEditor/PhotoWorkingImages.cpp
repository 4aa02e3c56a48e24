#include "FaceRetouch/FaceEditor/PhotoWorkingImages.h"

#include "FaceRetouch/Document/PhotoImage.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

PhotoWorkingImages::~PhotoWorkingImages() = default;

void PhotoWorkingImages::load()
{
    if (!image && photo)
        image = photo->inq_pixel_map();
}

int PhotoWorkingImages::inq_width() const
{
    return image ? image->width : 0;
}

int PhotoWorkingImages::inq_height() const
{
    return image ? image->height : 0;
}

void PhotoWorkingImages::rotate(int turns)
{
    if (turns < 1 || turns > 3)
        return;
    if (image)
        image->rotate(turns);
    if (alpha)
        alpha->rotate(turns);
}

void PhotoWorkingImages::reset()
{
    image.reset();
    alpha.reset();
    metadata.reset();
}
