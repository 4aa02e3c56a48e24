#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class ZUString;

// A file or folder path kept as two parts, so that callers change a folder,
// a file name or an extension without parsing text:
//   directory: empty, or a folder path ending with '/'; absolute when it
//              begins with '/' (the file-system root is the directory "/");
//   name:      the last component, file name and extension (empty when the
//              path names a folder).
// The full path is the directory followed by the name. Paths are native
// Linux paths: '/' separates components, a backslash is an ordinary name
// character, and names compare with their case. Text is UTF-8 wherever it
// crosses to or from 8-bit strings and the file system.
//
// The file-system operations answer false (or 0, or an empty path) when the
// underlying call fails; only move_to throws.
class ZFilePath
{
public:
    ZFilePath();
    // Parse the text with set_full_path; with as_folder the last component
    // counts as a folder (name_to_directory follows). The 8-bit form reads
    // the text as UTF-8.
    explicit ZFilePath(const ZUString& text, bool as_folder = false);
    explicit ZFilePath(const QString& text, bool as_folder = false);
    explicit ZFilePath(const char* text, bool as_folder = false);

    // The process-wide application folder: empty until start-up stores the
    // executable's folder with set_application_folder. Safe to read and write
    // from several threads at once.
    static ZFilePath application_folder();
    static void set_application_folder(const ZFilePath& folder);

    // The folder of the program's run-time data files: TORVANE_DATA_DIR when
    // set, else the Data folder beside the executable when it exists, else
    // <prefix>/share/torvane, <prefix> being the parent of the executable's
    // folder. Always a folder path (empty name).
    static ZFilePath data_folder();
    // A data file: a bare file name (no '/', not "." or "..", not empty),
    // optionally inside a relative subfolder of the data folder given by the
    // program's own code (no absolute path, no ".." component). Anything else
    // is refused with an empty path.
    static ZFilePath data_file(const QString& name);
    static ZFilePath data_file(const QString& subfolder, const QString& name);
    // True for a bare file name as above; names read from files and projects
    // must pass this before they are joined to any folder.
    static bool is_bare_name(const QString& name);

    void set_full_path(const ZUString& text);
    void set_full_path(const QString& text);
    void set_full_path(const char* text);
    void clear();
    bool operator==(const ZFilePath& other) const;
    bool operator!=(const ZFilePath& other) const { return !(*this == other); }

    // Reading a path.
    ZUString inq_full_path() const;
    // The full path encoded for POSIX calls (UTF-8).
    QByteArray inq_native_path() const;
    // The directory without its trailing '/' (a lone "/" stays).
    ZUString inq_folder_path() const;
    ZUString inq_directory() const;
    ZUString inq_name() const;
    // From the name's last dot on, the dot included; empty without a dot.
    ZUString inq_extension() const;
    // The name before its last dot (the whole name without a dot).
    ZUString inq_base_name() const;
    // Name, " - ", directory: the form shown in lists.
    ZUString describe() const;
    bool is_absolute() const;
    bool is_empty() const;

    // Changing a path. Every setter takes ZUString, QString or 8-bit UTF-8
    // text, so that a literal argument is not ambiguous.
    void set_directory(const ZUString& text);
    void set_directory(const QString& text);
    void set_directory(const char* text);
    void add_directory(const ZUString& text);
    void add_directory(const QString& text);
    void add_directory(const char* text);
    bool up_directory();
    void name_to_directory();
    void directory_to_name();
    void set_name(const ZUString& text);
    void set_name(const QString& text);
    void set_name(const char* text);
    void set_extension(const ZUString& text);
    void set_extension(const QString& text);
    void set_extension(const char* text);
    void remove_extension();
    void insert_before_extension(const ZUString& text);
    void insert_before_extension(const QString& text);
    void insert_before_extension(const char* text);
    void append_plus();
    void append_tilde();

    // What stands at the full path, symbolic links followed. Found with stat, which never
    // opens it: opening a named pipe for reading waits for a writer, and a device may give
    // bytes without end.
    enum class Kind
    {
        missing,
        regular,
        folder,
        pipe,
        device,
        socket
    };
    // With size: the size in bytes of a regular file (0 otherwise).
    Kind inq_kind(int64_t* size = nullptr) const;

    // File-system operations on the full path.
    bool exists() const;
    bool is_file() const;
    bool is_folder() const;
    bool is_link() const;
    bool is_readable() const;
    bool is_writable() const;
    // Seconds since 1970 of the last modification; 0 when unknown.
    uint32_t inq_modified_time() const;
    // Removes the file (not a folder); false when it is missing or cannot go.
    bool delete_file() const;
    // Adds read and write permission for the owner.
    bool make_writable() const;
    // Creates the folder path with every missing parent. Fails, and never
    // deletes anything, when a file stands where a folder is to go.
    bool make_folder() const;
    // Renames onto the target, which must not exist; on success this path
    // becomes the target.
    bool rename_to(const ZFilePath& target);
    // As rename_to; with replace an existing target is replaced in one
    // atomic rename, so the target is never missing at any moment. Throws
    // ZFileException (code 4) with this path on failure.
    void move_to(const ZFilePath& target, bool replace);
    // Copies to the target, which must not exist.
    bool copy_to(const ZFilePath& target) const;
    // True when both files can be read and hold the same bytes.
    bool same_contents(const ZFilePath& other) const;
    // Size in bytes of the file; 0 for a missing file.
    int64_t inq_file_size() const;
    // Removes the (empty) folder at the folder path; false when it cannot.
    bool remove_directory() const;
    // Removes the folder with everything in it (links are removed, not
    // followed); true at once when the path does not exist, and true only
    // when everything went.
    bool remove_directory_tree() const;

    // The process's current directory, parsed without the folder flag (its
    // last folder is the name part); empty when it cannot be read.
    static ZFilePath current_directory();
    static bool set_current_directory(const ZUString& folder);
    static bool set_current_directory(const QString& folder);
    static bool set_current_directory(const char* folder);
    // The system's temporary folder (TMPDIR, else /tmp) as a folder path.
    static ZFilePath temp_folder();

private:
    QString directory_;
    QString name_;

    QString full_qpath() const;
    QString folder_qpath() const;
};
