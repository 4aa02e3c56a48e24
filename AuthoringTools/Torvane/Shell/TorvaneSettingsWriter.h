#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QSettings;
class QWindow;

// Writes changes to the program's settings file on one thread of its own, so that no
// caller (the window thread above all) waits while the file is written and synced to disk.
//
// A change is kept in memory at once and read back from here (inq_value) until the file
// holds it. The writer takes every change made since its last write, writes the file's
// keys and values with the changes to a new file beside it (in the layout the program's
// settings objects, QSettings, read), syncs that to disk once and renames it over the file,
// holding the lock file that those settings objects hold while they write theirs. Changes
// made while a write runs go into the next one, all at once: the last value set for a key
// is the one written. A write that fails is told (once while it keeps failing for the same
// reason) and its changes wait for the next change, which writes them again. A file the
// user made read-only is left as it is: nothing is written to it.
//
// Once the program's end has begun, its writes are held (hold_writes): what the end changes
// (the autosave's record, the window's last settings) goes into one write, at the end's
// flush, after the work the end saves.
//
// When it starts, the writer removes what writers killed while writing left beside the
// file: their new files, named as only the writer names them ("." the file's name "." 16
// hexadecimal digits ".tmp"), once no live writer holds them and they have not changed for
// a minute, and the file's lock file when it is stale. Nothing else beside the file goes.
//
// One writer serves the whole process; it is never destroyed, as its thread may still be
// inside a write (a disk that stopped answering) when the program ends. Thread-safe.
class TorvaneSettingsWriter
{
public:
    // The process's writer, for the settings file that QSettings made without arguments
    // names (the organisation's and application's names are set before the first use).
    static TorvaneSettingsWriter& instance();

    // Keeps key = value for the file; an invalid value removes the key. Returns at once.
    void set_value(const QString& key, const QVariant& value);
    // The value last set for the key while the file does not hold it yet; none once it does
    // (then the file, read through QSettings, has it). An invalid value: the key is removed.
    std::optional<QVariant> inq_value(const QString& key) const;
    // A key's value as the program keeps it: the value last set here while the file does not
    // hold it yet (inq_value), else the file's, read through `settings`; invalid when it has
    // none.
    QVariant inq_kept_value(const QSettings& settings, const QString& key) const;
    // Counts the writes ended so far, successful or not: a reader whose copy of the file is
    // older reads the file again.
    quint64 inq_writes_ended() const;

    // Waits at most timeout_ms for every change made so far to be in the file; false when
    // they are not all written by then (held) or a write of them failed. For the program's
    // end, which gives the writer a bounded time and then goes without it. The changes made
    // so far are written whether or not writes are held (hold_writes).
    bool flush(int timeout_ms);

    // The program's end has begun (a termination request, the window closing for good):
    // the changes made from now on wait in memory, read from here (inq_value), until every
    // hold is let go or flush is called, which writes them all in one write. So the end
    // writes the settings file once, after the work it saves. A write under way ends
    // meanwhile. Each hold is let go once (let_writes_go) by whoever took it; holds may
    // overlap.
    void hold_writes();
    // Lets one hold go: once none is left, what waits is written.
    void let_writes_go();
    // Whether changes wait (hold_writes): the program's settings objects then hand their
    // changes to this writer rather than write the file themselves.
    bool inq_holding_writes() const;
    // Keeps the values (an invalid one removes its key with those below it), as the
    // program's settings objects keep theirs: written through QSettings at once, on the
    // caller's thread; once the program's end has begun (hold_writes), or while one of the
    // keys has a change this writer has not written yet, handed to the process's writer
    // instead (a key that is not there is not removed then: that would write the file for
    // nothing).
    static void store_values(const QVariantMap& values);
    // Holds the writes from each close of the window on (its close event); a close that the
    // window refuses (it stays shown) lets its hold go once the close has been handled.
    static void hold_writes_when_closed(QWindow* window);

    // Under test: called on the writer's thread just before each sync of the new file to
    // disk, where a disk that stopped answering would hold the writer. Null for none.
    static void set_sync_hook(std::function<void()> hook);

    TorvaneSettingsWriter(const TorvaneSettingsWriter&) = delete;
    TorvaneSettingsWriter& operator=(const TorvaneSettingsWriter&) = delete;

private:
    TorvaneSettingsWriter();
    ~TorvaneSettingsWriter() = default;

    struct Shared;
    std::shared_ptr<Shared> shared;
};
