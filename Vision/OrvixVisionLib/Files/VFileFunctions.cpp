#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"

#include "Utility/Files/ZFilePath.h"
#include "Utility/Files/ZReplacingWrite.h"
#include "Utility/Streams/ZWFile.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    // The copy is written beside the destination under a name of its own,
    // flushed to the disk and renamed over it only when every byte of the
    // source arrived (ZWFile's replacement), so a failed copy, or a crash
    // just after the rename, leaves the old destination or the whole new one.
    const int input = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return false;
    bool copied = false;
    try {
        struct stat info {};
        if (::fstat(input, &info) != 0 || !S_ISREG(info.st_mode))
            throw std::runtime_error("not a regular file");
        ZWFile output;
        output.open(ZFilePath(destination.to_qstring()));
        std::vector<char> buffer(size_t(ZWFile::BUFFER_SIZE) * 16);
        int64_t total = 0;
        for (;;) {
            const ssize_t n = ::read(input, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::runtime_error("read failed");
            if (n == 0)
                break;
            output.write_through(buffer.data(), int(n), true);
            total += n;
        }
        // The source read to its end must be as long as it was when opened:
        // a file cut or grown meanwhile is not copied half old, half new.
        if (total != int64_t(info.st_size))
            throw std::runtime_error("source changed while copied");
        output.close(true);
        copied = true;
    } catch (const std::exception&) {
        // The replacement is removed as the writer unwinds; the destination
        // stays as it was.
        copied = false;
    }
    ::close(input);
    return copied;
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
