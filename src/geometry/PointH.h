#pragma once

#include <iosfwd>

#include "geometry/Point.h"

namespace knotfit {

/// A homogeneous point (w, X1, ..., XN), weight first: the point X / w, or for w = 0 a direction.
template <int N>
class PointH : public Coordinates<PointH<N>, N == 0 ? 0 : N + 1> {
 public:
  using Coordinates<PointH, N == 0 ? 0 : N + 1>::Coordinates;

  PointH() = default;

  /// `point` with weight 1.
  explicit PointH(const Point<N>& point) {
    this->Extend(point.size() + 1, 0.0);
    (*this)[0] = 1.0;
    std::copy(point.begin(), point.end(), this->begin() + 1);
  }

  /// The number of coordinates after the weight.
  int Dim() const { return std::max(this->size() - 1, 0); }
};

/// Writes "<2> (1 | 2, 3)", or the bare dimension and values.
std::ostream& Write(std::ostream& out, const PointH<0>& point);

/// After a failure the point is unchanged.
std::istream& operator>>(std::istream& in, PointH<0>& point);

}  // namespace knotfit
