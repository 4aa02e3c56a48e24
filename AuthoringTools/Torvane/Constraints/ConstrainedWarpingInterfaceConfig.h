#pragma once

#include <QObject>

// The settings of the constraint section's drawing tools that the interface shows: the
// brush size and hardness as the brush group's sliders give them (size -1 ... 1, hardness
// 0 ... 1). The size sets the brush radius in photograph pixels, relative to the
// photograph's shorter side so that a slider position paints alike on small and large
// photographs; the line tool draws lines one brush diameter wide.
class ConstrainedWarpingInterfaceConfig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double brush_size READ inq_brush_size WRITE set_brush_size NOTIFY brushSizeChanged)
    Q_PROPERTY(double brush_hardness READ inq_brush_hardness WRITE set_brush_hardness NOTIFY brushHardnessChanged)

public:
    // The radius at the slider's ends as fractions of the shorter side: the middle of the
    // slider paints with about a twentieth of it, half a face of a standing person.
    static constexpr double smallest_radius = 0.01;
    static constexpr double largest_radius = 0.2;

    explicit ConstrainedWarpingInterfaceConfig(QObject* parent = nullptr);

    double inq_brush_size() const { return brush_size; }
    // Clamped to -1 ... 1; not a number is ignored.
    void set_brush_size(double size);
    double inq_brush_hardness() const { return brush_hardness; }
    // Clamped to 0 ... 1; not a number is ignored.
    void set_brush_hardness(double hardness);

    // The brush radius in pixels for a photograph whose shorter side is that long: from
    // smallest_radius to largest_radius of it, evenly in the logarithm of the radius; at
    // least one pixel.
    double inq_brush_radius(double shorter_side) const;

signals:
    void brushSizeChanged(double size);
    void brushHardnessChanged(double hardness);

private:
    double brush_size = 0.0;
    double brush_hardness = 1.0;
};
