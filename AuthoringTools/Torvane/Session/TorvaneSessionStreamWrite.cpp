/*
 * Adds to a saved body-model project the packets that only a whole document carries, in the form
 * TorvaneSessionStreamRead takes them back. The base class writer holds the project, and this
 * class draws the rest from two optional sources: the image manipulator for live picture state,
 * and a session state filled in beforehand, partly with sections already turned into bytes. Each
 * packet is opened, filled and closed before the next one opens, and a source that is null or has
 * nothing to say leaves its packet out. The order is part of the format, since some packets build
 * on what earlier ones set up when the file is read.
 */
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamWrite.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/ImageWarp/WarpParameterInterface.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamRead.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

using Read = TorvaneSessionStreamRead;

// Both pointers are kept as given and are looked at only when the packets are written, so what
// they point to must outlive the writing. Either may be null: with two people, no manipulator and
// no session state, the photometric packet is the only one added here.
TorvaneSessionStreamWrite::TorvaneSessionStreamWrite(const BodySculpting::BodyModelProject& project_in,
                                                     BodySculpting::ImageManipulator* image_manipulator_in,
                                                     const SessionState* session_state_in)
    : BodySculpting::BodyModelProjectStreamWrite(project_in), image_manipulator(image_manipulator_in),
      session_state(session_state_in)
{
}

TorvaneSessionStreamWrite::~TorvaneSessionStreamWrite() = default;

