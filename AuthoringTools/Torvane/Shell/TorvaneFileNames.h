#pragma once

#include <QString>

// The program's one reading of file names (paths or URL texts): the extension is what
// follows the last dot of the last component; a name whose only dot is its first
// character (".kzb", a hidden file) has none. Extensions keep their case; callers compare
// without it.
class TorvaneFileNames
{
public:
    // The extension without its dot; empty when there is none.
    static QString inq_suffix(const QString& path);
    // The path with that extension in place of its own (added when it has none).
    static QString with_suffix(const QString& path, const QString& suffix);
    // The path without its extension (and the dot before it).
    static QString inq_stem(const QString& path);
    // A project file: the extension "kzb" or "qzb" in any case.
    static bool is_project(const QString& path);
    // Why nothing is read from a local path that names no regular file: what stands there
    // ("It is a folder, not a file."; a named pipe, a device, a socket), found without
    // opening it, since opening a named pipe for reading waits for a writer and a device
    // gives bytes without end. Empty for a regular file, or a link to one, and for a
    // missing one, which the readers tell as they do. Every opening asks this first.
    static QString inq_not_a_file_reason(const QString& local_path);
};
