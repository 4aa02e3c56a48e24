/*
 * Collects usage statistics of a session and, when the user has agreed and the rules on timing
 * allow, packs them into a compressed envelope and hands it to the sender. Events gather in memory
 * as small records that refer to shared name tables by index. A send goes through a chain of
 * checks, fixes the mode, writes the stream and compresses it. The mode must be set before the
 * stream is written, because write_content picks its packets by it. The packet writers dereference
 * the session, its project and its image without checks and rely on write_content having tested
 * the session and the project first.
 */
#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurve.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/Torvane/Network/TorvaneSessionInfoSender.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSettingValue.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSystemInfo.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Arrays/VPyramidSampler.h"
#include "Vision/OrvixVisionLib/Arrays/VRunLength.h"
#include "Vision/OrvixVisionLib/Colour/VColorModelSparseHist.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VTimer.h"
#include "Vision/OrvixVisionLib/Features/LaplacianFilters.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorHOG.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QRandomGenerator>
#include <QSettings>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <cmath>
#include <cstdio>

using OrvixVisionLib::VString;

namespace {

// These are the names under which the values live in QSettings. After a rename the stored value
// looks absent: consent would then read as false, the run count as 0, and a new random user id
// would be drawn.
const QString key_consent = QStringLiteral("AnalyticsEnabled");
const QString key_runs = QStringLiteral("no_times_run");
const QString key_type = QStringLiteral("session_info_type");
const QString key_date = QStringLiteral("session_info_date");
const QString key_user = QStringLiteral("random_user_id");

// Sends start from this run of the program on.
constexpr int first_sending_run = 5;
// JPEG quality of the photograph and zlib level of the envelope.
constexpr int photograph_quality = 75;
constexpr int envelope_level = 4;
// Colour models: bits per channel, and the skin-map levels that choose their pixels.
constexpr int colour_model_bits = 5;
constexpr int skin_level = 200;
constexpr int edit_level = 64;
// Patch samples: the width of a rectangle's patch, the height of a curve's patch, the
// HOG cell size.
constexpr int patch_width = 64;
constexpr int curve_patch_height = 64;
constexpr int hog_cell_size = 8;

// Writes the lowest byte first whatever the byte order of the machine, so 300 (0x12C) becomes 2C
// 01 00 00. The caller must provide four writable bytes at p.
void put_le32(char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
}

} // namespace

// main_in may be null: send_if_due and write_content both test the pointer before they use it.
TorvaneSessionInfo::TorvaneSessionInfo(TorvaneMain* main_in)
    : main(main_in), sender(std::make_unique<TorvaneSessionInfoSender>(main_in))
{
}

// The unique_ptr needs the complete sender type to delete it, so the destructor is defined where
// the sender's header is included.
TorvaneSessionInfo::~TorvaneSessionInfo() = default;

ZByteBuffer TorvaneSessionInfo::inq_magic() const
{
    static const char magic[8] = {'!', '#', 'Q', 'Z', 'B', 'S', '\n', '\0'};
    // The length is given explicitly because the last byte is a zero, which would be lost if the
    // array were measured as a C string.
    return ZByteBuffer(magic, 8);
}

// ---- the event log ------------------------------------------------------------------

int32_t TorvaneSessionInfo::index_of(std::vector<VString>& names, const VString& name)
{
    // A linear search, which suits a short list of distinct names. Names are only ever appended
    // here, so an index handed out earlier stays valid until clear() empties the table.
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end())
        return static_cast<int32_t>(found - names.begin());
    names.push_back(name);
    return static_cast<int32_t>(names.size() - 1);
}

// Turns the names into indexes and either appends a record or folds it into the last one. Repeats
// of an event in direct succession share one record: after three calls with the values 1, 2 and 3
// there is a single record, its count raised twice and its value 3. Another event in between
// starts a new record.
void TorvaneSessionInfo::add_event(const VString& event, const std::vector<EventParameter>& parameters)
{
    TorvaneSessionInfoRecord record;
    record.kind = index_of(event_names, event);
    for (const EventParameter& parameter : parameters) {
        // Identifiers and values are filled in step, so that position i in one belongs to position
        // i in the other. inq_event_value depends on this pairing.
        record.identifiers.push_back(index_of(parameter_names, parameter.first));
        record.values.push_back(parameter.second);
    }
    if (!events.empty() && events.back().kind == record.kind) {
        TorvaneSessionInfoRecord& last = events.back();
        // Both vectors are replaced together, because the repeated event may come with other
        // parameters than the one before it. Only the latest values survive, while the count tells
        // how often the event came.
        last.identifiers = std::move(record.identifiers);
        last.values = std::move(record.values);
        ++last.count;
        return;
    }
    events.push_back(std::move(record));
}

