#pragma once

namespace OrvixVisionLib {

class VXmlNode;

// Checked reads of a component's configuration attributes. An attribute that
// is absent or empty leaves the field unchanged (false, no report). A value
// that is not finite or lies outside [low, high] is reported as
// "<who> -- <key> of <value> refused (allowed <low> to <high>); <old> kept\n"
// and leaves the field unchanged (false). Integers are read from their text
// as a number first, so a huge or negative text never wraps into range.
bool read_config_value(const VXmlNode& node, const char* who, const char* key, double& field, double low, double high);
bool read_config_value(const VXmlNode& node, const char* who, const char* key, int& field, int low, int high);
bool read_config_value(const VXmlNode& node, const char* who, const char* key, unsigned int& field, unsigned int low,
                       unsigned int high);
// Flags are never refused ("true", "false", or a number above 0).
bool read_config_value(const VXmlNode& node, const char* key, bool& field);

// value truncated toward zero into out when it is finite and fits an int32;
// otherwise out is left unchanged and the answer is false.
bool truncate_to_int(double value, int& out);
bool truncate_to_unsigned(double value, unsigned int& out);

} // namespace OrvixVisionLib
