/*
 * Sets up a libjpeg compressor for one write and destroys it with the object, turning codec errors
 * into false.
 */
#include "Utility/ImageFiles/ZJpgCompressor.h"

ZJpgCompressor::ZJpgCompressor()
{
    cinfo.err = install_jpeg_error_jump(errors);
}

ZJpgCompressor::~ZJpgCompressor()
{
    if (created)
        jpeg_destroy_compress(&cinfo);
}

bool ZJpgCompressor::set_up(jpeg_destination_mgr& destination, uint32_t width, uint32_t height,
                            int components, J_COLOR_SPACE space, int quality)
{
    // This jump target dies when set_up returns, so later codec steps need their own setjmp.
    if (setjmp(errors.jump))
        return false;
    if (!created) {
        jpeg_create_compress(&cinfo);
        created = true;
    }
    cinfo.dest = &destination;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // The defaults depend on in_color_space, so it is set first.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    return true;
}
