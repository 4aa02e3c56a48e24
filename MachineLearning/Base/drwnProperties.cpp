/*
 * Implements typed properties, which write through a pointer to a value held elsewhere, and the
 * named collection that manages them. Each property type converts the kinds of value it accepts
 * and funnels them into one overload that stores; the others are refused. The collection keeps an
 * ordered list and a name-to-index map in step, and its setters check for read-only entries and
 * then report the change through propertyChanged. Reading from XML runs in two passes, checking
 * first and setting afterwards. A detached copy owns its own values, marks those changed through
 * its setters and writes just these back by position.
 */
#include "MachineLearning/Base/drwnProperties.h"

#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnTextValues.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"

#include <Eigen/Core>

#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>
#include <strings.h>

namespace {

// A fixed set of blanks, so splitting a list does not depend on the process locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Needs zero-terminated text: the terminator is not a blank, so the loop stops there at the
// latest.
const char* skipBlanks(const char* p)
{
    while (isBlank(*p)) p++;
    return p;
}

// Truncation toward zero, saturated to the 32-bit range (NaN gives 0).
int truncateToInt(double x)
{
    // The tests must precede the cast, because converting NaN or an out-of-range double to int is
    // undefined in C++. So 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int>::min();
    return int(x);
}

// The value text of an element: its "value" attribute, else its first text.
const char* valueText(const drwnXMLElement& xml)
{
    // The attribute takes precedence when both are present. If neither exists the check throws, so
    // callers get a non-null text.
    const char* value = xml.getAttribute("value");
    if (value == NULL) value = xml.getText();
    DRWN_ASSERT_MSG(value != NULL, "XML node is missing value attribute");
    return value;
}

} // namespace

// --- the base ---------------------------------------------------------------------------

bool drwnPropertyInterface::refuse(const char* operation)
{
    // Reports on standard error and returns false without throwing, unlike the base class setters
    // below, which raise a fatal error.
    std::cerr << "ERROR: function \"" << operation << "\" not implemented yet" << std::endl;
    return false;
}

// This and the following base setters are the defaults for kinds of value that a property type
// does not override. The failed check throws drwnFatalError, so the return after it is not
// reached.
bool drwnPropertyInterface::setProperty(const drwnEigenMatrix&)
{
    DRWN_ASSERT_MSG(false, "property does not implement matrix");
    return false;
}

bool drwnPropertyInterface::setProperty(const drwnEigenVector&)
{
    DRWN_ASSERT_MSG(false, "property does not implement vector");
    return false;
}

bool drwnPropertyInterface::setProperty(const std::string&)
{
    DRWN_ASSERT_MSG(false, "property does not implement string");
    return false;
}

bool drwnPropertyInterface::setProperty(double)
{
    DRWN_ASSERT_MSG(false, "property does not implement double");
    return false;
}

bool drwnPropertyInterface::setProperty(int)
{
    DRWN_ASSERT_MSG(false, "property does not implement int");
    return false;
}

bool drwnPropertyInterface::setProperty(bool)
{
    DRWN_ASSERT_MSG(false, "property does not implement bool");
    return false;
}

// The default reading path goes through the string setter, so a type that can parse its own text
// needs no read of its own. Selection, vector and matrix replace it.
void drwnPropertyInterface::read(const drwnXMLElement& xml)
{
    const char* value = valueText(xml);
    // The explicit std::string matters: a plain const char* would convert to bool in preference to
    // std::string, and the bool overload would be called.
    const bool bSuccess = setProperty(std::string(value));
    DRWN_ASSERT_MSG(bSuccess, "invalue property string " << value);
}

void drwnPropertyInterface::write(drwnXMLElement& xml) const
{
    // Relies on getAsString giving text that the string setter can read back. Types whose text is
    // just a summary override write.
    xml.addAttribute("value", getAsString().c_str());
}

// Tests that a value is present and throws if not; the text itself is not parsed here. Types with
// encoded content override this with a trial decode.
void drwnPropertyInterface::checkXml(const drwnXMLElement& xml) const
{
    valueText(xml);
}

// --- boolean ----------------------------------------------------------------------------

std::string drwnBooleanProperty::getAsString() const
{
    // Gives "1" or "0", and "1" is among the texts the string setter takes as true, so a written
    // value reads back unchanged.
    return *_storage ? "1" : "0";
}

// True when the matrix has at least one element, whatever the elements are; a 0-by-3 matrix gives
// false and a 1-by-1 matrix holding 0 gives true.
bool drwnBooleanProperty::setProperty(const drwnEigenMatrix& value)
{
    return setProperty(value.rows() * value.cols() != 0);
}

