/*
 * Builds the exceptions' texts and throws them by their own class. what() converts the overridable
 * message() and publishes the result through an atomic pointer, so later calls return the same
 * characters.
 */
#include "Utility/Core/ZException.h"

#include <charconv>

#include <QString>

namespace {

ZUString decimal(int v)
{
    ZUString s("");
    s.append_int(v);
    return s;
}

} // namespace

void ZException::raise() const { throw *this; }

const char* ZException::what() const noexcept
{
    std::shared_ptr<const std::string> text = what_text.text.load();
    if (text)
        return text->c_str();
    try {
        auto made = std::make_shared<const std::string>(message().to_qstring().toStdString());
        // Another thread may have made it meanwhile: the first one stored stays.
        if (what_text.text.compare_exchange_strong(text, made))
            return made->c_str();
        // The failed exchange loaded the winner into text, and this object keeps that string
        // alive.
        return text->c_str();
    } catch (...) {
        return "ZException";
    }
}

ZUString ZException::message() const
{
    ZUString m("ZException: ");
    m.append(kind);
    m.append(", ");
    m.append(decimal(code));
    return m;
}

ZProgramErrorException::ZProgramErrorException(const ZUString& text) : ZException("ERROR", 0), text(text) {}

// Needed in each derived class, since throwing *this copies only the static type.
void ZProgramErrorException::raise() const { throw *this; }

ZUString ZProgramErrorException::message() const { return text; }
