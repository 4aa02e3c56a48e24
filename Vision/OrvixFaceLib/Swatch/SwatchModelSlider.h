#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QString>

#include "Utility/Maths/ZMatrix.h"
#include "Utility/Maths/ZVector.h"

class SwatchModel;

// Big-endian reading of a swatch model file held in memory. Every read checks the bytes
// left; a failed read sets the sticky failure and gives nothing.
class SwatchBytesReader
{
public:
    SwatchBytesReader(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool read_int32(int32_t& v);
    bool read_int16(int16_t& v);
    bool read_int8(int8_t& v);
    // UTF-16LE code units up to a zero unit.
    bool read_name(QString& name);
    // A short vector's stream form (count, then 16-bit values), each value / 2^shift.
    bool read_vector(ZVector& out, int shift, int32_t max_count);
    // A short matrix's stream form (rows, columns, then values row by row) / 2^shift.
    bool read_matrix(ZMatrix& out, int shift);
    size_t inq_left() const { return failed ? 0 : size - at; }
    bool has_failed() const { return failed; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool failed = false;
};

// Big-endian writing in the same forms (doubles to fixed point, halves rounding down,
// saturated to 16 bits).
class SwatchBytesWriter
{
public:
    void write_int32(int32_t v);
    void write_int16(int16_t v);
    void write_int8(int8_t v);
    void write_name(const QString& name);
    void write_vector(const ZVector& v, int shift);
    void write_matrix(const ZMatrix& m, int shift);
    std::vector<uint8_t> bytes;
};

// A named slider of a swatch model: turns a slider value x (0 no change, 1 full) into a move
// of the model's parameter vector. Sliders belong to their model.
class SwatchModelSlider
{
public:
    SwatchModelSlider(const QString& name, const SwatchModel* model) : name(name), model(model) {}
    virtual ~SwatchModelSlider() = default;
    SwatchModelSlider(const SwatchModelSlider&) = delete;
    SwatchModelSlider& operator=(const SwatchModelSlider&) = delete;

    virtual void move_parameters(double x, ZVector& parameters) const = 0;
    // The slider's own record (after its kind and name in the model file).
    virtual void write(SwatchBytesWriter& out) const = 0;
    // False for a record that is short or inconsistent with the model.
    virtual bool read(SwatchBytesReader& in) = 0;
    // 1 target, 2 average: the kind stored before the name.
    virtual int32_t inq_kind() const = 0;

    QString inq_name() const { return name; }
    // The model the slider belongs to (its column weights and parameter count).
    void set_model(const SwatchModel* owner) { model = owner; }
    bool is_relative() const { return relative; }

    // The soft limit shared by both kinds: values beyond the bound c are drawn toward it by
    // x, then everything is scaled by 1 - x / 10.
    static double soft_limit(double y, double bound, double x);

protected:
    QString name;
    bool relative = false;
    const SwatchModel* model;
};

// Draws the parameters toward the nearest of the stored target looks.
class SwatchModelSliderTarget : public SwatchModelSlider
{
public:
    using SwatchModelSlider::SwatchModelSlider;
    void move_parameters(double x, ZVector& parameters) const override;
    void write(SwatchBytesWriter& out) const override;
    bool read(SwatchBytesReader& in) override;
    int32_t inq_kind() const override { return 1; }

    // The target whose weighted distance from p is smallest (the first of equals).
    int inq_nearest(const ZVector& p) const;
    int inq_target_count() const { return int(targets.size()); }

    // Fills the slider directly (tools and tests); counts must agree.
    void set(double strength, bool relative, std::vector<ZVector> targets, std::vector<ZMatrix> back,
             std::vector<ZMatrix> forward);

private:
    double strength = 2.5;
    std::vector<ZVector> targets;
    std::vector<ZMatrix> back;
    std::vector<ZMatrix> forward;
};

// Draws the parameters toward the mean look with a bound shrinking along the parameters.
class SwatchModelSliderAverage : public SwatchModelSlider
{
public:
    SwatchModelSliderAverage(const QString& name, const SwatchModel* model) : SwatchModelSlider(name, model)
    {
        relative = true;
    }
    void move_parameters(double x, ZVector& parameters) const override;
    void write(SwatchBytesWriter& out) const override;
    bool read(SwatchBytesReader& in) override;
    int32_t inq_kind() const override { return 2; }
    void set(double strength_in, double falloff_in)
    {
        strength = strength_in;
        falloff = falloff_in;
    }

private:
    double strength = 2.5;
    double falloff = 0.1;
};
