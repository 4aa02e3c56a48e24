#pragma once

#include <memory>
#include <vector>

#include "Utility/KeyValue/ZKV.h"

class ZKVD;

// Nested-dictionary entry (type 4): dictionaries owned by the entry. Copying the entry
// copies every dictionary deeply. A null dictionary handed in is kept as an empty one, so
// every element is a real dictionary.
class ZKVKVD : public ZKV
{
public:
    ZKVKVD(const ZString& name, std::unique_ptr<ZKVD> dictionary);
    // Takes every dictionary of the sequence; an empty sequence makes an entry with no element.
    ZKVKVD(const ZString& name, std::vector<std::unique_ptr<ZKVD>> dictionaries);
    ZKVKVD(const ZKVKVD& other);
    ~ZKVKVD() override;

    std::unique_ptr<ZKV> clone() const override;
    int32_t count() const override;

    // Element i, 0 <= i < count() (not checked).
    ZKVD& at(int32_t i) { return *elements[static_cast<size_t>(i)]; }
    const ZKVD& at(int32_t i) const { return *elements[static_cast<size_t>(i)]; }
    // The first dictionary, still owned by the entry (null when there is none); a program
    // error first when the count is not 1.
    ZKVD* value();
    const ZKVD* value() const;

private:
    std::vector<std::unique_ptr<ZKVD>> elements;
};