// The overloads with a fixed number of parameters pack their pairs, in argument order, into a
// vector for the general overload, so that indexing and folding happen in one place.
void TorvaneSessionInfo::add_event(const VString& event, const VString& p1, double v1)
{
    add_event(event, std::vector<EventParameter>{{p1, v1}});
}

void TorvaneSessionInfo::add_event(const VString& event, const VString& p1, double v1, const VString& p2, double v2)
{
    add_event(event, std::vector<EventParameter>{{p1, v1}, {p2, v2}});
}

void TorvaneSessionInfo::add_event(const VString& event, const VString& p1, double v1, const VString& p2, double v2,
                                   const VString& p3, double v3)
{
    add_event(event, std::vector<EventParameter>{{p1, v1}, {p2, v2}, {p3, v3}});
}

void TorvaneSessionInfo::add_event(const VString& event, const VString& p1, double v1, const VString& p2, double v2,
                                   const VString& p3, double v3, const VString& p4, double v4)
{
    add_event(event, std::vector<EventParameter>{{p1, v1}, {p2, v2}, {p3, v3}, {p4, v4}});
}

void TorvaneSessionInfo::add_event(const VString& event, const VString& p1, double v1, const VString& p2, double v2,
                                   const VString& p3, double v3, const VString& p4, double v4, const VString& p5,
                                   double v5)
{
    add_event(event, std::vector<EventParameter>{{p1, v1}, {p2, v2}, {p3, v3}, {p4, v4}, {p5, v5}});
}

void TorvaneSessionInfo::add_event(const VString& event, const VString& p1, double v1, const VString& p2, double v2,
                                   const VString& p3, double v3, const VString& p4, double v4, const VString& p5,
                                   double v5, const VString& p6, double v6)
{
    add_event(event, std::vector<EventParameter>{{p1, v1}, {p2, v2}, {p3, v3}, {p4, v4}, {p5, v5}, {p6, v6}});
}

// The three containers must be emptied together. Records hold indexes into the name tables, so
// records that outlived the tables would point at nothing or, later, at other names.
void TorvaneSessionInfo::clear()
{
    event_names.clear();
    parameter_names.clear();
    events.clear();
}

// Looks up one parameter of one record by name. An event index out of range and a parameter the
// record lacks both give -1.0, which a caller cannot tell from a stored value of -1.0.
double TorvaneSessionInfo::inq_event_value(int event, const VString& parameter) const
{
    if (event < 0 || event >= inq_event_count())
        return -1.0;
    const TorvaneSessionInfoRecord& record = events[static_cast<size_t>(event)];
    // The loop stops at the shorter of the two lists and checks each identifier against the table,
    // so an inconsistent record leads to the -1.0 result and not to a read out of bounds.
    for (size_t i = 0; i < record.identifiers.size() && i < record.values.size(); ++i) {
        const int32_t id = record.identifiers[i];
        if (id >= 0 && id < static_cast<int32_t>(parameter_names.size()) &&
            parameter_names[static_cast<size_t>(id)] == parameter)
            return record.values[i];
    }
    return -1.0;
}

// ---- sending --------------------------------------------------------------------------

void TorvaneSessionInfo::set_date_source(std::function<QDate()> source)
{
    // An empty function is allowed: send_if_due then falls back to the current date of the system.
    date_source = std::move(source);
}

bool TorvaneSessionInfo::has_all_packets()
{
    return true;
}

// Returns the stored id, or draws one on first use and stores it, so that later calls and later
// runs get the same number. The default of -1 lies outside the valid range and so marks a missing
// id.
int TorvaneSessionInfo::inq_random_user_id()
{
    QSettings settings;
    // A stored number outside [0, 2^31 - 1], or no number, is replaced as if absent.
    const int stored = TorvaneSettingValue::inq_int(settings, key_user, -1, 0, std::numeric_limits<int>::max(),
                                                    TorvaneSettingValue::OutOfRange::use_default);
    if (stored >= 0)
        return stored;
    // The mask clears the top bit, which keeps the number within 0 to 2^31 - 1. Without it about
    // half of the ids would turn negative and be rejected and replaced at the next read.
    const int made = static_cast<int>(QRandomGenerator::global()->generate() & 0x7FFFFFFFu);
    settings.setValue(key_user, made);
    return made;
}

