#pragma once

#include <cstdint>
#include <string>

// Makes `size` bytes the whole new content of the file at `path` (UTF-8): they are written
// into a new file beside it, unbuffered so that a write cut short (a full disk, a file size
// limit) is seen at once, and that file is renamed over the old one only when every byte
// was taken. On any failure the new file is removed, the old file is left exactly as it
// was, and false is returned.
bool replace_file_contents(const std::string& path, const void* bytes, int64_t size);
