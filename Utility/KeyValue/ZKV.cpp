/*
 * Gives checked, typed access to the entries of a key-value dictionary. Each as_ call goes through
 * check, which compares the stored type code first and the element count second, and only then
 * casts the entry to its derived class. The count comes from the virtual count(), so it is the
 * derived class's own number. A mismatch leaves as a ZKVDException that carries the entry's key
 * and a message worded with type_name.
 */
#include "Utility/KeyValue/ZKV.h"

#include "Utility/KeyValue/ZKVD.h"
#include "Utility/KeyValue/ZKVDException.h"
#include "Utility/KeyValue/ZKVData.h"
#include "Utility/KeyValue/ZKVFloat.h"
#include "Utility/KeyValue/ZKVInteger.h"
#include "Utility/KeyValue/ZKVKVD.h"
#include "Utility/KeyValue/ZKVObjectPtr.h"
#include "Utility/KeyValue/ZKVString.h"

ZKV::ZKV(int32_t type, const ZString& name) : type(type), name(name)
{
}

ZKV::~ZKV() = default;

std::unique_ptr<ZKV> ZKV::clone() const
{
    // A derived class that does not override clone yields null here, and the ZKVD copy constructor
    // then leaves that entry out of the copy.
    return nullptr;
}

int32_t ZKV::count() const
{
    return 0;
}

void ZKV::check(int32_t type_code, int32_t n) const
{
    if (type != type_code) {
        ZString text = ZString("Wrong type '") + type_name(type) + "', expected type '" + type_name(type_code) + "'";
        throw ZKVDException(name, ZUString::from_utf8(text.inq_text()));
    }
    const int32_t actual = count();
    // n = 0 switches the count test off, so it cannot be used to demand an empty entry; n = 2 on
    // an entry of three elements throws.
    if (n != 0 && n != actual) {
        ZString text("Wrong number of elements '");
        text << actual << "', expected '" << n << "'";
        throw ZKVDException(name, ZUString::from_utf8(text.inq_text()));
    }
}

namespace {

// The checked views: check(type, n), then the entry as its derived class. The check
// guarantees the dynamic class: every derived class sets its own type code and only the
// derived classes make entries of the six known codes.
template <typename View, typename Entry>
View& checked_view(Entry& entry, int32_t type_code, int32_t n)
{
    // This must run before the cast: static_cast tests nothing at run time, so a wrong type has to
    // be stopped by the exception here.
    entry.check(type_code, n);
    return static_cast<View&>(entry);
}

} // namespace

ZKVInteger& ZKV::as_integer(int32_t n) { return checked_view<ZKVInteger>(*this, TYPE_INTEGER, n); }
const ZKVInteger& ZKV::as_integer(int32_t n) const { return checked_view<const ZKVInteger>(*this, TYPE_INTEGER, n); }
ZKVFloat& ZKV::as_float(int32_t n) { return checked_view<ZKVFloat>(*this, TYPE_FLOAT, n); }
const ZKVFloat& ZKV::as_float(int32_t n) const { return checked_view<const ZKVFloat>(*this, TYPE_FLOAT, n); }
ZKVString& ZKV::as_string(int32_t n) { return checked_view<ZKVString>(*this, TYPE_STRING, n); }
const ZKVString& ZKV::as_string(int32_t n) const { return checked_view<const ZKVString>(*this, TYPE_STRING, n); }
ZKVData& ZKV::as_data(int32_t n) { return checked_view<ZKVData>(*this, TYPE_DATA, n); }
const ZKVData& ZKV::as_data(int32_t n) const { return checked_view<const ZKVData>(*this, TYPE_DATA, n); }
ZKVKVD& ZKV::as_kvd(int32_t n) { return checked_view<ZKVKVD>(*this, TYPE_KVD, n); }
const ZKVKVD& ZKV::as_kvd(int32_t n) const { return checked_view<const ZKVKVD>(*this, TYPE_KVD, n); }
ZKVObjectPtr& ZKV::as_object_ptr() { return checked_view<ZKVObjectPtr>(*this, TYPE_OBJECT_PTR, 1); }
const ZKVObjectPtr& ZKV::as_object_ptr() const { return checked_view<const ZKVObjectPtr>(*this, TYPE_OBJECT_PTR, 1); }

ZString ZKV::type_name(int32_t type_code)
{
    switch (type_code) {
    case TYPE_INTEGER: return ZString("integer number");
    case TYPE_FLOAT: return ZString("floating point number");
    case TYPE_STRING: return ZString("string");
    case TYPE_DATA: return ZString("binary data");
    case TYPE_KVD: return ZString("KVD");
    case TYPE_OBJECT_PTR: return ZString("ZObject pointer");
    // check passes the entry's own code in, which may lie outside the six, so the message needs a
    // text for that too.
    default: return ZString("unknown type!!!");
    }
}
