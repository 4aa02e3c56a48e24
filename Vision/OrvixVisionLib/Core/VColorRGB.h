#pragma once

class QColor;

namespace OrvixVisionLib {

class VArray;
class VString;

// An 8-bit RGB colour. Channels computed from real numbers are truncated
// toward zero and keep their low 8 bits (no saturation unless said).
class VColorRGB
{
public:
    VColorRGB();
    VColorRGB(int red, int green, int blue);
    // 0xRRGGBB.
    explicit VColorRGB(int packed);
    explicit VColorRGB(const QColor& colour);
    // An array of exactly three elements gives its elements in order; any
    // other array gives black.
    explicit VColorRGB(const VArray& channels);
    // The first of "r", "g", "b", "c", "y", "m", "k", "w" (tested in that
    // order) that the name contains decides; none gives red.
    explicit VColorRGB(const VString& name);

    static VColorRGB from_palette(int index);
    // a * t + b * (1 - t), t clamped to [0, 1].
    static VColorRGB inq_blend(const VColorRGB& a, const VColorRGB& b, double t);

    void set(int red, int green, int blue);
    void set_red(int value);
    void set_green(int value);
    void set_blue(int value);
    void set_qcolor(const QColor& colour);

    unsigned char inq_red() const { return red; }
    unsigned char inq_green() const { return green; }
    unsigned char inq_blue() const { return blue; }
    // Red, green, blue for 0, 1, 2; 0 otherwise.
    int inq_channel(int i) const;
    QColor to_qcolor() const;

    bool operator==(const VColorRGB& other) const;
    bool operator<(const VColorRGB& other) const;

    int inq_l1_distance(const VColorRGB& other) const;
    // Euclidean distance scaled to 0..1.
    double inq_distance(const VColorRGB& other) const;
    double inq_squared_distance(const VColorRGB& other) const;
    VColorRGB inq_scaled(double factor) const;
    void scale(double factor);
    // Scales by 1 + amount, but never past 255 for the brightest channel.
    VColorRGB inq_brightened(double amount) const;
    void brighten(double amount);

private:
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;
};

} // namespace OrvixVisionLib