// As for matrices, the size decides and not the content.
bool drwnBooleanProperty::setProperty(const drwnEigenVector& value)
{
    return setProperty(value.size() > 0);
}

// "true" and "yes" count in any letter case, and "1" exactly. All other text, such as "on" or "2",
// gives false without an error.
bool drwnBooleanProperty::setProperty(const std::string& value)
{
    const char* v = value.c_str();
    return setProperty(strcasecmp(v, "true") == 0 || strcasecmp(v, "yes") == 0 || strcmp(v, "1") == 0);
}

// Compares with zero exactly, so tiny values and NaN give true.
bool drwnBooleanProperty::setProperty(double value)
{
    return setProperty(value != 0.0);
}

bool drwnBooleanProperty::setProperty(int value)
{
    return setProperty(value != 0);
}

// The overload that stores; the other boolean setters reduce their argument to a bool and end
// here.
bool drwnBooleanProperty::setProperty(bool value)
{
    *_storage = value;
    return true;
}

// --- integer and range ------------------------------------------------------------------

std::string drwnIntegerProperty::getAsString() const
{
    return std::to_string(*_storage);
}

// A matrix has no single integer meaning, so the stored value is left as it was and false is
// returned.
bool drwnIntegerProperty::setProperty(const drwnEigenMatrix&)
{
    return refuse("drwnIntegerProperty::setProperty");
}

bool drwnIntegerProperty::setProperty(const drwnEigenVector&)
{
    return refuse("drwnIntegerProperty::setProperty");
}

// Parses the text and passes the result to the int overload, so text and numbers are stored by the
// same code.
bool drwnIntegerProperty::setProperty(const std::string& value)
{
    return setProperty(drwnTextValues::atoi(value.c_str()));
}

// Drops the fraction and saturates instead of refusing: 7.9 is stored as 7.
bool drwnIntegerProperty::setProperty(double value)
{
    return setProperty(truncateToInt(value));
}

bool drwnIntegerProperty::setProperty(int value)
{
    *_storage = value;
    return true;
}

bool drwnIntegerProperty::setProperty(bool value)
{
    return setProperty(value ? 1 : 0);
}

// Clamps instead of refusing, and reports success: with limits 0 and 10, the value 15 is stored as
// 10 and -3 as 0. The upper limit is applied last, so it decides if the limits are crossed.
bool drwnRangeProperty::setProperty(int value)
{
    if (value < _minValue) value = _minValue;
    if (value > _maxValue) value = _maxValue;
    *_storage = value;
    return true;
}

// --- double and double range ------------------------------------------------------------

std::string drwnDoubleProperty::getAsString() const
{
    // Uses the framework's common number format, the same one that string and list properties use
    // when they are given a double.
    return drwnXMLUtils::formatValue(*_storage);
}

bool drwnDoubleProperty::setProperty(const drwnEigenMatrix&)
{
    return refuse("drwnDoubleProperty::setProperty");
}

bool drwnDoubleProperty::setProperty(const drwnEigenVector&)
{
    return refuse("drwnDoubleProperty::setProperty");
}

// Converts through drwnTextValues::atof and then stores through the double overload.
bool drwnDoubleProperty::setProperty(const std::string& value)
{
    return setProperty(drwnTextValues::atof(value.c_str()));
}

bool drwnDoubleProperty::setProperty(double value)
{
    *_storage = value;
    return true;
}

bool drwnDoubleProperty::setProperty(int value)
{
    return setProperty(double(value));
}

bool drwnDoubleProperty::setProperty(bool value)
{
    return setProperty(value ? 1.0 : 0.0);
}

// Clamps to the limits and reports success: with limits 0 and 1, the value 1.5 becomes 1. NaN
// fails both comparisons and is stored as it is.
bool drwnDoubleRangeProperty::setProperty(double value)
{
    if (_minValue > value) value = _minValue;
    if (value > _maxValue) value = _maxValue;
    *_storage = value;
    return true;
}

// --- string, filename, directory --------------------------------------------------------

bool drwnStringProperty::setProperty(const drwnEigenMatrix&)
{
    return refuse("drwnStringProperty::setProperty");
}

bool drwnStringProperty::setProperty(const drwnEigenVector&)
{
    return refuse("drwnStringProperty::setProperty");
}

// Stores the text unchanged, without trimming blanks. Numbers and booleans are turned into text
// first and then pass through here.
bool drwnStringProperty::setProperty(const std::string& value)
{
    *_storage = value;
    return true;
}

bool drwnStringProperty::setProperty(double value)
{
    return setProperty(drwnXMLUtils::formatValue(value));
}

bool drwnStringProperty::setProperty(int value)
{
    return setProperty(std::to_string(value));
}

