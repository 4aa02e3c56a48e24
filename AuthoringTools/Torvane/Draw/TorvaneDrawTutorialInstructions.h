#pragma once

#include "AuthoringTools/Torvane/Draw/VQSVGDraw.h"

class QString;

// A tutorial's instruction picture drawn over the whole photograph while its sample
// session is open: stretched over the photograph's rectangle, never moved and never
// picked by the mouse, so that the clicks it explains reach what lies under it.
class TorvaneDrawTutorialInstructions : public VQSVGDraw
{
public:
    TorvaneDrawTutorialInstructions(const QString& file_name, const OrvixVisionLib::VRect& image_rect);

    double inq_pick_distance(const QPointF& point) override;
    void drag_to(const QTransform& view, const QPointF& point, bool without_alt) override;
    int inq_type() const override { return 26; }
    // The draw's integer value, which nothing of the tutorial uses: -1.
    int inq_value() const { return value; }

    // The instruction picture of a tutorial whose sample session lies in `session_folder`:
    // "instructions_<language>.svg" there (the language code always added, English too);
    // empty when the file is not there.
    static QString inq_instructions_path(const QString& session_folder);

private:
    int value = -1;
};
