#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"

#include "Utility/Core/ZByteBuffer.h"

TorvaneSessionInfo::TorvaneSessionInfo(TorvaneMain* main_in) : main(main_in) {}

TorvaneSessionInfo::~TorvaneSessionInfo() = default;

ZByteBuffer TorvaneSessionInfo::inq_magic() const
{
    static const char magic[8] = {'!', '#', 'Q', 'Z', 'B', 'S', '\n', '\0'};
    return ZByteBuffer(magic, 8);
}

void TorvaneSessionInfo::write_content() {}

void TorvaneSessionInfo::clear()
{
    event_count = 0;
}

void TorvaneSessionInfo::send_if_due(bool) {}