bool drwnStringProperty::setProperty(bool value)
{
    // Without the explicit std::string the literal would convert to bool and this overload would
    // call itself without end.
    return setProperty(std::string(value ? "1" : "0"));
}

// --- vector -----------------------------------------------------------------------------

std::string drwnVectorProperty::getAsString() const
{
    // A summary of the size, such as "3-vector", without the elements. That is why this type has
    // its own read, write and checkXml instead of the text-based defaults.
    return std::to_string(_storage->size()) + "-vector";
}

bool drwnVectorProperty::setProperty(const drwnEigenMatrix& value)
{
    // The first column; a matrix without columns has none and gives the empty vector.
    if (value.cols() == 0) _storage->resize(0);
    else *_storage = value.col(0);
    return true;
}

bool drwnVectorProperty::setProperty(const drwnEigenVector& value)
{
    *_storage = value;
    return true;
}

// The text form is just a summary, so there is nothing to parse and text is refused; XML content
// comes in through read.
bool drwnVectorProperty::setProperty(const std::string&)
{
    return refuse("drwnVectorProperty::setProperty");
}

// A single number becomes a vector of length 1, replacing whatever length was there before.
bool drwnVectorProperty::setProperty(double value)
{
    *_storage = Eigen::VectorXd::Constant(1, value);
    return true;
}

bool drwnVectorProperty::setProperty(int value)
{
    return setProperty(double(value));
}

bool drwnVectorProperty::setProperty(bool value)
{
    return setProperty(value ? 1.0 : 0.0);
}

void drwnVectorProperty::read(const drwnXMLElement& xml)
{
    // Decodes into a local vector first, so if decoding throws, the stored vector keeps its old
    // content.
    Eigen::VectorXd v;
    drwnXMLUtils::decodeVector(xml, v);
    *_storage = std::move(v);
}

void drwnVectorProperty::write(drwnXMLElement& xml) const
{
    drwnXMLUtils::encodeVector(xml, *_storage);
}

// Decodes fully and discards the result, so malformed content is found before readProperties sets
// anything. The price is that a vector read that way is decoded twice.
void drwnVectorProperty::checkXml(const drwnXMLElement& xml) const
{
    Eigen::VectorXd v;
    drwnXMLUtils::decodeVector(xml, v);
}

// --- matrix -----------------------------------------------------------------------------

std::string drwnMatrixProperty::getAsString() const
{
    // Gives the shape alone, for example "(2-by-3)-matrix"; the elements travel through write and
    // read.
    return "(" + std::to_string(_storage->rows()) + "-by-" + std::to_string(_storage->cols()) + ")-matrix";
}

bool drwnMatrixProperty::setProperty(const drwnEigenMatrix& value)
{
    *_storage = value;
    return true;
}

// A vector of n elements becomes an n-by-1 matrix.
bool drwnMatrixProperty::setProperty(const drwnEigenVector& value)
{
    *_storage = value;
    return true;
}

bool drwnMatrixProperty::setProperty(const std::string&)
{
    return refuse("drwnMatrixProperty::setProperty");
}

// A single number becomes a 1-by-1 matrix.
bool drwnMatrixProperty::setProperty(double value)
{
    *_storage = Eigen::MatrixXd::Constant(1, 1, value);
    return true;
}

bool drwnMatrixProperty::setProperty(int value)
{
    return setProperty(double(value));
}

bool drwnMatrixProperty::setProperty(bool value)
{
    return setProperty(value ? 1.0 : 0.0);
}

void drwnMatrixProperty::read(const drwnXMLElement& xml)
{
    // The local matrix protects the stored one, as in the vector case: the move happens after
    // decoding has succeeded.
    Eigen::MatrixXd m;
    drwnXMLUtils::decodeMatrix(xml, m);
    *_storage = std::move(m);
}

void drwnMatrixProperty::write(drwnXMLElement& xml) const
{
    drwnXMLUtils::encodeMatrix(xml, *_storage);
}

// A trial decode whose result is thrown away; it serves the checking pass of readProperties.
void drwnMatrixProperty::checkXml(const drwnXMLElement& xml) const
{
    Eigen::MatrixXd m;
    drwnXMLUtils::decodeMatrix(xml, m);
}

// --- list -------------------------------------------------------------------------------

