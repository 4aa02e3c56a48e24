#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QMutex>

class B3FaceKind;
class ZbData;
class ZFilePath;

// The face-kind models of the process: each kind's ".zb" file is read once, on first use,
// and the same shared ZbData is handed to every later caller (finders, the engine, the face
// editor). Entries are only added. The whole lookup, the file read included, runs under one
// mutex, so two threads asking for one kind at once read its file once; a lookup of another
// kind waits meanwhile.
class ZbDataCache
{
public:
    // Reads the file at the path into a new record, telling the reader whether the pose is
    // turned (1) or frontal (0); throws on failure.
    using Reader = std::function<void(ZbData& data, const ZFilePath& path, int32_t pose_flag)>;

    // A cache of its own with `ZbData::read` as the reader, or another (tests count reads).
    ZbDataCache();
    explicit ZbDataCache(Reader reader);
    ~ZbDataCache();
    ZbDataCache(const ZbDataCache&) = delete;
    ZbDataCache& operator=(const ZbDataCache&) = delete;

    // The process-wide cache (created on first use, thread-safe).
    static ZbDataCache& instance();

    // The model of the kind (key: B3FaceKind::inq_zb_key), read from
    // ZbData::inq_model_path on first use. A reader's exception leaves the cache unchanged
    // and reaches the caller.
    std::shared_ptr<ZbData> inq(const B3FaceKind& kind);
    // The same with the file given (the key still names the entry).
    std::shared_ptr<ZbData> inq(const std::string& key, const ZFilePath& path, int32_t pose_flag);
    bool contains(const std::string& key) const;
    // Replaces the reader for later reads (tests put in-memory models into the process-wide
    // cache); read_model_file is the reader every cache starts with.
    void set_reader(Reader reader);
    static void read_model_file(ZbData& data, const ZFilePath& path, int32_t pose_flag);
    int inq_count() const;
    // Drops every entry (models still held elsewhere live on).
    void clear();

private:
    Reader reader;
    std::map<std::string, std::shared_ptr<ZbData>> models;
    mutable QMutex mutex;
};
