#pragma once

#include <cstdint>
#include <memory>

#include "Utility/Core/ZString.h"

class ZKV;
class ZKVD;
class ZRStream;
class ZUString;

// The reader of one key-value file form over an input stream (the stream is not owned).
// Both forms share read_dictionary; the forms differ in how keys, values and the ends of a
// dictionary look. Every failure throws ZKVDRException with the code, the key being read
// and the position; no partly read dictionary survives a failure.
class ZKVDR
{
public:
    // Deeper nesting of dictionaries than this is refused (TOO_DEEP), so a damaged or
    // hostile file cannot exhaust the stack.
    static constexpr int MAX_DEPTH = 200;

    explicit ZKVDR(ZRStream& in);
    ZKVDR(const ZKVDR&) = delete;
    ZKVDR& operator=(const ZKVDR&) = delete;
    virtual ~ZKVDR();

    // The input's name and the read position, for error messages.
    virtual ZUString describe_position() const = 0;
    // Reads the next key; false at the end of the dictionary.
    virtual bool read_key(ZString& key) = 0;
    // Reads the value part after a key; a new entry under the key.
    virtual std::unique_ptr<ZKV> read_value(const ZString& key) = 0;
    // True when a dictionary begins (ends) here, consuming its opening (end). The base
    // answers true.
    virtual bool begin_dictionary();
    virtual bool end_dictionary();

    // One dictionary: null when none begins here; throws DUPLICATE_KEYNAME for a key met
    // twice and ERROR_READING_KEY when no key can be read and the dictionary does not end.
    std::unique_ptr<ZKVD> read_dictionary();

protected:
    [[noreturn]] void fail(int32_t code, const ZString& key = ZString(), int32_t character = 0) const;

    ZRStream& in;

private:
    int depth = 0;
};

// Opens a key-value file: reads the eight header bytes at once and makes the reader of the
// form they name ("ZKVD:A0" text, "ZKVD:B0" binary; only the first seven bytes are
// compared). Any other header throws ZKVDRException NO_HEADER.
class ZKVDInput
{
public:
    explicit ZKVDInput(ZRStream& in);
    ~ZKVDInput();

    // The file's dictionary (the caller owns it); null when the text form does not begin
    // with "{".
    std::unique_ptr<ZKVD> read();

    bool is_binary() const { return binary; }

private:
    std::unique_ptr<ZKVDR> reader;
    bool binary = false;
};
