#pragma once

#include "Utility/Core/ZException.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"

// Kind "ZKVD", code 0: a failed key-value access (a missing key, a wrong type or a wrong
// number of elements). Carries the key concerned and the message without the key.
class ZKVDException : public ZException
{
public:
    ZKVDException(const ZString& key, const ZUString& text);

    [[noreturn]] void raise() const override;
    // "Error with KVD key '<key>': <text>"
    ZUString message() const override;

    ZString key;                                   // the key the failure concerns
    ZUString text;                                 // the message without the key
};
