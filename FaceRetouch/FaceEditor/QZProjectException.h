#pragma once

#include "Utility/Core/ZException.h"
#include "Utility/Core/ZUString.h"

// The face editor's project failure (a face's model data that cannot be read,
// a project that does not fit the editor): carries its message text.
class QZProjectException : public ZException
{
public:
    explicit QZProjectException(const ZUString& text_in) : ZException("PROJECT", 0), text(text_in) {}

    [[noreturn]] void raise() const override { throw *this; }
    ZUString message() const override { return text; }

    ZUString text;
};
