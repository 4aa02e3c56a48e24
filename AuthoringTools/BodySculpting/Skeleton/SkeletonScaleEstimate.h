#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

class ZRStream;
class ZWStream;

namespace OrvixVisionLib {
class VFile;
class VXmlDoc;
class VXmlNode;
} // namespace OrvixVisionLib

namespace BodySculpting {

// A person's size as estimated from the skeleton's bone lengths: the
// proportion of the whole body that each bone should have (`props`, summing
// to 1), the overall scale (the sum of the bone lengths at full length, in
// pixels; 0 means that no estimate is held) and per bone the share of that
// full length the photograph shows (`foreshortening`, 0 for a bone that is
// not measured). `parameters` holds the estimator's log weights after an
// estimate and softmax(props) after a read; it is not stored.
class SkeletonScaleEstimate
{
public:
    SkeletonScaleEstimate() = default;

    // props[i] * scale; 0 when the estimate holds no proportion for the bone
    // (an empty estimate, or after reset).
    double inq_bone_length(unsigned i) const;
    bool is_empty() const { return scale == 0.0; }
    // scale 0, props and foreshortening emptied, parameters kept.
    void reset();

    // Adds the child "SkeletonScaleEstimate" with "scale", "props" and
    // "foreshortening".
    void write_xml(OrvixVisionLib::VXmlNode& parent, OrvixVisionLib::VXmlDoc& doc) const;
    // Missing properties are reported by the node and keep their old values.
    bool read_xml(const OrvixVisionLib::VXmlNode& node);
    // scale as a double, then props and foreshortening in the array's file form.
    bool write(OrvixVisionLib::VFile& file) const;
    // False, with the estimate unchanged, when the file ends early or an
    // array cannot be read.
    bool read(OrvixVisionLib::VFile& file);
    // scale as a big-endian float, then the two arrays' stream forms.
    void write_stream(ZWStream& stream) const;
    // False, with the estimate unchanged, when the stream ends early or an
    // array cannot be read.
    bool read_stream(ZRStream& stream);
    // A table of foreshortening, proportion and length per bone on stdout.
    void print() const;

    OrvixVisionLib::VArray foreshortening;
    double scale = 0.0;
    OrvixVisionLib::VArray parameters;
    OrvixVisionLib::VArray props;

private:
    // Installs what a reader read; parameters become softmax(props).
    void take(double s, OrvixVisionLib::VArray&& p, OrvixVisionLib::VArray&& f);
};

} // namespace BodySculpting
