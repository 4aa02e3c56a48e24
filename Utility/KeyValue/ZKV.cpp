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
    if (n != 0 && n != actual) {
        ZString text("Wrong number of elements '");
        text << actual << "', expected '" << n << "'";
        throw ZKVDException(name, ZUString::from_utf8(text.inq_text()));
    }
}

// The checks above guarantee the dynamic class: every derived class sets its own type code
// and only the derived classes make entries of the six known codes.

ZKVInteger& ZKV::as_integer(int32_t n)
{
    check(TYPE_INTEGER, n);
    return static_cast<ZKVInteger&>(*this);
}

const ZKVInteger& ZKV::as_integer(int32_t n) const
{
    check(TYPE_INTEGER, n);
    return static_cast<const ZKVInteger&>(*this);
}

ZKVFloat& ZKV::as_float(int32_t n)
{
    check(TYPE_FLOAT, n);
    return static_cast<ZKVFloat&>(*this);
}

const ZKVFloat& ZKV::as_float(int32_t n) const
{
    check(TYPE_FLOAT, n);
    return static_cast<const ZKVFloat&>(*this);
}

ZKVString& ZKV::as_string(int32_t n)
{
    check(TYPE_STRING, n);
    return static_cast<ZKVString&>(*this);
}

const ZKVString& ZKV::as_string(int32_t n) const
{
    check(TYPE_STRING, n);
    return static_cast<const ZKVString&>(*this);
}

ZKVData& ZKV::as_data(int32_t n)
{
    check(TYPE_DATA, n);
    return static_cast<ZKVData&>(*this);
}

const ZKVData& ZKV::as_data(int32_t n) const
{
    check(TYPE_DATA, n);
    return static_cast<const ZKVData&>(*this);
}

ZKVKVD& ZKV::as_kvd(int32_t n)
{
    check(TYPE_KVD, n);
    return static_cast<ZKVKVD&>(*this);
}

const ZKVKVD& ZKV::as_kvd(int32_t n) const
{
    check(TYPE_KVD, n);
    return static_cast<const ZKVKVD&>(*this);
}

ZKVObjectPtr& ZKV::as_object_ptr()
{
    check(TYPE_OBJECT_PTR, 1);
    return static_cast<ZKVObjectPtr&>(*this);
}

const ZKVObjectPtr& ZKV::as_object_ptr() const
{
    check(TYPE_OBJECT_PTR, 1);
    return static_cast<const ZKVObjectPtr&>(*this);
}

ZString ZKV::type_name(int32_t type_code)
{
    switch (type_code) {
    case TYPE_INTEGER: return ZString("integer number");
    case TYPE_FLOAT: return ZString("floating point number");
    case TYPE_STRING: return ZString("string");
    case TYPE_DATA: return ZString("binary data");
    case TYPE_KVD: return ZString("KVD");
    case TYPE_OBJECT_PTR: return ZString("ZObject pointer");
    default: return ZString("unknown type!!!");
    }
}
