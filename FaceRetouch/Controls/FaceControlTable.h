#pragma once

#include <cstdint>

class ZRootNode;

// The face editor's fixed control trees. Both builders fill an empty root
// with the same sections and controls every time; conditions that hide
// controls are applied later through the root's condition mask.

// The main tree: sections 100, 101, 104, 108, 102, 103, 105, 106 and 110.
void build_face_control_tree(ZRootNode& root);
// The second tree: section 120 with its five sliders.
void build_second_control_tree(ZRootNode& root);

// The face-editing state keeps fifteen choice strings under indexes 0-14;
// the state stream stores the string of index i in a packet of this type:
// 0x1519 for 0, 0x3000-0x300B for 1-12, 0x300D and 0x300E for 13 and 14.
// An index outside 0-14 gives 0x1519.
int choice_string_packet_type(int index);
// The index whose packet type is `type`; 0 for a type of no index.
int choice_string_index_of_type(int type);
