#include "surfacefit/Boundaries.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "basis/InsertKnotsEvenly.h"
#include "basis/KnotVector.h"
#include "core/Scale.h"
#include "core/Types.h"
#include "curves/CurveTools.h"
#include "surfacefit/CoonsPatch.h"
#include "surfacefit/FitDirection.h"

namespace knotfit {
namespace {

// Each direction with boundaries starts with at least so many control points.
constexpr int kLeastBoundaryCtrlPoints = 5;
// Adjacent boundaries of size 1 or more meet when their end control points are closer than this,
// squared; smaller ones when they are closer than the same share of their size.
constexpr double kCornerGap = 1e-08;
// The degree that a direction without boundaries gets when it has none to fit.
constexpr unsigned kDefaultDegree = 3;
constexpr double kPi = 3.141592653589793;

// The curve of `count` control points of three coordinates, or nothing when the arrays do not
// describe one that can be evaluated, or one of a degree that no surface direction can take.
std::optional<BoundaryCurve> MakeBoundaryCurve(unsigned degree, bool closed, unsigned count,
                                               const double* knots, const double* points) {
  if (degree > FitDirection::kLargestDegree) return std::nullopt;
  if (count <= degree || std::uint64_t{count} + degree + 1 > kLargestKnotCount) return std::nullopt;
  const unsigned nrKnots = closed ? count + 1 : count + degree + 1;
  std::vector<double> values(knots, knots + nrKnots);
  if (!std::all_of(values.begin(), values.end(), [](double t) { return std::isfinite(t); })) {
    return std::nullopt;
  }
  ControlVector<Point<3>> control;
  control.Reserve(static_cast<int>(count));
  for (unsigned k = 0; k < count; ++k) {
    const Point<3> point = {points[3 * k], points[3 * k + 1], points[3 * k + 2]};
    if (!point.IsFinite()) return std::nullopt;
    control.Append(point);
  }
  BoundaryCurve curve(static_cast<int>(degree), KnotVector(std::move(values), closed),
                      std::move(control));
  if (!(curve.GetDomain().Length() > 0.0)) return std::nullopt;
  return curve;
}

// A curve's first or last control point.
const Point<3>& EndPoint(const BoundaryCurve& curve, bool last) {
  const ControlVector<Point<3>>& control = curve.GetControlVector();
  return control.Stored(last ? control.size() - 1 : 0);
}

// The square of the diagonal of the box around the control points of the boundaries set; an
// overflow gives infinity, which counts as large.
double SquaredDiagonal(const SurfaceBoundaries& boundaries) {
  Point<3> lo = {DBL_MAX, DBL_MAX, DBL_MAX};
  Point<3> hi = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  bool any = false;
  for (int edge = 0; edge < kNrEdges; ++edge) {
    const BoundaryCurve* curve = boundaries.Boundary(edge);
    if (!curve) continue;
    for (const Point<3>& point : curve->GetControlVector().Elements()) {
      lo.SetMin(point);
      hi.SetMax(point);
      any = true;
    }
  }
  return any ? DistPow(lo, hi, 2) : 0.0;
}

// The angle between two normals, taking opposite ones as parallel.
double AngleBetweenNormals(const Point<3>& a, const Point<3>& b) {
  const Vector<3> va(a);
  const Vector<3> vb(b);
  const double lengths = std::sqrt(va.NormPow(2)) * std::sqrt(vb.NormPow(2));
  double angle = kPi / 2.0;
  if (lengths != 0.0) {
    const double c = va.Dot(vb) / lengths;
    // Written so that a NaN cosine counts as perpendicular.
    if (c > 1.0) {
      angle = 0.0;
    } else if (c < -1.0) {
      angle = kPi;
    } else if (c != 0.0 && !std::isnan(c)) {
      angle = std::acos(c);
    }
  }
  return angle > kPi / 2.0 ? kPi - angle : angle;
}

// Whether the first knots of an open basis, up to the start of its domain, repeat it degree
// times, so that the first row of a net is the surface's edge there; likewise at the end.
bool IsClampedAt(const BSplineBase& base, bool atMax) {
  if (base.GetClosed()) return false;
  const KnotVector& knots = base.GetKnotVector();
  const int degree = base.GetDegree();
  const int end = atMax ? base.MaxIndex() : base.MinIndex();
  for (int k = 1; k <= degree; ++k) {
    const int index = atMax ? end + k - 1 : end - k + 1;
    if (index < 0 || index >= knots.size() || !(knots[index] == knots[end])) return false;
  }
  return true;
}

// Maps t linearly as KnotVector::SetDomain maps the knots: `from` onto `to`, ends exactly.
double MapLinearly(double t, double fromFirst, double fromLast, double toFirst, double toLast) {
  const double share = (t - fromFirst) / (fromLast - fromFirst);
  return toLast * share + toFirst * (1.0 - share);
}

}  // namespace

void WriteBoundaryConstraints(ConstraintGrid& grid, int edge, int inward,
                              const BoundaryCurve& curve) {
  const EdgePlace place = kEdgePlaces[edge];
  const int count = grid.dim(place.along);
  const ControlVector<Point<3>>& control = curve.GetControlVector();
  if (count == 0 || control.Period() < 1) return;
  const int across = RowAcross(edge, inward, grid.dim(Across(place.along)));
  for (int k = 0; k < count; ++k) {
    const Point<3> point = control[k].Value();
    AffinSpace<3>& cell = place.along == kU ? grid(k, across) : grid(across, k);
    cell = std::isnan(point[0]) ? AffinSpace<3>() : AffinSpace<3>(point);
  }
}

BoundaryCurve ExtractNetStrip(const PointSurface& surface, int edge, int inward) {
  const EdgePlace place = kEdgePlaces[edge];
  const ControlNet<Point<3>>& net = surface.GetControlNet();
  const int count = net.dim(place.along);
  const int across = RowAcross(edge, inward, net.dim(Across(place.along)));
  ControlVector<Point<3>> points;
  points.Reserve(count);
  for (int k = 0; k < count; ++k) {
    points.Append(place.along == kU ? net(k, across) : net(across, k));
  }
  return BoundaryCurve(surface.GetDegree(place.along), surface.GetKnotVector(place.along),
                       std::move(points));
}

void InsertKnotsEvenly(int count, BoundaryCurve& curve) {
  knotfit::InsertKnotsEvenly(count, curve.GetKnotVector(),
                             [&curve](double t) { curve.InsertKnot(t, 1); });
}

bool MergeKnotsFromCurve(const KnotVector& knots, PointSurface& surface, const KnotVector& present,
                         Direction direction) {
  KnotVector missing = knots;
  missing.Difference(present);
  // The ends of the domain are the surface's already.
  for (const double t : missing.Values()) {
    if (t != knots.front() && t != knots.back()) surface.InsertKnot(direction, t, 1);
  }
  return surface.GetKnotVector(direction) == knots;
}

// The curves.

void SurfaceBoundaries::SetBoundary(int edge, unsigned degree, unsigned count, const double* knots,
                                    const double* points, bool closed) {
  if (edge < 0 || edge >= kNrEdges || knots == nullptr || points == nullptr) return;
  Slot& slot = boundaries_[edge];
  slot.curve = MakeBoundaryCurve(degree, closed, count, knots, points);
  slot.invalid = !slot.curve;
}

void SurfaceBoundaries::SetBoundaryNormal(int edge, unsigned degree, unsigned count,
                                          const double* knots, const double* normals, bool closed) {
  if (edge < 0 || edge >= kNrEdges || knots == nullptr || normals == nullptr) return;
  Slot& slot = normals_[edge];
  slot.curve = MakeBoundaryCurve(degree, closed, count, knots, normals);
  slot.invalid = !slot.curve;
}

const BoundaryCurve* SurfaceBoundaries::Boundary(int edge) const {
  return boundaries_[edge].curve ? &*boundaries_[edge].curve : nullptr;
}
const BoundaryCurve* SurfaceBoundaries::Normal(int edge) const {
  return normals_[edge].curve ? &*normals_[edge].curve : nullptr;
}
BoundaryCurve* SurfaceBoundaries::Boundary(int edge) {
  return boundaries_[edge].curve ? &*boundaries_[edge].curve : nullptr;
}
BoundaryCurve* SurfaceBoundaries::Normal(int edge) {
  return normals_[edge].curve ? &*normals_[edge].curve : nullptr;
}

bool SurfaceBoundaries::HasAnyBoundary() const {
  return std::any_of(boundaries_.begin(), boundaries_.end(),
                     [](const Slot& slot) { return slot.curve || slot.invalid; });
}

bool SurfaceBoundaries::HasAllBoundaries() const {
  return std::all_of(boundaries_.begin(), boundaries_.end(),
                     [](const Slot& slot) { return slot.curve.has_value(); });
}

bool SurfaceBoundaries::HasAnyNormal() const {
  return std::any_of(normals_.begin(), normals_.end(),
                     [](const Slot& slot) { return slot.curve.has_value(); });
}

// The checks.

void SurfaceBoundaries::DropEdgesOfClosedDirections(const BSSF_Data& data) {
  for (int edge = 0; edge < kNrEdges; ++edge) {
    // An edge at an end of a closed direction does not exist.
    if (data.Along(Across(kEdgePlaces[edge].along)).Closed()) {
      boundaries_[edge].Drop();
      normals_[edge].Drop();
    }
  }
}

bool SurfaceBoundaries::CheckBoundaries(BSSF_Data& data, double normalTolerance,
                                        bool mergeNormalKnots) {
  DropEdgesOfClosedDirections(data);
  for (int edge = 0; edge < kNrEdges; ++edge) {
    if (boundaries_[edge].invalid) return false;
    if (!boundaries_[edge].curve) {
      normals_[edge].Drop();
      continue;
    }
    if (normals_[edge].invalid) return false;
    if (const BoundaryCurve* normal = Normal(edge);
        normal && !(normal->GetMin() == Boundary(edge)->GetMin() &&
                    normal->GetMax() == Boundary(edge)->GetMax())) {
      return false;
    }
  }
  if (!MergeBoundaryKnots(kEdgeUMin, kEdgeUMax, data, mergeNormalKnots)) return false;
  if (!MergeBoundaryKnots(kEdgeVMin, kEdgeVMax, data, mergeNormalKnots)) return false;
  // Closedness may just have come from the boundaries of the other direction.
  DropEdgesOfClosedDirections(data);

  const auto has = [](const std::array<Slot, kNrEdges>& slots, int edge) {
    return slots[edge].curve.has_value();
  };
  if ((has(normals_, kEdgeVMin) || has(normals_, kEdgeVMax)) && !has(boundaries_, kEdgeUMax) &&
      !has(boundaries_, kEdgeUMin)) {
    data.SetNrCtrlPoints(kV, kLeastBoundaryCtrlPoints);
  }
  if ((has(normals_, kEdgeUMax) || has(normals_, kEdgeUMin)) && !has(boundaries_, kEdgeVMin) &&
      !has(boundaries_, kEdgeVMax)) {
    data.SetNrCtrlPoints(kU, kLeastBoundaryCtrlPoints);
  }

  // A boundary fixes the outer row of the net, which is the edge only where the knots across it
  // repeat at that end.
  for (int edge = 0; edge < kNrEdges; ++edge) {
    const EdgePlace place = kEdgePlaces[edge];
    if (Boundary(edge) && !IsClampedAt(data.Along(Across(place.along)).Base, place.atMax)) {
      return false;
    }
  }
  // Edge i ends where edge i + 1 begins or ends; which end of each meets the corner.
  constexpr std::array<std::array<bool, 2>, kNrEdges> kLastEnds = {{
      {true, false},   // (umax, vmin)
      {true, true},    // (umax, vmax)
      {false, true},   // (umin, vmax)
      {false, false},  // (umin, vmin)
  }};
  const double gap = kCornerGap * ThresholdScale(SquaredDiagonal(*this));
  for (int i = 0; i < kNrEdges; ++i) {
    const int j = (i + 1) % kNrEdges;
    if (Boundary(i) && Boundary(j) &&
        CheckCorner(i, j, kLastEnds[i][0], kLastEnds[i][1], gap, normalTolerance)) {
      return false;
    }
  }
  return true;
}

bool SurfaceBoundaries::MergeBoundaryKnots(int edgeA, int edgeB, BSSF_Data& data,
                                           bool mergeNormalKnots) {
  const Direction direction = kEdgePlaces[edgeA].along;
  BoundaryCurve* a = Boundary(edgeA);
  BoundaryCurve* b = Boundary(edgeB);
  if (!a && !b) {
    if (data.Along(direction).Degree() == 0) data.SetDegree(direction, kDefaultDegree);
    return true;
  }
  BoundaryCurve& first = a ? *a : *b;
  BoundaryCurve* const other = a && b ? b : nullptr;
  std::vector<BoundaryCurve*> normals;
  for (BoundaryCurve* normal : {Normal(edgeA), Normal(edgeB)}) {
    if (normal) normals.push_back(normal);
  }

  // Closedness is compared for the normal curves too, whether or not they share the knots.
  const auto sameClosedness = [&](const BoundaryCurve* curve) {
    return !curve || curve->IsClosedNotPeriodic() == first.IsClosedNotPeriodic();
  };
  if (!sameClosedness(other) || !std::all_of(normals.begin(), normals.end(), sameClosedness)) {
    return false;
  }

  std::vector<BoundaryCurve*> merged = {&first};
  if (other) merged.push_back(other);
  if (mergeNormalKnots) merged.insert(merged.end(), normals.begin(), normals.end());
  int degree = 0;
  int count = 0;
  for (const BoundaryCurve* curve : merged) {
    degree = std::max(degree, curve->GetDegree());
    count = std::max(count, curve->GetControlVector().size());
  }
  if (!std::all_of(merged.begin(), merged.end(),
                   [&](const BoundaryCurve* curve) { return curve->GetDegree() == degree; })) {
    return false;
  }
  if (count < kLeastBoundaryCtrlPoints) InsertKnotsEvenly(kLeastBoundaryCtrlPoints - count, first);

  // The first curve gathers the knots of all others, and then hands them back, so that each ends
  // with the same knots.
  for (int round = 0; round < 2; ++round) {
    for (size_t k = 1; k < merged.size(); ++k) {
      if (!CurveTools::MakeCompatible(first, *merged[k])) return false;
    }
  }

  data.SetDegree(direction, static_cast<unsigned>(first.GetDegree()));
  data.SetClosed(direction, first.IsClosedNotPeriodic());
  data.SetKnotVector(direction, first.GetKnotVector());
  return true;
}

bool SurfaceBoundaries::CheckCorner(int i, int j, bool lastI, bool lastJ, double gap,
                                    double normalTolerance) const {
  const BoundaryCurve* bi = Boundary(i);
  const BoundaryCurve* bj = Boundary(j);
  // Written as a negation so that a NaN distance counts as a gap.
  if (!(DistPow(EndPoint(*bi, lastI), EndPoint(*bj, lastJ), 2) <= gap)) return true;
  const BoundaryCurve* ni = Normal(i);
  const BoundaryCurve* nj = Normal(j);
  // A tolerance that is not positive can be met nowhere; the normals' own fit says so.
  if (!ni || !nj || !(normalTolerance > 0.0)) return false;
  return AngleBetweenNormals(EndPoint(*ni, lastI), EndPoint(*nj, lastJ)) > normalTolerance;
}

bool SurfaceBoundaries::PrepareBoundaries(BSSF_Data& data, double normalTolerance,
                                          bool mergeNormalKnots, bool& coonsRequest) {
  if (!HasAnyBoundary()) {
    // A normal curve belongs to its edge's boundary; without any boundary it goes, as it goes
    // beside an edge without one.
    for (Slot& normal : normals_) normal.Drop();
    return true;
  }
  // Boundaries fix the edges of the net to where the data ends, so the knots must span the data:
  // no enlargement for the knots that the groups lay now, whose counts the grid below takes.
  data.SetEnlargement(0.0);
  data.Update();
  if (!CheckBoundaries(data, normalTolerance, mergeNormalKnots)) return false;
  const int countU = data.NrCtrlPoints(kU);
  const int countV = data.NrCtrlPoints(kV);
  ConstraintGrid grid(countU, countV);
  for (int edge = 0; edge < kNrEdges; ++edge) {
    if (const BoundaryCurve* curve = Boundary(edge))
      WriteBoundaryConstraints(grid, edge, 0, *curve);
  }
  data.SetConstraints(std::move(grid));
  if (coonsRequest && HasAllBoundaries()) {
    ParamByCoonsPatch(data, *this);
    coonsRequest = false;
  }
  return true;
}

// The scaling of u.

std::optional<BoundaryReparametrization> SurfaceBoundaries::ReparametrizeByBoundaries(
    BSSF_Data& data) {
  double length[2] = {0.0, 0.0};
  double domain[2] = {0.0, 0.0};
  for (int edge = 0; edge < kNrEdges; ++edge) {
    if (const BoundaryCurve* curve = Boundary(edge)) {
      const Direction along = kEdgePlaces[edge].along;
      length[along] += curve->ArcLength();
      domain[along] += curve->GetDomain().Length();
    }
  }
  if (length[kU] == 0.0 || length[kV] == 0.0) return std::nullopt;
  const double h = length[kV] * domain[kU] / (domain[kV] * length[kU]);
  // A factor that would lose the parameters or the order of the knots is not applied.
  if (!(std::isfinite(h) && h > 0.0)) return std::nullopt;

  BoundaryReparametrization saved;
  saved.factor = h;
  KnotVector knots = data.Along(kU).Knots();
  saved.first = knots.front();
  saved.last = knots.back();
  const double first = h * saved.first;
  const double last = h * saved.last;
  knots.SetDomain(first, last);
  data.SetKnotVector(kU, knots);
  for (int edge = 0; edge < kNrEdges; ++edge) {
    if (kEdgePlaces[edge].along != kU) continue;
    for (BoundaryCurve* curve : {Boundary(edge), Normal(edge)}) {
      if (!curve || !Boundary(edge)) continue;
      const KnotVector& own = curve->GetKnotVector();
      (curve == Boundary(edge) ? saved.boundaryEnds : saved.normalEnds)[edge] = {own.front(),
                                                                                 own.back()};
      curve->GetKnotProxy().SetDomain(first, last);
    }
  }
  data.ForEachRecord([h](SurfacePoint& record) { record.Parameter[kU] *= h; });
  data.DropSampleCache();
  data.SurfaceValid = false;
  data.ReferenceSurfaceValid = false;
  return saved;
}

void SurfaceBoundaries::UndoReparametrization(BSSF_Data& data,
                                              const BoundaryReparametrization& saved) {
  KnotVector knots = data.Along(kU).Knots();
  const double first = knots.front();
  const double last = knots.back();
  if (!(last > first)) return;
  knots.SetDomain(saved.first, saved.last);
  data.SetKnotVector(kU, knots);
  for (PointSurface* surface : {&data.FittedSurface, &data.ReferenceSurface}) {
    if (!surface->IsEmpty()) surface->GetKnotProxy(kU).SetDomain(saved.first, saved.last);
  }
  const auto restore = [](BoundaryCurve* curve, const std::optional<std::array<double, 2>>& ends) {
    if (curve && ends) curve->GetKnotProxy().SetDomain((*ends)[0], (*ends)[1]);
  };
  for (int edge = 0; edge < kNrEdges; ++edge) {
    restore(Boundary(edge), saved.boundaryEnds[edge]);
    restore(Normal(edge), saved.normalEnds[edge]);
  }
  data.ForEachRecord([&](SurfacePoint& record) {
    record.Parameter[kU] = MapLinearly(record.Parameter[kU], first, last, saved.first, saved.last);
  });
  data.DropSampleCache();
}

}  // namespace knotfit
