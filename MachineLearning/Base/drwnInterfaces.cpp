/*
 * Gives objects that can save to and load from an XML element their file reading, file writing and
 * console output. Each operation names its top element by type() and leaves the content to the
 * object's own load or save. Reading turns fatal errors into false, while writing lets them reach
 * the caller.
 */
#include "MachineLearning/Base/drwnInterfaces.h"

#include "MachineLearning/Base/drwnLogger.h"
#include "MachineLearning/Base/drwnXMLElement.h"
#include "MachineLearning/Base/drwnXMLUtils.h"

#include <cstring>
#include <iostream>

bool drwnWriteable::readFile(const char* filename)
{
    try {
        DRWN_ASSERT(filename != NULL);
        drwnXMLElement node = drwnXMLElement::parseFile(filename, type());
        if (node.isEmpty()) {
            DRWN_LOG_ERROR("failed to read " << type() << " from \"" << filename << "\"");
            return false;
        }
        const char* version = node.getAttribute("drwnVersion");
        if (version != nullptr) {
            // Only the first three characters are compared, so versions that differ later count as
            // equal. A mismatch or missing version just warns, and loading goes on.
            if (strncmp(version, DRWN_VERSION, 3) != 0) {
                DRWN_LOG_WARNING(filename << " was created by a different version of Duvivu");
            }
        } else {
            DRWN_LOG_WARNING(filename << " is missing Duvivu version number");
        }
        return load(node);
    } catch (const drwnFatalError&) {
        // The fatal message is already logged; the read fails.
        return false;
    }
}

void drwnWriteable::printAsXml() const
{
    // The default encoder is shared state. The member initialiser saves it before the constructor
    // body switches to text, and the destructor restores it even if save throws.
    struct TextEncoder {
        drwnXMLEncoder previous = drwnXMLUtils::defaultEncoder();
        TextEncoder() { drwnXMLUtils::setDefaultEncoder(drwnXMLEncoder::TEXT); }
        ~TextEncoder() { drwnXMLUtils::setDefaultEncoder(previous); }
    };
    drwnXMLElement node = drwnXMLElement::createTopElement(type());
    {
        TextEncoder text;
        save(node);
    }
    std::cout << node.toXMLString(true) << std::endl;
}

bool drwnWriteable::writeFile(const char* filename) const
{
    DRWN_ASSERT(filename != NULL);
    drwnXMLElement node = drwnXMLElement::createTopElement(type());
    // A failed save returns false before any file is touched; a failed file write is a fatal check
    // instead.
    if (!save(node)) {
        DRWN_LOG_ERROR("failed to write " << type() << " to \"" << filename << "\"");
        return false;
    }
    node.addAttribute("drwnVersion", DRWN_VERSION);
    const int err = node.writeFile(filename);
    DRWN_ASSERT_TEXT_MSG(err == drwnXMLElement::eXMLErrorNone, "err == eXMLErrorNone",
                         drwnXMLElement::parseErrorText(err));
    return true;
}
