#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "surfacefit/BSSF_Data.h"
#include "surfacefit/Boundaries.h"

namespace knotfit::test {

/// The paraboloid (length s, v, b s² + a v²), s = offset + u, over the unit square, exactly a
/// bicubic of one span. Its normals Su x Sv = (-2 b s, -2 a length v, length) are linear along
/// every edge.
struct Paraboloid {
  double length = 2.0;
  double a = 0.3;
  double b = 0.2;
  double offset = 0.0;

  Point<3> At(double u, double v) const {
    const double s = offset + u;
    return {length * s, v, b * s * s + a * v * v};
  }
  Vector<3> NormalAt(double u, double v) const {
    return Vector<3>{-2.0 * b * (offset + u), -2.0 * a * length * v, length};
  }

  /// Where edge `edge` is at its parameter t, and the normal there.
  Point<2> EdgeParameter(int edge, double t) const {
    switch (edge) {
      case kEdgeVMin: return {t, 0.0};
      case kEdgeUMax: return {1.0, t};
      case kEdgeVMax: return {t, 1.0};
      default: return {0.0, t};
    }
  }

  /// Control points of an edge's curve (or its normals), cubic over {0, 0, 0, 0, 1, 1, 1, 1}: a
  /// polynomial of degree at most 2 takes its values at the knot averages 0, 1/3, 2/3, 1 only for
  /// linear functions, so the squares are elevated by hand.
  std::vector<double> EdgePoints(int edge, bool normals) const {
    static constexpr std::array<double, 4> kSquare = {0.0, 0.0, 1.0 / 3.0, 1.0};
    std::vector<double> rows;
    for (int k = 0; k < 4; ++k) {
      const double t = k / 3.0;
      const Point<2> uv = EdgeParameter(edge, t);
      const bool alongU = edge == kEdgeVMin || edge == kEdgeVMax;
      const double s = offset + uv[kU];
      const double s2 = alongU ? offset * offset + 2.0 * offset * t + kSquare[k] : s * s;
      const double v2 = alongU ? uv[kV] * uv[kV] : kSquare[k];
      const Point<3> point = normals ? Point<3>(NormalAt(uv[kU], uv[kV]))
                                     : Point<3>{length * s, uv[kV], b * s2 + a * v2};
      rows.insert(rows.end(), point.begin(), point.end());
    }
    return rows;
  }

  void SetEdge(SurfaceBoundaries& boundaries, int edge, bool withNormals) const {
    static const std::vector<double> kKnots = {0, 0, 0, 0, 1, 1, 1, 1};
    const std::vector<double> points = EdgePoints(edge, false);
    boundaries.SetBoundary(edge, 3, 4, kKnots.data(), points.data(), false);
    if (!withNormals) return;
    const std::vector<double> normals = EdgePoints(edge, true);
    boundaries.SetBoundaryNormal(edge, 3, 4, kKnots.data(), normals.data(), false);
  }

  /// A point group of count × count samples at their own parameters, the edges included.
  BSSF_Data::PointGroup Samples(int count, double tolerance) const {
    BSSF_Data::PointGroup group;
    group.Tolerance = tolerance;
    for (int i = 0; i < count; ++i) {
      for (int j = 0; j < count; ++j) {
        const double u = i / (count - 1.0);
        const double v = j / (count - 1.0);
        group.Records.emplace_back(At(u, v), Point<2>{u, v});
      }
    }
    return group;
  }
};

/// The sine of the angle between `direction` and the plane with the normal `normal`.
inline double SineToPlane(const Vector<3>& direction, const Vector<3>& normal) {
  return std::abs(direction.Dot(normal)) /
         (std::sqrt(direction.NormPow(2)) * std::sqrt(normal.NormPow(2)));
}

/// The parameters at which the strips are judged: the 136 inner ones of [0, 1].
inline std::vector<double> StripParameters() {
  std::vector<double> parameters;
  for (int k = 1; k <= 136; ++k) parameters.push_back(k / 137.0);
  return parameters;
}

}  // namespace knotfit::test