std::string drwnListProperty::getAsString() const
{
    // Joins the words with single blanks. The string setter splits at blanks, so words holding a
    // blank would come back as several.
    std::string text;
    for (const std::string& word : *_storage) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

bool drwnListProperty::setProperty(const drwnEigenMatrix&)
{
    return refuse("drwnListProperty::setProperty");
}

bool drwnListProperty::setProperty(const drwnEigenVector&)
{
    return refuse("drwnListProperty::setProperty");
}

// Replaces the list with the blank-separated words of the text: "  a  b " gives "a" and "b". Empty
// or all-blank text gives an empty list. The scan works on zero-terminated text and stops at the
// first zero character.
bool drwnListProperty::setProperty(const std::string& value)
{
    _storage->clear();
    const char* p = value.c_str();
    while (true) {
        p = skipBlanks(p);
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && !isBlank(*p)) p++;
        // Copies the characters from start up to, but not including, p. Leading blanks were
        // skipped, so each word has at least one character.
        _storage->emplace_back(start, p);
    }
    return true;
}

// The formatted number passes through the splitter and replaces the former list.
bool drwnListProperty::setProperty(double value)
{
    return setProperty(drwnXMLUtils::formatValue(value));
}

bool drwnListProperty::setProperty(int value)
{
    return setProperty(std::to_string(value));
}

bool drwnListProperty::setProperty(bool value)
{
    // The std::string wrapper selects the text overload; a bare literal would choose bool and
    // recurse.
    return setProperty(std::string(value ? "1" : "0"));
}

// --- selection --------------------------------------------------------------------------

std::string drwnSelectionProperty::getAsString() const
{
    // The stored value is an index into the choices, with -1 for no choice. An index outside the
    // list gives empty text instead of an invalid access; the sign is tested before the conversion
    // to size_t.
    const int index = *_storage;
    return index >= 0 && size_t(index) < _choices.size() ? _choices[size_t(index)] : std::string();
}

bool drwnSelectionProperty::setProperty(const drwnEigenMatrix&)
{
    return refuse("drwnSelectionProperty::setProperty");
}

bool drwnSelectionProperty::setProperty(const drwnEigenVector&)
{
    return refuse("drwnSelectionProperty::setProperty");
}

// The first choice equal in any letter case wins. Unknown text is not an error: it stores -1 and
// still returns true.
bool drwnSelectionProperty::setProperty(const std::string& value)
{
    for (size_t i = 0; i < _choices.size(); i++) {
        if (strcasecmp(_choices[i].c_str(), value.c_str()) == 0) return setProperty(int(i));
    }
    return setProperty(-1);
}

bool drwnSelectionProperty::setProperty(double value)
{
    return setProperty(truncateToInt(value));
}

// Stores the index as given, without comparing it with the number of choices; getAsString copes
// with an index outside the list.
bool drwnSelectionProperty::setProperty(int value)
{
    *_storage = value;
    return true;
}

// False clears the selection to -1. True names no particular choice, so it leaves the current one
// in place.
bool drwnSelectionProperty::setProperty(bool value)
{
    if (!value) *_storage = -1;
    return true;
}

void drwnSelectionProperty::read(const drwnXMLElement& xml)
{
    // The XML value is the numeric index and not the choice's text, matching what write produces.
    const int index = drwnTextValues::atoi(valueText(xml));
    // With three choices, -1 to 2 are accepted. Anything else is logged and becomes "no choice"
    // without throwing, so reading the remaining properties goes on.
    if (index < -1 || (index >= 0 && size_t(index) >= _choices.size())) {
        DRWN_LOG_ERROR("invalid choice " << index << " for selection property");
        *_storage = -1;
        return;
    }
    *_storage = index;
}

void drwnSelectionProperty::write(drwnXMLElement& xml) const
{
    // Lists the choices as XML comments for people editing the file, with the current one in
    // brackets. For choices "a" and "b" with index 1 the texts are "  a  " and " [b] ", padded to
    // equal width. Reading uses just the value attribute, so these comments carry no data.
    for (size_t i = 0; i < _choices.size(); i++) {
        const std::string text = int(i) == *_storage ? " [" + _choices[i] + "] " : "  " + _choices[i] + "  ";
        xml.addRawSection(text.c_str(), "<!--", "-->");
    }
    xml.addAttribute("value", std::to_string(*_storage).c_str());
}

// --- the collection ---------------------------------------------------------------------

drwnProperties::~drwnProperties()
{
    // Releases the properties front to back, in list order; the vector's own clear gives no such
    // promise about order.
    for (auto& entry : _properties) entry.second.reset();
    _propertiesIndex.clear();
    _properties.clear();
}

// Takes ownership of the property at once, even when the call fails: the unique_ptr frees it if
// the duplicate check throws. The caller must not delete or reuse the pointer after a failure.
void drwnProperties::declareProperty(const std::string& name, drwnPropertyInterface* property)
{
    std::unique_ptr<drwnPropertyInterface> owned(property);
    DRWN_ASSERT_MSG((_propertiesIndex.find(name) == _propertiesIndex.end()),
                    "property \"" << name << "\" already declared");
    // The size before appending is the new entry's position: with two properties present the third
    // gets index 2. The map and the list must be changed together.
    _propertiesIndex[name] = unsigned(_properties.size());
    _properties.emplace_back(name, std::move(owned));
}

