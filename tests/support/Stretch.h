#pragma once

#include <cmath>
#include <vector>

namespace knotfit::test {

/// The map t -> a t + b of the parameters of one direction of a surface, 0 for u and 1 for v. A fit
/// or a strategy keeps its outcome after it, the knots mapped alike: bit for bit where a is a power
/// of two and b is 0.
struct Stretch {
  int direction = 0;
  double a = 1.0;
  double b = 0.0;

  double operator()(double t) const { return a * t + b; }
  bool IsExact() const {
    int exponent = 0;
    return b == 0.0 && std::frexp(a, &exponent) == 0.5;
  }
};

/// Stretches of either direction over twelve orders of magnitude, some with a shift of a few
/// widths.
inline std::vector<Stretch> Stretches() {
  return {{0, 0x1p-20},   {1, 0x1p20},      {0, 1e-6, 3e-6},
          {1, 1e6, -2e6}, {0, 1000.0, 0.0}, {1, 0.001, 0.0005}};
}

}  // namespace knotfit::test