int TorvaneSessionInfo::inq_runs()
{
    return TorvaneSettingValue::inq_int(QSettings(), key_runs, 0, 0, std::numeric_limits<int>::max(),
                                        TorvaneSettingValue::OutOfRange::clamp);
}

// Runs the checks from cheapest to most costly and returns silently at the first that fails, so
// nothing is written or compressed unless a send is really due. The argument full asks for the
// larger set of packets; how much of the user's data goes in depends on the stored type.
void TorvaneSessionInfo::send_if_due(bool full)
{
    if (main == nullptr || main->inq_session() == nullptr)
        return;
    QSettings settings;
    const bool consent = settings.value(key_consent, false).toBool();
    const int runs = inq_runs();
    // Consent that was never stored reads as false. A run count of 4 still holds the send back, a
    // count of 5 lets it through, and a session that is using the tutorial is left out.
    if (!consent || runs < first_sending_run || main->inq_session()->using_tutorial())
        return;

    // The more sparing type is stored as the default, so the photograph goes out only after the
    // setting has been changed to "all". Any other text in the setting also counts as restricted.
    if (!settings.contains(key_type))
        settings.setValue(key_type, QStringLiteral("restricted"));
    const QString type = settings.value(key_type).toString();

    // At most one send a day, told apart by the day of the month only.
    const int day = (date_source ? date_source() : QDate::currentDate()).day();
    // A stored day outside 1 to 31, or no number, counts as no send yet.
    if (TorvaneSettingValue::inq_int(settings, key_date, 0, 1, 31, TorvaneSettingValue::OutOfRange::use_default) == day)
        return;
    // The day is stored before the stream is built, so an attempt that fails further down still
    // counts as the send of that day and is not repeated at each call.
    settings.setValue(key_date, day);

    const bool all_data = type == QLatin1String("all");
    // Even modes carry all data and odd ones are restricted, while 0 and 1 are full and 2 and 3
    // are short. A full send with the type "restricted" is thus mode 1. write_content takes the
    // number apart again, so the two places must change together.
    mode = all_data ? (full ? 0 : 2) : (full ? 1 : 3);
    // Called for its effect alone: it makes sure an id is stored before the stream is written.
    // write_system_packet then reads the same id back.
    inq_random_user_id();

    // A stream without its skin-map, colour-model and patch packets is never sent.
    if (!has_all_packets()) {
        OrvixVisionLib::report_diagnostic(
            "TorvaneSessionInfo::send_if_due -- statistics not sent: the skin-map, colour-model and image-patch "
            "packets are not available\n");
        return;
    }

    ZByteBuffer stream;
    {
        const OrvixVisionLib::VTimer timer;
        ZWMemory memory(&stream);
        write(memory);
        if (memory.inq_error_state() != ZWStream::ERROR_NONE)
            return;
        timer.print_elapsed_time("Wrote data");
    }
    QByteArray envelope;
    if (!make_envelope(stream, envelope))
        return;
    sender->send_data(envelope);
}

// ---- pure rules -------------------------------------------------------------------------

QString TorvaneSessionInfo::without_computer_name(const QString& text)
{
    // The marker itself stays and everything after it up to the processor marker goes, line breaks
    // included: "Computer Name: X, Processor: Y" becomes "Computer Name:Processor: Y". Only the
    // first occurrence of each marker counts. A text that lacks one of them, or has them in the
    // other order, comes back unchanged.
    static const QString name_marker = QStringLiteral("Computer Name:");
    static const QString processor_marker = QStringLiteral("Processor:");
    const int name = text.indexOf(name_marker);
    const int processor = text.indexOf(processor_marker);
    if (name < 0 || processor < 0 || processor < name)
        return text;
    return text.left(name + name_marker.size()) + text.mid(processor);
}

// Finds the smallest pyramid level at which the longer side, halved once per level, is at most
// 511. A side of 511 stays at level 0, 1023 gives level 1 (511), 1024 gives level 2 (256) and 4000
// gives level 3 (500).
int TorvaneSessionInfo::skin_map_level(int width, int height)
{
    const int larger = std::max(width, height);
    if (larger < 512)
        return 0;
    int level = 1;
    while ((larger >> level) > 511)
        ++level;
    return level;
}

