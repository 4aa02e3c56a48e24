#pragma once

// Blob encodings of the framework's XML files: double vectors, double matrices and raw
// byte blocks stored as element text, either as text or as Base64 (little-endian IEEE
// doubles, a line feed after every 72 output characters). The process-wide default
// encoder chooses how they are written; reading follows each element's "encoder".

#include "MachineLearning/Base/drwnEigenFwd.h"
#include "MachineLearning/Base/drwnXMLElement.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class drwnXMLEncoder : int
{
    TEXT = 0,
    BASE64 = 1
};

namespace drwnXMLUtils {

// The process-wide default encoder used when writing (BASE64 at start).
drwnXMLEncoder defaultEncoder();
void setDefaultEncoder(drwnXMLEncoder encoder);

// "TEXT" or "BASE64", compared without regard to case; anything else is fatal.
drwnXMLEncoder parseEncoderName(const char* name);

// Vector element: "rows", "encoder" and the values as text.
drwnXMLElement encodeVector(drwnXMLElement& xml, const std::vector<double>& v);
drwnXMLElement encodeVector(drwnXMLElement& xml, const drwnEigenVector& v);
drwnXMLElement decodeVector(const drwnXMLElement& xml, std::vector<double>& v);
drwnXMLElement decodeVector(const drwnXMLElement& xml, drwnEigenVector& v);

// Matrix element: "rows", "cols", "encoder"; text row by row, Base64 in column order.
drwnXMLElement encodeMatrix(drwnXMLElement& xml, const drwnEigenMatrix& m);
drwnXMLElement decodeMatrix(const drwnXMLElement& xml, drwnEigenMatrix& m);

// Raw byte block of a length the caller knows, always written as Base64.
drwnXMLElement encodeData(drwnXMLElement& xml, const void* data, size_t length);
drwnXMLElement decodeData(const drwnXMLElement& xml, void* buffer, size_t length);

// Writes the element's one-line text and a line feed to standard output.
void dump(const drwnXMLElement& xml);

// The Base64 form as written: standard alphabet, "=" padding, a line feed after every
// 18th complete group.
std::string base64Encode(const void* data, size_t length);
// Decodes Base64 text, skipping spaces, tabs, carriage returns and line feeds; any other
// character outside the alphabet and "=" gives an empty result.
std::vector<uint8_t> base64Decode(const char* text);

// The text form of values: C-locale "%g" with precision 6.
std::string formatValue(double value);

} // namespace drwnXMLUtils
