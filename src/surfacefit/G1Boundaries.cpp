#include "surfacefit/G1Boundaries.h"

#include <cmath>
#include <vector>

#include "fitting/Relaxation.h"
#include "surfacefit/G1Strips.h"

namespace knotfit {
namespace {

// Two opposite edges, whose strips are fitted together: side A, side B, and the direction along
// which both run.
struct EdgePair {
  int a;
  int b;
  Direction along;
};
constexpr std::array<EdgePair, 2> kEdgePairs = {{
    {kEdgeVMin, kEdgeVMax, kU},
    {kEdgeUMin, kEdgeUMax, kV},
}};

// What every attempt starts from: the surface, knots, parameters and constraints that the driver's
// fit left.
class G1Snapshot {
 public:
  explicit G1Snapshot(BSS_Fitter& fitter)
      : knots_{fitter.Along(kU).Knots(), fitter.Along(kV).Knots()},
        constraints_(fitter.Constraints()),
        surface_(fitter.FittedSurface),
        surfaceValid_(fitter.SurfaceValid) {
    fitter.ForEachRecord(
        [&](const SurfacePoint& record) { parameters_.push_back(record.Parameter); });
  }

  void Restore(BSS_Fitter& fitter) const {
    size_t next = 0;
    fitter.ForEachRecord([&](SurfacePoint& record) {
      if (next < parameters_.size()) record.Parameter = parameters_[next++];
    });
    for (const Direction d : kDirections) fitter.RestoreKnotVector(d, knots_[d]);
    fitter.SetConstraints(constraints_);
    fitter.FittedSurface = surface_;
    fitter.SurfaceValid = surfaceValid_;
    fitter.DropSampleCache();
    fitter.DropTangents();
  }