// Lays out the envelope as two little-endian 32-bit sizes, compressed first and uncompressed
// second, followed by the zlib data. A stream of 1000 bytes that shrinks to 300 gives 2C 01 00 00,
// E8 03 00 00 and then the 300 bytes, 308 in all. The envelope is cleared first, so after a false
// result it is empty.
bool TorvaneSessionInfo::make_envelope(const ZByteBuffer& stream, QByteArray& envelope)
{
    envelope.clear();
    const uLong length = static_cast<uLong>(std::max(stream.size, 0));
    // compressBound gives the largest size compress2 can need for this length, so one call into a
    // buffer of that size is enough. The test below keeps that size plus the 8 header bytes within
    // an int, which the byte array's size is cast to.
    uLongf capacity = compressBound(length);
    if (capacity > static_cast<uLongf>(INT_MAX - 8))
        return false;
    QByteArray out(static_cast<int>(8 + capacity), '\0');
    static const Bytef nothing = 0;
    // An empty stream may have no data pointer, and compress2 is then given the address of a dummy
    // byte. With a length of 0 that byte is not read.
    const Bytef* source = stream.data != nullptr ? stream.data : &nothing;
    if (compress2(reinterpret_cast<Bytef*>(out.data() + 8), &capacity, source, length, envelope_level) != Z_OK)
        return false;
    // compress2 has replaced capacity by the number of bytes it really wrote. The header and the
    // final size must therefore be set after the call, or they would hold the upper bound.
    put_le32(out.data(), static_cast<uint32_t>(capacity));
    put_le32(out.data() + 4, static_cast<uint32_t>(length));
    out.resize(static_cast<int>(8 + capacity));
    envelope = out;
    return true;
}

// ---- the stream -------------------------------------------------------------------------

void TorvaneSessionInfo::write_content()
{
    // The packet writers below use the session and the project without further checks, so this
    // test must stay ahead of them. If one is missing, no packet is written.
    if (main == nullptr || main->inq_session() == nullptr || main->inq_session()->inq_project() == nullptr)
        return;
    const bool all_data = mode == 0 || mode == 2;
    const bool full = mode == 0 || mode == 1;
    write_system_packet();
    write_image_size_packet();
    // The photograph goes out only with modes 0 and 2. In the restricted modes the image patches
    // further down are the only pixels cut directly from the picture.
    if (all_data)
        write_photograph_packet();
    write_body_models_packet(PACKET_BODY_MODELS, false);
    write_faces_packet();
    if (full) {
        write_body_models_packet(PACKET_TARGET_BODY_MODELS, true);
        write_meshes_packet();
        write_skin_maps_packet();
        write_colour_models_packet();
        write_contours_packet();
        write_events_packet();
    }
    // The patch packets: always with all data, else each by an independent coin toss.
    const auto drawn = [all_data] { return all_data || QRandomGenerator::global()->generateDouble() > 0.5; };
    if (drawn())
        write_joint_patches_packet();
    if (drawn())
        write_curve_patches_packet();
    if (drawn())
        write_crossing_patches_packet();
}

// Without a system info object the text is empty, but the packet still holds its three fields in
// the same order: text, run count, user id.
void TorvaneSessionInfo::write_system_packet()
{
    ZWStream& out = begin_packet(PACKET_SYSTEM);
    const QString text = main->inq_system_info() != nullptr ? main->inq_system_info()->inq_system_info() : QString();
    VString(without_computer_name(text)).write(out);
    out.write_int32(inq_runs());
    out.write_int32(inq_random_user_id());
    end_packet(false, false);
}

void TorvaneSessionInfo::write_image_size_packet()
{
    // Without an original image three zeros are written, so the packet keeps its fixed length.
    const ZGeneralPixelMap* original = main->inq_session()->inq_project()->inq_image()->inq_original_image();
    ZWStream& out = begin_packet(PACKET_IMAGE_SIZE);
    out.write_int32(original != nullptr ? original->width : 0);
    out.write_int32(original != nullptr ? original->height : 0);
    out.write_int32(original != nullptr ? original->bytes_per_pixel : 0);
    end_packet(false, false);
}

// Shrinks to half size at most, and further if the longer side would still pass
// photograph_longest_side. With a limit of 800, 1000 x 600 is halved to 500 x 300, while 4000 x
// 3000 is scaled by 0.2 to 800 x 600. The early return avoids a division by zero, and a very thin
// side is kept at 1 pixel at least.
std::pair<int, int> TorvaneSessionInfo::photograph_copy_size(int width, int height)
{
    const int longer = std::max(width, height);
    if (longer <= 0)
        return {0, 0};
    const double factor = std::min(0.5, double(photograph_longest_side) / double(longer));
    // Whole pixels, a hair of rounding error allowed for (800 / 4000 × 4000 is 800).
    const auto side = [factor](int length) { return std::max(1, int(std::floor(length * factor + 1e-9))); };
    return {side(width), side(height)};
}

