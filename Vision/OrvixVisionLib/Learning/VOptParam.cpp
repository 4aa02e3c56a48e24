/*
 * Holds one hyper-parameter as a list of allowed numbers or texts and a 1-based position in it,
 * the state. The setters fill one of the lists and set quantitative, which tells GetValueString,
 * GetInitialState and the XML methods which list applies. GetInitialState turns the initial value
 * into a position, SetState stores the position a search chose, and the GetValue overloads
 * translate it back into a value.
 */
#include "Vision/OrvixVisionLib/Learning/VOptParam.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "Utility/Core/ZCRand.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

int c_rand()
{
    return ZCRand::thread_generator().next();
}

} // namespace

// A range from 0 to 1 with step 0.25 gives round(4) + 1 = 5 values: 0, 0.25, 0.5, 0.75 and 1.
// Rounding keeps the last value when the quotient comes out slightly below a whole number. Each
// value is computed from min, so rounding errors do not add up along the list.
bool VOptParam::SetRange(const VString& name_in, double min, double max, double step, double initial)
{
    name = name_in;
    quantitative = true;
    no_values = static_cast<int32_t>(std::round((max - min) / step)) + 1;
    values.clear();
    for (int k = 0; k < no_values; ++k)
        values.push_back(min + k * step);
    initial_value = initial;
    return true;
}

bool VOptParam::SetRange(const VString& name_in, double min, double max, double step)
{
    // For 0 to 1 with step 0.25 the count is 5, and a draw of 13 gives 13 % 5 = 3, hence an
    // initial value of 0.75. A count of zero or less must not reach the modulo, so min is used
    // instead.
    const int count = static_cast<int>((max - min) / step + 1.0);
    const double initial = count > 0 ? (c_rand() % count) * step + min : min;
    return SetRange(name_in, min, max, step, initial);
}

bool VOptParam::SetPossibleValues(const VString& name_in, const VArray& numbers, double initial)
{
    name = name_in;
    quantitative = true;
    no_values = numbers.is_empty() ? 0 : numbers.inq_largest_extent();
    // The count is limited to the number of elements so that the copy below stays inside the
    // array's data.
    if (no_values > numbers.inq_no_elements())
        no_values = numbers.inq_no_elements();
    values.assign(numbers.inq_data_ptr(), numbers.inq_data_ptr() + no_values);
    initial_value = initial;
    return true;
}

bool VOptParam::SetPossibleValues(const VString& name_in, const VArray& numbers)
{
    const int n = numbers.is_empty() ? 0 : numbers.inq_largest_extent();
    // The test on n avoids a modulo by zero for an empty array, whose initial value is then 0.
    return SetPossibleValues(name_in, numbers, n > 0 ? numbers(c_rand() % n) : 0.0);
}

// Only the text list is replaced; numbers from an earlier setting stay in values, but with
// quantitative false GetInitialState and the XML writer no longer use them.
bool VOptParam::SetPossibleValues(const VString& name_in, const std::vector<VString>& texts, const VString& initial)
{
    name = name_in;
    quantitative = false;
    string_values = texts;
    no_values = static_cast<int32_t>(texts.size());
    initial_string = initial;
    return true;
}

bool VOptParam::SetPossibleValues(const VString& name_in, const std::vector<VString>& texts)
{
    const int n = static_cast<int>(texts.size());
    // random_int takes both bounds as possible results, hence n - 1. An empty list skips the draw
    // and gets an empty initial text.
    return SetPossibleValues(name_in, texts,
                             n > 0 ? texts[static_cast<std::size_t>(random_int(0, n - 1))] : VString());
}

bool VOptParam::SetPossibleValues(const VString& name_in, const VString* texts, int count, const VString& initial)
{
    std::vector<VString> list;
    for (int i = 0; i < count; ++i)
        list.push_back(texts[i]);
    return SetPossibleValues(name_in, list, initial);
}

bool VOptParam::SetPossibleValues(const VString& name_in, const VString* texts, int count)
{
    return SetPossibleValues(name_in, texts, count, count > 0 ? texts[c_rand() % count] : VString());
}

// Turns the 1-based state into a list index. With five values, state 3 gives 2, while state 0
// gives 0 and state 7 gives 4, both after a report. Only an empty list gives -1, which callers
// must test before indexing.
int VOptParam::checked_index(int count) const
{
    if (count <= 0) {
        report_diagnostic("VOptParam::GetValue -- parameter %s has no values\n", name.c_str());
        return -1;
    }
    if (state < 1 || state > count) {
        report_diagnostic("VOptParam::GetValue -- state %d of parameter %s is outside 1 ... %d\n", state,
                          name.c_str(), count);
        return state < 1 ? 0 : count - 1;
    }
    return state - 1;
}

void VOptParam::GetValue(double& out) const
{
    // The smaller of the stored count and the real list size is used, so a disagreement between
    // the two cannot lead to reading past the list.
    const int count = std::min<int>(no_values, static_cast<int>(values.size()));
    const int i = checked_index(count);
    out = i < 0 ? 0.0 : values[static_cast<std::size_t>(i)];
}

void VOptParam::GetValue(int& out) const
{
    double v = 0.0;
    GetValue(v);
    // The fraction is cut off, not rounded: 2.9 becomes 2 and -2.9 becomes -2.
    out = static_cast<int>(v);
}

