#include "Utility/KeyValue/ZObjectClassInfo.h"

#include <map>
#include <mutex>

#include "Utility/KeyValue/ZObject.h"

namespace {

// The registry holds copies of the records, so a record found in it stays valid even
// while the static records themselves are being destroyed at exit.
struct ClassRegistry
{
    std::mutex lock;
    std::map<ZString, ZObjectClassInfo> records;
};

ClassRegistry& registry()
{
    static ClassRegistry instance;  // made on first use; C++ makes this safe under concurrency
    return instance;
}

}  // namespace

ZObjectClassInfo::ZObjectClassInfo(const ZString& class_name, const ZString& parent_name, ZObjectCreator creator)
    : class_name(class_name), parent_name(parent_name), creator(creator)
{
    ensure_registered();
}

bool ZObjectClassInfo::ensure_registered() const
{
    ClassRegistry& classes = registry();
    std::lock_guard<std::mutex> guard(classes.lock);
    classes.records.try_emplace(class_name, *this);
    return true;
}

const ZObjectClassInfo* ZObjectClassInfo::find_class(const ZString& name)
{
    ClassRegistry& classes = registry();
    std::lock_guard<std::mutex> guard(classes.lock);
    const auto position = classes.records.find(name);
    return position == classes.records.end() ? nullptr : &position->second;
}

std::unique_ptr<ZObject> ZObjectClassInfo::create(const ZKVD& dictionary, ZObjectReader& reader, int32_t id) const
{
    if (creator == nullptr)
        return nullptr;
    return creator(dictionary, reader, id);
}
