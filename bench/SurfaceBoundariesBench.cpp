#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Harness.h"
#include "surfacefit/BSSF_FN_LsqDistance.h"
#include "surfacefit/BSS_Fitter.h"
#include "surfacefit/Boundaries.h"
#include "surfacefit/G1Boundaries.h"
#include "surfacefit/G1Strips.h"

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

Point<3> PatchPoint(double u, double v) {
  const double w = u * (1.0 - u) * v * (1.0 - v);
  return {kLength * u, v, kB * u * u + kA * v * v + kBump * w * w};
}

// An edge's cubic over {0, 0, 0, 0, 1, 1, 1, 1}: its points, or its normals Su x Sv.
std::vector<double> EdgeRows(int edge, bool normals) {
  static constexpr std::array<double, 4> kSquare = {0.0, 0.0, 1.0 / 3.0, 1.0};
  const bool alongU = edge == kEdgeVMin || edge == kEdgeVMax;
  const double fixed = edge == kEdgeUMax || edge == kEdgeVMax ? 1.0 : 0.0;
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

SurfaceBoundaries PatchBoundaries(bool normals) {
  static const std::vector<double> kKnots = {0, 0, 0, 0, 1, 1, 1, 1};
  SurfaceBoundaries boundaries;
  for (int edge = 0; edge < kNrEdges; ++edge) {
    boundaries.SetBoundary(edge, 3, 4, kKnots.data(), EdgeRows(edge, false).data(), false);
    if (normals) {
      boundaries.SetBoundaryNormal(edge, 3, 4, kKnots.data(), EdgeRows(edge, true).data(), false);
    }
  }
  return boundaries;
}

// 20,000 points of the patch at scattered parameters, a little off it.
const BSSF_Data::PointGroup& Points() {
  static const BSSF_Data::PointGroup group = [] {
    BSSF_Data::PointGroup points;
    points.Tolerance = kTolerance;
    for (int k = 0; k < kNrPoints; ++k) {
      const double u = std::fmod(k * 0.6180339887498949, 1.0);
      const double v = (k + 0.5) / kNrPoints;
      Point<3> point = PatchPoint(u, v);
      point[2] += 0.002 * std::sin(12.9898 * k);
      points.Records.emplace_back(point, Point<2>{u, v});
    }
    return points;
  }();
  return group;
}

// A fitter over the points within the boundaries, fitted as far as the boundaries alone go.
struct PatchFit {
  SurfaceBoundaries boundaries;
  BSS_Fitter fitter;
  bool fitted = false;

  explicit PatchFit(bool normals) : boundaries(PatchBoundaries(normals)) {
    fitter.AddGroup(Points());
    fitter.Functionals.push_back(std::make_unique<BSSF_FN_LsqDistance>());
    fitter.KnotInserter = std::make_unique<BSSF_KI_LargestSummedDev>();
    bool coons = false;
    fitted = boundaries.PrepareBoundaries(fitter, 0.001, false, coons) && fitter.Fit();
  }
};

void FitWithBoundaries() { PatchFit fit(false); }

bool FitWithNormals() {
  PatchFit fit(true);
  G1Tolerance tolerance;
  return fit.fitted && FitG1(fit.fitter, fit.boundaries, tolerance) == kG1Met;
}

// A figure of fits that fail would say nothing.
bool BothFit() { return PatchFit(false).fitted && FitWithNormals(); }

const Figure kNormals(
    "surfacefit/G1: 20,000 points in 4 boundaries with normals, in boundaries alone", 3.0, [] {
      if (!BothFit()) return std::nan("");
      return TimeRatio([] { FitWithNormals(); }, FitWithBoundaries);
    });

const Figure kStrips(
    "surfacefit/G1: strip fits of both edge pairs, in the fit with boundaries alone", 1.0, [] {
      if (!BothFit()) return std::nan("");
      PatchFit fit(true);
      const PointSurface& surface = fit.fitter.FittedSurface;
      const auto strips = [&] {
        for (const auto [a, b, along] : {std::array<int, 3>{kEdgeVMin, kEdgeVMax, kU},
                                         std::array<int, 3>{kEdgeUMin, kEdgeUMax, kV}}) {
          BoundaryCurve stripA = ExtractNetStrip(surface, a, 1);
          BoundaryCurve stripB = ExtractNetStrip(surface, b, 1);
          const G1Side sideA{fit.boundaries.Normal(a), fit.boundaries.Boundary(a), &stripA};
          const G1Side sideB{fit.boundaries.Normal(b), fit.boundaries.Boundary(b), &stripB};
          FitG1Curve(sideA, sideB, 0, 50, static_cast<Direction>(along), 0.001, Progress{});
        }
      };
      return TimeRatio(strips, FitWithBoundaries);
    });

}  // namespace
}  // namespace knotfit::bench
