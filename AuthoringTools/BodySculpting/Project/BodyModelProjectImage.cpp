#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"

#include "Utility/Files/ZTmpPath.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"

namespace BodySculpting {

BodyModelProjectImage::BodyModelProjectImage(BodyModelProject* project_in)
    : project(project_in)
{
}

BodyModelProjectImage::~BodyModelProjectImage() = default;

} // namespace BodySculpting
