/*
 * Keeps strings in a ZStringArray sized when the entry is built: one slot for a single value, the
 * given array's content, or one slot for each vector element. Cloning uses the copy constructor,
 * and value reports a count other than one before it answers.
 */
#include "Utility/KeyValue/ZKVString.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"

namespace {

// Fixed source name and position of the count check of value().
constexpr const char* kSource = "ZKVString";
constexpr int kValueCountLine = 85;

}  // namespace

ZKVString::ZKVString(const ZString& name, const ZString& value) : ZKV(TYPE_STRING, name), elements(1)
{
    elements.at(0) = value;
}

ZKVString::ZKVString(const ZString& name, const ZStringArray& strings)
    : ZKV(TYPE_STRING, name), elements(strings)
{
}

ZKVString::ZKVString(const ZString& name, const std::vector<ZString>& strings)
    : ZKV(TYPE_STRING, name), elements(static_cast<int>(strings.size()))
{
    for (size_t i = 0; i < strings.size(); ++i)
        elements.at(static_cast<int>(i)) = strings[i];
}

ZKVString::ZKVString(const ZKVString& other) = default;

ZKVString::~ZKVString() = default;

std::unique_ptr<ZKV> ZKVString::clone() const
{
    return std::make_unique<ZKVString>(*this);
}

int32_t ZKVString::count() const
{
    return elements.count;
}

const ZString& ZKVString::value() const
{
    if (elements.count != 1)
        report_program_error(ZUString(), kSource, kValueCountLine);
    // The result is a reference, so the empty case needs a string that outlives the call; a local
    // one would dangle.
    return elements.count > 0 ? elements.at(0) : ZString::empty_string();
}
