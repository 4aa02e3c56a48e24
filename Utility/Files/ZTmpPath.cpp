#include "Utility/Files/ZTmpPath.h"

#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZTmpFile.h"

ZTmpPath::ZTmpPath(const ZUString& prefix, const ZUString& extension)
{
    // The temporary file object closes the still empty file as it goes.
    ZTmpFile file(prefix, extension);
    path = file.inq_path();
}

ZTmpPath::ZTmpPath(const ZUString& prefix) : ZTmpPath(prefix, ZUString(".tmp"))
{
}

ZTmpPath::~ZTmpPath()
{
    if (delete_on_destroy)
        path.delete_file();
}

bool ZTmpPath::delete_file()
{
    return path.delete_file();
}