void TorvaneSessionInfo::write_photograph_packet()
{
    // A reduced copy only, as the statistics dialog tells the user.
    const OrvixVisionLib::VImage working = main->inq_session()->inq_project()->inq_image()->inq_working_vimage();
    const auto [width, height] = photograph_copy_size(working.inq_no_cols(), working.inq_no_rows());
    const OrvixVisionLib::VImage jpeg = working.inq_resized(width, height).inq_jpeg_data(photograph_quality);
    jpeg.write_to_stream(begin_packet(PACKET_PHOTOGRAPH));
    end_packet(false, false);
}

// The packet type and the flag must agree, since nothing here checks that a target type comes with
// the target models. write_content pairs them.
void TorvaneSessionInfo::write_body_models_packet(int type, bool targets)
{
    const BodySculpting::BodyModelProject& project = *main->inq_session()->inq_project();
    (targets ? project.inq_target_body_models() : project.inq_body_models())->write_stream(begin_packet(type));
    end_packet(false, false);
}

void TorvaneSessionInfo::write_faces_packet()
{
    const BodySculpting::BodyModelProject& project = *main->inq_session()->inq_project();
    ZWStream& out = begin_packet(PACKET_FACES);
    // Faces of the body models come first, then those of the target models. A model without a face
    // adds nothing, and no count or model number is written here alongside the faces.
    for (const BodySculpting::BodyModels* set : {project.inq_body_models(), project.inq_target_body_models()})
        for (int i = 0; i < set->inq_no_body_models(); ++i)
            if (const BodySculpting::BodyModelFace* face = set->inq(unsigned(i))->inq_face())
                face->write_stream(out);
    end_packet(false, false);
}

void TorvaneSessionInfo::write_meshes_packet()
{
    // The vectors stay empty when there is no manipulator or no warper. All three are written
    // regardless, in a fixed order, so the packet has the same layout whether or not the image was
    // warped.
    OrvixVisionLib::VPoint2DVec warp_vertices;
    OrvixVisionLib::VPoint2DVec final_vertices;
    OrvixVisionLib::VPoint2DVec brush_offsets;
    if (BodySculpting::ImageManipulator* manipulator = main->inq_image_manipulator())
        if (BodySculpting::ImageWarper* warper = manipulator->inq_image_warper()) {
            const BodySculpting::ImageMeshes& meshes = *warper->inq_image_meshes();
            warp_vertices = meshes.inq_warp_mesh();
            final_vertices = meshes.inq_final_vertices();
            brush_offsets = meshes.inq_brush_offsets();
        }
    ZWStream& out = begin_packet(PACKET_MESHES);
    warp_vertices.write(out);
    final_vertices.write(out);
    brush_offsets.write(out);
    end_packet(false, false);
}

void TorvaneSessionInfo::write_contours_packet()
{
    const BodySculpting::BodyModels& targets = *main->inq_session()->inq_project()->inq_target_body_models();
    // Stands in for a model without contours, so that the packet holds one entry per target model
    // and the position of an entry tells which model it belongs to.
    const BodySculpting::BodyContours empty;
    ZWStream& out = begin_packet(PACKET_CONTOURS);
    for (int i = 0; i < targets.inq_no_body_models(); ++i) {
        BodySculpting::BodyModel* model = targets.inq(unsigned(i));
        (model->has_contours() ? model->inq_contours() : empty).write_stream(out);
    }
    end_packet(false, false);
}

void TorvaneSessionInfo::write_events_packet()
{
    ZWStream& out = begin_packet(PACKET_EVENTS);
    // Both name tables go ahead of the records, because the records name their event and
    // parameters by index into them. Each list is preceded by its length.
    out.write_int32(static_cast<int32_t>(event_names.size()));
    for (const VString& name : event_names)
        name.write(out);
    out.write_int32(static_cast<int32_t>(parameter_names.size()));
    for (const VString& name : parameter_names)
        name.write(out);
    out.write_int32(static_cast<int32_t>(events.size()));
    for (const TorvaneSessionInfoRecord& record : events)
        record.write(out);
    end_packet(false, false);
}

// ---- skin maps and colour models --------------------------------------------------------