 private:
  std::vector<Point<2>> parameters_;
  std::array<KnotVector, 2> knots_;
  ConstraintGrid constraints_;
  PointSurface surface_;
  bool surfaceValid_;
};

}  // namespace

void ApplyG1Strips(BSS_Fitter& fitter, const SurfaceBoundaries& boundaries, Direction direction,
                   const std::array<BoundaryCurve, kNrEdges>& strips) {
  for (int edge = 0; edge < kNrEdges; ++edge) {
    if (kEdgePlaces[edge].along != direction || !boundaries.Normal(edge)) continue;
    ControlNet<Point<3>>& net = fitter.FittedSurface.EditControlNet();
    const int count = std::min(net.dim(direction), strips[edge].GetControlVector().size());
    const int across = RowAcross(edge, 1, net.dim(Across(direction)));
    for (int k = 0; k < count; ++k) {
      const Point<3>& point = strips[edge].GetControlVector().Stored(k);
      (direction == kU ? net(k, across) : net(across, k)) = point;
    }
  }
  fitter.FittedSurface.InvalidateCaches();
  fitter.DropTangents();
}

void SetBoundaryConstraints(BSS_Fitter& fitter, const SurfaceBoundaries& boundaries,
                            const std::array<BoundaryCurve, kNrEdges>& edges,
                            const std::array<BoundaryCurve, kNrEdges>& strips) {
  ConstraintGrid grid(fitter.NrCtrlPoints(kU), fitter.NrCtrlPoints(kV));
  for (int edge = 0; edge < kNrEdges; ++edge) {
    if (boundaries.Boundary(edge)) WriteBoundaryConstraints(grid, edge, 0, edges[edge]);
  }
  for (int edge = 0; edge < kNrEdges; ++edge) {
    if (boundaries.Normal(edge)) WriteBoundaryConstraints(grid, edge, 1, strips[edge]);
  }
  fitter.SetConstraints(std::move(grid));
}

G1Result FitG1Boundaries(BSS_Fitter& fitter, const SurfaceBoundaries& boundaries,
                         double normalTolerance) {
  const auto hasNormal = [&](int edge) { return boundaries.Normal(edge) != nullptr; };
  const auto takesPart = [&](const EdgePair& pair) {
    return hasNormal(pair.a) || hasNormal(pair.b);
  };
  const int passes = takesPart(kEdgePairs[0]) && takesPart(kEdgePairs[1]) ? 2 : 1;
  // The strips come from the net of the surface that the driver fitted.
  const ControlNet<Point<3>>& net = fitter.FittedSurface.GetControlNet();
  if (fitter.FittedSurface.IsEmpty() || net.dim(kU) != fitter.NrCtrlPoints(kU) ||
      net.dim(kV) != fitter.NrCtrlPoints(kV)) {
    return kG1SurfaceFailed;
  }
  std::array<BoundaryCurve, kNrEdges> strips;
  const auto extract = [&](int edge) {
    if (hasNormal(edge)) strips[edge] = ExtractNetStrip(fitter.FittedSurface, edge, 1);
  };

  for (int pass = 0; pass < passes; ++pass) {
    for (const EdgePair& pair : kEdgePairs) {
      if (!takesPart(pair)) continue;
      extract(pair.a);
      extract(pair.b);
      const auto side = [&](int edge) {
        return G1Side{boundaries.Normal(edge), boundaries.Boundary(edge),
                      hasNormal(edge) ? &strips[edge] : nullptr};
      };
      const G1StripResult result =
          FitG1Curve(side(pair.a), side(pair.b), pass, fitter.MaxNrCtrlPoints[pair.along],
                     pair.along, normalTolerance, fitter.Reporter);
      if (result == G1StripResult::kStopped) return kG1Cancelled;
      if (result == G1StripResult::kMissed) return kG1NormalsMissed;

      // Both strips now have the knots of the curve that was fitted.
      const KnotVector knots = strips[hasNormal(pair.a) ? pair.a : pair.b].GetKnotVector();
      const KnotVector present = fitter.Along(pair.along).Knots();
      if (present.size() < knots.size()) {
        if (!MergeKnotsFromCurve(knots, fitter.FittedSurface, present, pair.along)) {
          return kG1NormalsMissed;
        }
        fitter.SetKnotVector(pair.along, fitter.FittedSurface.GetKnotVector(pair.along));
        fitter.DropTangents();
        // New knots along v change the rows along u.
        if (pair.along == kV) {
          extract(kEdgePairs[0].a);
          extract(kEdgePairs[0].b);
        }
      }
      ApplyG1Strips(fitter, boundaries, pair.along, strips);
    }
  }

  std::array<BoundaryCurve, kNrEdges> edges;
  for (int edge = 0; edge < kNrEdges; ++edge) {
    if (boundaries.Boundary(edge)) edges[edge] = ExtractNetStrip(fitter.FittedSurface, edge, 0);
  }
  SetBoundaryConstraints(fitter, boundaries, edges, strips);
  return fitter.Fit() ? kG1Met : kG1SurfaceFailed;
}

G1Result FitG1(BSS_Fitter& fitter, const SurfaceBoundaries& boundaries, G1Tolerance& tolerance) {
  // A tolerance that is not positive cannot be met, nor grow towards its limit.
  if (!(tolerance.value > 0.0)) return kG1NormalsMissed;
  const G1Snapshot saved(fitter);
  for (int attempt = 1;; ++attempt) {
    const G1Result result = FitG1Boundaries(fitter, boundaries, tolerance.value);
    if (result != kG1NormalsMissed) return result;
    const double next = tolerance.value * tolerance.multiplicator;
    // Another attempt only for a finite product, larger than before and within the limit.
    const bool relaxed = std::isfinite(next) && next > tolerance.value && next <= tolerance.limit;
    if (!std::isnan(next)) tolerance.value = next;
    if (!relaxed || attempt == kMostRelaxations) return kG1NormalsMissed;
    saved.Restore(fitter);
  }
}

}  // namespace knotfit
