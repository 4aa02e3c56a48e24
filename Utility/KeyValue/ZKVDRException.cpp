/*
 * Carries a read failure as a code with its context and builds the text only when message is
 * called. The code selects the sentence; message puts the position before it and the key, if there
 * is one, after it.
 */
#include "Utility/KeyValue/ZKVDRException.h"

ZKVDRException::ZKVDRException(int32_t code, const ZString& key, int32_t character, const ZUString& where)
    : ZException("ZKVFR", code), key(key), character(character), where(where)
{
}

void ZKVDRException::raise() const
{
    // Throwing from this override copies the whole ZKVDRException, so key, character and where
    // survive even when raise is called through a ZException reference.
    throw *this;
}

ZUString ZKVDRException::code_message(int32_t code, int32_t character)
{
    switch (code) {
    case NO_HEADER: return ZUString("No header.");
    case MISSING_KEYNAME: return ZUString("Missing keyname.");
    case ERROR_READING_KEY: return ZUString("Error reading key.");
    case DUPLICATE_KEYNAME: return ZUString("Duplicate keyname.");
    case UNEXPECTED_CHARACTER: {
        ZString text("Unexpected character: '");
        // The character goes out as a decimal number, not as a glyph: 65 gives "Unexpected
        // character: '65'.".
        text << character << "'.";
        return ZUString(text.inq_text());
    }
    case ODD_HEX_DIGITS: return ZUString("Data ends in middle of byte.");
    case MIXED_TYPES: return ZUString("Mixed types in array.");
    case BAD_FLOAT: return ZUString("Error reading floating point number.");
    case BAD_INTEGER: return ZUString("Error reading integer number.");
    case BAD_OBJECT_ID: return ZUString("Error reading object reference ID.");
    case UNEXPECTED_END: return ZUString("Unexpected end of data.");
    case TOO_DEEP: return ZUString("Dictionaries nested too deeply.");
    default: {
        ZString text("Unknown error code ");
        text << code << ".";
        return ZUString(text.inq_text());
    }
    }
}

ZUString ZKVDRException::message() const
{
    ZUString text = ZUString("ZKVDRException: ") + where + ZUString(", ") + code_message(code, character);
    if (key.inq_length() > 0)
        text += ZUString("  Key: '") + ZUString::from_utf8(key.inq_text()) + ZUString("'.");
    return text;
}
