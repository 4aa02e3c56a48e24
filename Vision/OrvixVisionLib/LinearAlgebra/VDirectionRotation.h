#pragma once

class ZDoublePoint3;
class ZMatrix33;

namespace OrvixVisionLib {

// The rotation R with R x from = to. Both vectors are normalised in place; a
// zero vector raises the utility library's ZException ("ZMATH", 1).
ZMatrix33 rotation_between(ZDoublePoint3& from, ZDoublePoint3& to);

} // namespace OrvixVisionLib
