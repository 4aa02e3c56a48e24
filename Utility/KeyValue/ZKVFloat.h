#pragma once

#include <cstdint>
#include <vector>

#include "Utility/KeyValue/ZKV.h"

// Floating-point entry (type 1): doubles. The display mode and the precision are used only
// by the key-value text writer; the program makes every entry with mode 0 and precision 6.
class ZKVFloat : public ZKV
{
public:
    static constexpr int32_t MODE_AUTOMATIC = 0;   // fixed-point when 0.001 <= |x| < 1000, else exponent form
    static constexpr int32_t MODE_FIXED = 1;
    static constexpr int32_t MODE_EXPONENT = 2;
    static constexpr int32_t DEFAULT_PRECISION = 6;

    // Mode and precision come last; with literal arguments write the doubles as doubles
    // (ZKVFloat(key, 1.0, 2.0) is two elements, ZKVFloat(key, 1.0, 2) one element in mode 2).
    ZKVFloat(const ZString& name, double v0, int32_t mode = MODE_AUTOMATIC, int32_t precision = DEFAULT_PRECISION);
    ZKVFloat(const ZString& name, double v0, double v1, int32_t mode = MODE_AUTOMATIC,
             int32_t precision = DEFAULT_PRECISION);
    ZKVFloat(const ZString& name, double v0, double v1, double v2, int32_t mode = MODE_AUTOMATIC,
             int32_t precision = DEFAULT_PRECISION);
    ZKVFloat(const ZString& name, double v0, double v1, double v2, double v3, int32_t mode = MODE_AUTOMATIC,
             int32_t precision = DEFAULT_PRECISION);
    ZKVFloat(const ZString& name, const double* values, int32_t n, int32_t mode = MODE_AUTOMATIC,
             int32_t precision = DEFAULT_PRECISION);
    ZKVFloat(const ZString& name, std::vector<double> values, int32_t mode = MODE_AUTOMATIC,
             int32_t precision = DEFAULT_PRECISION);
    ZKVFloat(const ZKVFloat& other);
    ~ZKVFloat() override;

    std::unique_ptr<ZKV> clone() const override;
    int32_t count() const override;

    int32_t inq_mode() const { return mode; }
    int32_t inq_precision() const { return precision; }

    double* values() { return elements.data(); }
    const double* values() const { return elements.data(); }
    // The first element (0 when there is none); a program error first when the count is not 1.
    double value() const;

private:
    int32_t mode;
    int32_t precision;
    std::vector<double> elements;
};
