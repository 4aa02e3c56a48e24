/*
 * Looks up the colours of the skeleton's joints and bones in two switch tables, one by joint index
 * and one by edge index. A table entry names either a property key or a fixed colour, and resolve
 * turns it into a QColor. The forms without a table fetch the application's own and pass it on.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneMarkupColours.h"

#include "AuthoringTools/BodySculpting/Skeleton/StandardSkeleton.h"
#include "AuthoringTools/Torvane/Shell/ApplicationProperties.h"

namespace {

// One entry: a property key, or (key null) a fixed colour.
struct MarkupColour
{
    const char* key;
    const char* fixed;
};

QColor resolve(const QVariantMap* table, const MarkupColour& c)
{
    // A key takes precedence and the fixed string is not read then, which is why keyed entries may
    // leave it null.
    if (c.key != nullptr)
        return inq_application_colour(table, c.key);
    return QColor(QLatin1String(c.fixed));
}

MarkupColour joint_colour_entry(int joint)
{
    switch (joint) {
    case 3: return {nullptr, "#ff7f00"};
    case 4: return {"LEFT_UPPER_ARM_COLOR", nullptr};
    case 5: return {"LEFT_LOWER_ARM_COLOR", nullptr};
    case 6: return {nullptr, "#056300"};
    case 7: return {"RIGHT_UPPER_ARM_COLOR", nullptr};
    case 8: return {"RIGHT_LOWER_ARM_COLOR", nullptr};
    case 10: return {nullptr, "#c91172"};
    case 11: return {"LEFT_UPPER_LEG_COLOR", nullptr};
    case 12: return {"LEFT_LOWER_LEG_COLOR", nullptr};
    case 13: return {nullptr, "#153dbc"};
    case 14: return {"RIGHT_UPPER_LEG_COLOR", nullptr};
    case 15: return {"RIGHT_LOWER_LEG_COLOR", nullptr};
    default: return {nullptr, "#ffffff"};
    }
}

// Edges are numbered differently from joints, so the two tables can't be exchanged: 5 is the left
// lower arm as a joint but the right upper arm as an edge.
MarkupColour bone_colour_entry(int edge)
{
    switch (edge) {
    case 4: return {"LEFT_UPPER_ARM_COLOR", nullptr};
    case 5: return {"RIGHT_UPPER_ARM_COLOR", nullptr};
    case 6: return {"LEFT_LOWER_ARM_COLOR", nullptr};
    case 7: return {"RIGHT_LOWER_ARM_COLOR", nullptr};
    case 8: return {nullptr, "#ffffff"};
    case 11: return {"LEFT_UPPER_LEG_COLOR", nullptr};
    case 12: return {"RIGHT_UPPER_LEG_COLOR", nullptr};
    case 13: return {"LEFT_LOWER_LEG_COLOR", nullptr};
    case 14: return {"RIGHT_LOWER_LEG_COLOR", nullptr};
    default: return {nullptr, "#eaeaea"};
    }
}

} // namespace

QColor inq_joint_colour(int joint)
{
    return inq_joint_colour(inq_application_properties(), joint);
}

QColor inq_joint_colour(const QVariantMap* table, int joint)
{
    return resolve(table, joint_colour_entry(joint));
}

QColor inq_bone_colour(int edge)
{
    return inq_bone_colour(inq_application_properties(), edge);
}

QColor inq_bone_colour(const QVariantMap* table, int edge)
{
    return resolve(table, bone_colour_entry(edge));
}

// Filled by a call during static initialisation, so a static initialiser in another source file
// must not count on it being set yet.
const int markup_joint_count = BodySculpting::standard_joint_count();
