#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"

// The editing mode of the face, with the face's feature points on the left canvas.
class TorvaneModeEditFace : public TorvaneModeEditBase
{
    Q_OBJECT

public:
    explicit TorvaneModeEditFace(TorvaneMain* main_in);

    QString inq_name() const override { return QStringLiteral("EDIT_FACE"); }
    // Its own left-canvas companion, TorvaneModeEditFaceMarkup.
    void create_companion() override;
};
