// The body-model set's stored forms: an XML element, a VFile record and a
// big-endian stream record, each the person count followed by every model's
// own form. The readers build the new models apart and replace the set's
// models only when every one read, so a damaged record changes nothing.

#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cstdint>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// The fewest bytes one model's record can take: its counts (joints, bones,
// curve sets) in the file form; the same with the belly button and the
// priority count in the stream form.
constexpr std::int64_t min_file_model_bytes = 12;
constexpr std::int64_t min_stream_model_bytes = 25;

// The stored person count, refused when it is negative or the data left
// cannot hold that many models (bytes_left < 0: not known).
bool fits_data(std::int64_t count, std::int64_t bytes_left, std::int64_t min_bytes, const char* method)
{
    if (count < 0 || (bytes_left >= 0 && count > bytes_left / min_bytes)) {
        report_diagnostic("%s -- %lld body models do not fit the data\n", method, static_cast<long long>(count));
        return false;
    }
    return true;
}

// n models read one after the other by `read_one` into new models bound to
// the project, each with both cached bone transforms of every curve
// recomputed for the bones as read; empty after a report when one fails.
template <class ReadOne>
bool read_models(std::int64_t n, BodyModelProject* project, const char* method, ReadOne read_one,
                 std::vector<std::unique_ptr<BodyModel>>& read)
{
    for (std::int64_t i = 0; i < n; ++i) {
        auto model = std::make_unique<BodyModel>(project);
        if (!read_one(*model)) {
            report_diagnostic("%s -- body model %lld cannot be read\n", method, static_cast<long long>(i));
            return false;
        }
        for (BodyCurve* curve : model->collect_curves())
            curve->refresh_frame();
        read.push_back(std::move(model));
    }
    return true;
}

} // namespace

// ---- XML ------------------------------------------------------------------------------------

VXmlNode BodyModels::write_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "body_models");
    node.add_property("no_body_models", inq_no_body_models());
    for (const auto& model : body_models)
        node.add_child(model->write_xml(doc));
    return node;
}

bool BodyModels::read_xml(const VXmlNode& node, BodyCurveSetComputeStats* statistics, bool rebuild)
{
    // A "body_models" element holds the models; any other element is the
    // first model, followed by the others as its siblings.
    const VXmlNode first = node.inq_name() == "body_models" ? node.inq_first_child() : node;
    std::vector<std::unique_ptr<BodyModel>> read;
    for (VXmlNode element = first; !element.is_null(); element = element.inq_next_sibling()) {
        auto model = std::make_unique<BodyModel>(project);
        if (!model->read_xml(element, statistics, rebuild)) {
            report_diagnostic("BodyModels::read_xml -- body model %d cannot be read\n", static_cast<int>(read.size()));
            return false;
        }
        read.push_back(std::move(model));
    }
    body_models = std::move(read);
    return true;
}

// ---- VFile ------------------------------------------------------------------------------------

bool BodyModels::write_binary(VFile& file) const
{
    bool ok = file.write(inq_no_body_models());
    for (const auto& model : body_models)
        ok = ok && model->write_binary(file);
    return ok;
}

bool BodyModels::read_binary(VFile& file, BodyCurveSetComputeStats* statistics, bool rebuild)
{
    const char* method = "BodyModels::read_binary";
    int stored = 0;
    if (!file.read(stored)) {
        report_diagnostic("%s -- the file ends before the body model count\n", method);
        return false;
    }
    // No count says "no models"; a negative one is damaged.
    if (stored <= 0) {
        clear();
        if (stored < 0)
            report_diagnostic("%s -- a negative body model count\n", method);
        return stored == 0;
    }
    const int n = std::min(1000000, stored);
    if (!fits_data(n, file.inq_bytes_left(), min_file_model_bytes, method))
        return false;
    std::vector<std::unique_ptr<BodyModel>> read;
    if (!read_models(n, project, method, [&](BodyModel& m) { return m.read_binary(file, statistics, rebuild); }, read))
        return false;
    body_models = std::move(read);
    return true;
}

// ---- stream -----------------------------------------------------------------------------------

void BodyModels::write_stream(ZWStream& stream) const
{
    stream.write_int32(inq_no_body_models());
    for (const auto& model : body_models)
        model->write_stream(stream);
}

bool BodyModels::read_stream(ZRStream& stream)
{
    const char* method = "BodyModels::read_stream";
    std::int32_t n = 0;
    if (!stream.read_int32(n)) {
        report_diagnostic("%s -- the stream ends before the body model count\n", method);
        return false;
    }
    if (n <= 0) {
        clear();
        if (n < 0)
            report_diagnostic("%s -- a negative body model count\n", method);
        return n == 0;
    }
    if (!fits_data(n, known_bytes_left(stream), min_stream_model_bytes, method))
        return false;
    std::vector<std::unique_ptr<BodyModel>> read;
    if (!read_models(n, project, method, [&](BodyModel& m) { return m.read_stream(stream); }, read))
        return false;
    body_models = std::move(read);
    return true;
}

} // namespace BodySculpting
