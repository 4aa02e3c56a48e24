/*
 * Owns a list of nested dictionaries and keeps each element non-null: the constructors put an
 * empty dictionary where a null is handed in, and copying makes a new dictionary for each element.
 * The copy constructor and at dereference elements without a test and depend on this rule.
 */
#include "Utility/KeyValue/ZKVKVD.h"

#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZUString.h"
#include "Utility/KeyValue/ZKVD.h"

namespace {

// Fixed source name and position of the count check of value().
constexpr const char* kSource = "ZKVKVD";
constexpr int kValueCountLine = 98;

}  // namespace

ZKVKVD::ZKVKVD(const ZString& name, std::unique_ptr<ZKVD> dictionary) : ZKV(TYPE_KVD, name)
{
    elements.push_back(dictionary ? std::move(dictionary) : std::make_unique<ZKVD>());
}

ZKVKVD::ZKVKVD(const ZString& name, std::vector<std::unique_ptr<ZKVD>> dictionaries)
    : ZKV(TYPE_KVD, name), elements(std::move(dictionaries))
{
    for (std::unique_ptr<ZKVD>& dictionary : elements) {
        if (!dictionary)
            dictionary = std::make_unique<ZKVD>();
    }
}

// Written out because a unique_ptr cannot be copied; ZKV(other) carries over the base part.
ZKVKVD::ZKVKVD(const ZKVKVD& other) : ZKV(other)
{
    elements.reserve(other.elements.size());
    for (const std::unique_ptr<ZKVD>& dictionary : other.elements)
        elements.push_back(std::make_unique<ZKVD>(*dictionary));
}

ZKVKVD::~ZKVKVD() = default;

std::unique_ptr<ZKV> ZKVKVD::clone() const
{
    return std::make_unique<ZKVKVD>(*this);
}

int32_t ZKVKVD::count() const
{
    return static_cast<int32_t>(elements.size());
}

ZKVD* ZKVKVD::value()
{
    if (elements.size() != 1)
        report_program_error(ZUString(), kSource, kValueCountLine);
    // Null comes back only for an entry with no elements, so a caller that may meet one must test
    // the pointer.
    return elements.empty() ? nullptr : elements[0].get();
}

const ZKVD* ZKVKVD::value() const
{
    if (elements.size() != 1)
        report_program_error(ZUString(), kSource, kValueCountLine);
    return elements.empty() ? nullptr : elements[0].get();
}
