#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"

#include <array>

class TorvaneDrawOcclusionPolygon;
class TorvaneModeMarkupOcclusionSingle;

// The left-canvas companion of the overlap markup stage: the photograph, washed out, with
// the outlines of the two overlapping regions that the stage asks about (no fill, not
// pickable), so the overlap itself stays visible beside the right canvas's choice.
class TorvaneModeMarkupOcclusionLeft : public TorvaneModeBase
{
    Q_OBJECT

public:
    TorvaneModeMarkupOcclusionLeft(TorvaneMain* main_in, TorvaneModeMarkupOcclusionSingle* owner_in = nullptr);

    QString inq_name() const override { return inq_mode_name(TorvaneModeId::markup_occlusions_single_left); }
    void add_draws(TorvaneCanvasController* controller) override;
    void remove_draws() override;
    // Outlines the owner's overlap in hand (nothing when none).
    void refresh_outlines();

    TorvaneDrawOcclusionPolygon* inq_outline_draw(int k) const { return outline_draws[static_cast<std::size_t>(k)]; }

private:
    TorvaneModeMarkupOcclusionSingle* owner = nullptr;
    std::array<TorvaneDrawOcclusionPolygon*, 2> outline_draws {nullptr, nullptr};
};
