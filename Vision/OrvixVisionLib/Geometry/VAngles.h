#pragma once

namespace OrvixVisionLib {

class VArray;
class VPoint2D;

// Angles are radians. Moving a value into a range [lo, lo + 2 pi) adds or
// subtracts 2 pi step by step, so a value already in range comes back bit for
// bit. Values that are not finite come back unchanged; values very far from
// the range are first brought near it with a remainder, so every call ends.

// x moved into [-pi, pi).
double normalise_angle(double x);
// x moved into [0, 2 pi).
double normalise_angle_positive(double x);
// x moved into [ref - pi, ref + pi).
double unwrap_angle(double x, double ref);
// A new array of the same shape, every element moved into [ref - pi, ref + pi).
VArray unwrap_angles(const VArray& x, double ref);
// The counter-clockwise angle (y axis up) that turns direction a onto
// direction b, in [0, 2 pi).
double inq_angle_between(const VPoint2D& a, const VPoint2D& b);
// The smaller angle between two directions, in [0, pi].
double inq_angle_difference(double a, double b);

} // namespace OrvixVisionLib
