#pragma once

// Torso templates for the test person, so that the tummy tuck and the belly-button choice
// are available: one part laid on the person's own torso curves, written for both genders
// into a data folder of the test's own.

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/tests/DataFolderTestSupport.h"
#include "AuthoringTools/BodySculpting/tests/TorsoTemplateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

// Writes "torso_female.bin" and "torso_male.bin" into `folder` for the model: the torso
// rectangle is measured with the model's scale unit by a retexturer that finds no templates
// (`empty_folder` holds none). False when the model has no face or torso curves, or a file
// cannot be written.
inline bool write_torso_templates_for(BodySculpting::BodyModelProject* project, const BodySculpting::BodyModel& model,
                                      const QString& folder, const QString& empty_folder)
{
    if (model.inq_face() == nullptr)
        return false;
    const double scale = 0.05 * model.inq_face()->inq_face_rect().height;
    if (!(scale > 0.0))
        return false;
    OrvixVisionLib::VRect torso;
    {
        const ScopedDataFolder empty(empty_folder);
        torso = BodySculpting::ImageRetexturer(project, scale, true)
                    .inq_curve_set_rect(model, BodySculpting::ImageRetexturer::torso_area);
    }
    if (torso.is_empty())
        return false;
    const std::string bytes = torso_templates::template_file(
        BodySculpting::ImageRetexturer::torso_area, {torso_templates::part_on_model(model, torso, 0, 0, 17)});
    for (const char* name : {"torso_female.bin", "torso_male.bin"}) {
        QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            return false;
    }
    return true;
}
