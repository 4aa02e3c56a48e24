#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// What tells a file apart from its replacement: its size, the times of its last change and
// last status change (nanoseconds), its identity (device and inode) and, when taken, a
// digest of its bytes. A file replaced by a rename has another identity even when it keeps
// the size and the time of last change (cp -p, touch -r, rsync).
//
// The status change time alone decides nothing: a change of mode, a hard link or an
// extended attribute (a backup tool, a sync client, an indexer) changes only it. It tells
// when the bytes must be looked at: with the same size, time of last change and identity,
// a file whose status changed holds other bytes only when its digest differs (a rewrite
// that put the old time back).
struct TorvaneFileStamp
{
    bool exists = false;
    qint64 size = -1;
    qint64 modified_ns = 0;
    qint64 status_changed_ns = 0;
    quint64 device = 0;
    quint64 inode = 0;
    // SHA-256 of the file's bytes as they were when stamped; empty when not taken.
    QByteArray content_digest;

    // The file the path leads to as it is now; a stamp that does not exist when the system
    // cannot tell (missing, a folder on the way that cannot be read).
    static TorvaneFileStamp of(const QString& local_path);
    // The same with the digest of its bytes: the whole file is read (off the window thread).
    static TorvaneFileStamp with_content_of(const QString& local_path);
    // SHA-256 of the bytes of the file; empty when it cannot be read to its end.
    static QByteArray digest_of(const QString& local_path);
    // The file the path leads to as it is now, looked at against an earlier stamp of it:
    // with the digest of its bytes when only its status changed since and that stamp has
    // a digest. Reads the whole file in that case only: off the window thread.
    static TorvaneFileStamp looked_at_since(const QString& local_path, const TorvaneFileStamp& then);
    // Whether `now` (looked_at_since this stamp) is another file than this stamp's, or holds
    // other bytes: it came or went, or its size, time of last change or identity differ,
    // or only its status changed and its bytes differ from the digest (or no digest was
    // taken then). No file is touched.
    bool is_changed_to(const TorvaneFileStamp& now) const;
    // The same for the file the path leads to now (looked_at_since: off the window thread).
    bool is_changed_at(const QString& local_path) const { return is_changed_to(looked_at_since(local_path, *this)); }
    bool operator==(const TorvaneFileStamp& other) const = default;

    // The stamp as one line of text, to be kept in the settings, and back; none when the
    // text is not such a line (every field checked).
    QString to_text() const;
    static std::optional<TorvaneFileStamp> from_text(const QString& text);
};
