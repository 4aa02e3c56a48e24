/*
 * Writes one face's editing state, whole or for a single section, as a packet stream.
 * write_content uses the mode as a filter at each step: sliders first, then the value record, the
 * two names and finally the feature names, which FaceControlSet writes into this same stream. The
 * value record is also available as a static method that works on a foreign writer, which is how
 * QZSuperProjectWriter shares its form.
 */
#include "FaceRetouch/Files/QZWriter.h"

#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Files/TwoLetterRecordList.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Streams/ZWStream.h"

namespace {

// Differs from the project stream's magic in the fifth byte only, a space here instead of 'X'.
constexpr char MAGIC[8] = {'!', '#', 'Q', 'Z', ' ', ' ', '\n', 0};

// Every slider of the tree below `node` (pre-order), of section `mode` of the main tree or
// of every section for mode 0.
void write_slider_subtree(ZWStream& out, const ZBaseNode& node)
{
    // A slider goes out as the pair id, value. Other nodes write nothing themselves, but their
    // children are still visited.
    if (node.inq_kind() == ZBaseNode::KIND_SLIDER) {
        out.write_int32(node.inq_id());
        out.write_int32(static_cast<const ZSliderNode&>(node).inq_value());
    }
    for (const std::unique_ptr<ZBaseNode>& child : node.inq_children())
        write_slider_subtree(out, *child);
}

}  // namespace

QZWriter::QZWriter(const FaceEditState* state_in, int32_t mode_in) : mode(mode_in), state(state_in) {}

ZByteBuffer QZWriter::inq_magic() const
{
    return ZByteBuffer(MAGIC, 8);
}

void QZWriter::write_value_record_packet(ZBOFStreamWriter& writer, const FaceEditState& face)
{
    TwoLetterRecordList values;
    face.write_value_record(values);
    values.write(writer.begin_packet(0x1505));
    writer.end_packet(false, false);
}

// Without a state no content packet is written.
void QZWriter::write_content()
{
    if (!state)
        return;
    const FaceControlSet& controls = state->inq_controls();
    {
        ZWStream& out = begin_packet(0x1401);
        if (const ZRootNode* main = controls.inq_main_tree())
            for (const std::unique_ptr<ZBaseNode>& section : main->inq_children())
                if (mode == 0 || section->inq_id() == mode)
                    write_slider_subtree(out, *section);
        // The second tree has no section filter: it is written whole for modes 0 and 105 and
        // otherwise not at all.
        if (mode == 0 || mode == 105)
            if (const ZRootNode* second = controls.inq_second_tree())
                for (const std::unique_ptr<ZBaseNode>& node : second->inq_children())
                    write_slider_subtree(out, *node);
        // Ends the list of pairs, so no slider may have the id -1. With no slider selected the
        // packet holds this value alone.
        out.write_int32(-1);
        end_packet(false, false);
    }
    {
        // The settings of the sections written, in this order; no packet
        // without a record.
        TwoLetterRecordList values;
        // Flags are reduced to 0 or 1, while "SP" and "MH" keep their numbers. Mode 100 gives "GL"
        // alone; mode 105 gives no record and therefore no packet.
        if (mode == 0 || mode == 100)
            values.add("GL", state->inq_gl_flag() != 0);
        if (mode == 0 || mode == 101) {
            values.add("SP", state->inq_sp_value());
            values.add("MH", state->inq_mh_value());
        }
        if (mode == 0 || mode == 102)
            values.add("RE", state->inq_re_flag() != 0);
        // The whole state keeps the engine's "SM" flag too: a reader without
        // it would set the flag, so an undo would change it.
        if (mode == 0)
            values.add("SM", state->inq_sm_flag() != 0);
        if (!values.inq_records().empty()) {
            values.write(begin_packet(0x1505));
            end_packet(false, false);
        }
    }
    // Both names belong to section 102, and an empty one gets no packet.
    if (mode == 0 || mode == 102) {
        const std::pair<int, ZUString> names[] = {
            {0x1504, state->inq_catch_light_name()},
            {0x1507, state->inq_contact_lens_name()},
        };
        for (const auto& [type, text] : names)
            if (text.length() > 0) {
                begin_packet(type).write_ustring(text);
                end_packet(false, false);
            }
    }
    controls.write_feature_names(*this, *state, mode);
}
