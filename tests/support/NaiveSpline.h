#pragma once

#include <cmath>
#include <vector>

// B-splines straight from their recursive definition, to judge the library by. Slow.

namespace knotfit::test {

enum class Limit { kAutomatic, kFromLeft, kFromRight };

/// A basis over plain knots. A closed one stores one period, with both of its ends.
struct NaiveBasis {
  int degree = 0;
  std::vector<double> knots;
  bool closed = false;

  int Count() const { return LastKnot() - (closed ? 0 : degree); }
  double Min() const { return knots[closed ? 0 : degree]; }
  double Max() const { return knots[Count()]; }

  /// The knot at any index of the periodic sequence.
  double Knot(int i) const {
    const double period = knots.back() - knots.front();
    if (i < 0) return Knot(i + LastKnot()) - period;
    if (i > LastKnot()) return Knot(i - LastKnot()) + period;
    return knots[i];
  }

  /// Derivative `order` of function `j` at `t`. A closed basis takes any `t`. The automatic limit
  /// is from the right, but from the left at Max().
  double Value(int j, double t, int order = 0, Limit limit = Limit::kAutomatic) const {
    const bool fromLeft = limit == Limit::kAutomatic ? t == Max() : limit == Limit::kFromLeft;
    if (!closed) return Spline(j, degree, t, order, fromLeft);

    if (t < Min() || t > Max()) t -= std::floor((t - Min()) / (Max() - Min())) * (Max() - Min());
    const int reach = 1 + (degree + 1) / Count();
    double sum = 0.0;
    for (int wrap = -reach; wrap <= reach; ++wrap) {
      sum += Spline(j - 1 + wrap * Count(), degree, t, order, fromLeft);
    }
    return sum;
  }

 private:
  int LastKnot() const { return static_cast<int>(knots.size()) - 1; }

  // The B-spline of degree p on the knots i ... i + p + 1.
  double Spline(int i, int p, double t, int order, bool fromLeft) const {
    const double a = Knot(i);
    const double b = Knot(i + p + 1);
    const bool inside = fromLeft ? a < t && t <= b : a <= t && t < b;
    if (!inside || order > p) return 0.0;
    if (p == 0) return 1.0;

    const auto term = [&](int first, double factor) {
      const double width = Knot(first + p) - Knot(first);
      if (width == 0.0) return 0.0;
      return factor / width * Spline(first, p - 1, t, order > 0 ? order - 1 : 0, fromLeft);
    };
    return order > 0 ? term(i, p) - term(i + 1, p) : term(i, t - a) + term(i + 1, b - t);
  }
};

/// A point or derivative of the curve whose control points are the basis.Count() rows of
/// `controlPoints`, each of `dimension` values.
inline std::vector<double> NaiveCurvePoint(const NaiveBasis& basis, const double* controlPoints,
                                           int dimension, double t, int order = 0,
                                           Limit limit = Limit::kAutomatic) {
  std::vector<double> point(dimension, 0.0);
  for (int j = 0; j < basis.Count(); ++j) {
    const double weight = basis.Value(j, t, order, limit);
    for (int c = 0; c < dimension; ++c) point[c] += weight * controlPoints[j * dimension + c];
  }
  return point;
}

/// A point or partial derivative of the surface in space whose control point (i, j), i counting
/// along u, is row `i * basisV.Count() + j` of `controlPoints`.
inline std::vector<double> NaiveSurfacePoint(const NaiveBasis& basisU, const NaiveBasis& basisV,
                                             const double* controlPoints, double u, double v,
                                             int orderU = 0, int orderV = 0,
                                             Limit limitU = Limit::kAutomatic,
                                             Limit limitV = Limit::kAutomatic) {
  std::vector<double> curve =
      NaiveCurvePoint(basisU, controlPoints, 3 * basisV.Count(), u, orderU, limitU);
  return NaiveCurvePoint(basisV, curve.data(), 3, v, orderV, limitV);
}

}  // namespace knotfit::test
