#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "knotfit/SurfaceFitter.h"
#include "support/NaiveSpline.h"

// Reads a fitted surface out of the exported fitter and measures points against it with the naive
// recursive basis alone, so that nothing of the library judges its own result.

namespace knotfit::test {

struct FittedSurface {
  NaiveBasis u;
  NaiveBasis v;
  std::vector<double> controlPoints;

  bool IsFinite() const {
    const auto finite = [](double x) { return std::isfinite(x); };
    return std::all_of(u.knots.begin(), u.knots.end(), finite) &&
           std::all_of(v.knots.begin(), v.knots.end(), finite) &&
           std::all_of(controlPoints.begin(), controlPoints.end(), finite);
  }

  std::array<double, 3> At(double s, double t, int orderU = 0, int orderV = 0) const {
    const std::vector<double> x =
        NaiveSurfacePoint(u, v, controlPoints.data(), Keep(u, s), Keep(v, t), orderU, orderV);
    return {x[0], x[1], x[2]};
  }

  /// The distance from `point` to the surface, found by a pattern search that starts at `uv` and
  /// ends at the parameters it leaves there.
  double Distance(const double* point, double* uv) const {
    const auto distance = [&](double s, double t) {
      const std::array<double, 3> x = At(s, t);
      return std::hypot(x[0] - point[0], x[1] - point[1], x[2] - point[2]);
    };
    double s = Keep(u, uv[0]);
    double t = Keep(v, uv[1]);
    double best = distance(s, t);
    double step = 0.05 * std::max(u.Max() - u.Min(), v.Max() - v.Min());
    const double smallest = 1e-13 * std::max(u.Max() - u.Min(), v.Max() - v.Min());
    const double largest = step;
    // A step that succeeds grows, so that a long way down a narrow valley takes few steps; the
    // bound on the steps keeps a search that creeps along such a valley from running for ever.
    for (int steps = 0; step > smallest && steps < 4000; ++steps) {
      bool moved = false;
      for (const auto [ds, dt] : {std::array{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const double s2 = Keep(u, s + ds * step);
        const double t2 = Keep(v, t + dt * step);
        const double d = distance(s2, t2);
        if (d < best) {
          best = d;
          s = s2;
          t = t2;
          moved = true;
        }
      }
      step = moved ? std::min(2.0 * step, largest) : 0.5 * step;
    }
    uv[0] = s;
    uv[1] = t;
    return best;
  }

  /// Whether a sample row (u, v, x, y, z and, when `stride` is 8, a normal) lies within
  /// `tolerance` (plus `slack`) and `angular` degrees of the surface. The fitter's parameter `uv`
  /// is tried first: where the surface's normal turns fast, as beside a collapsed corner, a foot
  /// point the search finds a hair away may show another normal, though the fitter's point is as
  /// near. Only when that point fails does the search decide; `uv` then holds its parameters.
  bool Within(const double* row, int stride, double* uv, double tolerance, double angular,
              double slack) const {
    const auto judge = [&](double distance) {
      return distance <= tolerance * (1.0 + 1e-9) + slack &&
             (stride != 8 || Angle(uv[0], uv[1], row + 5) <= angular + 1e-9);
    };
    const std::array<double, 3> x = At(uv[0], uv[1]);
    if (judge(std::hypot(x[0] - row[2], x[1] - row[3], x[2] - row[4]))) return true;
    return judge(Distance(row + 2, uv));
  }

  /// The angle in degrees between the surface's normal at (s, t) and the line along `normal`.
  double Angle(double s, double t, const double* normal) const {
    // Each derivative scaled to a largest component of 1, which leaves the direction of their
    // cross product, so that the product neither vanishes at tiny scales nor overflows at huge.
    const auto scaled = [](std::array<double, 3> d) {
      const double largest = std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])});
      if (largest > 0.0 && std::isfinite(largest)) {
        for (double& x : d) x /= largest;
      }
      return d;
    };
    const std::array<double, 3> a = scaled(At(s, t, 1, 0));
    const std::array<double, 3> b = scaled(At(s, t, 0, 1));
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
    const double dot = n[0] * normal[0] + n[1] * normal[1] + n[2] * normal[2];
    const double lengths =
        std::hypot(n[0], n[1], n[2]) * std::hypot(normal[0], normal[1], normal[2]);
    if (!(lengths > 0.0)) return 90.0;
    return std::acos(std::min(1.0, std::abs(dot) / lengths)) * 180.0 / 3.141592653589793;
  }

 private:
  // Wraps a closed parameter into its period, clamps an open one to the domain.
  static double Keep(const NaiveBasis& basis, double t) {
    const double lo = basis.Min();
    const double hi = basis.Max();
    if (basis.closed) return t - std::floor((t - lo) / (hi - lo)) * (hi - lo);
    return std::clamp(t, lo, hi);
  }
};

/// Expects the two surfaces to be the same to the bit: their knots and their control points.
inline void ExpectSameSurface(const FittedSurface& a, const FittedSurface& b) {
  EXPECT_EQ(a.u.knots, b.u.knots);
  EXPECT_EQ(a.v.knots, b.v.knots);
  EXPECT_EQ(a.controlPoints, b.controlPoints);
}

/// The surface that the getters describe.
inline FittedSurface ReadSurface(const SurfaceFitter& fitter) {
  FittedSurface surface;
  surface.u.degree = static_cast<int>(fitter.GetDegreeU());
  surface.v.degree = static_cast<int>(fitter.GetDegreeV());
  surface.u.closed = fitter.GetClosedU();
  surface.v.closed = fitter.GetClosedV();
  surface.u.knots.resize(fitter.GetNrKnotsU());
  surface.v.knots.resize(fitter.GetNrKnotsV());
  fitter.GetKnotVectorU(surface.u.knots.data());
  fitter.GetKnotVectorV(surface.v.knots.data());
  surface.controlPoints.resize(3 * std::size_t{fitter.GetNrCtrlPointsU()} *
                               fitter.GetNrCtrlPointsV());
  fitter.GetControlPoints(surface.controlPoints.data());
  return surface;
}

/// Where `edge` of the unit parameter square is at its own parameter t, which grows with the
/// other parameter.
inline std::array<double, 2> OnEdge(int edge, double t) {
  switch (edge) {
    case SurfaceFitter::VMin: return {t, 0.0};
    case SurfaceFitter::UMax: return {1.0, t};
    case SurfaceFitter::VMax: return {t, 1.0};
    default: return {0.0, t};
  }
}

/// Whether `edge` runs along u.
inline bool AlongU(int edge) { return edge == SurfaceFitter::VMin || edge == SurfaceFitter::VMax; }

}  // namespace knotfit::test
