#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"

#include "Utility/Files/ZReplacingWrite.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace OrvixVisionLib {

bool file_exists(const VString& name)
{
    return QFile::exists(name.to_qstring());
}

bool file_is_readable(const VString& name)
{
    FILE* file = std::fopen(name.c_str(), "r");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

bool copy_file(const VString& source, const VString& destination, bool overwrite)
{
    namespace fs = std::filesystem;
    const fs::path from(source.to_std_string());
    const fs::path to(destination.to_std_string());
    std::error_code error;
    if (!fs::is_regular_file(from, error))
        return false;
    if (fs::exists(to, error)) {
        if (!overwrite)
            return false;
        // A file copied onto itself already holds what the copy would write;
        // removing or truncating the destination first would lose it.
        if (fs::equivalent(from, to, error))
            return true;
    }
    // The copy is written beside the destination under a name of its own and
    // renamed over it only when every byte arrived, so a failed copy leaves
    // the old destination as it was.
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + to.filename().string() + ".copy-XXXXXX")).string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0)
        return false;
    close(descriptor);
    const fs::path staged(pattern);
    fs::copy_file(from, staged, fs::copy_options::overwrite_existing, error);
    const std::uintmax_t expected = error ? 0 : fs::file_size(from, error);
    const bool whole = !error && fs::file_size(staged, error) == expected && !error;
    if (whole)
        fs::rename(staged, to, error);
    if (!whole || error) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        return false;
    }
    return true;
}

bool move_file(const VString& source, const VString& destination, bool overwrite)
{
    std::error_code error;
    const std::filesystem::path from(source.to_std_string());
    const std::filesystem::path to(destination.to_std_string());
    // A file moved onto itself stays where it is.
    if (std::filesystem::exists(to, error) && std::filesystem::equivalent(from, to, error))
        return overwrite;
    const bool copied = copy_file(source, destination, overwrite);
    if (copied)
        QFile::remove(source.to_qstring());
    return copied;
}

bool remove_file(const VString& name)
{
    return QFile::remove(name.to_qstring());
}

VString inq_file_extension(const VString& name)
{
    return VString(QFileInfo(name.to_qstring()).suffix());
}

VString inq_file_name(const VString& name)
{
    return VString(QFileInfo(name.to_qstring()).fileName());
}

VString inq_file_base_name(const VString& name)
{
    return VString(QFileInfo(name.to_qstring()).baseName());
}

VString inq_file_title(const VString& name)
{
    return inq_file_base_name(name);
}

VString inq_file_path(const VString& name)
{
    return VString(QFileInfo(name.to_qstring()).absolutePath() + QLatin1Char('/'));
}

VString inq_file_canonical_path(const VString& name)
{
    // A file that does not exist has no canonical folder.
    const QFileInfo info(name.to_qstring());
    return VString((info.exists() ? info.canonicalPath() : QString()) + QLatin1Char('/'));
}

namespace {

bool extension_is_one_of(const VString& name, std::initializer_list<const char*> extensions)
{
    const VString ext = inq_file_extension(name).inq_lower();
    for (const char* e : extensions)
        if (ext == e)
            return true;
    return false;
}

} // namespace

bool is_jpeg_file(const VString& name)
{
    return extension_is_one_of(name, {"jpg", "jpeg"});
}

bool is_png_file(const VString& name)
{
    return extension_is_one_of(name, {"png"});
}

bool is_tiff_file(const VString& name)
{
    return extension_is_one_of(name, {"tiff"});
}

bool is_xml_file(const VString& name)
{
    return extension_is_one_of(name, {"xml"});
}

bool is_image_file(const VString& name)
{
    return extension_is_one_of(name, {"png", "jpg", "jpeg", "ppm", "pgm", "tiff", "gif"});
}

bool is_video_file(const VString& name)
{
    return extension_is_one_of(name, {"mov", "mpg", "avi", "mpeg", "mp4"});
}

void write_text_file(const VString& name, const VString& text)
{
    QString reason;
    if (!write_file_replacing(name.to_qstring(), text.to_qstring().toUtf8(), &reason))
        throw VException(VString(reason));
}

} // namespace OrvixVisionLib