// Deletes the property and moves the later ones down by one, so indices that callers kept for
// later properties no longer fit. An undeclared name is fatal.
void drwnProperties::undeclareProperty(const std::string& name)
{
    const auto it = _propertiesIndex.find(name);
    DRWN_ASSERT_MSG((it != _propertiesIndex.end()), "property \"" << name << "\" not declared");
    // Copied out because the map entry is erased before the loop needs the number.
    const unsigned removed = it->second;
    _properties.erase(_properties.begin() + removed);
    _propertiesIndex.erase(it);
    // Brings the map back in step with the shortened list. After removing b from a=0, b=1, c=2, c
    // becomes 1 while a stays 0.
    for (auto& entry : _propertiesIndex) {
        if (entry.second > removed) entry.second -= 1;
    }
}

// Adds clones of another collection's properties under prefixed names; the prefix "x." turns
// "size" into "x.size". The persistent flag is set on the clones, and the source entries keep
// theirs. Prefixed names must still be unique here, or declareProperty raises a fatal error.
void drwnProperties::exposeProperties(const drwnProperties* opts, const std::string& prefix, bool persistent)
{
    DRWN_ASSERT(opts != NULL);
    for (const auto& [name, property] : opts->_properties) {
        drwnPropertyInterface* copy = property->clone();
        copy->setPersistent(persistent);
        declareProperty(prefix + name, copy);
    }
}

void drwnProperties::listNames() const
{
    std::cerr << "Properties are:";
    for (const auto& entry : _properties) std::cerr << " " << entry.first;
    std::cerr << std::endl;
}

// For an unknown name the known names are printed before the check, because the check throws and
// nothing after it would run.
unsigned drwnProperties::getPropertyIndex(const std::string& name) const
{
    const auto it = _propertiesIndex.find(name);
    if (it == _propertiesIndex.end()) {
        std::cerr << "ERROR: property \"" << name << "\" not declared" << std::endl;
        listNames();
    }
    DRWN_ASSERT(it != _propertiesIndex.end());
    return it->second;
}

// As with lookup by name, the helpful listing comes before the throwing check. The reference
// points into the list, so it must not be kept across declaring or undeclaring properties.
const std::string& drwnProperties::getPropertyName(unsigned indx) const
{
    if (indx >= _properties.size()) {
        std::cerr << "ERROR: property " << indx << " not declared (" << _properties.size() << ")" << std::endl;
        listNames();
    }
    DRWN_ASSERT_MSG(indx < _properties.size(), indx << " !< " << _properties.size());
    return _properties[indx].first;
}

// The names come in index order, so position i in the result belongs to property i.
std::vector<std::string> drwnProperties::getPropertyNames() const
{
    std::vector<std::string> names;
    names.reserve(_properties.size());
    for (const auto& entry : _properties) names.push_back(entry.first);
    return names;
}

drwnPropertyType drwnProperties::getPropertyType(unsigned indx) const
{
    return getProperty(indx)->type();
}

bool drwnProperties::isReadOnly(unsigned indx) const
{
    return getProperty(indx)->isReadOnly();
}

// The collection keeps ownership of the returned property. Setting a value directly through this
// pointer bypasses the read-only check and the propertyChanged call made by the collection's own
// setters.
drwnPropertyInterface* drwnProperties::getProperty(unsigned indx) const
{
    DRWN_ASSERT(indx < _properties.size());
    return _properties[indx].second.get();
}

// Resolves the name to an index first, so an unknown name prints the list of names and raises a
// fatal error instead of giving null.
drwnPropertyInterface* drwnProperties::getProperty(const char* name) const
{
    DRWN_ASSERT(name != NULL);
    return getProperty(getPropertyIndex(name));
}

std::string drwnProperties::getPropertyAsString(unsigned indx) const
{
    return getProperty(indx)->getAsString();
}

#define DRWN_TYPE_CHECK(cond) DRWN_ASSERT_TEXT(cond, #cond)
// Needs a local indx that has already been range-checked, since it indexes without a check. The
// getters pass the reported condition as separate text because turning the macro argument into a
// string would show "PTYPE" and not the expression behind it.
#define PTYPE (_properties[indx].second->type())

// The type check is what makes the static_cast valid, so it must stay in front of it; a wrong type
// is fatal, with no conversion attempted. The other typed getters follow the same pattern.
bool drwnProperties::getBool(unsigned indx) const
{
    DRWN_ASSERT(indx < _properties.size());
    DRWN_ASSERT_TEXT(PTYPE == DRWN_BOOLEAN_PROPERTY, "_properties[indx].second->type() == DRWN_BOOLEAN_PROPERTY");
    return static_cast<const drwnBooleanProperty*>(_properties[indx].second.get())->getValue();
}

