#pragma once

#include "AuthoringTools/Torvane/Modes/TorvaneModeEditBase.h"

#include <memory>

namespace OrvixVisionLib {
class VArray;
} // namespace OrvixVisionLib

// The editing mode of the free-hand reshaping tools ("EDIT_TOOLS"): brushes that warp the
// photograph's mesh, drags of the body's curves and joints, and the bulge buster. Nine
// tools, numbered 0-8 (the number is also what the usage log records):
// 0 bulge buster, 1 drag, 2 expand, 3 edit body, 4 repair, 5 drag rigid, 6 edit body
// local, 7 contract, 8 revert. "edit body" is the tool at construction.
//
// Each tool keeps a brush size relative to the face width (the width of the face box of
// the session's current person), 0.5 for every tool at construction.
class TorvaneModeEditTools : public TorvaneModeEditBase
{
    Q_OBJECT

public:
    static constexpr int tool_count = 9;
    static constexpr int edit_body_tool = 3;
    static constexpr int edit_body_local_tool = 6;
    // What a curve dragged locally measures its reach in while no face width is known.
    static constexpr double default_local_curve_radius = 50.0;

    explicit TorvaneModeEditTools(TorvaneMain* main_in);
    ~TorvaneModeEditTools() override;

    QString inq_name() const override { return QStringLiteral("EDIT_TOOLS"); }

    int inq_current_tool() const { return current_tool; }
    // The current tool's relative size (0 for a tool number beyond the table).
    double inq_tool_relative_radius() const;
    // How far a local curve drag reaches, in image units: the relative size of "edit body
    // local" times the face width of the session's current person; the default without
    // a project, a person or a face box. The shape mode asks it for its local curve drags.
    double inq_local_curve_radius() const;

private:
    int current_tool = edit_body_tool;
    // One relative size per tool (9 x 1 x 1).
    std::unique_ptr<OrvixVisionLib::VArray> relative_radii;
};
