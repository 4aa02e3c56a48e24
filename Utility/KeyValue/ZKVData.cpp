#include "Utility/KeyValue/ZKVData.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"

namespace {

// Fixed source name and position of the count check of value().
constexpr const char* kSource = "ZKVData";
constexpr int kValueCountLine = 82;

}  // namespace

ZKVData::ZKVData(const ZString& name, const ZByteBuffer& buffer) : ZKV(TYPE_DATA, name)
{
    elements.emplace_back(buffer);
}

ZKVData::ZKVData(const ZString& name, std::vector<ZByteBuffer> buffers)
    : ZKV(TYPE_DATA, name), elements(std::move(buffers))
{
    // A moved-in buffer may only refer to its bytes; the entry must own what it holds.
    for (ZByteBuffer& buffer : elements) {
        if (!buffer.owns && buffer.data != nullptr)
            buffer = ZByteBuffer(buffer);
    }
}

ZKVData::ZKVData(const ZKVData& other) = default;

ZKVData::~ZKVData() = default;

std::unique_ptr<ZKV> ZKVData::clone() const
{
    return std::make_unique<ZKVData>(*this);
}

int32_t ZKVData::count() const
{
    return static_cast<int32_t>(elements.size());
}

const ZByteBuffer& ZKVData::value() const
{
    static const ZByteBuffer empty;
    if (elements.size() != 1)
        report_program_error(ZUString(), kSource, kValueCountLine);
    return elements.empty() ? empty : elements[0];
}
