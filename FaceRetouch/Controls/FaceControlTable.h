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
