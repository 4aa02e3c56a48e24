#pragma once

#include "Utility/Files/ZFilePath.h"

#include <functional>
#include <memory>

class ZUString;
class ZWFile;

// A new file under a unique, unpredictable name, kept open for writing.
//
// Temporary files live in the process's private temporary folder: a folder
// with an unpredictable name inside the system's temporary folder, mode 0700,
// made on first use (and made again when it has gone) and removed with its
// contents when the process ends. Its name is "torvane-", the process's id,
// "-" and 6 random characters; the process holds a lock (flock) on the file
// ".owner.lock" inside it for as long as it runs (made under another name and
// renamed into place once locked). When the first one is made
// in a system temporary folder, the folders there of processes that ended
// (killed, crashed) are removed with their files: those whose lock can be
// taken, and those without the lock whose process id is gone and that have
// not changed for a minute. Each file is created
// exclusively (it never opens a file that exists) with mode 0600, so no
// other user can read it, plant it in advance or redirect it through a link.
//
// File names: the prefix, 20 random characters from 0-9 and A-Z, then a dot
// unless the extension is empty or begins with one, then the extension.
class ZTmpFile
{
public:
    // Runs create.
    ZTmpFile(const ZUString& prefix, const ZUString& extension);
    // Closes the file when it is still open; the file stays on disk.
    ~ZTmpFile();
    ZTmpFile(const ZTmpFile&) = delete;
    ZTmpFile& operator=(const ZTmpFile&) = delete;

    // Creates a new file and opens it for writing, replacing any file this
    // object held open. Throws ZFileException (code 5) with the last path
    // tried when the private folder cannot be made or no name could be
    // created in 1000 attempts.
    void create(const ZUString& prefix, const ZUString& extension);
    // A new file name as described above.
    static ZUString random_name(const ZUString& prefix, const ZUString& extension);
    // Closes the file; a failed close throws from the file.
    void close();
    // Hands the open file to the caller; null when already closed or released.
    std::unique_ptr<ZWFile> release_file();

    const ZFilePath& inq_path() const { return path; }
    // The open file to write to; null after close or release_file.
    ZWFile* inq_file() const { return file.get(); }

    // The process's private temporary folder (see above); throws
    // ZFileException (code 5) when it cannot be made.
    static ZFilePath private_folder();

    // Under test: called while a private folder is being made, just after its owner lock's
    // file is made and before it is locked, where another process may look at the folder.
    // Null for none.
    static void set_owner_lock_hook(std::function<void()> hook);

private:
    ZFilePath path;
    std::unique_ptr<ZWFile> file;
};
