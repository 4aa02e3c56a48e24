/*
 * Reads, writes, renames and compares one line of the mesh; the saved form has both end names and
 * the hidden flag, so a line read back starts with its crossing mark false.
 */
#include "FaceRetouch/Markup/NamedMarkupConnection.h"

#include "Utility/KeyValue/ZKVD.h"

NamedMarkupConnection::NamedMarkupConnection(const ZKVD& dictionary, ZObjectReader& reader, int32_t id)
    : ZObject(reader, id),
      pt0(dictionary.get_string("pt0")),
      pt1(dictionary.get_string("pt1")),
      hidden(dictionary.get_int("hidden") != 0)
{
}

const char* NamedMarkupConnection::class_name() const
{
    return "NamedMarkupConnection";
}

std::unique_ptr<ZKVD> NamedMarkupConnection::to_kvd(ZObjectWriter& writer) const
{
    std::unique_ptr<ZKVD> dictionary = ZObject::to_kvd(writer);
    dictionary->add_int("hidden", hidden ? 1 : 0);
    dictionary->add_string("pt0", pt0);
    dictionary->add_string("pt1", pt1);
    return dictionary;
}

void NamedMarkupConnection::rename_point(const ZString& old_name, const ZString& new_name)
{
    if (pt0.compare_equal(old_name))
        pt0 = new_name;
    if (pt1.compare_equal(old_name))
        pt1 = new_name;
}

bool NamedMarkupConnection::operator==(const NamedMarkupConnection& other) const
{
    // Order counts here although a mesh connection is an unordered pair: (A, B) and (B, A) compare
    // unequal.
    return pt0.compare_equal(other.pt0) && pt1.compare_equal(other.pt1) && crossing == other.crossing;
}