void TorvaneSessionStreamWrite::write_extra_packets()
{
    if (session_state != nullptr) {
        ZWStream& out = begin_packet(Read::PACKET_PERSONS);
        out.write_int32(session_state->current_person);
        out.write_int32(session_state->second_person);
        end_packet(false, false);
    }

    // Without people there is no packet at all, which also keeps the call for body model 0 below
    // within range. The settings go out in index order with no count before them, so the people
    // must be in the same order when they are read back.
    const int people = project.inq_no_body_models();
    if (people > 0) {
        ZWStream& out = begin_packet(Read::PACKET_PHOTOMETRIC);
        for (int i = 0; i < people; ++i)
            project.inq_body_model(static_cast<unsigned>(i))->inq_photometric_parameters().write_stream(out);
        // The skin layers follow, measured against the first person's skin settings.
        if (image_manipulator != nullptr && image_manipulator->has_image_retexturer())
            image_manipulator->inq_image_retexturer()->write_state(out, *project.inq_body_model(0));
        end_packet(false, false);
    }

    // These bytes are copied as they stand, with no length or version added inside the packet.
    // That lets a face editor project that no editor took on reading go back into the file
    // unchanged.
    if (session_state != nullptr && session_state->face_editor_data.size > 0) {
        ZWStream& out = begin_packet(Read::PACKET_FACE_EDITOR);
        out.write(session_state->face_editor_data.data, session_state->face_editor_data.size);
        end_packet(false, false);
    }

    // The create call has to come before the effects are asked for: its true result is what
    // permits using the returned pointer without a check.
    if (image_manipulator != nullptr && image_manipulator->create_image_global_effects()) {
        image_manipulator->inq_image_global_effects()->write_parameters(begin_packet(Read::PACKET_PICTURE_ADJUSTMENTS));
        end_packet(false, false);
    }

    if (session_state != nullptr && session_state->shape_sliders.size > 0) {
        ZWStream& out = begin_packet(Read::PACKET_SHAPE_SLIDERS);
        out.write(session_state->shape_sliders.data, session_state->shape_sliders.size);
        end_packet(false, false);
    }

    // After the sliders' packet, whose reading starts the shape section afresh.
    if (session_state != nullptr && session_state->tools_edits.size > 0) {
        ZWStream& out = begin_packet(Read::PACKET_TOOLS_EDITS);
        out.write(session_state->tools_edits.data, session_state->tools_edits.size);
        end_packet(false, false);
    }

    if (session_state != nullptr && session_state->face_section.size > 0) {
        ZWStream& out = begin_packet(Read::PACKET_FACE_SECTION);
        out.write(session_state->face_section.data, session_state->face_section.size);
        end_packet(false, false);
    }

    if (session_state != nullptr && session_state->picture_section.size > 0) {
        ZWStream& out = begin_packet(Read::PACKET_PICTURE_SECTION);
        out.write(session_state->picture_section.data, session_state->picture_section.size);
        end_packet(false, false);
    }

    if (session_state != nullptr && session_state->skin_section.size > 0) {
        ZWStream& out = begin_packet(Read::PACKET_SKIN_SECTION);
        out.write(session_state->skin_section.data, session_state->skin_section.size);
        end_packet(true, false);
    }

    if (image_manipulator != nullptr && image_manipulator->has_image_warper()) {
        BodySculpting::ImageWarper* warper = image_manipulator->inq_image_warper();
        if (const BodySculpting::ImageWarpConstraintManagerInterface* constraints =
                warper->inq_constraint_manager_interface()) {
            // The packet type doubles as the version of the layout, so a changed layout needs a
            // type of its own and PACKET_CONSTRAINTS_LAST moved to it, or files would be read by
            // the wrong rules.
            constraints->write_stream(begin_packet(Read::PACKET_CONSTRAINTS_LAST));
            end_packet(true, false);
            // Regions switched off are kept in the file above; that they are off, here.
            if (constraints->inq_constraints_off()) {
                // Written only for the off state, because a file without this packet is read as
                // having its regions on.
                begin_packet(Read::PACKET_CONSTRAINTS_SECTION).write_uint8(0);
                end_packet(false, false);
            }
        }
        // The border strength chosen while no border was held: version 1, then the strength.
        if (const auto parameters = warper->inq_warp_parameter_interface();
            parameters && parameters->inq_chosen_border_strength()) {
            // The payload is eight bytes, an int32 version and a 32-bit float. With no chosen
            // strength the packet is left out rather than filled with a default.
            ZWStream& out = begin_packet(Read::PACKET_BORDER_STRENGTH);
            out.write_int32(Read::BORDER_STRENGTH_VERSION);
            out.write_float(static_cast<float>(*parameters->inq_chosen_border_strength()));
            end_packet(false, false);
        }
        // The offsets follow the constraints, whose lines shape the mesh they belong to.
        const OrvixVisionLib::VPoint2DVec& offsets = warper->inq_image_meshes()->inq_brush_offsets();
        // The reader keeps offsets only when their count fits the warper's mesh, so writing them
        // before the constraints that shape that mesh could get them dropped.
        if (!offsets.empty()) {
            offsets.write(begin_packet(Read::PACKET_BRUSH_OFFSETS));
            end_packet(true, false);
        }
    }

    // The view travels inside the mode's packet, after the name, so a state with an empty mode
    // name saves no view either.
    if (session_state != nullptr && !session_state->mode_name.isEmpty()) {
        ZWStream& out = begin_packet(Read::PACKET_MODE);
        OrvixVisionLib::VString(session_state->mode_name).write(out);
        session_state->view_rect.write(out);
        end_packet(false, false);
    }

    // Unlike the optional sections, this is written for false as well, so a file saved with a
    // session state always says which it was.
    if (session_state != nullptr) {
        begin_packet(Read::PACKET_LITE).write_bool(session_state->lite_mode);
        end_packet(false, false);
    }

    // A path the reader would refuse (too long) is left out: the project stays readable.
    if (session_state != nullptr && !session_state->source_photograph.isEmpty() &&
        session_state->source_photograph.toUtf8().size() <= Read::MAX_SOURCE_PHOTOGRAPH_BYTES) {
        // The limit checked above counts UTF-8 bytes, not characters: a path of 2000 characters
        // taking three bytes each comes to 6000, over 4096, and is left out.
        ZWStream& out = begin_packet(Read::PACKET_SOURCE_PHOTOGRAPH);
        out.write_int32(Read::SOURCE_PHOTOGRAPH_VERSION);
        out.write_qstring_utf8(session_state->source_photograph);
        end_packet(false, false);
    }
}
