#pragma once

#include <cstdint>

#include "Utility/KeyValue/ZKVDInput.h"
#include "Utility/KeyValue/ZKVDOutput.h"

class ZKVInteger;
class ZKVFloat;

// The text form of key-value files: after the header "ZKVD:A0\n" one dictionary,
//
//     { key: value; key: [v, v, ...] nested: { ... } }
//
// Keys are runs of letters, digits, '_' and inner blanks; values are numbers (a '.'
// makes a floating-point number; integers take the prefixes 0x and 0b), "strings",
// 'c' characters, $hex data blocks ("$*" is an empty block), nested dictionaries and @id
// object references; "[*I]" (F, S, D, O) is an empty array. White space and '#' comments
// may stand between tokens. Number text is locale-independent in both directions.

// Reads the text form; positions are given as the input's name and line.
class ZKVDRAscii : public ZKVDR
{
public:
    explicit ZKVDRAscii(ZRStream& in) : ZKVDR(in) {}

    ZUString describe_position() const override;
    bool read_key(ZString& key) override;
    std::unique_ptr<ZKV> read_value(const ZString& key) override;
    bool begin_dictionary() override;
    bool end_dictionary() override;

private:
    // The next significant character (white space and comments skipped); the end of the
    // data is UNEXPECTED_END.
    int next_significant(const ZString& key);
    // After an element: true when another follows (","), false at the end (";" for a
    // single value, "]" for an array); anything else is UNEXPECTED_CHARACTER.
    bool next_element(const ZString& key, bool array);
    // A quoted string or character (backslash escapes applied), on one line.
    ZString read_quoted(const ZString& key, char quote);
    std::unique_ptr<ZKV> read_strings(const ZString& key, bool array);
    std::unique_ptr<ZKV> read_characters(const ZString& key, bool array);
    std::unique_ptr<ZKV> read_data(const ZString& key, bool array);
    std::unique_ptr<ZKV> read_dictionaries(const ZString& key, bool array);
    std::unique_ptr<ZKV> read_object_reference(const ZString& key);
    std::unique_ptr<ZKV> read_empty(const ZString& key);
    std::unique_ptr<ZKV> read_numbers(const ZString& key, bool array);
};

// Writes the text form: one entry a line, nested dictionaries on lines of their own,
// integer and floating-point arrays eight elements a line, other arrays one a line.
class ZKVDWAscii : public ZKVDW
{
public:
    explicit ZKVDWAscii(ZWStream& out) : ZKVDW(out) {}

    void write_header() override;
    void write_dictionary(const ZKVD& dictionary) override;

private:
    void write_entry(const ZKV& entry);
    void write_element(const ZKV& entry, int32_t i);
    void write_integer(const ZKVInteger& entry, int32_t i);
    void write_float(const ZKVFloat& entry, int32_t i);

    int32_t per_line = 0;               // elements a line in the array being written
    int32_t on_line = 0;                // elements written since the last line break
    bool broke_line = false;            // a line break was written inside the array
};
