#include <cmath>
#include <vector>

#include "BoundaryPatch.h"
#include "Harness.h"
#include "knotfit/knotfit.h"

// A patch of 20,000 points fitted through the exported class within four boundaries, with and
// without their normals. Meeting the normals fits the strips next to the edges on 136 samples each
// and then the surface again around them, so it should cost less than three fits within the
// boundaries alone.

namespace knotfit::bench {
namespace {

constexpr double kTolerance = 0.01;

// The rows of the patch's edge, or its normals, for the fitter's edge `edge`.
std::vector<double> EdgeRows(SurfaceFitter::BdId edge, bool normals) {
  const bool alongU = edge == SurfaceFitter::VMin || edge == SurfaceFitter::VMax;
  return PatchEdgeRows(alongU, edge == SurfaceFitter::UMax || edge == SurfaceFitter::VMax, normals);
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
