#include "surfacefit/FaceShape.h"

#include <algorithm>

namespace knotfit {

template <int N>
TriangleShape ShapeOf(const Point<N>& p0, const Point<N>& p1, const Point<N>& p2) {
  const double aa = DistPow(p1, p0, 2);
  const double bb = DistPow(p2, p1, 2);
  const double cc = DistPow(p0, p2, 2);
  const double a = std::sqrt(aa);
  const double b = std::sqrt(bb);
  const double c = std::sqrt(cc);
  // Rounding can make the product of collinear corners slightly negative; their area is 0.
  const double product = (a + b + c) * (a + b - c) * (b + c - a) * (c + a - b);
  TriangleShape shape;
  shape.perimeter = a + b + c;
  shape.area = 0.25 * std::sqrt(product < 0.0 ? 0.0 : product);
  shape.longestSquared = std::max({aa, bb, cc});
  return shape;
}

double UnwrapNear(const ParameterDomain& domain, double t, double previous) {
  const double period = domain.Length();
  if (!domain.closed || !(period > 0.0)) return t;
  const double periods = std::floor(std::ceil(2.0 * (previous - t) / period) / 2.0);
  return std::isfinite(periods) ? t + periods * period : t;
}

template TriangleShape ShapeOf(const Point<2>&, const Point<2>&, const Point<2>&);
template TriangleShape ShapeOf(const Point<3>&, const Point<3>&, const Point<3>&);

}  // namespace knotfit
