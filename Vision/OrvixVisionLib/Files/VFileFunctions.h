#pragma once

namespace OrvixVisionLib {

class VString;

// Questions about file names and whole-file operations beside VFile.
bool file_exists(const VString& name);
// The file can be opened for reading through the C runtime.
bool file_is_readable(const VString& name);
// With overwrite false an existing destination is kept and the copy refused.
// The copy is written beside the destination, flushed to the disk and renamed
// over it once every byte of the source arrived, so a failure leaves an
// existing destination unchanged; a file copied onto
// itself is left as it is (true with overwrite).
bool copy_file(const VString& source, const VString& destination, bool overwrite);
// copy_file, then the source is removed when the copy succeeded; a file
// moved onto itself stays.
bool move_file(const VString& source, const VString& destination, bool overwrite);
bool remove_file(const VString& name);

// The text after the last "." of the file name, case kept.
VString inq_file_extension(const VString& name);
VString inq_file_name(const VString& name);
// The file name up to its first ".".
VString inq_file_base_name(const VString& name);
VString inq_file_title(const VString& name);
// The absolute folder of the file followed by "/".
VString inq_file_path(const VString& name);
// The canonical folder followed by "/"; "/" for a file that does not exist.
VString inq_file_canonical_path(const VString& name);

// Exact comparisons of the lower-cased extension.
bool is_jpeg_file(const VString& name);
bool is_png_file(const VString& name);
bool is_tiff_file(const VString& name);
bool is_xml_file(const VString& name);
bool is_image_file(const VString& name);
bool is_video_file(const VString& name);

// Writes the text as the whole of a UTF-8 text file, through a new file beside it that
// replaces the old one only when every byte is on disk; throws VException with the
// reason when it cannot be written whole (the old file is then as it was).
void write_text_file(const VString& name, const VString& text);

} // namespace OrvixVisionLib
