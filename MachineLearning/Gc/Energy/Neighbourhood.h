#pragma once

// The arcs of every node of a grid energy, as offsets to the neighbour each arc leads to.

#include "MachineLearning/Gc/Math/Algebra/Vector.h"

#include <vector>

namespace Gc::Energy {

template <std::size_t N, class T>
class Neighbourhood
{
public:
    using Offset = Math::Algebra::Vector<N, T>;

    Neighbourhood() = default;

    // The box of the given half-size around the centre, first coordinate running fastest,
    // with or without the centre itself.
    void Box(const Offset& halfSize, bool includeCentre)
        requires(N == 2)
    {
        _offsets.clear();
        for (T y = -halfSize[1]; y <= halfSize[1]; y++) {
            for (T x = -halfSize[0]; x <= halfSize[0]; x++) {
                if (x == 0 && y == 0 && !includeCentre) continue;
                _offsets.push_back(Offset(x, y));
            }
        }
    }

    void Push(const Offset& offset) { _offsets.push_back(offset); }
    std::size_t Elements() const { return _offsets.size(); }
    const Offset& operator[](std::size_t i) const { return _offsets[i]; }

private:
    std::vector<Offset> _offsets;
};

}  // namespace Gc::Energy