int drwnProperties::getInt(unsigned indx) const
{
    DRWN_ASSERT(indx < _properties.size());
    DRWN_ASSERT_TEXT((PTYPE == DRWN_INTEGER_PROPERTY) || (PTYPE == DRWN_SELECTION_PROPERTY),
                     "(_properties[indx].second->type() == DRWN_INTEGER_PROPERTY) || "
                     "(_properties[indx].second->type() == DRWN_SELECTION_PROPERTY)");
    // Integer and selection properties both hold an int, so the cast goes to their common storage
    // base and not to either class.
    return static_cast<const drwnStoragePropertyInterface<int>*>(_properties[indx].second.get())->getValue();
}

double drwnProperties::getDouble(unsigned indx) const
{
    DRWN_ASSERT(indx < _properties.size());
    DRWN_ASSERT_TEXT(PTYPE == DRWN_DOUBLE_PROPERTY, "_properties[indx].second->type() == DRWN_DOUBLE_PROPERTY");
    return static_cast<const drwnDoubleProperty*>(_properties[indx].second.get())->getValue();
}

// Filename and directory properties are read as string properties, so three type codes are
// accepted.
const std::string& drwnProperties::getString(unsigned indx) const
{
    DRWN_ASSERT(indx < _properties.size());
    DRWN_ASSERT_TEXT((PTYPE == DRWN_STRING_PROPERTY) || (PTYPE == DRWN_FILENAME_PROPERTY) ||
                         (PTYPE == DRWN_DIRECTORY_PROPERTY),
                     "(_properties[indx].second->type() == DRWN_STRING_PROPERTY) || "
                     "(_properties[indx].second->type() == DRWN_FILENAME_PROPERTY) || "
                     "(_properties[indx].second->type() == DRWN_DIRECTORY_PROPERTY)");
    return static_cast<const drwnStringProperty*>(_properties[indx].second.get())->getValue();
}

const std::list<std::string>& drwnProperties::getList(unsigned indx) const
{
    DRWN_ASSERT(indx < _properties.size());
    DRWN_ASSERT_TEXT(PTYPE == DRWN_LIST_PROPERTY, "_properties[indx].second->type() == DRWN_LIST_PROPERTY");
    return static_cast<const drwnListProperty*>(_properties[indx].second.get())->getValue();
}

// Stricter than getInt, which also takes plain integers. The result is the choice's index, or -1
// when nothing is chosen.
int drwnProperties::getSelection(unsigned indx) const
{
    DRWN_ASSERT(indx < _properties.size());
    DRWN_ASSERT_TEXT(PTYPE == DRWN_SELECTION_PROPERTY, "_properties[indx].second->type() == DRWN_SELECTION_PROPERTY");
    return static_cast<const drwnSelectionProperty*>(_properties[indx].second.get())->getValue();
}

const drwnEigenVector& drwnProperties::getVector(unsigned indx) const
{
    DRWN_ASSERT(indx < _properties.size());
    DRWN_ASSERT_TEXT(PTYPE == DRWN_VECTOR_PROPERTY, "_properties[indx].second->type() == DRWN_VECTOR_PROPERTY");
    return static_cast<const drwnVectorProperty*>(_properties[indx].second.get())->getValue();
}

const drwnEigenMatrix& drwnProperties::getMatrix(unsigned indx) const
{
    DRWN_ASSERT(indx < _properties.size());
    DRWN_ASSERT_TEXT(PTYPE == DRWN_MATRIX_PROPERTY, "_properties[indx].second->type() == DRWN_MATRIX_PROPERTY");
    return static_cast<const drwnMatrixProperty*>(_properties[indx].second.get())->getValue();
}

#undef PTYPE
#undef DRWN_TYPE_CHECK

namespace {

// Sets one entry through the collection: refuses read-only ones, then reports the change.
template <typename T>
void setEntry(drwnPropertyInterface* p, const std::string& name, const T& value, bool& changed)
{
    // Cleared first, so the caller sends no notification when the entry turns out to be read-only.
    changed = false;
    // A read-only entry is logged as an error and left alone, without an exception.
    if (p->isReadOnly()) {
        DRWN_LOG_ERROR("attempted to set read-only property \"" << name << "\"");
        return;
    }
    p->setProperty(value);
    changed = true;
}

} // namespace

