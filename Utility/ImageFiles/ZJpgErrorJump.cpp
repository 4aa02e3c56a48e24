/*
 * Turns a fatal libjpeg error into a saved message and a longjmp to the calling step's setjmp.
 */
#include "Utility/ImageFiles/ZJpgErrorJump.h"

#include <cstring>

namespace {

[[noreturn]] void jump_on_error(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<ZJpgErrorJump*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

}  // namespace

jpeg_error_mgr* install_jpeg_error_jump(ZJpgErrorJump& errors)
{
    jpeg_std_error(&errors.pub);
    // Must follow jpeg_std_error, which would overwrite it.
    errors.pub.error_exit = jump_on_error;
    std::memset(errors.message, 0, sizeof errors.message);
    return &errors.pub;
}
