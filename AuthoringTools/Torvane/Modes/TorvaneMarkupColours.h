#pragma once

#include <QColor>
#include <QVariantMap>

// The colours the markup modes and their drawers give the skeleton: a fixed colour, or
// the colour the application property table holds under a limb's key
// ("LEFT_UPPER_ARM_COLOR" ...). The forms without a table read the program's own table;
// a keyed colour is invalid while no table exists (or the table lacks the key).

// By joint index (the skeleton's joints 0-15, 16 the belly button): the shoulders and hips
// have fixed colours, the elbows, wrists, knees and ankles the colour of the limb part
// that ends at them; every other index white.
QColor inq_joint_colour(int joint);
QColor inq_joint_colour(const QVariantMap* table, int joint);
// By skeleton edge index: the eight limb bones have their limb part's colour, the spine
// white, every other index the default bone colour "#eaeaea".
QColor inq_bone_colour(int edge);
QColor inq_bone_colour(const QVariantMap* table, int edge);

// The number of joints of the program's skeleton (16), taken from the skeleton module
// when the program starts; the curve markup loops over the body parts with it.
extern const int markup_joint_count;