void TorvaneSessionInfo::write_skin_maps_packet()
{
    const BodySculpting::BodyModels& models = *main->inq_session()->inq_project()->inq_body_models();
    ZWStream& out = begin_packet(PACKET_SKIN_MAPS);
    for (int i = 0; i < models.inq_no_body_models(); ++i) {
        BodySculpting::BodyModel* model = models.inq(unsigned(i));
        const BodySculpting::SkinMap* map = model->has_skin_map() ? &model->inq_skin_map() : nullptr;
        ZPixelMapPyramid* first = map != nullptr ? map->inq_first_pyramid_to_read() : nullptr;
        ZPixelMapPyramid* second = map != nullptr ? map->inq_second_pyramid_to_read() : nullptr;
        // The level is worked out from the first pyramid and used for both, so the two images are
        // taken at the same depth. It keeps their longer side at 511 or less.
        const int level = first != nullptr ? skin_map_level(first->inq_width(), first->inq_height()) : 0;
        // A person without a skin map still gets two images, both empty, and the threshold 128, so
        // each person takes up the same sequence of fields.
        for (ZPixelMapPyramid* pyramid : {first, second}) {
            const OrvixVisionLib::VImage image =
                pyramid != nullptr ? OrvixVisionLib::VImage(pyramid->inq_level(level)) : OrvixVisionLib::VImage();
            out.write_int32(image.inq_no_cols());
            out.write_int32(image.inq_no_rows());
            OrvixVisionLib::run_length_encode(image).write_to_stream(out);
        }
        out.write_int32(map != nullptr ? map->inq_threshold() : 128);
    }
    end_packet(false, false);
}

void TorvaneSessionInfo::write_colour_models_packet()
{
    const BodySculpting::BodyModelProject& project = *main->inq_session()->inq_project();
    const ZGeneralPixelMap* photograph_map = project.inq_image()->inq_8bit_image();
    const OrvixVisionLib::VImage photograph =
        photograph_map != nullptr ? OrvixVisionLib::VImage(*photograph_map) : OrvixVisionLib::VImage();
    const BodySculpting::BodyModels& models = *project.inq_body_models();
    ZWStream& out = begin_packet(PACKET_COLOUR_MODELS);
    for (int i = 0; i < models.inq_no_body_models(); ++i) {
        BodySculpting::BodyModel* model = models.inq(unsigned(i));
        const BodySculpting::SkinMap* map = model->has_skin_map() ? &model->inq_skin_map() : nullptr;
        OrvixVisionLib::VImage skin, edit;
        if (map != nullptr && map->inq_first_pyramid_to_read() != nullptr && map->inq_second_pyramid_to_read() != nullptr) {
            // Level 0 is used here, not the reduced level of the skin-map packet, because the
            // masks pick pixels of the photograph and must match it in rows and columns.
            skin = OrvixVisionLib::VImage(map->inq_first_pyramid_to_read()->inq_level(0));
            edit = OrvixVisionLib::VImage(map->inq_second_pyramid_to_read()->inq_level(0));
        }
        // Three groups of pixels per person: skin values above 200, edit values above 64 and edit
        // values below 64. Both edit tests are strict, so a pixel with exactly 64 falls in neither
        // group.
        const OrvixVisionLib::VImage masks[3] = {skin.inq_greater_than(skin_level), edit.inq_greater_than(edit_level),
                                                 edit.inq_less_than(edit_level)};
        for (const OrvixVisionLib::VImage& mask : masks) {
            OrvixVisionLib::VColorModelSparseHist histogram(colour_model_bits);
            // A person without a skin map of the photograph's size has empty models.
            if (mask.inq_no_rows() == photograph.inq_no_rows() && mask.inq_no_cols() == photograph.inq_no_cols() &&
                mask.inq_no_elements() > 0)
                histogram.add_pixels(photograph, OrvixVisionLib::VArray(mask));
            // Written even if no pixels were added, so that each person has exactly three
            // histograms, in the order of the masks.
            histogram.write(out);
        }
    }
    end_packet(false, false);
}

// ---- patches ------------------------------------------------------------------------------

void TorvaneSessionInfo::write_compact_record(const OrvixVisionLib::VImage& patch, ZWStream& out)
{
    OrvixVisionLib::VArray record;
    if (patch.inq_no_elements() > 0)
        record = OrvixVisionLib::mean_removed_laplacian(OrvixVisionLib::VArray(patch));
    const double* values = record.inq_data_ptr();
    const int n = record.inq_no_elements();
    // An empty record also takes this path, since any_of finds nothing in an empty range. Empty
    // and all-zero patches thus end up as the same placeholder.
    if (!std::any_of(values, values + n, [](double v) { return v != 0.0; })) {
        std::printf("Empty array\n");
        record = OrvixVisionLib::VArray(1, 0);
    }
    out.write_uint32(static_cast<unsigned>(record.inq_no_rows()));
    out.write_uint32(static_cast<unsigned>(record.inq_no_cols()));
    out.write_uint32(static_cast<unsigned>(record.inq_no_layers()));
    // The pointer is fetched again because the record may just have been replaced, which would
    // leave the earlier one dangling. Values lose their fraction and are then limited to 16 bits:
    // -3.9 is written as -3 and 40000.7 as 32767.
    const double* v = record.inq_data_ptr();
    for (int i = 0; i < record.inq_no_elements(); ++i)
        out.write_int16(static_cast<int>(std::clamp(std::trunc(v[i]), -32768.0, 32767.0)));
}

