#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "BoundaryPatch.h"
#include "Harness.h"
#include "surfacefit/BSSF_FN_LsqDistance.h"
#include "surfacefit/BSS_Fitter.h"
#include "surfacefit/Boundaries.h"
#include "surfacefit/G1Boundaries.h"
#include "surfacefit/G1Strips.h"

namespace knotfit::bench {
namespace {

constexpr double kTolerance = 0.01;

SurfaceBoundaries PatchBoundaries(bool normals) {
  SurfaceBoundaries boundaries;
  for (int edge = 0; edge < kNrEdges; ++edge) {
    const bool alongU = edge == kEdgeVMin || edge == kEdgeVMax;
    const bool atMax = edge == kEdgeUMax || edge == kEdgeVMax;
    boundaries.SetBoundary(edge, 3, 4, kBezierKnots.data(),
                           PatchEdgeRows(alongU, atMax, false).data(), false);
    if (normals) {
      boundaries.SetBoundaryNormal(edge, 3, 4, kBezierKnots.data(),
                                   PatchEdgeRows(alongU, atMax, true).data(), false);
    }
  }
  return boundaries;
}

// The patch's points as one group.
const BSSF_Data::PointGroup& Points() {
  static const BSSF_Data::PointGroup group = [] {
    BSSF_Data::PointGroup points;
    points.Tolerance = kTolerance;
    const std::vector<double> rows = PatchRows();
    for (std::size_t k = 0; k < rows.size(); k += 5) {
      points.Records.emplace_back(Point<3>{rows[k + 2], rows[k + 3], rows[k + 4]},
                                  Point<2>{rows[k], rows[k + 1]});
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
