#pragma once

// Numbers read from option and attribute texts, always in the C locale: the lenient
// forms of configuration options (as the C library's atoi and atof read them) and the
// strict forms the object files' readers use, which refuse anything but one number.

namespace drwnTextValues {

// Leading blanks, an optional sign, digits; 0 without digits; null reads as 0. Values
// beyond the 32-bit range saturate.
int atoi(const char* text);
// Leading blanks and the longest number that follows ("nan" and "inf" included); 0 when
// none; out-of-range magnitudes become infinite.
double atof(const char* text);

// The whole text (blanks around it allowed) is one decimal integer within 32 bits.
bool parseInt(const char* text, int& value);
// The whole text (blanks around it allowed) is one number; "nan" and "inf" are numbers
// here, the callers check finiteness themselves.
bool parseDouble(const char* text, double& value);

} // namespace drwnTextValues