// Writes two descriptions of the same pixels: a HOG descriptor of the patch at its own size and a
// compact Laplacian record of the patch at half size. An empty patch skips the computing and
// scaling, but both parts are still written.
void TorvaneSessionInfo::write_patch_descriptors(const OrvixVisionLib::VImage& patch, ZWStream& out)
{
    OrvixVisionLib::VArray hog;
    if (patch.inq_no_elements() > 0) {
        OrvixVisionLib::VRegionDescriptorHOG descriptor(hog_cell_size);
        descriptor.set_region_size(patch.inq_no_rows(), patch.inq_no_cols(), true);
        hog = descriptor.compute(OrvixVisionLib::VArray(patch));
    }
    hog.Write(out);
    write_compact_record(patch.inq_no_elements() > 0 ? patch.inq_scaled(0.5) : patch, out);
}

void TorvaneSessionInfo::write_patch_sample(OrvixVisionLib::VPyramidSampler& sampler, const OrvixVisionLib::VRect& rect,
                                            bool mirror, ZWStream& out)
{
    rect.write(out);
    OrvixVisionLib::VImage patch = sampler.inq_rect_patch(rect, patch_width);
    // Mirroring comes before both the image and its descriptors are written, so the two always
    // agree. The rectangle is written as given, and the stream does not say here whether the patch
    // was flipped.
    if (mirror)
        patch.flip_y();
    patch.write_to_stream(out);
    write_patch_descriptors(patch, out);
}

namespace {

// The side of a person's patch squares: the integer part of the face rectangle's width.
double patch_side(const BodySculpting::Skeleton& skeleton)
{
    // A width of 83.7 gives patches of side 83. A width that is infinite or not a number gives 0,
    // so that it never reaches the rectangles.
    const double side = std::trunc(skeleton.inq_face_rect().width);
    return std::isfinite(side) ? side : 0.0;
}

} // namespace

void TorvaneSessionInfo::write_joint_patches_packet()
{
    const BodySculpting::BodyModelProject& project = *main->inq_session()->inq_project();
    const BodySculpting::BodyModels& models = *project.inq_body_models();
    OrvixVisionLib::VPyramidSampler sampler(project.inq_image()->inq_8bit_pyramid());
    ZWStream& out = begin_packet(PACKET_JOINT_PATCHES);
    for (int i = 0; i < models.inq_no_body_models(); ++i) {
        const BodySculpting::Skeleton& skeleton = models.inq(unsigned(i))->inq_skeleton();
        const std::vector<BodySculpting::SkeletonVertex*> vertices = skeleton.inq_vertices();
        const std::vector<BodySculpting::SkeletonEdge*> edges = skeleton.inq_edges();
        // The count written next must equal the number of samples the two loops produce. With 15
        // joints and 14 bones it is 13 + 13 = 26. The lower bound of 0 matters for a skeleton with
        // fewer than two joints or no bones, where the difference would be negative and turn into
        // a huge unsigned number.
        const int v = static_cast<int>(vertices.size()), e = static_cast<int>(edges.size());
        // Joints from the third on and bones from the second on.
        out.write_uint32(static_cast<unsigned>(std::max(v - 2, 0) + std::max(e - 1, 0)));
        const double s = patch_side(skeleton);
        for (int k = 2; k < v; ++k)
            write_patch_sample(sampler, OrvixVisionLib::VRect(vertices[size_t(k)]->inq_position(), s, s, 0.0), false,
                               out);
        for (int k = 1; k < e; ++k) {
            // A bone is sampled at its midpoint with the same upright square as the joints. Joints
            // come first and bones after them, without a mark between the two groups.
            const OrvixVisionLib::VPoint2D middle =
                (edges[size_t(k)]->inq_vertex1_position() + edges[size_t(k)]->inq_vertex2_position()) * 0.5;
            write_patch_sample(sampler, OrvixVisionLib::VRect(middle, s, s, 0.0), false, out);
        }
    }
    end_packet(false, false);
}