// Shared body of the six setters; it needs parameters named indx and value, and the type of value
// selects the property's overload. propertyChanged comes after the store, so an override sees the
// new value. If the property throws, no change is reported.
#define DRWN_SET_PROPERTY_BODY                                                                      \
    drwnPropertyInterface* p = getProperty(indx);                                                   \
    bool changed = false;                                                                           \
    setEntry(p, _properties[indx].first, value, changed);                                           \
    if (changed) propertyChanged(_properties[indx].first);

void drwnProperties::setProperty(unsigned indx, bool value)
{
    DRWN_SET_PROPERTY_BODY
}

void drwnProperties::setProperty(unsigned indx, int value)
{
    DRWN_SET_PROPERTY_BODY
}

void drwnProperties::setProperty(unsigned indx, double value)
{
    DRWN_SET_PROPERTY_BODY
}

void drwnProperties::setProperty(unsigned indx, const std::string& value)
{
    DRWN_SET_PROPERTY_BODY
}

void drwnProperties::setProperty(unsigned indx, const drwnEigenVector& value)
{
    DRWN_SET_PROPERTY_BODY
}

void drwnProperties::setProperty(unsigned indx, const drwnEigenMatrix& value)
{
    DRWN_SET_PROPERTY_BODY
}

#undef DRWN_SET_PROPERTY_BODY

// Turns fatal errors into a false result, a null tag included, so callers do not need a handler
// for drwnFatalError.
bool drwnProperties::readProperties(const drwnXMLElement& xml, const char* tag)
{
    try {
        DRWN_ASSERT(tag != NULL);
        // Every child is checked before any value is set, so a refused element changes nothing.
        const int n = xml.countChildren(tag);
        // Collects the accepted nodes with their target properties between the two passes. The
        // pointers stay valid because no property is declared or removed in between.
        std::vector<std::pair<drwnXMLElement, drwnPropertyInterface*>> reads;
        // Counts from 1 for the error text, hence i - 1 for the zero-based child index.
        for (int i = 1; i <= n; i++) {
            const drwnXMLElement node = xml.getChild(tag, i - 1);
            DRWN_ASSERT_MSG(node.getAttribute("name") != NULL, "missing " << i << "-th property name");
            const std::string name = node.getAttribute("name");
            const auto it = _propertiesIndex.find(name);
            // Unknown names are skipped with a warning, so an element with extra properties can
            // still be read.
            if (it == _propertiesIndex.end()) {
                DRWN_LOG_WARNING("property \"" << name << "\" is not defined");
                continue;
            }
            drwnPropertyInterface* p = _properties[it->second].second.get();
            if (p->isReadOnly()) {
                DRWN_LOG_WARNING("skipping read-only property \"" << name << "\"");
                continue;
            }
            p->checkXml(node);
            reads.emplace_back(node, p);
        }
        // Applies the values in document order, so if a name occurs twice the last one wins. The
        // values go straight to the properties, so propertyChanged is not called on this path.
        for (auto& [node, p] : reads) p->read(node);
        return true;
    } catch (const drwnFatalError&) {
        // The refusal is logged; nothing was set.
        return false;
    }
}

void drwnProperties::writeProperties(drwnXMLElement& xml, const char* tag) const
{
    DRWN_ASSERT(tag != NULL);
    for (const auto& [name, property] : _properties) {
        // Read-only properties are left out because readProperties would skip them anyway;
        // non-persistent ones are left out by their own flag.
        if (property->isReadOnly() || !property->isPersistent()) continue;
        drwnXMLElement node = xml.addChild(tag);
        node.addAttribute("name", name.c_str());
        property->write(node);
    }
}

void drwnProperties::printProperties(std::ostream& os) const
{
    for (const auto& [name, property] : _properties) {
        // Names are right-aligned to 12 characters and longer ones are printed in full, which
        // shifts their row. The "R" marks read-only entries.
        os << std::setw(12) << name << " :: " << (property->isReadOnly() ? "R" : " ") << " ::  "
           << property->getAsString() << "\n";
    }
}

void drwnProperties::printProperties() const
{
    printProperties(std::cout);
    std::cout.flush();
}

// --- the detached copy ------------------------------------------------------------------

