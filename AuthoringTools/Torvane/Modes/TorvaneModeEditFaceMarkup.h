#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"

// The left-canvas companion of the face editing mode, where the face's feature points are
// corrected. Shows the photograph washed out.
class TorvaneModeEditFaceMarkup : public TorvaneModeBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditFaceMarkup(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("EDIT_FACE_MARKUP"); }
};
