#pragma once

#include <cmath>

#include "core/Types.h"
#include "geometry/Coordinates.h"

namespace knotfit {

/// A direction or a difference of points in N dimensions; N = 0 chooses the dimension at run time.
/// Construction and arithmetic are those of Point; see Coordinates.
template <int N>
class Vector : public Coordinates<Vector<N>, N> {
 public:
  using Coordinates<Vector, N>::Coordinates;

  static constexpr int kDim = N;
  int Dim() const { return this->size(); }

  /// The p-norm; for p = 0 the largest magnitude.
  double Norm(unsigned p) const {
    const double power = this->NormPow(p);
    if (p < 2) return power;
    return p == 2 ? std::sqrt(power) : std::pow(power, 1.0 / p);
  }

  /// Divides by the p-norm, or becomes zero if that is at most DBL_EPSILON.
  Vector& Normalize(unsigned p) {
    const double norm = Norm(p);
    return norm <= DBL_EPSILON ? this->SetZero() : *this /= norm;
  }

  Vector Cross(const Vector& b) const requires(N == 3) {
    const Vector& a = *this;
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  }

  friend Vector operator-(Vector a, const Vector& b) {
    a -= b;
    return a;
  }
};

}  // namespace knotfit
