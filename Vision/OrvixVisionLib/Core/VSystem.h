#pragma once

#include <iosfwd>

namespace OrvixVisionLib {

class VString;

// OpenMP thread settings (process-wide; called before parallel work).
int inq_max_threads();
int inq_num_procs();
void set_num_threads(int n);
void sleep_ms(int ms);
// Prints "Press return to continue..." and reads one character.
void wait_for_return();
void wait_for_return(std::istream& input);
// An OpenCV type code as text, for example 16 -> "8UC3".
VString cv_depth_name(int type);

} // namespace OrvixVisionLib
