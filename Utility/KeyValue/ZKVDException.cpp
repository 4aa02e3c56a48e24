#include "Utility/KeyValue/ZKVDException.h"

ZKVDException::ZKVDException(const ZString& key, const ZUString& text)
    : ZException("ZKVD", 0), key(key), text(text)
{
}

void ZKVDException::raise() const
{
    throw *this;
}

ZUString ZKVDException::message() const
{
    // Keys are 8-bit texts; the ones made from user-visible text hold UTF-8.
    return ZUString("Error with KVD key '") + ZUString::from_utf8(key.inq_text()) + ZUString("': ") + text;
}