void TorvaneSessionInfo::write_curve_patches_packet()
{
    const BodySculpting::BodyModelProject& project = *main->inq_session()->inq_project();
    const BodySculpting::BodyModels& models = *project.inq_body_models();
    OrvixVisionLib::VPyramidSampler sampler(project.inq_image()->inq_8bit_pyramid());
    ZWStream& out = begin_packet(PACKET_CURVE_PATCHES);
    for (int i = 0; i < models.inq_no_body_models(); ++i)
        for (const BodySculpting::BodyCurve* curve : models.inq(unsigned(i))->collect_curves()) {
            const double n = curve->inq_no_splines();
            using OrvixVisionLib::VPoint2D;
            // The patch follows the curve as a strip reaching somewhat past both ends. For 5
            // splines the first coordinate runs from -0.5 to 6.5 and the second from 2 to 0, and
            // the strip is sampled at 8 x 6 = 48 by 64 pixels. The order of the corners decides
            // how the patch is oriented.
            const OrvixVisionLib::VQuad quad(curve->inq_point_at(VPoint2D(-0.5, 2)), curve->inq_point_at(VPoint2D(n + 1.5, 2)),
                                             curve->inq_point_at(VPoint2D(n + 1.5, 0)),
                                             curve->inq_point_at(VPoint2D(-0.5, 0)));
            quad.write(out);
            const OrvixVisionLib::VImage patch =
                sampler.inq_quad_patch(quad, 8 * (curve->inq_no_splines() + 1), curve_patch_height);
            patch.write_to_stream(out);
            write_patch_descriptors(patch, out);
        }
    end_packet(false, false);
}

void TorvaneSessionInfo::write_crossing_patches_packet()
{
    const BodySculpting::BodyModelProject& project = *main->inq_session()->inq_project();
    const BodySculpting::BodyModels& models = *project.inq_body_models();
    OrvixVisionLib::VPyramidSampler sampler(project.inq_image()->inq_8bit_pyramid());
    ZWStream& out = begin_packet(PACKET_CROSSING_PATCHES);
    for (int m = 0; m < models.inq_no_body_models(); ++m) {
        const BodySculpting::BodyModel& model = *models.inq(unsigned(m));
        const std::vector<BodySculpting::BodyCurve*> curves = model.collect_curves();
        struct Crossing {
            int i, k;
            OrvixVisionLib::VPoint2D point;
        };
        // Crossings are collected before anything is written for this person, because their number
        // has to stand in front of them in the stream.
        std::vector<Crossing> crossings;
        for (int i = 0; i < static_cast<int>(curves.size()); ++i)
            for (int k = i + 1; k < static_cast<int>(curves.size()); ++k) {
                // Two curves of the same bone are not compared. Two curves that both have no bone
                // count as the same here too, as their null pointers are equal.
                if (curves[size_t(i)]->inq_bone() == curves[size_t(k)]->inq_bone())
                    continue;
                const OrvixVisionLib::VPoint2DVec points =
                    curves[size_t(i)]->inq_spline().inq_intersections(curves[size_t(k)]->inq_spline());
                for (int p = 0; p < points.size(); ++p)
                    crossings.push_back({i, k, points[p]});
            }
        out.write_int32(static_cast<int32_t>(crossings.size()));
        const double s = patch_side(model.inq_skeleton());
        for (const Crossing& c : crossings) {
            // The two numbers are positions in this person's list from collect_curves, so they
            // mean something only together with that order.
            out.write_int32(c.i);
            out.write_int32(c.k);
            // Turned to the direction of curve i's bone, upside down on its second side.
            const BodySculpting::BodyCurve& curve = *curves[size_t(c.i)];
            // The angle stays 0 when the curve has no bone or the bone's ends coincide, as there
            // is then no direction to turn to. Otherwise it is in radians: a bone running along
            // (0, 10) gives about 1.571.
            double angle = 0.0;
            if (const BodySculpting::SkeletonEdge* bone = curve.inq_bone()) {
                const OrvixVisionLib::VPoint2D d = bone->inq_vertex2_position() - bone->inq_vertex1_position();
                if (d.x != 0.0 || d.y != 0.0)
                    angle = std::atan2(d.y, d.x);
            }
            write_patch_sample(sampler, OrvixVisionLib::VRect(c.point, s, s, angle), !curve.is_left_of_bone(), out);
        }
    }
    end_packet(false, false);
}
