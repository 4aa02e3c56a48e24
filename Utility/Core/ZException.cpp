#include "Utility/Core/ZException.h"

#include <charconv>

namespace {

ZUString decimal(int v)
{
    ZUString s("");
    s.append_int(v);
    return s;
}

} // namespace

void ZException::raise() const { throw *this; }

ZUString ZException::message() const
{
    ZUString m("ZException: ");
    m.append(kind);
    m.append(", ");
    m.append(decimal(code));
    return m;
}

ZProgramErrorException::ZProgramErrorException(const ZUString& text) : ZException("ERROR", 0), text(text) {}

void ZProgramErrorException::raise() const { throw *this; }

ZUString ZProgramErrorException::message() const { return text; }
