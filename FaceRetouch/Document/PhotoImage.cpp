#include "FaceRetouch/Document/PhotoImage.h"

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZTmpFile.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZWFile.h"

PhotoImage::PhotoImage(const ZFilePath& path)
    : source_path(path)
{
    reset_settings();
}

PhotoImage::PhotoImage(std::shared_ptr<ZGeneralPixelMap> pixel_map_in)
    : pixel_map(std::move(pixel_map_in))
{
    reset_settings();
}

PhotoImage::~PhotoImage()
{
    if (restored)
        restored_copy.delete_file();
}

void PhotoImage::reset_settings()
{
    rotation = 0;
    restored = false;
}

bool PhotoImage::rotate_quarter_turns(int n)
{
    if (n != 0)
        rotation = ((rotation + n % 4) % 4 + 4) % 4;
    return false;
}

void PhotoImage::read_encoded(ZByteBuffer& bytes, ZUString& extension) const
{
    const ZFilePath& file = inq_current_file();
    read_file(file, bytes);
    extension = file.inq_extension();
}

bool PhotoImage::is_safe_extension(const ZUString& extension)
{
    const int start = extension.inq_char(0) == u'.' ? 1 : 0;
    const int n = extension.length() - start;
    if (n < 1 || n > 16)
        return false;
    for (int i = start; i < extension.length(); ++i) {
        const char16_t c = extension.inq_char(i);
        const bool alnum = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!alnum)
            return false;
    }
    return true;
}

void PhotoImage::load_encoded(const ZByteBuffer& bytes, const ZUString& extension)
{
    if (restored)
        restored_copy.delete_file();
    ZTmpFile file(ZUString("QZ-"), extension);
    restored_copy = file.inq_path();
    restored = true;
    try {
        file.inq_file()->write_buffer(bytes);
        file.close();
    } catch (const ZException&) {
        restored_copy.delete_file();
        restored = false;
        throw;
    }
}
