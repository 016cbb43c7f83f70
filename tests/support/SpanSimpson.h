#pragma once

#include <algorithm>

#include "support/NaiveSpline.h"

namespace knotfit::test {

/// The integral of f(t, limit) over the domain of `basis`, by Simpson's rule on many pieces of each
/// span. Derivatives jump at knots, so the ends of a piece take their limits from inside its span.
template <class F>
double SpanSimpson(const NaiveBasis& basis, F f, int pieces = 400) {
  double sum = 0.0;
  for (size_t s = 0; s + 1 < basis.knots.size(); ++s) {
    const double a = std::max(basis.knots[s], basis.Min());
    const double b = std::min(basis.knots[s + 1], basis.Max());
    if (!(a < b)) continue;
    const double h = (b - a) / pieces;
    for (int i = 0; i < pieces; ++i) {
      const double left = a + i * h;
      const double right = i + 1 == pieces ? b : a + (i + 1) * h;
      sum += (right - left) / 6 *
             (f(left, Limit::kFromRight) + 4 * f((left + right) / 2, Limit::kFromRight) +
              f(right, Limit::kFromLeft));
    }
  }
  return sum;
}

}  // namespace knotfit::test
