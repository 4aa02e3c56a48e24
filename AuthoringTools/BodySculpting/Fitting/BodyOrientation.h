#pragma once

namespace BodySculpting {

class Skeleton;

// Which way a body faces, read from its skeleton's joints. An upright front
// view (left joints on the image's right, chest above the pelvis) is not
// reversed; a view from behind is.
//
// With L = left joint - right joint, T = chest - pelvis and N = (L.y, -L.x):
// reversed when T . N < 0.
bool is_hips_reversed(const Skeleton& skeleton);
bool is_shoulders_reversed(const Skeleton& skeleton);

} // namespace BodySculpting
