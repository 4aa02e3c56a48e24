/*
 * Passes each part of a body model that its record keeps through single precision, in place.
 * Joints, scale estimate, curve sets, face and bulge record each go through a memory record of
 * their own, using the same write and read methods that storage uses, while the belly button is
 * cast directly. The positioners are updated last, because they must follow the rounded values.
 * The overload for a set applies this to one person after another.
 */
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStoredForm.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyCurveSet.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonScaleEstimate.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Streams/ZRMemory.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

namespace BodySculpting {

namespace {

// The part written to a record and read back from it into the same object. Its own
// record always reads; a failure is a fault, reported, and leaves the part as it was.
template <typename Write, typename Read>
void through_record(Write write, Read read, const char* what)
{
    ZByteBuffer record;
    {
        // This scope ends the writer before the reader opens, so nothing is still writing to the
        // buffer when it is read back.
        ZWMemory out(&record);
        write(out);
    }
    ZRMemory in(&record);
    if (!read(in))
        OrvixVisionLib::report_diagnostic("round_to_stored_form -- %s does not read back from its own record\n", what);
}

} // namespace

void round_to_stored_form(BodyModel& model)
{
    Skeleton& skeleton = model.inq_skeleton();
    for (SkeletonVertex* joint : skeleton.inq_vertices())
        through_record([joint](ZWStream& out) { joint->write(out); }, [joint](ZRStream& in) { return joint->read(in); },
                       "a joint");
    // This is a local copy, unlike the joints and curve sets, which are changed through their
    // pointers; the rounded estimate reaches the skeleton only through set_scale_estimate below.
    SkeletonScaleEstimate scale = skeleton.inq_scale_estimate();
    through_record([&scale](ZWStream& out) { scale.write_stream(out); },
                   [&scale](ZRStream& in) { return scale.read_stream(in); }, "the scale estimate");
    skeleton.set_scale_estimate(scale);
    for (BodyCurveSet* set : model.inq_curve_sets())
        through_record([set](ZWStream& out) { set->write(out); }, [set](ZRStream& in) { return set->read(in); },
                       "a curve set");
    // The casts do the rounding: 0.1 as a double comes back as about 0.10000000149. The valid flag
    // is passed separately, since the new point is built from coordinates alone.
    const OrvixVisionLib::VPoint2D belly = model.inq_belly_button();
    model.set_belly_button(OrvixVisionLib::VPoint2D(static_cast<float>(belly.x), static_cast<float>(belly.y)),
                           belly.valid);
    if (BodyModelFace* face = model.inq_face())
        through_record([face](ZWStream& out) { face->write_stream(out); },
                       [face](ZRStream& in) { return face->read_stream(in); }, "the face record");
    // The bulge record: the outlines the estimate found and the bulge buster's proportions.
    if (model.has_contours()) {
        // Asked for only after has_contours, because inq_contours creates the record on first use
        // and rounding must not add one.
        BodyContours& contours = model.inq_contours();
        through_record([&contours](ZWStream& out) { contours.write_stream(out); },
                       [&contours](ZRStream& in) { return contours.read_stream(in); }, "the bulge record");
    }
    model.update_positioners_keeping_curves();
}

void round_to_stored_form(BodyModels& models)
{
    for (int i = 0; i < models.inq_no_body_models(); ++i)
        if (BodyModel* model = models.inq(static_cast<unsigned>(i)))
            round_to_stored_form(*model);
}

} // namespace BodySculpting
