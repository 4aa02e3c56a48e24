/*
 * Picks the text or binary reader from the first 8 bytes and holds the dictionary loop that both
 * share. read_dictionary calls the virtual begin_dictionary, then read_key and read_value in turn
 * until read_key returns false, then end_dictionary. Failures leave as exceptions that carry the
 * position at that moment.
 */
#include "Utility/KeyValue/ZKVDInput.h"

#include <cstring>

#include "Utility/Core/ZUString.h"
#include "Utility/KeyValue/ZKV.h"
#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDAscii.h"
#include "Utility/KeyValue/ZKVDBinary.h"
#include "Utility/KeyValue/ZKVDRException.h"
#include "Utility/Streams/ZRStream.h"

ZKVDR::ZKVDR(ZRStream& in) : in(in)
{
}

ZKVDR::~ZKVDR() = default;

bool ZKVDR::begin_dictionary()
{
    return true;
}

bool ZKVDR::end_dictionary()
{
    return true;
}

void ZKVDR::fail(int32_t code, const ZString& key, int32_t character) const
{
    throw ZKVDRException(code, key, character, describe_position());
}

std::unique_ptr<ZKVD> ZKVDR::read_dictionary()
{
    if (!begin_dictionary())
        return nullptr;
    if (depth >= MAX_DEPTH)
        fail(ZKVDRException::TOO_DEEP);
    // The destructor also runs when a nested read throws, so depth stays equal to the number of
    // dictionaries open.
    struct DepthGuard
    {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(depth);

    auto dictionary = std::make_unique<ZKVD>();
    ZString key;
    while (read_key(key)) {
        // Tested before read_value, so the value of a repeated key is not parsed.
        if (dictionary->contains(key))
            fail(ZKVDRException::DUPLICATE_KEYNAME, key);
        dictionary->add(read_value(key));
    }
    if (!end_dictionary())
        fail(ZKVDRException::ERROR_READING_KEY);
    return dictionary;
}

ZKVDInput::ZKVDInput(ZRStream& in)
{
    char header[8] = {};
    int got = 0;
    in.read(header, 8, true, &got);
    // Only 7 bytes are compared; the eighth is consumed unchecked.
    if (got >= 7 && std::memcmp(header, "ZKVD:A0", 7) == 0) {
        reader = std::make_unique<ZKVDRAscii>(in);
    } else if (got >= 7 && std::memcmp(header, "ZKVD:B0", 7) == 0) {
        reader = std::make_unique<ZKVDRBinary>(in);
        binary = true;
    } else {
        throw ZKVDRException(ZKVDRException::NO_HEADER, ZString(), 0, in.describe(false));
    }
}

ZKVDInput::~ZKVDInput() = default;

std::unique_ptr<ZKVD> ZKVDInput::read()
{
    return reader->read_dictionary();
}
