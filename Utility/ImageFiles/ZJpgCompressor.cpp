#include "Utility/ImageFiles/ZJpgCompressor.h"

ZJpgCompressor::ZJpgCompressor(void (*error_exit)(j_common_ptr))
{
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = error_exit;
    jpeg_create_compress(&cinfo);
}

ZJpgCompressor::~ZJpgCompressor()
{
    jpeg_destroy_compress(&cinfo);
}

void ZJpgCompressor::set_up(jpeg_destination_mgr& destination, uint32_t width, uint32_t height,
                            int components, J_COLOR_SPACE space, int quality)
{
    cinfo.dest = &destination;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
}
