#pragma once

#include "AuthoringTools/Torvane/Network/TorvaneSessionInfoRecord.h"
#include "Utility/PacketStream/ZBOFStreamWriter.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TorvaneMain;
class TorvaneSessionInfoSender;

namespace OrvixVisionLib {
class VImage;
class VPyramidSampler;
class VRect;
} // namespace OrvixVisionLib

// The usage statistics of one editing session: a log of editing events that is packed,
// with a sample of the session's data, into a "!#QZBS" packet stream and handed to the
// statistics sender when a send is due. The main object makes exactly one and keeps it
// for its whole life; the session empties the log whenever a newly opened document
// starts. Nothing of it is written to disk: each send builds its stream in memory.
//
// Mode of a send (set just before the stream is written): 0 all data, full send;
// 1 restricted data, full send; 2 all data, short send; 3 restricted data, short send.
// The photograph itself goes only into the all-data modes, which the user chooses in
// the interface ("session_info_type" "all").
//
// GUI thread only.
class TorvaneSessionInfo : public ZBOFStreamWriter
{
public:
    // Packet types, in the order they are written.
    static constexpr int PACKET_SYSTEM = 0x1000;
    static constexpr int PACKET_IMAGE_SIZE = 0x1100;
    static constexpr int PACKET_PHOTOGRAPH = 0x2300;
    static constexpr int PACKET_BODY_MODELS = 0x1200;
    static constexpr int PACKET_FACES = 0x1400;
    static constexpr int PACKET_TARGET_BODY_MODELS = 0x1201;
    static constexpr int PACKET_MESHES = 0x1300;
    static constexpr int PACKET_SKIN_MAPS = 0x1501;
    static constexpr int PACKET_COLOUR_MODELS = 0x1700;
    static constexpr int PACKET_CONTOURS = 0x2000;
    static constexpr int PACKET_EVENTS = 0x2200;
    static constexpr int PACKET_JOINT_PATCHES = 0x1600;
    static constexpr int PACKET_CURVE_PATCHES = 0x1800;
    static constexpr int PACKET_CROSSING_PATCHES = 0x1900;

    // One named value of an event.
    using EventParameter = std::pair<OrvixVisionLib::VString, double>;

    // Creates the statistics sender with the same main object. The main object may be
    // null (then the stream holds no packets).
    explicit TorvaneSessionInfo(TorvaneMain* main_in);
    ~TorvaneSessionInfo() override;

    // "!#QZBS", a line feed and a zero byte.
    ZByteBuffer inq_magic() const override;
    // The packets of the current mode in their order. Without a main object or an open
    // project there is nothing to describe and nothing is written.
    void write_content() override;

    // ---- the event log --------------------------------------------------------------
    // Records an event with its named values in order. Event and parameter names are
    // stored once each (the parameter names are shared by all events). When the last
    // record is of the same event (its parameters are not compared) it takes the new
    // values and its count grows by one, so a slider drag or a brush stroke stays one
    // record with the latest values and the run's length.
    void add_event(const OrvixVisionLib::VString& event, const std::vector<EventParameter>& parameters);
    void add_event(const OrvixVisionLib::VString& event, const OrvixVisionLib::VString& p1, double v1);
    void add_event(const OrvixVisionLib::VString& event, const OrvixVisionLib::VString& p1, double v1,
                   const OrvixVisionLib::VString& p2, double v2);
    void add_event(const OrvixVisionLib::VString& event, const OrvixVisionLib::VString& p1, double v1,
                   const OrvixVisionLib::VString& p2, double v2, const OrvixVisionLib::VString& p3, double v3);
    void add_event(const OrvixVisionLib::VString& event, const OrvixVisionLib::VString& p1, double v1,
                   const OrvixVisionLib::VString& p2, double v2, const OrvixVisionLib::VString& p3, double v3,
                   const OrvixVisionLib::VString& p4, double v4);
    void add_event(const OrvixVisionLib::VString& event, const OrvixVisionLib::VString& p1, double v1,
                   const OrvixVisionLib::VString& p2, double v2, const OrvixVisionLib::VString& p3, double v3,
                   const OrvixVisionLib::VString& p4, double v4, const OrvixVisionLib::VString& p5, double v5);
    void add_event(const OrvixVisionLib::VString& event, const OrvixVisionLib::VString& p1, double v1,
                   const OrvixVisionLib::VString& p2, double v2, const OrvixVisionLib::VString& p3, double v3,
                   const OrvixVisionLib::VString& p4, double v4, const OrvixVisionLib::VString& p5, double v5,
                   const OrvixVisionLib::VString& p6, double v6);
    // Empties the event names, the parameter names and the records; the mode is kept.
    void clear();
    // The value of the first parameter of that name in record `event`; -1 when the record
    // has none or there is no such record.
    double inq_event_value(int event, const OrvixVisionLib::VString& parameter) const;

