/*
 * Holds the result of a scale estimate and carries it through XML, a binary file and a big-endian
 * stream. The two binary readers gather into locals and hand them to take, so a failed read
 * changes nothing, while read_xml fills the members directly. Each reader ends by deriving
 * parameters from props, because no writer stores them. Each writer puts scale first, then props,
 * then foreshortening, and the binary readers depend on that order.
 */
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonScaleEstimate.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cstdio>

using namespace OrvixVisionLib;

namespace BodySculpting {

double SkeletonScaleEstimate::inq_bone_length(unsigned i) const
{
    // A bone number past the end gives 0 instead of an access outside props. With scale 1000 and a
    // proportion of 0.08 the result is 80.
    if (i >= static_cast<unsigned>(props.inq_no_elements()))
        return 0.0;
    return props(static_cast<int>(i)) * scale;
}

void SkeletonScaleEstimate::reset()
{
    scale = 0.0;
    props = VArray();
    foreshortening = VArray();
}

void SkeletonScaleEstimate::write_xml(VXmlNode& parent, VXmlDoc& doc) const
{
    VXmlNode node(doc, "SkeletonScaleEstimate");
    node.add_property("scale", scale);
    node.add_property("props", props, doc);
    node.add_property("foreshortening", foreshortening, doc);
    parent.add_child(node);
}

bool SkeletonScaleEstimate::read_xml(const VXmlNode& node)
{
    node.inq_prop_val("scale", scale);
    node.inq_prop_val("props", props);
    node.inq_prop_val("foreshortening", foreshortening);
    parameters = softmax(props);
    return true;
}

bool SkeletonScaleEstimate::write(VFile& file) const
{
    return file.write(scale) && props.Write(file) && foreshortening.Write(file);
}

void SkeletonScaleEstimate::take(double s, VArray&& p, VArray&& f)
{
    scale = s;
    props = std::move(p);
    foreshortening = std::move(f);
    // Uses the member, since p has been moved from by now.
    parameters = softmax(props);
}

bool SkeletonScaleEstimate::read(VFile& file)
{
    double s = 0.0;
    VArray p;
    VArray f;
    if (!file.read(s) || !p.Read(file) || !f.Read(file))
        return false;
    take(s, std::move(p), std::move(f));
    return true;
}

void SkeletonScaleEstimate::write_stream(ZWStream& stream) const
{
    stream.write_float(static_cast<float>(scale));
    props.Write(stream);
    foreshortening.Write(stream);
}

bool SkeletonScaleEstimate::read_stream(ZRStream& stream)
{
    float s = 0.0f;
    VArray p;
    VArray f;
    if (!stream.read_float(s) || !p.Read(stream) || !f.Read(stream))
        return false;
    take(s, std::move(p), std::move(f));
    return true;
}

void SkeletonScaleEstimate::print() const
{
    std::printf("Foreshortening\tProportion\tLength\n");
    for (int i = 0; i < foreshortening.inq_no_elements(); ++i) {
        // foreshortening sets the number of rows; a bone without a proportion prints 0 for both
        // proportion and length.
        const double p = i < props.inq_no_elements() ? props(i) : 0.0;
        std::printf("%3.3f\t%3.3f\t%3.3f\n", foreshortening(i), p, p * scale);
    }
}

} // namespace BodySculpting
