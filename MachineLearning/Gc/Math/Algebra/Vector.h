#pragma once

// A fixed-size vector of N elements, the grid size and offset type of the grid solver.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>

namespace Gc::Math::Algebra {

template <std::size_t N, class T>
class Vector
{
public:
    Vector() { _data.fill(T()); }
    Vector(std::initializer_list<T> values)
    {
        if (values.size() != N) throw std::invalid_argument("Vector: wrong number of elements");
        std::size_t i = 0;
        for (const T& v : values) _data[i++] = v;
    }
    Vector(T x, T y)
        requires(N == 2)
        : _data{x, y}
    {
    }

    T& operator[](std::size_t i) { return _data[i]; }
    const T& operator[](std::size_t i) const { return _data[i]; }
    bool operator==(const Vector&) const = default;

private:
    std::array<T, N> _data;
};

}  // namespace Gc::Math::Algebra
