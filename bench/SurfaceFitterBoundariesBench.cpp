#include <array>
#include <cmath>
#include <vector>

#include "Harness.h"
#include "knotfit/knotfit.h"

// A patch of 20,000 points fitted through the exported class within four boundaries, with and
// without their normals. Meeting the normals fits the strips next to the edges on 136 samples each
// and then the surface again around them, so it should cost less than three fits within the
// boundaries alone.

namespace knotfit::bench {
namespace {

constexpr int kNrPoints = 20000;
constexpr double kTolerance = 0.01;

// The paraboloid (2u, v, 0.2 u² + 0.3 v²) with a bump inside whose value and slope vanish at the
// edges, so that the paraboloid's edges and normals are the patch's.
constexpr double kLength = 2.0;
constexpr double kA = 0.3;
constexpr double kB = 0.2;
constexpr double kBump = 4.0;

constexpr std::array<double, 8> kBezierKnots = {0, 0, 0, 0, 1, 1, 1, 1};

// Rows (u, v, x, y, z) of the patch at scattered parameters, a little off it.
std::vector<double> PatchRows() {
  std::vector<double> rows;
  rows.reserve(5 * kNrPoints);
  for (int k = 0; k < kNrPoints; ++k) {
    const double u = std::fmod(k * 0.6180339887498949, 1.0);
    const double v = (k + 0.5) / kNrPoints;
    const double w = u * (1.0 - u) * v * (1.0 - v);
    const double z = kB * u * u + kA * v * v + kBump * w * w + 0.002 * std::sin(12.9898 * k);
    rows.insert(rows.end(), {u, v, kLength * u, v, z});
  }
  return rows;
}

// An edge's cubic over kBezierKnots: its control points, or those of its normals Su x Sv. A square
// t² has the Bezier coefficients 0, 0, 1/3, 1; everything else is linear along an edge.
std::vector<double> EdgeRows(SurfaceFitter::BdId edge, bool normals) {
  static constexpr std::array<double, 4> kSquare = {0.0, 0.0, 1.0 / 3.0, 1.0};
  const bool alongU = edge == SurfaceFitter::VMin || edge == SurfaceFitter::VMax;
  const double fixed = edge == SurfaceFitter::UMax || edge == SurfaceFitter::VMax ? 1.0 : 0.0;
  std::vector<double> rows;
  for (int k = 0; k < 4; ++k) {
    const double t = k / 3.0;
    const double u = alongU ? t : fixed;
    const double v = alongU ? fixed : t;
    const double u2 = alongU ? kSquare[k] : u * u;
    const double v2 = alongU ? v * v : kSquare[k];
    const std::array<double, 3> row =
        normals ? std::array<double, 3>{-2.0 * kB * u, -2.0 * kA * kLength * v, kLength}
                : std::array<double, 3>{kLength * u, v, kB * u2 + kA * v2};
    rows.insert(rows.end(), row.begin(), row.end());
  }
  return rows;
}

// Adding the points and the boundaries, and the fit; whether it succeeded.
bool FitPatch(const std::vector<double>& rows, bool normals) {
  SurfaceFitter fitter;
  fitter.AddPointGroup(kTolerance, static_cast<unsigned>(rows.size() / 5), rows.data());
  for (const SurfaceFitter::BdId edge :
       {SurfaceFitter::VMin, SurfaceFitter::UMax, SurfaceFitter::VMax, SurfaceFitter::UMin}) {
    fitter.SetBoundary(edge, 3, 4, kBezierKnots.data(), EdgeRows(edge, false).data(), false);
    if (normals) {
      fitter.SetBoundaryNormal(edge, 3, 4, kBezierKnots.data(), EdgeRows(edge, true).data(), false);
    }
  }
  return fitter.Fit() == SurfaceFitter::Fitted;
}

const Figure kNormals("surfacefit/SurfaceFitter Fit in 4 boundaries with normals, in fits without",
                      3.0, [] {
                        const std::vector<double> rows = PatchRows();
                        // A figure of fits that fail would say nothing.
                        if (!FitPatch(rows, false) || !FitPatch(rows, true)) return std::nan("");
                        return TimeRatio([&] { FitPatch(rows, true); },
                                         [&] { FitPatch(rows, false); });
                      });

}  // namespace
}  // namespace knotfit::bench