drwnPropertiesCopy::drwnPropertiesCopy(const drwnProperties* o)
{
    DRWN_ASSERT(o != NULL);
    // _data runs parallel to the property list: entry i holds the value behind property i and its
    // changed flag.
    _data.reserve(o->numProperties());
    for (unsigned i = 0; i < o->numProperties(); i++) {
        const std::string& name = o->getPropertyName(i);
        const bool readOnly = o->isReadOnly(i);
        // shared_ptr<void> lets values of different types share one list; the deleter of the
        // original type is kept, so each value is still destroyed correctly.
        std::shared_ptr<void> value;
        drwnPropertyInterface* p = nullptr;
        switch (o->getPropertyType(i)) {
        case DRWN_BOOLEAN_PROPERTY: {
            auto v = std::make_shared<bool>(o->getBool(i));
            p = new drwnBooleanProperty(v.get(), readOnly);
            value = v;
            break;
        }
        case DRWN_INTEGER_PROPERTY:
        // A selection is copied as a plain integer holding its index, without its choices;
        // copyBack accepts this pairing.
        case DRWN_SELECTION_PROPERTY: {
            auto v = std::make_shared<int>(o->getInt(i));
            p = new drwnIntegerProperty(v.get(), readOnly);
            value = v;
            break;
        }
        case DRWN_DOUBLE_PROPERTY: {
            auto v = std::make_shared<double>(o->getDouble(i));
            p = new drwnDoubleProperty(v.get(), readOnly);
            value = v;
            break;
        }
        case DRWN_STRING_PROPERTY:
        case DRWN_FILENAME_PROPERTY:
        case DRWN_DIRECTORY_PROPERTY: {
            auto v = std::make_shared<std::string>(o->getString(i));
            // The three text kinds share storage but keep their own class, so the type comparison
            // in copyBack matches.
            const drwnPropertyType t = o->getPropertyType(i);
            if (t == DRWN_STRING_PROPERTY) p = new drwnStringProperty(v.get(), readOnly);
            else if (t == DRWN_FILENAME_PROPERTY) p = new drwnFilenameProperty(v.get(), readOnly);
            else p = new drwnDirectoryProperty(v.get(), readOnly);
            value = v;
            break;
        }
        case DRWN_VECTOR_PROPERTY: {
            auto v = std::make_shared<Eigen::VectorXd>(o->getVector(i));
            p = new drwnVectorProperty(v.get(), readOnly);
            value = v;
            break;
        }
        case DRWN_MATRIX_PROPERTY: {
            auto v = std::make_shared<Eigen::MatrixXd>(o->getMatrix(i));
            p = new drwnMatrixProperty(v.get(), readOnly);
            value = v;
            break;
        }
        default: DRWN_LOG_FATAL("unrecognized type for property \"" << name << "\"");
        }
        declareProperty(name, p);
        // Appended right after the declaration, so both lists grow together and share indices. The
        // flag starts as false, meaning unchanged since the copy.
        _data.emplace_back(std::move(value), false);
    }
}

drwnPropertiesCopy::~drwnPropertiesCopy() = default;

// Called by the collection's setters after a successful set; it marks the entry for copyBack.
// Values changed directly through a property pointer are not marked.
void drwnPropertiesCopy::propertyChanged(const std::string& name)
{
    _data[getPropertyIndex(name)].second = true;
}

// Matches properties by position and not by name, so the target must have the same order as the
// source had when it was copied. Values go through the target's setters, which apply its own
// limits and read-only checks and call its propertyChanged. The flags are not reset, so a second
// call writes the same entries again.
void drwnPropertiesCopy::copyBack(drwnProperties* o) const
{
    DRWN_ASSERT(o != NULL);
    for (unsigned i = 0; i < _data.size(); i++) {
        // Unchanged entries are skipped, so values altered in the target meanwhile are not
        // overwritten with old ones.
        if (!_data[i].second) continue;
        const drwnPropertyType mine = getPropertyType(i);
        const drwnPropertyType theirs = o->getPropertyType(i);
        // A selection was copied as its index: the index may go back.
        const bool selectionIndex = mine == DRWN_INTEGER_PROPERTY && theirs == DRWN_SELECTION_PROPERTY;
        DRWN_ASSERT_TEXT(theirs == mine || selectionIndex, "o->getPropertyType(i) == this->getPropertyType(i)");
        switch (mine) {
        case DRWN_BOOLEAN_PROPERTY: o->setProperty(i, getBool(i)); break;
        // For a selection target this int is the choice's index, which the selection's int setter
        // stores directly.
        case DRWN_INTEGER_PROPERTY: o->setProperty(i, getInt(i)); break;
        case DRWN_DOUBLE_PROPERTY: o->setProperty(i, getDouble(i)); break;
        case DRWN_STRING_PROPERTY:
        case DRWN_FILENAME_PROPERTY:
        case DRWN_DIRECTORY_PROPERTY: o->setProperty(i, getString(i)); break;
        case DRWN_VECTOR_PROPERTY: o->setProperty(i, getVector(i)); break;
        case DRWN_MATRIX_PROPERTY: o->setProperty(i, getMatrix(i)); break;
        default: DRWN_LOG_FATAL("unrecognized type for property \"" << getPropertyName(i) << "\"");
        }
    }
}
