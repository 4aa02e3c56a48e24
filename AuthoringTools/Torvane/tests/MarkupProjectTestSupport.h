#pragma once

// People for the markup tests: a pose whose limbs overlap, projects of fitted people
// written to a file for the session to open, and the people of a project as bytes.

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectStreamWrite.h"
#include "AuthoringTools/BodySculpting/Project/CurvePriorities.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZWFile.h"
#include "Utility/Streams/ZWMemory.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

// A person with both arms folded across the chest: arms, collars and torso overlap.
inline BodySculpting::Skeleton folded_arms()
{
    using OrvixVisionLib::VPoint2D;
    OrvixVisionLib::VPoint2DVec p;
    for (const VPoint2D& q : {VPoint2D(200, 50), VPoint2D(200, 100), VPoint2D(200, 150), VPoint2D(260, 150),
                              VPoint2D(205, 235), VPoint2D(140, 215), VPoint2D(140, 150), VPoint2D(195, 255),
                              VPoint2D(262, 240), VPoint2D(200, 350), VPoint2D(230, 350), VPoint2D(230, 500),
                              VPoint2D(230, 650), VPoint2D(170, 350), VPoint2D(170, 500), VPoint2D(170, 650)})
        p.append_point(q);
    return BodySculpting::Skeleton::build_from_points(p);
}

// Writes a project on the photograph file with a fitted person for each skeleton, moved by
// its shift, and the edited copies made; false when the photograph or the file fails.
inline bool write_people_project(const QString& photo_path,
                                 const std::vector<std::pair<BodySculpting::Skeleton, OrvixVisionLib::VPoint2D>>& people,
                                 const QString& project_path)
{
    BodySculpting::BodyModelProject source{OrvixVisionLib::VString(photo_path)};
    if (source.inq_status() != 0)
        return false;
    for (const auto& [skeleton, shift] : people) {
        auto model = fitted_model(skeleton);
        model->transform(OrvixVisionLib::VTransform2DSim(0.0, 1.0, shift.x, shift.y));
        source.inq_body_models()->add_body_model(std::move(model));
    }
    source.reset_target_body_models(true);
    // As the program saves a marked-up project: the project's order of bones handed to
    // every person.
    source.inq_curve_priorities()->distribute();
    BodySculpting::BodyModelProjectStreamWrite writer(source);
    ZWFile file;
    if (!file.open(ZFilePath(project_path)))
        return false;
    writer.write(file);
    file.close();
    return true;
}

// The people of a project as their stream form and their face records': equal bytes,
// equal people.
inline std::string people_bytes(const BodySculpting::BodyModelProject& project)
{
    ZByteBuffer bytes;
    {
        ZWMemory out(&bytes);
        project.inq_body_models()->write_stream(out);
        for (int i = 0; i < project.inq_no_body_models(); ++i)
            project.inq_body_model(static_cast<unsigned>(i))->inq_face()->write_stream(out);
    }
    return std::string(reinterpret_cast<const char*>(bytes.data), static_cast<size_t>(bytes.size));
}
