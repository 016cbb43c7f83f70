#pragma once

#include <array>
#include <optional>

#include "curves/BSplineCurve.h"
#include "surfacefit/BSSF_Data.h"

namespace knotfit {

using BoundaryCurve = BSplineCurve<Point<3>>;

/// The edges of the parameter rectangle, numbered as the exported fitter numbers them.
enum BoundaryEdge : int { kEdgeVMin = 0, kEdgeUMax = 1, kEdgeVMax = 2, kEdgeUMin = 3 };
inline constexpr int kNrEdges = 4;

/// Where an edge lies: the direction along which it runs, and the end of the other direction at
/// which it stands.
struct EdgePlace {
  Direction along;
  bool atMax;
};

/// Every boundary operation walks this one table.
inline constexpr std::array<EdgePlace, kNrEdges> kEdgePlaces = {{
    {kU, false},  // v = vmin
    {kV, true},   // u = umax
    {kU, true},   // v = vmax
    {kV, false},  // u = umin
}};

/// The index across the edge of the row of control points `inward` rows inside the edge, in a net
/// of `count` rows across it.
inline int RowAcross(int edge, int inward, int count) {
  return kEdgePlaces[edge].atMax ? count - 1 - inward : inward;
}

/// Fixes the control points of the row `inward` rows inside `edge` to the control points of
/// `curve`, the k-th along the edge to the k-th of the curve. A point whose x is NaN leaves its
/// cell free.
void WriteBoundaryConstraints(ConstraintGrid& grid, int edge, int inward,
                              const BoundaryCurve& curve);

/// The row `inward` rows inside `edge` of the surface's net, as a curve over the surface's basis
/// along the edge.
BoundaryCurve ExtractNetStrip(const PointSurface& surface, int edge, int inward);

/// Inserts `count` knots into the curve, spread from both ends of its domain towards the middle.
void InsertKnotsEvenly(int count, BoundaryCurve& curve);

/// Inserts into the surface, along `direction`, the interior knots of `knots` that `present` (the
/// surface's knots along it) lacks. True when the surface then has exactly `knots`.
bool MergeKnotsFromCurve(const KnotVector& knots, PointSurface& surface, const KnotVector& present,
                         Direction direction);

/// What ReparametrizeByBoundaries changed, so that it can be undone exactly.
struct BoundaryReparametrization {
  double factor = 1.0;  ///< u was multiplied by it.
  double first = 0.0;   ///< The end knots of u before.
  double last = 0.0;
  /// The first and last knot of the curves of the edges along u before.
  std::array<std::optional<std::array<double, 2>>, kNrEdges> boundaryEnds;
  std::array<std::optional<std::array<double, 2>>, kNrEdges> normalEnds;
};

/// The caller's boundary curves and cross-boundary normal curves, one pair per edge.
///
/// The control points of a normal curve are normal vectors, over the parameters of its boundary.
/// The checks of a fit may drop curves and insert knots into them; what they did stays.
class SurfaceBoundaries {
 public:
  /// Replaces the boundary of an edge. An edge outside 0 to 3, or a null array, changes nothing.
  /// `knots` holds count + degree + 1 values, or count + 1 for a closed curve, in any order;
  /// `points` holds count rows of (x, y, z). A curve that cannot be built from them (count not
  /// above the degree, a value not finite, a domain without length) is remembered as invalid, so
  /// that CheckBoundaries() fails until it is replaced.
  void SetBoundary(int edge, unsigned degree, unsigned count, const double* knots,
                   const double* points, bool closed);
  /// The same for the normal curve of an edge.
  void SetBoundaryNormal(int edge, unsigned degree, unsigned count, const double* knots,
                         const double* normals, bool closed);

  /// Null where there is none, or where the last one set is invalid.
  const BoundaryCurve* Boundary(int edge) const;
  const BoundaryCurve* Normal(int edge) const;
  BoundaryCurve* Boundary(int edge);
  BoundaryCurve* Normal(int edge);

  bool HasAnyBoundary() const;
  bool HasAllBoundaries() const;
  bool HasAnyNormal() const;

  /// Makes the boundaries consistent with each other and with the data: drops the edges that a
  /// closed direction lacks, gives the two boundaries of a direction (and, with `mergeNormalKnots`,
  /// their normal curves) one degree and one knot vector with at least 5 control points, and makes
  /// that the direction's degree, closedness and knots. False when a curve is invalid, opposite
  /// curves differ in closedness, degree or domain, a normal curve's domain is not its boundary's,
  /// a crossing direction is not clamped at a boundary, or adjacent boundaries miss each other at a
  /// corner (squared distance above 1e-8) or their normals there differ by more than a positive
  /// `normalTolerance`, in radians.
  bool CheckBoundaries(BSSF_Data& data, double normalTolerance, bool mergeNormalKnots);

  /// With boundaries: sets the enlargement to 0, so that the knots laid from the groups span the
  /// data, then CheckBoundaries(), then fixes the outer rows of the net to the boundaries' control
  /// points and parametrizes by the Coons patch when `coonsRequest` is set and all four edges have
  /// boundaries (clearing the request). False when CheckBoundaries() fails. Without boundaries
  /// only the normal curves go, and the result is true.
  bool PrepareBoundaries(BSSF_Data& data, double normalTolerance, bool mergeNormalKnots,
                         bool& coonsRequest);

  /// Scales u, over the records, the u knots and the curves of the edges along u, by the speed of
  /// the boundaries along v (length over parameter range) divided by that along u. That moves the
  /// balance of the smoothness term between the directions and nothing else. Nothing when a
  /// direction has no boundary of positive length.
  std::optional<BoundaryReparametrization> ReparametrizeByBoundaries(BSSF_Data& data);

  /// Maps u back: the records, the u knots, the fitted and the reference surface onto the end knots
  /// saved, and the curves along u onto their own saved domains.
  void UndoReparametrization(BSSF_Data& data, const BoundaryReparametrization& saved);

 private:
  struct Slot {
    std::optional<BoundaryCurve> curve;
    bool invalid = false;  ///< The last curve set could not be built.

    void Drop() {
      curve.reset();
      invalid = false;
    }
  };

  bool MergeBoundaryKnots(int edgeA, int edgeB, BSSF_Data& data, bool mergeNormalKnots);
  /// True when boundaries i and j, which must exist, miss each other at the corner that their
  /// selected ends make by more than `gap`, squared, or their normals there differ by more than
  /// the tolerance.
  bool CheckCorner(int i, int j, bool lastI, bool lastJ, double gap, double normalTolerance) const;
  void DropEdgesOfClosedDirections(const BSSF_Data& data);

  std::array<Slot, kNrEdges> boundaries_;
  std::array<Slot, kNrEdges> normals_;
};

}  // namespace knotfit
