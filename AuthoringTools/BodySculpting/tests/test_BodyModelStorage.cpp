/*
 * Checks that a BodyModel keeps its content through the packet stream, the XML form and the binary
 * form, and that a refused read leaves the receiving model unchanged. Helpers at the top assemble
 * streams byte by byte, independently of the writer, so framing and damage can be set exactly.
 * Most tests build a distinctive source, write or damage its bytes, read them into a differently
 * prepared target, then compare skeletons, curves, belly button and priorities. ReportCapture
 * objects collect the messages that failing reads must give.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStream.h"
#include "AuthoringTools/BodySculpting/BodyModel/HandsFeet.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyCurveSetPositioner.h"
#include "BodyModelTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMVarGauss.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// ---- building streams by hand ---------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits of v, high byte first, and drops anything above them. Building the bytes
// by shifts keeps the result independent of the machine's own byte order.
void put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// The packed length: one byte below 0x80, two with the top bit set below
// 0x4000, else four with the top two bits set.
void put_length(Bytes& b, std::size_t n)
{
    // The top bits of the first byte tell a reader which form follows: 5 becomes 05, 200 (0xC8)
    // becomes 80 C8, and 0x4000 becomes C0 00 40 00. The four-byte form has 30 bits for the
    // length, so n must stay below 0x40000000 or it would run into the marker bits.
    if (n < 0x80) {
        b.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x4000) {
        put16(b, static_cast<unsigned>(n) | 0x8000u);
    } else {
        put16(b, (static_cast<unsigned>(n) >> 16) | 0xC000u);
        put16(b, static_cast<unsigned>(n) & 0xFFFFu);
    }
}

// Offsets in the tests rely on these being eight bytes: the version word starts at byte 8 and the
// first packet at byte 10.
const Bytes magic = {0x21, 0x23, 0x51, 0x5A, 0x42, 0x20, 0x0A, 0x00};

// The type is held as an unsigned but goes into the stream as 16 bits. The payload excludes type
// and length, which framed adds, so a test can damage the content and still get a correct length
// around it.
struct Packet {
    unsigned type;
    Bytes payload;
};

// Magic, a version word, the packets as given, the end packet.
Bytes framed(const std::vector<Packet>& packets, unsigned version = 0)
{
    Bytes b = magic;
    put16(b, version);
    for (const Packet& p : packets) {
        put16(b, p.type);
        put_length(b, p.payload.size());
        b.insert(b.end(), p.payload.begin(), p.payload.end());
    }
    // The end packet is a 16-bit type of 0 followed by the one-byte packed length 0, hence three
    // bytes.
    b.insert(b.end(), {0, 0, 0});
    return b;
}

// Copies the bytes out, so the result outlives the local buffers the callers write into.
Bytes bytes_of_buffer(const ZByteBuffer& z)
{
    return Bytes(z.data, z.data + z.size);
}

// Produces the whole framed stream through the real writer, in contrast to framed, which wraps a
// payload by hand. Comparing the two kinds of bytes is what pins down the writer's framing.
Bytes written_stream(const BodyModel& m)
{
    ZByteBuffer out;
    ZWMemory stream(&out);
    BodyModelStreamWrite writer(m);
    writer.write(stream);
    return bytes_of_buffer(out);
}

// The model's packet payload: its stream form and its positioners' priors.
Bytes model_payload(const BodyModel& m)
{
    ZByteBuffer out;
    ZWMemory stream(&out);
    // The order matters: the stream form comes first and the priors follow it directly. The damage
    // test uses this to split a payload at the length of the stream form.
    m.write_stream(stream);
    m.write_positioner_models(stream);
    return bytes_of_buffer(out);
}

// Returns the reader's result, where 0 means success. The count of models read is handed out only
// when the caller passes a pointer, and it is set on failure too, so tests can check that a
// refused packet was not counted.
int read_stream_into(BodyModel& m, const Bytes& bytes, int* models_read = nullptr)
{
    ZByteBuffer in(bytes.data(), static_cast<int>(bytes.size()));
    ZRMemory stream(&in);
    BodyModelStreamRead reader(m);
    const int result = reader.read(stream, true);
    if (models_read)
        *models_read = reader.inq_no_models_read();
    return result;
}

// ---- models and comparisons -------------------------------------------------------------------

// A fitted model on a bent skeleton with a placed belly button, reversed
// priorities and, when asked, a distinct full prior for every set.
std::unique_ptr<BodyModel> distinct_model(bool full_priors)
{
    Skeleton s = upright_skeleton();
    bend_right_elbow(s, 30.0);
    auto m = fitted_model(s);
    m->set_belly_button(VPoint2D(201.123456789, 402.987654321), true);
    std::vector<std::int32_t> priorities;
    // Fifteen entries, 14 down to 0. The damage test works back from the end of the record with
    // this number, so changing the length here means changing its offset there.
    for (int i = 14; i >= 0; --i)
        priorities.push_back(i);
    m->set_curve_priority_list(priorities);
    if (full_priors) {
        for (int i = 0; i < m->inq_no_curves(); ++i) {
            BodyCurveSetPositioner* p = m->inq_curve(i)->inq_positioner();
            // Seeds run from 17 for set 0 to 21 for set 4, and the stream test rebuilds the same
            // priors from the same seeds to know what to expect. Each prior is sized by its set's
            // knot count. Storing it as the original as well makes the reference and the working
            // prior agree before the curves are updated.
            p->set_gaussian(distinct_prior(m->inq_curve(i)->inq_no_knots(), 17u + i));
            p->store_original();
        }
        m->update_curves(false);
    }
    return m;
}

// Rounds a double to the nearest float, which is what a coordinate looks like after passing
// through the stream.
float as_float(double x)
{
    return static_cast<float>(x);
}

// Compares by index, so vertices and edges must also come back in the same order. The ASSERT lines
// on the counts keep the loops within both skeletons, but a fatal failure here ends only this
// helper and the calling test runs on.
void expect_same_skeleton(const Skeleton& a, const Skeleton& b)
{
    ASSERT_EQ(a.inq_no_vertices(), b.inq_no_vertices());
    ASSERT_EQ(a.inq_no_edges(), b.inq_no_edges());
    for (int i = 0; i < a.inq_no_vertices(); ++i) {
        const SkeletonVertex* va = a.inq_vertex(static_cast<unsigned>(i));
        const SkeletonVertex* vb = b.inq_vertex(static_cast<unsigned>(i));
        EXPECT_EQ(va->inq_name(), vb->inq_name());
        EXPECT_EQ(va->inq_pinned_flag(), vb->inq_pinned_flag());
        EXPECT_NEAR(va->inq_position().x, vb->inq_position().x, 1e-3);
        EXPECT_NEAR(va->inq_position().y, vb->inq_position().y, 1e-3);
    }
    for (int j = 0; j < a.inq_no_edges(); ++j)
        EXPECT_EQ(a.inq_edge(static_cast<unsigned>(j))->inq_name(), b.inq_edge(static_cast<unsigned>(j))->inq_name());
}

// Compares curve shapes spline by spline within the given tolerance. A tolerance of 0.0 demands
// exact equality, which the tests use to show that a refused read moved nothing.
void expect_same_curves(const BodyModel& a, const BodyModel& b, double tolerance)
{
    const std::vector<BodyCurve*> ca = a.collect_curves();
    const std::vector<BodyCurve*> cb = b.collect_curves();
    ASSERT_EQ(ca.size(), cb.size());
    for (std::size_t i = 0; i < ca.size(); ++i) {
        ASSERT_EQ(ca[i]->inq_no_splines(), cb[i]->inq_no_splines());
        EXPECT_EQ(ca[i]->inq_params().bone_name, cb[i]->inq_params().bone_name);
        // The bound is inclusive because a run of n splines has n + 1 end positions: for 3 splines
        // k goes from 0 to 3.
        for (int k = 0; k <= ca[i]->inq_no_splines(); ++k) {
            EXPECT_NEAR(ca[i]->inq_spline_position(k).x, cb[i]->inq_spline_position(k).x, tolerance) << i << " " << k;
            EXPECT_NEAR(ca[i]->inq_spline_position(k).y, cb[i]->inq_spline_position(k).y, tolerance) << i << " " << k;
        }
        // Curves hang from the reading model's own bones.
        if (cb[i]->inq_bone()) {
            // This compares pointers, not names. A curve still attached to a bone of another
            // skeleton would have the right name and fail here.
            EXPECT_EQ(cb[i]->inq_bone(), b.inq_skeleton().find_edge(cb[i]->inq_params().bone_name));
        }
    }
}

class BodyModelStorageTest : public TemporaryFolderTest
{
};

} // namespace

// ---- the single-model stream ------------------------------------------------------------------

TEST_F(BodyModelStorageTest, SingleModelStreamIsFramedAndReadsBackEqual)
{
    // Full priors make each set's prior different, so priors read back in the wrong order or into
    // the wrong set would show up in the comparison below.
    const std::unique_ptr<BodyModel> source = distinct_model(true);
    std::vector<VProbModelMVarGauss> priors;
    for (int i = 0; i < 5; ++i)
        priors.push_back(distinct_prior(source->inq_curve(i)->inq_no_knots(), 17u + i));

    // Framing byte by byte: magic, version 0, one packet 0x1301 with the
    // packed length of its payload, the end packet, nothing after.
    const Bytes bytes = written_stream(*source);
    const Bytes payload = model_payload(*source);
    // The payload has to be long enough for the four-byte packed length, since the size sum and
    // the offsets below count on it: 8 magic, 2 version, 2 type, 4 length, the payload and 3 end
    // bytes.
    ASSERT_GT(payload.size(), 0x4000u);
    ASSERT_EQ(bytes.size(), 8 + 2 + 2 + 4 + payload.size() + 3);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), magic);
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(bytes[9], 0);
    EXPECT_EQ(bytes[10], 0x13);
    EXPECT_EQ(bytes[11], 0x01);
    // The mask removes the two marker bits from the first byte; the remaining 30 bits, high byte
    // first, are the length.
    const std::size_t stored_length = ((bytes[12] & 0x3Fu) << 24) | (bytes[13] << 16) | (bytes[14] << 8) | bytes[15];
    EXPECT_EQ(bytes[12] & 0xC0, 0xC0);
    EXPECT_EQ(stored_length, payload.size());
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.end() - 3), payload);
    EXPECT_EQ(Bytes(bytes.end() - 3, bytes.end()), Bytes({0, 0, 0}));

    // Read into a model of another pose whose positioners hold other priors,
    // with a skin map and photometric settings of its own.
    const std::unique_ptr<BodyModel> target = fitted_model();
    // These two settings are given values a fresh model is not expected to hold, and are checked
    // again after the read: taking in a model from a stream must leave them alone.
    target->inq_skin_map().set_threshold(77);
    target->inq_photometric_parameters().tuck_belly = 0.625;
    int models_read = 0;
    ASSERT_EQ(read_stream_into(*target, bytes, &models_read), 0);
    EXPECT_EQ(models_read, 1);

    expect_same_skeleton(source->inq_skeleton(), target->inq_skeleton());
    expect_same_curves(*source, *target, 1e-2);
    // Exact equality with the float-rounded value is intended: the chosen coordinate has more
    // digits than a float can hold, so this fixes the precision at which the stream stores it.
    EXPECT_EQ(target->inq_belly_button().x, static_cast<double>(as_float(201.123456789)));
    EXPECT_EQ(target->inq_belly_button().y, static_cast<double>(as_float(402.987654321)));
    EXPECT_TRUE(target->inq_belly_button().valid);
    EXPECT_EQ(target->inq_curve_priority_list(), source->inq_curve_priority_list());
    ASSERT_EQ(target->inq_no_curves(), 5);
    for (int i = 0; i < 5; ++i) {
        const BodyCurveSetPositioner& p = *target->inq_curve(i)->inq_positioner();
        // Both the reference and the working prior are the packet's.
        expect_same_array(p.inq_original_gaussian().inq_mean(), priors[i].inq_mean(), 1e-6);
        expect_same_array(p.inq_original_gaussian().inq_covariance(), priors[i].inq_covariance(), 1e-4);
        expect_same_array(p.inq_gaussian().inq_covariance(), priors[i].inq_covariance(), 1e-4);
        // Each set must point back to the model that was read into, not to the source or to a
        // temporary built during reading.
        EXPECT_EQ(target->inq_curve(i)->inq_body_model(), target.get());
    }
    EXPECT_TRUE(target->has_skin_map());
    EXPECT_EQ(target->inq_skin_map().inq_threshold(), 77);
    EXPECT_EQ(target->inq_photometric_parameters().tuck_belly, 0.625);
}

// The reader has to step over packet types it does not handle by their length alone, accept
// differing version words, and let a later model packet win over an earlier one.
TEST_F(BodyModelStorageTest, ModelReaderSkipsOtherPacketsAndTakesTheLastModel)
{
    const std::unique_ptr<BodyModel> first = distinct_model(false);
    const std::unique_ptr<BodyModel> second = fitted_model();
    second->set_belly_button(VPoint2D(5.5, 6.5), true);

    // A project-shaped stream: the project's packets and no model packet,
    // under any version word.
    std::mt19937 rng(3);
    std::vector<Packet> project;
    for (const unsigned type : {0x1100u, 0x1300u, 0x1350u, 0x1380u, 0x1400u, 0x1401u, 0x1601u, 0x1802u}) {
        Bytes junk(40 + rng() % 200);
        for (std::uint8_t& b : junk)
            b = static_cast<std::uint8_t>(rng());
        project.push_back({type, junk});
    }
    const std::unique_ptr<BodyModel> untouched = fitted_model();
    // Starting at -1 shows that the 0 expected below was really set by the read.
    int models_read = -1;
    EXPECT_EQ(read_stream_into(*untouched, framed(project, 0xBEEF), &models_read), 0);
    EXPECT_EQ(models_read, 0);
    expect_same_curves(*fitted_model(), *untouched, 0.0);
    EXPECT_FALSE(untouched->inq_belly_button().valid);

    // Two model packets among the others: the second replaces the first.
    std::vector<Packet> packets = project;
    // Puts the first model between the packets of type 0x1300 and 0x1350 and the second after all
    // the others, so the reader must carry on past a model packet it has already taken.
    packets.insert(packets.begin() + 2, {0x1301, model_payload(*first)});
    packets.push_back({0x1301, model_payload(*second)});
    // The target starts with another pose, other priors and reversed priorities, so matching the
    // second model means that its old content was replaced.
    const std::unique_ptr<BodyModel> target = distinct_model(true);
    ASSERT_EQ(read_stream_into(*target, framed(packets, 7), &models_read), 0);
    EXPECT_EQ(models_read, 2);
    expect_same_curves(*second, *target, 1e-2);
    EXPECT_EQ(target->inq_belly_button().x, 5.5);
    EXPECT_EQ(target->inq_curve_priority_list(), second->inq_curve_priority_list());

    // A wrong magic stops before any packet.
    Bytes wrong = framed({{0x1301, model_payload(*first)}});
    // Changes a single magic byte, 0x5A to 0x7A, and leaves a valid model packet behind it. The
    // target must still hold the second model afterwards.
    wrong[3] ^= 0x20;
    EXPECT_EQ(read_stream_into(*target, wrong), ZBOFStreamReader::RESULT_WRONG_MAGIC);
    expect_same_curves(*second, *target, 1e-2);
}

// Damages one thing at a time inside a correctly framed packet and checks the specific message, so
// a case cannot pass because of some unrelated failure. The second half repeats the idea with
// files on disk.
TEST_F(BodyModelStorageTest, DamagedModelPacketsFailAndLoadingLeavesTheModelAsItWas)
{
    const std::unique_ptr<BodyModel> source = distinct_model(false);
    ZByteBuffer stream_form;
    {
        ZWMemory w(&stream_form);
        source->write_stream(w);
    }
    const Bytes form = bytes_of_buffer(stream_form);
    const Bytes full = model_payload(*source);
    // The payload is the stream form followed by the priors, so everything past the length of the
    // form belongs to the priors.
    const Bytes gaussians(full.begin() + static_cast<long>(form.size()), full.end());
    // The record's tail, read from the end: m priorities of 4 bytes after
    // the count; before it the flag byte and two floats.
    const std::size_t count_at = form.size() - 4 * 15 - 4;
    const std::size_t sets_at = [&] {
        // The set count follows the skeleton's own stream form.
        ZByteBuffer skeleton_bytes;
        ZWMemory w(&skeleton_bytes);
        source->inq_skeleton().write(w);
        return static_cast<std::size_t>(skeleton_bytes.size);
    }();
    // Returns a copy of the form with the four bytes at the given offset replaced, high byte
    // first, and the priors put back behind it. Everything else stays valid, so the changed count
    // alone must cause the refusal.
    auto with_int = [&](std::size_t at, std::uint32_t v) {
        Bytes b = form;
        b[at] = static_cast<std::uint8_t>(v >> 24);
        b[at + 1] = static_cast<std::uint8_t>(v >> 16);
        b[at + 2] = static_cast<std::uint8_t>(v >> 8);
        b[at + 3] = static_cast<std::uint8_t>(v);
        b.insert(b.end(), gaussians.begin(), gaussians.end());
        return b;
    };
    // Only four of the five priors.
    const std::size_t one_prior = [&] {
        ZByteBuffer g;
        ZWMemory w(&g);
        source->inq_curve(4)->inq_positioner()->inq_original_gaussian().Write(w);
        return static_cast<std::size_t>(g.size);
    }();
    Bytes four_priors = full;
    four_priors.resize(full.size() - one_prior);

    struct Case {
        const char* name;
        Bytes payload;
        const char* report;
    };
    // The integers are read as signed, so 0xFFFFFFFF is a set count of -1. A priority count of
    // 0x10000000 would need 1 GiB of data, and 0x80000000 is the lowest 32-bit integer; both must
    // be refused against the bytes that are left. Sets are numbered from 0 in the report, so the
    // missing fifth prior is that of set 4.
    const std::vector<Case> cases = {
        {"six curve sets", with_int(sets_at, 6), "at most 5"},
        {"negative set count", with_int(sets_at, 0xFFFFFFFFu), "at most 5"},
        {"priorities beyond the data", with_int(count_at, 0x10000000u), "do not fit the data"},
        {"negative priority count", with_int(count_at, 0x80000000u), "do not fit the data"},
        {"four priors for five sets", four_priors, "prior of curve set 4"},
        {"record cut inside the priorities", Bytes(form.begin(), form.end() - 2), "curve priorities"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<BodyModel> target = fitted_model();
        // Made anew for each case, so a message from an earlier case cannot satisfy this one.
        ReportCapture capture;
        EXPECT_NE(read_stream_into(*target, framed({{0x1301, c.payload}})), 0);
        EXPECT_TRUE(capture.inq_messages().join("").contains(c.report)) << capture.inq_messages().join("").toStdString();
    }

    // A file whose first model packet reads and whose second is short of a
    // prior changes nothing and says so; a good file loads.
    const VString damaged = path("damaged.qzb");
    // The first packet alone would load. Loading must nevertheless keep none of it once the second
    // fails, so the file counts as a whole.
    const Bytes damaged_bytes = framed({{0x1301, full}, {0x1301, four_priors}});
    put_bytes(damaged, QByteArray(reinterpret_cast<const char*>(damaged_bytes.data()),
                                  static_cast<int>(damaged_bytes.size())));
    const std::unique_ptr<BodyModel> target = fitted_model();
    {
        ReportCapture capture;
        EXPECT_FALSE(target->load_stream_file(damaged));
        EXPECT_TRUE(capture.inq_messages().join("").contains("BodyModel::load_stream_file"));
    }
    expect_same_curves(*fitted_model(), *target, 0.0);
    EXPECT_FALSE(target->inq_belly_button().valid);
    {
        ReportCapture capture;
        EXPECT_FALSE(target->load_stream_file(path("missing.qzb")));
        EXPECT_GT(capture.count(), 0);
    }

    // Saving replaces an earlier file whole.
    const VString good = path("model.qzb");
    // Two different models go to the same path in turn. The byte comparison after the second save
    // would show anything left over from the first.
    ASSERT_TRUE(fitted_model()->save_stream_file(good));
    ASSERT_TRUE(source->save_stream_file(good));
    // QByteArray copies the bytes, and the temporary vector lives until the end of the full
    // expression, so the pointer is valid while it is read.
    EXPECT_EQ(bytes_of(good), QByteArray(reinterpret_cast<const char*>(written_stream(*source).data()),
                                         static_cast<int>(written_stream(*source).size())));
    ASSERT_TRUE(target->load_stream_file(good));
    expect_same_curves(*source, *target, 1e-2);
    EXPECT_EQ(target->inq_curve_priority_list(), source->inq_curve_priority_list());
}

// Unlike the loading test above, this goes through the packet reader directly. It checks that a
// model read almost to its end is still dropped entirely, and that surplus bytes and missing bytes
// give different results.
TEST_F(BodyModelStorageTest, ModelPacketsReadWholeOrChangeNothing)
{
    const std::unique_ptr<BodyModel> source = distinct_model(false);
    const Bytes full = model_payload(*source);
    Bytes trailing = full;
    // The extra bytes lie inside the packet, whose length includes them, so the framing is correct
    // and only the model's own reading can notice them.
    trailing.insert(trailing.end(), {0, 0, 0, 0});
    Bytes short_prior = full;
    short_prior.resize(full.size() - 3);

    const struct {
        const char* name;
        Bytes payload;
        int result;
    } cases[] = {
        {"bytes after the model", trailing, 2},
        {"a prior cut short", short_prior, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<BodyModel> target = fitted_model();
        ReportCapture capture;
        int models_read = -1;
        EXPECT_EQ(read_stream_into(*target, framed({{0x1301, c.payload}}), &models_read), c.result);
        EXPECT_EQ(models_read, 0);
        EXPECT_GT(capture.count(), 0);
        expect_same_curves(*fitted_model(), *target, 0.0);
        EXPECT_FALSE(target->inq_belly_button().valid);
        EXPECT_EQ(target->inq_curve_priority_list(), fitted_model()->inq_curve_priority_list());
        // Confirms that the source's priorities really differ from the target's, without which the
        // equality above would prove nothing.
        EXPECT_NE(target->inq_curve_priority_list(), source->inq_curve_priority_list());
    }
}

// Reads many damaged streams in search of crashes and false successes. Truncations must fail each
// time; byte flips may still give a readable model, for which only the limit on curve sets is
// checked.
TEST_F(BodyModelStorageTest, EveryTruncationAndSeededByteFlipsReadCleanlyOrFail)
{
    const std::unique_ptr<BodyModel> source = fitted_model();
    const Bytes payload = model_payload(*source);
    const Bytes whole = framed({{0x1301, payload}});
    BodyModel target;
    ReportCapture capture;

    // The file cut anywhere: the framing sees the end before the end packet.
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
        ASSERT_NE(read_stream_into(target, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut))), 0) << cut;
    // The record cut inside a well-framed packet: the model reader sees its record end
    // early and reports. Every cut in the record's first 4 KB (the skeleton, the curve
    // sets' layout and the first counts) and last bytes; through the long runs of prior
    // numbers between them a cut every 97 bytes, which lands in every field's kind many
    // times over (a read up to a late cut rebuilds the whole model, so every byte there
    // would take minutes).
    const auto next_cut = [&](std::size_t cut) {
        return cut < 4096 || cut + 64 >= payload.size() ? cut + 1 : cut + 97;
    };
    for (std::size_t cut = 0; cut < payload.size(); cut = next_cut(cut)) {
        // One capture spans the whole test, so the count is noted before each read to prove that
        // this very cut gave a report.
        const int before = capture.count();
        ASSERT_NE(read_stream_into(target, framed({{0x1301, Bytes(payload.begin(), payload.begin() + static_cast<long>(cut))}})), 0) << cut;
        ASSERT_GT(capture.count(), before) << cut;
    }
    // Seeded byte flips anywhere in the file: a clean read or a failure. Each trial
    // reads and rebuilds a whole model; the body-model fuzzer tries flips far longer.
    std::mt19937 rng(2024);
    int clean = 0;
    for (int trial = 0; trial < 600; ++trial) {
        Bytes flipped = whole;
        // One to three flips per trial. The mask lies between 1 and 255 and is never 0, so each
        // flip changes the byte it hits.
        const int flips = 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < flips; ++f)
            flipped[rng() % flipped.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        // A new model for each trial, so that the outcome depends on the flipped bytes alone and
        // not on what an earlier trial left.
        BodyModel scratch;
        if (read_stream_into(scratch, flipped) == 0) {
            ++clean;
            EXPECT_LE(scratch.inq_no_curves(), 5);
        }
    }
    // Some flipped files must still read, or the check on the curve set count inside the loop
    // would never have run.
    EXPECT_GT(clean, 0);
}

// ---- XML and binary forms ---------------------------------------------------------------------

namespace {

// The element as another reader would see it: written into a document and
// viewed there.
struct Written {
    VXmlDoc doc;
    VXmlNode root;
    explicit Written(const VXmlNode& node)
    {
        doc.append_node(node);
        root = doc.inq_root();
    }
};

} // namespace

TEST_F(BodyModelStorageTest, XmlFormReadsBackWithOptionalRecordsOnlyWhenPresent)
{
    const std::unique_ptr<BodyModel> source = distinct_model(false);
    VRect box(VPoint2D(210.5, 80.25), 40.0, 44.0, 0.125);
    source->inq_face()->set_face_rect(box);
    VXmlDoc context;
    {
        Written plain(source->write_xml(context));
        EXPECT_EQ(plain.root.inq_name(), "body_model");
        EXPECT_FALSE(plain.root.has_child("hands_feet"));
        EXPECT_FALSE(plain.root.has_child("bulges"));
        BodyModel read;
        ASSERT_TRUE(read.read_xml(plain.root, nullptr, false));
        expect_same_skeleton(source->inq_skeleton(), read.inq_skeleton());
        expect_same_curves(*source, read, 1e-3);
        // The XML form keeps more digits than the stream. Rounded to a float the coordinate would
        // be about 201.1234589, off by nearly 2e-6, and would fail this tolerance.
        EXPECT_NEAR(read.inq_belly_button().x, 201.123457, 1e-6);
        EXPECT_TRUE(read.inq_belly_button().valid);
        EXPECT_NEAR(read.inq_face()->inq_face_rect().centre.x, 210.5, 1e-6);
        EXPECT_FALSE(read.has_hands_feet());
        EXPECT_FALSE(read.has_contours());
    }
    // These calls are made for their effect: asking for the hands and feet or the contours brings
    // the record into being. The earlier write had neither child, and the next one has both.
    source->inq_hands_feet();
    source->inq_contours();
    Written full(source->write_xml(context));
    EXPECT_TRUE(full.root.has_child("hands_feet"));
    EXPECT_TRUE(full.root.has_child("bulges"));
    const BodyModel read(full.root, nullptr, nullptr, false);
    EXPECT_TRUE(read.has_hands_feet());
    EXPECT_TRUE(read.has_contours());
    expect_same_curves(*source, read, 1e-3);

    // The skeleton is the first child whatever its name.
    const VString file = path("model.xml");
    VXmlDoc doc;
    doc.append_node(source->write_xml(context));
    ASSERT_TRUE(doc.save(file));
    QString text = QString::fromUtf8(bytes_of(file));
    // The lookahead demands white space or a closing bracket after the name, so longer element
    // names that merely begin with it are left alone.
    text.replace(QRegularExpression("<skeleton(?=[\\s>])"), "<frame").replace("</skeleton>", "</frame>");
    ASSERT_FALSE(text.contains("<skeleton>"));
    put_bytes(file, text.toUtf8());
    VXmlDoc renamed(file);
    BodyModel from_renamed;
    ASSERT_TRUE(from_renamed.read_xml(renamed.inq_root(), nullptr, false));
    expect_same_skeleton(source->inq_skeleton(), from_renamed.inq_skeleton());
}

// Covers the binary form, which holds the skeleton, the set count and the sets, in that order.
// Positions come back within 1e-9, much closer than through the stream. The inner scopes end each
// VFile before the same path is opened again.
TEST_F(BodyModelStorageTest, BinaryFormReadsBackAndRefusesMoreThanFiveSets)
{
    const std::unique_ptr<BodyModel> source = distinct_model(false);
    const VString file = path("model.bin");
    {
        VFile out(file, VFile::binary_write);
        ASSERT_TRUE(source->write_binary(out));
    }
    const std::unique_ptr<BodyModel> target = fitted_model();
    // Set beforehand to a value the source does not have, so the check after the read can tell an
    // untouched belly button from a replaced one.
    target->set_belly_button(VPoint2D(1, 2), true);
    {
        VFile in(file, VFile::binary_read);
        ASSERT_TRUE(target->read_binary(in, nullptr, false));
        // The reader must use up the record exactly; leftover bytes would mean that reading and
        // writing disagree about the layout.
        EXPECT_EQ(in.inq_bytes_left(), 0);
    }
    expect_same_skeleton(source->inq_skeleton(), target->inq_skeleton());
    expect_same_curves(*source, *target, 1e-9);
    // Not in this form: the belly button stays.
    EXPECT_EQ(target->inq_belly_button().x, 1.0);

    // The same record claiming six sets.
    {
        VFile out(file, VFile::binary_write);
        ASSERT_TRUE(source->inq_skeleton().write(out));
        // Claims six sets while five follow. Expecting the limit's own message shows that the
        // count itself is refused, not merely the end of the data met later.
        ASSERT_TRUE(out.write(6));
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(source->inq_curve(i)->write(out));
    }
    const std::unique_ptr<BodyModel> untouched = fitted_model();
    ReportCapture capture;
    VFile in(file, VFile::binary_read);
    EXPECT_FALSE(untouched->read_binary(in, nullptr, false));
    EXPECT_TRUE(capture.last().contains("at most 5"));
    expect_same_curves(*fitted_model(), *untouched, 0.0);
}

TEST_F(BodyModelStorageTest, ModelWithoutCurveSetsReadsBackWithoutAnyInEveryForm)
{
    // A person just placed from a face box: skeleton only.
    BodyModel newcomer(upright_skeleton(), nullptr);
    const VString file = path("newcomer.bin");
    {
        VFile out(file, VFile::binary_write);
        ASSERT_TRUE(newcomer.write_binary(out));
    }
    VXmlDoc context;
    Written xml(newcomer.write_xml(context));
    struct Form {
        const char* name;
        std::function<bool(BodyModel&)> read;
    };
    // The lambdas capture by reference, so the newcomer, the file path and the XML document must
    // stay alive until the loop below has run them.
    const std::vector<Form> forms = {
        {"stream", [&](BodyModel& m) { return read_stream_into(m, written_stream(newcomer)) == 0; }},
        {"file", [&](BodyModel& m) {
             VFile in(file, VFile::binary_read);
             return m.read_binary(in, nullptr, false);
         }},
        {"xml", [&](BodyModel& m) { return m.read_xml(xml.root, nullptr, false); }},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        // The target starts out with five curve sets, so a count of 0 after the read means they
        // were removed and not simply left unread.
        const std::unique_ptr<BodyModel> target = fitted_model();
        ASSERT_TRUE(f.read(*target));
        EXPECT_EQ(target->inq_no_curves(), 0);
        expect_same_skeleton(newcomer.inq_skeleton(), target->inq_skeleton());
    }
}

// A value that is not finite anywhere in a model's stream or XML form refuses
// the whole model and leaves the one read into as it was.
TEST_F(BodyModelStorageTest, ValuesThatAreNotFiniteRefuseTheModel)
{
    const double nan = std::nan("");
    // in_stream marks the cases that are also tried through the packet stream; the XML form is
    // tried for all of them. spoil puts one bad value into an otherwise good model.
    struct Case {
        const char* name;
        bool in_stream;
        std::function<void(BodyModel&)> spoil;
    };
    const std::vector<Case> cases = {
        {"joint", true, [&](BodyModel& m) { m.inq_skeleton().update_vertex_position(9u, VPoint2D(nan, 3)); }},
        {"belly button", true, [&](BodyModel& m) { m.set_belly_button(VPoint2D(2, HUGE_VAL), true); }},
        {"curve offset", true,
         [&](BodyModel& m) { m.inq_curve(1)->inq_curve(0)->set_offset_deviation(2, nan); }},
        {"face point", false,
         [&](BodyModel& m) { m.set_face_feature_points(VPoint2DVec(VPoint2D(1, 2), VPoint2D(nan, 4))); }},
        {"bulge contour", false, [&](BodyModel& m) {
             VContour c;
             for (int j = 0; j < 4; ++j)
                 c.append_point(VPoint2D(10.0 * j, j == 2 ? nan : 5.0));
             VContourVec list;
             list.append_contour(c);
             m.inq_contours().set_bulges(list, list, {}, {});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils a fresh source, so exactly one bad value is present at a time. This
        // source has a valid belly button and the target has none, so the flag would give away a
        // partly applied read.
        std::unique_ptr<BodyModel> source = distinct_model(false);
        c.spoil(*source);
        ReportCapture capture;
        if (c.in_stream) {
            const std::unique_ptr<BodyModel> target = fitted_model();
            EXPECT_NE(read_stream_into(*target, framed({{0x1301, model_payload(*source)}})), 0);
            expect_same_curves(*fitted_model(), *target, 0.0);
            EXPECT_FALSE(target->inq_belly_button().valid);
        }
        VXmlDoc doc;
        const VXmlNode node = source->write_xml(doc);
        const std::unique_ptr<BodyModel> target = fitted_model();
        EXPECT_FALSE(target->read_xml(node, nullptr, false));
        expect_same_curves(*fitted_model(), *target, 0.0);
        EXPECT_FALSE(target->inq_belly_button().valid);
        EXPECT_GE(capture.count(), 1);
    }
}
