#pragma once

#include <algorithm>
#include <cmath>

namespace knotfit {

/// Halfway between two parameters. Where their sum is finite it is halved, so that ordinary knots
/// keep every bit (halving each first would round where a half is subnormal); near the largest
/// double, where the sum overflows, each is halved first.
inline double Midpoint(double a, double b) {
  const double sum = a + b;
  return std::isfinite(sum) ? sum / 2.0 : a / 2.0 + b / 2.0;
}

/// The parameter interval of a curve, or of one direction of a surface.
struct ParameterDomain {
  double min = 0.0;
  double max = 0.0;
  bool closed = false;

  double Length() const { return max - min; }

  /// False for NaN.
  bool Contains(double t) const { return min <= t && t <= max; }

  /// Brings `t` into the domain: by whole periods if closed, else to the nearer end. Both ends stay
  /// where they are. NaN gives NaN, and so does an infinite `t` if closed.
  double Wrap(double t) const {
    if (Contains(t)) return t;
    if (closed) {
      const double period = Length();
      if (!(period > 0.0)) return t;
      t += t < min ? period * std::ceil((min - t) / period)
                   : -period * std::ceil((t - max) / period);
    }
    // The shift by periods can round to just outside as well.
    return t < min ? min : std::min(t, max);
  }

  friend bool operator==(const ParameterDomain&, const ParameterDomain&) = default;
};

/// The domain of a basis or a curve.
template <class Spline>
ParameterDomain DomainOf(const Spline& spline) {
  return {spline.GetMin(), spline.GetMax(), spline.GetClosed()};
}

}  // namespace knotfit
