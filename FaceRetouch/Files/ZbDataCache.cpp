/*
 * Hands out face models by key, reading a model through the reader on its first request and
 * returning the same shared record afterwards. A request by face kind is turned into a key, a path
 * and a pose flag, then joins the lookup that holds the mutex. The record enters the map only
 * after the reader has returned, so a reader that throws leaves no entry behind.
 */
#include "FaceRetouch/Files/ZbDataCache.h"

#include "FaceRetouch/Engine/B3FaceKind.h"
#include "FaceRetouch/Files/ZbData.h"
#include "Utility/Core/ZString.h"
#include "Utility/Files/ZFilePath.h"

#include <QMutexLocker>

ZbDataCache::ZbDataCache() : ZbDataCache(&ZbDataCache::read_model_file) {}

void ZbDataCache::read_model_file(ZbData& data, const ZFilePath& path, int32_t pose_flag)
{
    data.read(path, pose_flag);
}

void ZbDataCache::set_reader(Reader new_reader)
{
    QMutexLocker lock(&mutex);
    reader = std::move(new_reader);
}

ZbDataCache::ZbDataCache(Reader reader) : reader(std::move(reader)) {}

ZbDataCache::~ZbDataCache()
{
    clear();
}

ZbDataCache& ZbDataCache::instance()
{
    static ZbDataCache cache;
    return cache;
}

std::shared_ptr<ZbData> ZbDataCache::inq(const B3FaceKind& kind)
{
    const ZString key = kind.inq_zb_key();
    // A key without text becomes the empty string, because std::string must not be built from a
    // null pointer.
    return inq(key.inq_text() ? key.inq_text() : "", ZbData::inq_model_path(kind), kind.is_non_frontal() ? 1 : 0);
}

std::shared_ptr<ZbData> ZbDataCache::inq(const std::string& key, const ZFilePath& path, int32_t pose_flag)
{
    QMutexLocker lock(&mutex);
    const auto found = models.find(key);
    if (found != models.end())
        return found->second;
    auto data = std::make_shared<ZbData>();
    // The mutex is held here and is not recursive, so a reader must not call back into this cache.
    reader(*data, path, pose_flag);
    models.emplace(key, data);
    return data;
}

bool ZbDataCache::contains(const std::string& key) const
{
    QMutexLocker lock(&mutex);
    return models.count(key) != 0;
}

int ZbDataCache::inq_count() const
{
    QMutexLocker lock(&mutex);
    return static_cast<int>(models.size());
}

void ZbDataCache::clear()
{
    QMutexLocker lock(&mutex);
    models.clear();
}

std::shared_ptr<ZbData> ZbData::inq_cached(const B3FaceKind& kind)
{
    return ZbDataCache::instance().inq(kind);
}
