#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <memory>

class ZByteBuffer;
class ZGeneralPixelMap;
class ZImageMetaData;
class ZPixelMapPyramid;
class ZTmpPath;

namespace OrvixVisionLib {
class VImage;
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
class BodyModelProjectImage
{
public:
    explicit BodyModelProjectImage(BodyModelProject* project_in);
    // A deep copy bound to another project.
    BodyModelProjectImage(const BodyModelProjectImage& other, BodyModelProject* project_in);
    BodyModelProjectImage(const BodyModelProjectImage&) = delete;
    BodyModelProjectImage& operator=(const BodyModelProjectImage&) = delete;
    ~BodyModelProjectImage();

    BodyModelProject* inq_project() const { return project; }
    bool has_image() const { return original_image != nullptr; }

private:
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
    std::shared_ptr<ZTmpPath> temp_file;
};

} // namespace BodySculpting
