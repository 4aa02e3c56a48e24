#include "AuthoringTools/Torvane/Session/TorvaneSessionInfo.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Network/TorvaneSessionInfoSender.h"
#include "AuthoringTools/Torvane/Session/TorvaneSession.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/Shell/TorvaneSystemInfo.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/Streams/ZWMemory.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VTimer.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QRandomGenerator>
#include <QSettings>

#include <zlib.h>

#include <algorithm>
#include <climits>

using OrvixVisionLib::VString;

namespace {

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

void put_le32(char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
}

} // namespace

TorvaneSessionInfo::TorvaneSessionInfo(TorvaneMain* main_in)
    : main(main_in), sender(std::make_unique<TorvaneSessionInfoSender>(main_in))
{
}

TorvaneSessionInfo::~TorvaneSessionInfo() = default;

ZByteBuffer TorvaneSessionInfo::inq_magic() const
{
    static const char magic[8] = {'!', '#', 'Q', 'Z', 'B', 'S', '\n', '\0'};
    return ZByteBuffer(magic, 8);
}

// ---- the event log ------------------------------------------------------------------

int32_t TorvaneSessionInfo::index_of(std::vector<VString>& names, const VString& name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end())
        return static_cast<int32_t>(found - names.begin());
    names.push_back(name);
    return static_cast<int32_t>(names.size() - 1);
}

void TorvaneSessionInfo::add_event(const VString& event, const std::vector<EventParameter>& parameters)
{
    TorvaneSessionInfoRecord record;
    record.kind = index_of(event_names, event);
    for (const EventParameter& parameter : parameters) {
        record.identifiers.push_back(index_of(parameter_names, parameter.first));
        record.values.push_back(parameter.second);
    }
    if (!events.empty() && events.back().kind == record.kind) {
        TorvaneSessionInfoRecord& last = events.back();
        last.identifiers = std::move(record.identifiers);
        last.values = std::move(record.values);
        ++last.count;
        return;
    }
    events.push_back(std::move(record));
}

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

void TorvaneSessionInfo::clear()
{
    event_names.clear();
    parameter_names.clear();
    events.clear();
}

double TorvaneSessionInfo::inq_event_value(int event, const VString& parameter) const
{
    if (event < 0 || event >= inq_event_count())
        return -1.0;
    const TorvaneSessionInfoRecord& record = events[static_cast<size_t>(event)];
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
    date_source = std::move(source);
}

bool TorvaneSessionInfo::has_all_packets()
{
    return false;
}

int TorvaneSessionInfo::inq_random_user_id()
{
    QSettings settings;
    if (!settings.contains(key_user))
        settings.setValue(key_user, static_cast<int>(QRandomGenerator::global()->generate() & 0x7FFFFFFFu));
    return settings.value(key_user).toInt();
}

void TorvaneSessionInfo::send_if_due(bool full)
{
    if (main == nullptr || main->inq_session() == nullptr)
        return;
    QSettings settings;
    const bool consent = settings.value(key_consent, false).toBool();
    const int runs = settings.value(key_runs, 0).toInt();
    if (!consent || runs < first_sending_run || main->inq_session()->using_tutorial())
        return;

    if (!settings.contains(key_type))
        settings.setValue(key_type, QStringLiteral("restricted"));
    const QString type = settings.value(key_type).toString();

    // At most one send a day, told apart by the day of the month only.
    const int day = (date_source ? date_source() : QDate::currentDate()).day();
    if (settings.contains(key_date) && settings.value(key_date).toInt() == day)
        return;
    settings.setValue(key_date, day);

    const bool all_data = type == QLatin1String("all");
    mode = all_data ? (full ? 0 : 2) : (full ? 1 : 3);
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
    static const QString name_marker = QStringLiteral("Computer Name:");
    static const QString processor_marker = QStringLiteral("Processor:");
    const int name = text.indexOf(name_marker);
    const int processor = text.indexOf(processor_marker);
    if (name < 0 || processor < 0 || processor < name)
        return text;
    return text.left(name + name_marker.size()) + text.mid(processor);
}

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

bool TorvaneSessionInfo::make_envelope(const ZByteBuffer& stream, QByteArray& envelope)
{
    envelope.clear();
    const uLong length = static_cast<uLong>(std::max(stream.size, 0));
    uLongf capacity = compressBound(length);
    if (capacity > static_cast<uLongf>(INT_MAX - 8))
        return false;
    QByteArray out(static_cast<int>(8 + capacity), '\0');
    static const Bytef nothing = 0;
    const Bytef* source = stream.data != nullptr ? stream.data : &nothing;
    if (compress2(reinterpret_cast<Bytef*>(out.data() + 8), &capacity, source, length, envelope_level) != Z_OK)
        return false;
    put_le32(out.data(), static_cast<uint32_t>(capacity));
    put_le32(out.data() + 4, static_cast<uint32_t>(length));
    out.resize(static_cast<int>(8 + capacity));
    envelope = out;
    return true;
}

// ---- the stream -------------------------------------------------------------------------

void TorvaneSessionInfo::write_content()
{
    if (main == nullptr || main->inq_session() == nullptr || main->inq_session()->inq_project() == nullptr)
        return;
    const bool all_data = mode == 0 || mode == 2;
    const bool full = mode == 0 || mode == 1;
    write_system_packet();
    write_image_size_packet();
    if (all_data)
        write_photograph_packet();
    write_body_models_packet(PACKET_BODY_MODELS, false);
    write_faces_packet();
    if (full) {
        write_body_models_packet(PACKET_TARGET_BODY_MODELS, true);
        write_meshes_packet();
        // The skin maps (0x1501) and colour models (0x1700) belong here, and the joint,
        // curve and crossing patches (0x1600, 0x1800, 0x1900) after the event log; while
        // they cannot be made, send_if_due sends no stream at all.
        write_contours_packet();
        write_events_packet();
    }
}

void TorvaneSessionInfo::write_system_packet()
{
    ZWStream& out = begin_packet(PACKET_SYSTEM);
    const QString text = main->inq_system_info() != nullptr ? main->inq_system_info()->inq_system_info() : QString();
    VString(without_computer_name(text)).write(out);
    out.write_int32(QSettings().value(key_runs, 0).toInt());
    out.write_int32(inq_random_user_id());
    end_packet(false, false);
}

void TorvaneSessionInfo::write_image_size_packet()
{
    const ZGeneralPixelMap* original = main->inq_session()->inq_project()->inq_image()->inq_original_image();
    ZWStream& out = begin_packet(PACKET_IMAGE_SIZE);
    out.write_int32(original != nullptr ? original->width : 0);
    out.write_int32(original != nullptr ? original->height : 0);
    out.write_int32(original != nullptr ? original->bytes_per_pixel : 0);
    end_packet(false, false);
}

void TorvaneSessionInfo::write_photograph_packet()
{
    const OrvixVisionLib::VImage working = main->inq_session()->inq_project()->inq_image()->inq_working_vimage();
    const OrvixVisionLib::VImage jpeg = working.inq_jpeg_data(photograph_quality);
    jpeg.write_to_stream(begin_packet(PACKET_PHOTOGRAPH));
    end_packet(false, false);
}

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
    for (const BodySculpting::BodyModels* set : {project.inq_body_models(), project.inq_target_body_models()})
        for (int i = 0; i < set->inq_no_body_models(); ++i)
            if (const BodySculpting::BodyModelFace* face = set->inq(unsigned(i))->inq_face())
                face->write_stream(out);
    end_packet(false, false);
}

void TorvaneSessionInfo::write_meshes_packet()
{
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
