#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VXmlNode;

// One tunable hyper-parameter of a learnable component: its name, the finite
// set of values it may take (numbers or texts), an initial value and the
// current state, a 1-based index into the values (state s selects value
// s - 1). The hyper-parameter search treats every parameter as a state
// 1 ... n.
//
// The declaring forms without an initial value draw one from the calling
// thread's 15-bit generator (ZCRand; texts from a list use the thread's
// uniform generator).
class VOptParam
{
public:
    VOptParam() = default;

    // Numeric values min + k step, k = 0 ... n - 1, n = round((max - min) /
    // step) + 1 (halves away from zero). All declaring forms return true.
    bool SetRange(const VString& name_in, double min, double max, double step, double initial);
    bool SetRange(const VString& name_in, double min, double max, double step);
    // The first n elements in storage order, n the array's largest extent.
    bool SetPossibleValues(const VString& name_in, const VArray& numbers, double initial);
    bool SetPossibleValues(const VString& name_in, const VArray& numbers);
    bool SetPossibleValues(const VString& name_in, const std::vector<VString>& texts, const VString& initial);
    bool SetPossibleValues(const VString& name_in, const std::vector<VString>& texts);
    bool SetPossibleValues(const VString& name_in, const VString* texts, int count, const VString& initial);
    bool SetPossibleValues(const VString& name_in, const VString* texts, int count);

    // The value of the current state. A state outside 1 ... n is reported and
    // answered with the nearest state's value (no value at all: 0 or the
    // empty text).
    void GetValue(int& out) const;
    void GetValue(unsigned int& out) const;
    void GetValue(double& out) const;
    void GetValue(bool& out) const;
    void GetValue(VString& out) const;
    // The numeric value formatted "%f", or the text value.
    VString GetValueString() const;

    VString GetName() const { return name; }
    bool IsQuantitative() const { return quantitative; }
    double GetMinState() const { return 1.0; }
    double GetMaxState() const { return static_cast<double>(no_values); }
    double GetStateStep() const { return 1.0; }
    // The state of the initial value: the nearest number (first on ties), or
    // the last text equal to the initial text (reported and 1 when none is).
    double GetInitialState() const;
    // state := s truncated toward zero; true.
    bool SetState(double s);
    int inq_state() const { return state; }
    int inq_no_values() const { return no_values; }

    // A new node named after the parameter with "quantitative",
    // "initial_value" and "possible_values" (";"-separated); the parent is
    // not used. A parameter without values is written with an empty
    // "possible_values".
    VXmlNode write_to_xml(const VXmlNode& parent) const;
    // Reads the same form; true.
    bool read_from_xml(const VXmlNode& node);

    bool quantitative = true;
    VString name;
    std::vector<double> values;
    std::vector<VString> string_values;
    int32_t no_values = 0;
    double initial_value = 0.0;
    VString initial_string;
    int32_t state = 1;

private:
    // The index of the current state clamped into the values (-1 when there
    // is none); a state outside the range is reported.
    int checked_index(int count) const;
};

} // namespace OrvixVisionLib
