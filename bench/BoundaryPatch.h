#pragma once

#include <array>
#include <cmath>
#include <vector>

// The patch that the boundary benchmarks fit: the paraboloid (2u, v, 0.2 u² + 0.3 v²) with a bump
// inside whose value and slope vanish at the edges, so that the paraboloid's edges and normals are
// the patch's.

namespace knotfit::bench {

inline constexpr int kPatchPoints = 20000;
inline constexpr double kPatchLength = 2.0;
inline constexpr double kPatchA = 0.3;
inline constexpr double kPatchB = 0.2;
inline constexpr double kPatchBump = 4.0;

/// The knots of an edge's cubic.
inline constexpr std::array<double, 8> kBezierKnots = {0, 0, 0, 0, 1, 1, 1, 1};

/// Rows (u, v, x, y, z) of 20,000 points of the patch at scattered parameters, a little off it.
inline std::vector<double> PatchRows() {
  std::vector<double> rows;
  rows.reserve(5 * kPatchPoints);
  for (int k = 0; k < kPatchPoints; ++k) {
    const double u = std::fmod(k * 0.6180339887498949, 1.0);
    const double v = (k + 0.5) / kPatchPoints;
    const double w = u * (1.0 - u) * v * (1.0 - v);
    const double z =
        kPatchB * u * u + kPatchA * v * v + kPatchBump * w * w + 0.002 * std::sin(12.9898 * k);
    rows.insert(rows.end(), {u, v, kPatchLength * u, v, z});
  }
  return rows;
}

/// An edge's cubic over kBezierKnots: its control points, or those of its normals Su x Sv. The edge
/// runs along u or along v, at the parameter 0 or 1 of the other direction. A square t² has the
/// Bezier coefficients 0, 0, 1/3, 1; everything else is linear along an edge.
inline std::vector<double> PatchEdgeRows(bool alongU, bool atMax, bool normals) {
  static constexpr std::array<double, 4> kSquare = {0.0, 0.0, 1.0 / 3.0, 1.0};
  const double fixed = atMax ? 1.0 : 0.0;
  std::vector<double> rows;
  for (int k = 0; k < 4; ++k) {
    const double t = k / 3.0;
    const double u = alongU ? t : fixed;
    const double v = alongU ? fixed : t;
    const double u2 = alongU ? kSquare[k] : u * u;
    const double v2 = alongU ? v * v : kSquare[k];
    const std::array<double, 3> row =
        normals ? std::array<double, 3>{-2.0 * kPatchB * u, -2.0 * kPatchA * kPatchLength * v,
                                        kPatchLength}
                : std::array<double, 3>{kPatchLength * u, v, kPatchB * u2 + kPatchA * v2};
    rows.insert(rows.end(), row.begin(), row.end());
  }
  return rows;
}

}  // namespace knotfit::bench
