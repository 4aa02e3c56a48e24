#pragma once

#include <memory>
#include <vector>

#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"

class QString;
class QStringList;
class ZFilePath;

// Camera RAW files through the RAW helper program `rexamo` (built from tools/rexamo on
// LibRaw): the program never decodes RAW data itself. The helper lists the extensions it
// reads, reports its version and converts one RAW file into a TIFF file that the TIFF
// reader then opens like any other photograph.
//
// The helper is always started directly with an argument list (never through a shell),
// the two paths of a conversion encoded as base64 text, and with a time limit. Without the
// helper, RAW files are refused with ZRawImageException code 1 ("Rexamo not found"); every
// other image format works as before.
//
// A loader is short-lived: construct it, make one or two calls, destroy it. Calls block
// the calling thread until the helper ends.
class ZRawImageLoader
{
public:
    // Time limits of one run of the helper.
    static constexpr int CONVERT_TIMEOUT_SECONDS = 300;
    static constexpr int QUERY_TIMEOUT_SECONDS = 30;

    ZRawImageLoader();
    ~ZRawImageLoader();
    ZRawImageLoader(const ZRawImageLoader&) = delete;
    ZRawImageLoader& operator=(const ZRawImageLoader&) = delete;

    // The helper's path: "<application folder>/rexamo/rexamo" when the folder "rexamo"
    // exists beside the program, else "<application folder>/rexamo". The application
    // folder is ZFilePath::application_folder() when set, else the executable's folder.
    static QString inq_helper_path();

    // The extensions the helper reads, as it printed them (without the dot), asking it once
    // with "-e"; null when it did not answer (asked again next time). Raises code 1 when
    // the helper is missing.
    const std::vector<ZUString>* inq_extensions();
    // True when the file's extension, lower-cased and without its dot, is listed exactly.
    // Raises code 1 when the helper is missing.
    bool is_raw_file(const ZFilePath& path);
    // Converts the RAW file into a TIFF file at `output`; raises ZRawImageException: code
    // 1 without the helper, 2 when it cannot start, crashes or runs out of time, else the
    // helper's non-zero exit code (10 file not found, 11 not readable as RAW, ...), each
    // with the RAW path. The output file is the caller's to read and delete.
    void load(const ZFilePath& raw_path, const ZFilePath& output);
    // The helper's version text ("-v"), or null when it did not answer.
    const char* inq_version();

    // The base64 argument form of a path: the UTF-8 bytes of the full path, with CR LF
    // breaks making lines of 76 characters.
    static QString encode_path(const ZFilePath& path);

private:
    std::unique_ptr<std::vector<ZUString>> extensions;
    ZString version_text;
    bool has_version = false;
};
