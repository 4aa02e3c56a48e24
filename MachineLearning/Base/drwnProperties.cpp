#include "MachineLearning/Base/drwnProperties.h"

#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

const char* skipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') p++;
    return p;
}

// C atoi in the C locale: leading blanks, an optional sign, digits; 0 without digits.
// Values beyond the 32-bit range saturate instead of overflowing.
int parseInteger(const std::string& text)
{
    const char* p = skipBlanks(text.c_str());
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > (1LL << 32)) break;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(value);
}

// C atof in the C locale; 0 when the text does not start with a number.
double parseDouble(const std::string& text)
{
    const char* p = skipBlanks(text.c_str());
    const char* end = text.c_str() + text.size();
    if (*p == '+') p++;
    double value = 0.0;
    const auto [next, ec] = std::from_chars(p, end, value);
    if (ec == std::errc::result_out_of_range) {
        return (*p == '-') ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return ec == std::errc() ? value : 0.0;
}

// Truncation toward zero, saturated to the 32-bit range (NaN gives 0).
int truncateToInt(double x)
{
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int>::min();
    return int(x);
}

} // namespace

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

void drwnPropertyInterface::read(const drwnXMLElement& xml)
{
    const char* value = xml.getAttribute("value");
    if (value == NULL) value = xml.getText();
    DRWN_ASSERT_MSG(value != NULL, "XML node is missing value attribute");
    const bool bSuccess = setProperty(std::string(value));
    DRWN_ASSERT_MSG(bSuccess, "invalue property string " << value);
}

void drwnPropertyInterface::write(drwnXMLElement& xml) const
{
    xml.addAttribute("value", getAsString().c_str());
}

std::string drwnIntegerProperty::getAsString() const
{
    return std::to_string(*_storage);
}

bool drwnIntegerProperty::setProperty(const std::string& value)
{
    *_storage = parseInteger(value);
    return true;
}

bool drwnIntegerProperty::setProperty(double value)
{
    *_storage = truncateToInt(value);
    return true;
}

bool drwnIntegerProperty::setProperty(int value)
{
    *_storage = value;
    return true;
}

bool drwnIntegerProperty::setProperty(bool value)
{
    *_storage = value ? 1 : 0;
    return true;
}

std::string drwnDoubleProperty::getAsString() const
{
    return drwnXMLUtils::formatValue(*_storage);
}

bool drwnDoubleProperty::setProperty(const std::string& value)
{
    *_storage = parseDouble(value);
    return true;
}

bool drwnDoubleProperty::setProperty(double value)
{
    *_storage = value;
    return true;
}

bool drwnDoubleProperty::setProperty(int value)
{
    *_storage = double(value);
    return true;
}

bool drwnDoubleProperty::setProperty(bool value)
{
    *_storage = value ? 1.0 : 0.0;
    return true;
}

void drwnProperties::declareProperty(const std::string& name, drwnPropertyInterface* property)
{
    std::unique_ptr<drwnPropertyInterface> owned(property);
    DRWN_ASSERT_MSG((_propertiesIndex.find(name) == _propertiesIndex.end()),
                    "property \"" << name << "\" already declared");
    _propertiesIndex[name] = unsigned(_properties.size());
    _properties.emplace_back(name, std::move(owned));
}

unsigned drwnProperties::getPropertyIndex(const std::string& name) const
{
    const auto it = _propertiesIndex.find(name);
    DRWN_ASSERT_MSG(it != _propertiesIndex.end(), "property \"" << name << "\" does not exist");
    return it->second;
}

const std::string& drwnProperties::getPropertyName(unsigned indx) const
{
    DRWN_ASSERT(indx < _properties.size());
    return _properties[indx].first;
}

drwnPropertyInterface* drwnProperties::getProperty(unsigned indx) const
{
    DRWN_ASSERT(indx < _properties.size());
    return _properties[indx].second.get();
}

drwnPropertyInterface* drwnProperties::getProperty(const char* name) const
{
    DRWN_ASSERT(name != NULL);
    return getProperty(getPropertyIndex(name));
}

std::string drwnProperties::getPropertyAsString(unsigned indx) const
{
    return getProperty(indx)->getAsString();
}

int drwnProperties::getInt(unsigned indx) const
{
    const drwnPropertyInterface* p = getProperty(indx);
    DRWN_ASSERT(p->type() == DRWN_INTEGER_PROPERTY);
    return static_cast<const drwnIntegerProperty*>(p)->getValue();
}

double drwnProperties::getDouble(unsigned indx) const
{
    const drwnPropertyInterface* p = getProperty(indx);
    DRWN_ASSERT(p->type() == DRWN_DOUBLE_PROPERTY);
    return static_cast<const drwnDoubleProperty*>(p)->getValue();
}

void drwnProperties::setProperty(unsigned indx, const std::string& value)
{
    drwnPropertyInterface* p = getProperty(indx);
    if (p->isReadOnly()) {
        DRWN_LOG_ERROR("cannot set read-only property \"" << _properties[indx].first << "\"");
        return;
    }
    p->setProperty(value);
    propertyChanged(_properties[indx].first);
}

void drwnProperties::setProperty(unsigned indx, double value)
{
    drwnPropertyInterface* p = getProperty(indx);
    if (p->isReadOnly()) {
        DRWN_LOG_ERROR("cannot set read-only property \"" << _properties[indx].first << "\"");
        return;
    }
    p->setProperty(value);
    propertyChanged(_properties[indx].first);
}

void drwnProperties::setProperty(unsigned indx, int value)
{
    drwnPropertyInterface* p = getProperty(indx);
    if (p->isReadOnly()) {
        DRWN_LOG_ERROR("cannot set read-only property \"" << _properties[indx].first << "\"");
        return;
    }
    p->setProperty(value);
    propertyChanged(_properties[indx].first);
}

void drwnProperties::readProperties(const drwnXMLElement& xml, const char* tag)
{
    DRWN_ASSERT(tag != NULL);
    int position = 0;
    for (drwnXMLElement node = xml.getChild(tag, &position); !node.isEmpty(); node = xml.getChild(tag, &position)) {
        DRWN_ASSERT(node.getAttribute("name") != NULL);
        const std::string name = node.getAttribute("name");
        const auto it = _propertiesIndex.find(name);
        if (it == _propertiesIndex.end()) {
            DRWN_LOG_ERROR("property \"" << name << "\" is not defined");
            continue;
        }
        drwnPropertyInterface* p = _properties[it->second].second.get();
        if (p->isReadOnly()) {
            DRWN_LOG_WARNING("skipping read-only property \"" << name << "\"");
            continue;
        }
        p->read(node);
    }
}

void drwnProperties::writeProperties(drwnXMLElement& xml, const char* tag) const
{
    for (const auto& [name, property] : _properties) {
        if (property->isReadOnly() || !property->isPersistent()) continue;
        drwnXMLElement node = xml.addChild(tag);
        node.addAttribute("name", name.c_str());
        property->write(node);
    }
}
