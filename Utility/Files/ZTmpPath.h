#pragma once

#include "Utility/Files/ZFilePath.h"

class ZUString;

// Reserves a temporary file name: creates the file empty (as ZTmpFile does,
// in the process's private temporary folder) and closes it, so that content
// can be written there later, for example by another component. With
// delete_on_destroy set the file goes when the object goes. Callers share one
// through a std::shared_ptr when several users need the file.
class ZTmpPath
{
public:
    ZTmpPath(const ZUString& prefix, const ZUString& extension);
    // With the extension ".tmp".
    explicit ZTmpPath(const ZUString& prefix);
    ~ZTmpPath();
    ZTmpPath(const ZTmpPath&) = delete;
    ZTmpPath& operator=(const ZTmpPath&) = delete;

    // Deletes the file now; false when it was not there.
    bool delete_file();

    const ZFilePath& inq_path() const { return path; }

    // Set by the owner when the file shall go with this object.
    bool delete_on_destroy = false;

private:
    ZFilePath path;
};
