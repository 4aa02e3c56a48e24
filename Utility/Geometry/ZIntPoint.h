#pragma once

#include <cstdint>
#include <memory>

class QSize;
class ZDoublePoint;
class ZKV;
class ZKVInteger;
class ZString;

// A point of integer pixel coordinates; also used as a size (x = width, y = height).
class ZIntPoint
{
public:
    constexpr ZIntPoint() = default;
    constexpr ZIntPoint(int32_t x, int32_t y) : x(x), y(y) {}
    explicit ZIntPoint(const QSize& size);
    // Rounds each coordinate to ceil(c - 0.5): a half goes to the lower integer.
    explicit ZIntPoint(const ZDoublePoint& p);
    // From an integer entry of exactly 2 signed values; throws the key-value check error otherwise.
    explicit ZIntPoint(const ZKV& kv);

    QSize to_qsize() const;
    // A new integer entry (decimal, signed) holding x and y; the caller owns it.
    std::unique_ptr<ZKVInteger> to_kv(const ZString& name) const;

    double length() const;

    // Arithmetic shifts of both coordinates (n taken modulo 32).
    void shift_up(int n);
    void shift_down(int n);
    ZIntPoint shifted_up(int n) const;
    ZIntPoint shifted_down(int n) const;

    constexpr ZIntPoint operator+(const ZIntPoint& o) const { return {x + o.x, y + o.y}; }
    constexpr ZIntPoint operator-(const ZIntPoint& o) const { return {x - o.x, y - o.y}; }
    constexpr bool operator==(const ZIntPoint&) const = default;

    int32_t x = 0;
    int32_t y = 0;
};
