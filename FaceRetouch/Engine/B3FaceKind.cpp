/*
 * Builds model names from the face kind: age decides before gender, and pose adds a suffix, so a
 * child in pose 1 gives "childleft" as zb key and "child34" as zc key.
 */
#include "FaceRetouch/Engine/B3FaceKind.h"

ZString B3FaceKind::inq_kind_name() const
{
    if (age == CHILD)
        return ZString("child");
    return ZString(gender == MALE ? "male" : "female");
}

ZString B3FaceKind::inq_zb_key() const
{
    static const char* const suffixes[] = {"profileleft", "left", "", "right", "profileright"};
    ZString key = inq_kind_name();
    if (pose >= 0 && pose <= 4)
        key += suffixes[pose];
    return key;
}

ZString B3FaceKind::inq_zc_key() const
{
    ZString key = inq_kind_name();
    if (pose == 0 || pose == 4)
        key += "profile";
    else if (pose == 1 || pose == 3)
        key += "34";
    return key;
}