void VOptParam::GetValue(unsigned int& out) const
{
    double v = 0.0;
    GetValue(v);
    // Negative numbers become 0, because converting a double such as -3.0 to an unsigned type is
    // undefined.
    out = v > 0.0 ? static_cast<unsigned int>(v) : 0u;
}

void VOptParam::GetValue(bool& out) const
{
    double v = 0.0;
    GetValue(v);
    // The test is made on the double, so 0.5 counts as true although the int overload would give
    // 0.
    out = v > 0.0;
}

void VOptParam::GetValue(VString& out) const
{
    const int count = std::min<int>(no_values, static_cast<int>(string_values.size()));
    const int i = checked_index(count);
    out = i < 0 ? VString() : string_values[static_cast<std::size_t>(i)];
}

VString VOptParam::GetValueString() const
{
    if (quantitative) {
        double v = 0.0;
        GetValue(v);
        return VString::format("%f", v);
    }
    VString s;
    GetValue(s);
    return s;
}

// Answers a position, not a value, as a double so that it fits into a candidate vector. An empty
// number list gives 1, the lowest position.
double VOptParam::GetInitialState() const
{
    if (quantitative) {
        const int count = std::min<int>(no_values, static_cast<int>(values.size()));
        if (count <= 0)
            return 1.0;
        double best = 1e100;
        int index = 0;
        for (int k = 0; k < count; ++k) {
            const double d = std::fabs(values[static_cast<std::size_t>(k)] - initial_value);
            // The nearest value wins, so the initial value need not match an entry exactly: with
            // 0, 0.25 and 0.5, an initial 0.3 gives index 1 and position 2. Of two equally near
            // values the first is kept.
            if (d < best) {
                best = d;
                index = k;
            }
        }
        return index + 1.0;
    }
    const int count = std::min<int>(no_values, static_cast<int>(string_values.size()));
    int found = -1;
    // The search runs on after a match, so among duplicate texts the last one decides the
    // position.
    for (int k = 0; k < count; ++k)
        if (string_values[static_cast<std::size_t>(k)] == initial_string)
            found = k;
    if (found >= 0)
        return found + 1.0;
    report_diagnostic("VOptParam::GetInitialState -- Could not find parameter: %s", initial_string.c_str());
    return 1.0;
}

bool VOptParam::SetState(double s)
{
    // A fractional position is cut off, so 2.7 selects position 2. The range is not checked here;
    // GetValue reports a state outside the list and uses the nearest end.
    state = static_cast<int32_t>(s);
    return true;
}

// The element is named after the parameter and holds its type, initial value and possible values,
// but not the state. Numbers are written with six decimals, so finer differences are lost when
// they are read back.
VXmlNode VOptParam::write_to_xml(const VXmlNode&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, name);
    node.add_property("quantitative", VString::format("%d", quantitative ? 1 : 0));
    VString possible;
    if (quantitative) {
        node.add_property("initial_value", VString::format("%f", initial_value));
        const int count = std::min<int>(no_values, static_cast<int>(values.size()));
        for (int k = 0; k < count; ++k)
            possible += (k == 0 ? VString() : VString(";")) + VString::format("%f", values[static_cast<std::size_t>(k)]);
    } else {
        node.add_property("initial_value", initial_string);
        const int count = std::min<int>(no_values, static_cast<int>(string_values.size()));
        for (int k = 0; k < count; ++k)
            possible += (k == 0 ? VString() : VString(";")) + string_values[static_cast<std::size_t>(k)];
    }
    node.add_property("possible_values", possible);
    return node;
}

bool VOptParam::read_from_xml(const VXmlNode& node)
{
    name = node.inq_name();
    // The type has to be settled first, since it decides how the two other properties are read.
    // Without this property the parameter keeps its present type.
    if (node.has_property("quantitative")) {
        VString flag;
        node.inq_prop_val("quantitative", flag);
        // Both words and numbers are understood: "true" and the "1" that write_to_xml produces
        // mean numbers, "false" and "0" mean texts.
        quantitative = flag == "true" || (flag != "false" && flag.to_double() > 0.0);
    }
    VString possible;
    node.inq_prop_val("possible_values", possible);
    // Every ";" separates two pieces, empty ones included; an empty text holds
    // no values.
    std::vector<VString> pieces;
    // Splitting an empty text while keeping empty parts would give one empty piece, and thus one
    // value instead of none.
    if (!possible.is_empty())
        for (const QString& piece : possible.to_qstring().split(QLatin1Char(';'), Qt::KeepEmptyParts))
            pieces.emplace_back(piece);
    if (quantitative) {
        node.inq_prop_val("initial_value", initial_value);
        values.clear();
        for (const VString& piece : pieces)
            values.push_back(piece.to_double());
        // The count is taken from the list just read, so the two agree whatever the parameter held
        // before. The state is left as it was and may lie outside the new list until SetState is
        // called.
        no_values = static_cast<int32_t>(values.size());
    } else {
        node.inq_prop_val("initial_value", initial_string);
        string_values = pieces;
        no_values = static_cast<int32_t>(string_values.size());
    }
    return true;
}

} // namespace OrvixVisionLib
