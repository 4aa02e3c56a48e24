#pragma once

// Internal to the JPEG readers and writers: it brings in libjpeg, so only their sources
// include it.

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first (cstdio above).
#include <jpeglib.h>

// libjpeg reports a fatal error through error_exit, which must not return, and nothing
// may unwind through libjpeg's C frames: the handler keeps the codec's message and jumps
// back to the set-up point (setjmp on `jump`) of the step that called libjpeg. Such a
// step holds no objects with destructors between its setjmp and its libjpeg calls, so
// the jump skips nothing but libjpeg's own frames; C++ objects the step uses are made
// by its caller. Callbacks that run inside libjpeg (sources, destinations, message
// output) catch their own exceptions and stop the codec with ERREXIT instead.
struct ZJpgErrorJump
{
    jpeg_error_mgr pub;  // first, so that cinfo->err points at the whole record
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Installs the jumping error_exit on `errors` and returns its jpeg_error_mgr for
// cinfo.err; the message starts empty.
jpeg_error_mgr* install_jpeg_error_jump(ZJpgErrorJump& errors);