    const std::vector<OrvixVisionLib::VString>& inq_event_names() const { return event_names; }
    const std::vector<OrvixVisionLib::VString>& inq_parameter_names() const { return parameter_names; }
    const std::vector<TorvaneSessionInfoRecord>& inq_events() const { return events; }
    int inq_event_count() const { return static_cast<int>(events.size()); }

    // ---- sending --------------------------------------------------------------------
    // Sends at most once a day, with the user's consent ("AnalyticsEnabled"), from the
    // fifth run on ("no_times_run") and never in a tutorial session. A due send stores
    // the day of the month ("session_info_date"), the data type when absent
    // ("session_info_type" "restricted") and the user number when absent
    // ("random_user_id"), and sets the mode from the type and `full`. A stored day outside
    // 1 to 31 counts as none. The envelope of the
    // stream goes to the sender only when the stream can be written whole; while some of
    // its packets cannot be made, one diagnostic line says so and nothing is handed over.
    void send_if_due(bool full);
    // "no_times_run": 0 when absent or not a number, clamped to [0, 2^31 - 1].
    static int inq_runs();
    // The sender, owned; it posts only with the user's consent and a configured address.
    TorvaneSessionInfoSender* inq_sender() const { return sender.get(); }

    int inq_mode() const { return mode; }
    void set_mode(int mode_in) { mode = mode_in; }
    TorvaneMain* inq_main() const { return main; }

    // Where send_if_due takes today's date from (the system's date by default).
    void set_date_source(std::function<QDate()> source);

    // ---- pure rules -----------------------------------------------------------------
    // The longest side of the photograph's copy in the statistics.
    static constexpr int photograph_longest_side = 800;
    // The size of the photograph's copy for a working image of width x height: at most
    // half of it and at most `photograph_longest_side` pixels on its longer side, the
    // aspect kept, each side at least 1.
    static std::pair<int, int> photograph_copy_size(int width, int height);
    // The system-information text with everything between the first "Computer Name:"
    // and the first "Processor:" removed; both markers stay. Unchanged when either marker
    // is missing or "Processor:" comes first.
    static QString without_computer_name(const QString& text);
    // The skin-map pyramid level that goes into the statistics for a level-0 size of
    // width x height: 0 when the larger side is below 512, else the smallest j >= 1 for
    // which larger side / 2^j (integer part) is at most 511.
    static int skin_map_level(int width, int height);
    // The envelope of a stream: 4 bytes compressed length and 4 bytes stream length
    // (both little-endian), then the stream compressed with zlib at level 4. False, with
    // `envelope` emptied, when zlib fails.
    static bool make_envelope(const ZByteBuffer& stream, QByteArray& envelope);
    // The compact record of a colour patch: per layer the mean removed and the
    // zero-border Laplacian taken ("Empty array" on the standard output and the
    // 1 x 0 x 1 array when nothing is left), written as uint32 rows, columns and
    // layers, then every element truncated to int16 in storage order.
    static void write_compact_record(const OrvixVisionLib::VImage& patch, ZWStream& out);
    // A patch sample: the rectangle, the photograph under it 64 pixels wide from the
    // 8-bit pyramid, its HOG descriptor (cells of 8 over the patch) and the compact
    // record of the patch halved in both directions. mirror turns the patch upside down.
    static void write_patch_sample(OrvixVisionLib::VPyramidSampler& sampler, const OrvixVisionLib::VRect& rect,
                                   bool mirror, ZWStream& out);
    // The patch's HOG descriptor, its compact record halved, after the patch itself.
    static void write_patch_descriptors(const OrvixVisionLib::VImage& patch, ZWStream& out);

private:
    // Each packet of the stream.
    void write_system_packet();
    void write_image_size_packet();
    void write_photograph_packet();
    void write_body_models_packet(int type, bool targets);
    void write_faces_packet();
    void write_meshes_packet();
    void write_contours_packet();
    void write_events_packet();
    void write_skin_maps_packet();
    void write_colour_models_packet();
    void write_joint_patches_packet();
    void write_curve_patches_packet();
    void write_crossing_patches_packet();
    // Whether every packet of the stream can be written.
    static bool has_all_packets();
    // "random_user_id" from the settings, made and stored first when absent, not a number
    // or outside [0, 2^31 - 1].
    static int inq_random_user_id();
    // The index of `name` in `names`, appended when absent.
    static int32_t index_of(std::vector<OrvixVisionLib::VString>& names, const OrvixVisionLib::VString& name);

    TorvaneMain* main = nullptr;
    std::vector<OrvixVisionLib::VString> event_names;
    std::vector<OrvixVisionLib::VString> parameter_names;
    std::vector<TorvaneSessionInfoRecord> events;
    int mode = 0;
    std::function<QDate()> date_source;
    std::unique_ptr<TorvaneSessionInfoSender> sender;
};
