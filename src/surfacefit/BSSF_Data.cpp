#include "surfacefit/BSSF_Data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/Notify.h"
#include "fitting/Relaxation.h"
#include "geometry/Point.h"

namespace knotfit {
namespace {

constexpr unsigned kDefaultDegree = 3;
// The most values that the matrix of a system may hold: 256 MiB of them. A bicubic net of about
// 170 x 170 control points fits; a larger one, or a net that the caller's counts blow up far beyond
// what any data can determine, would exhaust the memory of a 32-bit host or take hours to solve.
constexpr std::int64_t kLargestSystem = std::int64_t{1} << 25;

// Half the enlargement, as a share of a range; 0 for none, a negative one, NaN or an infinite one,
// which would turn the knots infinite for good.
double HalfEnlargement(double enlargement) {
  return enlargement > 0.0 && std::isfinite(enlargement) ? 0.5 * enlargement : 0.0;
}

// Widens the knots of `along` by `by` at either end, unless an end, or the length between them,
// would pass the largest double: knots carried so far could never be fitted, nor narrowed again.
void Widen(FitDirection& along, double by) {
  const ParameterDomain domain = along.Domain();
  const double first = domain.min - by;
  const double last = domain.max + by;
  if (std::isfinite(last - first)) along.MapKnots(first, last);
}

// How far a control point's row of the system reaches: control point (i, j) is number i * nV + j,
// so its neighbours across v are nV apart, and around a closed v all of a row can meet.
std::int64_t ReachOf(const FitDirection& u, const FitDirection& v) {
  return std::int64_t{u.Degree()} * v.NrCtrlPoints + (v.Closed() ? v.NrCtrlPoints - 1 : v.Degree());
}

// Whether the matrix of `count` rows, each `halfBandwidth` to either side, stays within bounds.
bool SystemFits(std::int64_t count, std::int64_t halfBandwidth) {
  // Both factors are bounded first, so that the product cannot overflow.
  if (count > kLargestSystem) return false;
  return count * (2 * std::min(halfBandwidth, count) + 1) <= kLargestSystem;
}

bool SameBasis(const BSplineBase& a, const BSplineBase& b) {
  return a.GetDegree() == b.GetDegree() && a.GetClosed() == b.GetClosed() &&
         a.GetKnotVector() == b.GetKnotVector();
}

}  // namespace

BSSF_Data::BSSF_Data() {
  for (const Direction d : kDirections) directions_[d].Base = BSplineBase(kDefaultDegree);
  CreateKnotVectors(directions_);
}

void BSSF_Data::Clear() {
  constraints_.Clear();
  controlNetChanged_ = true;
  PointGroups.clear();
  NormalGroups.clear();
  GroupsChanged();
  ParamMin = Point<2>{0.0, 0.0};
  ParamMax = Point<2>{1.0, 1.0};
  SurfaceValid = false;
  ReferenceSurfaceValid = false;
  dimension_ = 0;
}

void BSSF_Data::SetDegree(Direction direction, unsigned degree) {
  FitDirection& along = directions_[direction];
  if (!FitDirection::IsRepresentable(degree, along.NrCtrlPointsGiven ? along.NrCtrlPoints : 0)) {
    return;
  }
  Directions changed = directions_;
  // Over the caller's knots the count follows the new degree at once, so that net and knots
  // always agree.
  changed[direction].SetBasis(static_cast<int>(degree), along.Knots());
  SurfaceValid = false;
  if (changed[direction].KnotVectorGiven) {
    Install(changed);
  } else {
    CreateKnotVectors(changed);
  }
}

void BSSF_Data::SetNrCtrlPoints(Direction direction, unsigned count) {
  if (!FitDirection::IsRepresentable(Along(direction).Degree(), count)) return;
  Directions changed = directions_;
  changed[direction].NrCtrlPoints = static_cast<int>(count);
  changed[direction].NrCtrlPointsGiven = true;
  changed[direction].KnotVectorGiven = false;
  SurfaceValid = false;
  CreateKnotVectors(changed);
}

void BSSF_Data::SetClosed(Direction direction, bool closed) {
  Directions changed = directions_;
  FitDirection& along = changed[direction];
  if (along.KnotVectorGiven && along.Closed() != closed) {
    KnotVector knots = along.Knots();
    knots.SetClosed(closed);
    along.SetBasis(along.Degree(), knots);
  } else if (!along.KnotVectorGiven) {
    along.Base.SetClosed(closed);
  }
  SurfaceValid = false;
  CreateKnotVectors(changed);
}

void BSSF_Data::SetKnotVector(Direction direction, const KnotVector& knots) {
  // The knots in place already: nothing to take over, and they stay as given or generated.
  if (&knots == &Along(direction).Knots()) return;
  Directions changed = directions_;
  FitDirection& along = changed[direction];
  along.KnotVectorGiven = true;
  along.NrCtrlPointsGiven = false;
  along.Enlarge = false;
  along.SetBasis(along.Degree(), knots);
  Install(changed);
}

void BSSF_Data::RestoreKnotVector(Direction direction, const KnotVector& knots) {
  Directions changed = directions_;
  FitDirection& along = changed[direction];
  along.SetBasis(along.Degree(), knots);
  along.TakeOverCount();
  Install(changed);
}

void BSSF_Data::SetEnlargement(double enlargement) {
  enlargement_ = enlargement;
  SurfaceValid = false;
  Directions changed = directions_;
  for (FitDirection& along : changed) along.Enlarge = true;
  const double h = HalfEnlargement(enlargement);
  if (h > 0.0) {
    // Widens the knots as they are, the caller's too, and again at every assignment.
    const ParameterDomain u = changed[kU].Domain();
    const ParameterDomain v = changed[kV].Domain();
    const bool openU = !u.closed;
    const bool openV = !v.closed;
    if (openU && openV) {
      const double d = h * (v.Length() < u.Length() ? v.Length() : u.Length());
      Widen(changed[kU], d);
      Widen(changed[kV], d);
    } else if (openU) {
      Widen(changed[kU], h * u.Length());
    } else if (openV) {
      Widen(changed[kV], h * v.Length());
    }
  }
  Install(changed);
}

bool BSSF_Data::CanBeFitted() const {
  if (dimension_ == 0 || NrPointConstraints + NrNormalConstraints == 0) return false;
  if (!Along(kU).CanBeFitted() || !Along(kV).CanBeFitted()) return false;
  return SystemFits(std::int64_t{NrCtrlPoints(kU)} * NrCtrlPoints(kV),
                    ReachOf(Along(kU), Along(kV)));
}

void BSSF_Data::CreateKnotVectors(Directions directions) {
  const double h = HalfEnlargement(enlargement_);
  for (const Direction d : kDirections) {
    if (!directions[d].KnotVectorGiven) directions[d].GenerateKnots(ParamMin[d], ParamMax[d]);
  }
  // The enlargement set once counts for both directions: a knot vector of the caller's given
  // since then is not widened, but one generated again afterwards is.
  const auto enlarges = [&](Direction d) {
    return !directions[d].KnotVectorGiven && !directions[d].Closed();
  };
  // Enlarged from the box of the data, not from the knots, so that repeated rebuilds do not grow.
  if (h > 0.0 && (directions[kU].Enlarge || directions[kV].Enlarge)) {
    const double lengthU = directions[kU].Domain().Length();
    const double lengthV = directions[kV].Domain().Length();
    if (enlarges(kU) && enlarges(kV)) {
      const double d = h * (lengthV < lengthU ? lengthV : lengthU);
      Widen(directions[kU], d);
      Widen(directions[kV], d);
    } else if (enlarges(kU)) {
      Widen(directions[kU], h * lengthU);
    } else if (enlarges(kV)) {
      Widen(directions[kV], h * lengthV);
    }
  }
  Install(directions);
}

void BSSF_Data::Install(Directions directions) {
  for (const Direction d : kDirections) {
    if (!SameBasis(directions_[d].Base, directions[d].Base)) samples_.reset();
  }
  directions_ = std::move(directions);
  controlNetChanged_ = true;
}

void BSSF_Data::AddGroup(PointGroup group) {
  PointGroups.push_back(std::move(group));
  GroupsChanged();
}

void BSSF_Data::AddGroup(NormalGroup group) {
  NormalGroups.push_back(std::move(group));
  GroupsChanged();
}

void BSSF_Data::GroupsChanged() {
  groupsChanged_ = true;
  SurfaceValid = false;
  samples_.reset();
  groupEnds_.clear();
  faces_.clear();
}

BSSF_Data::VertexRef BSSF_Data::FindVertex(std::size_t id) const {
  if (groupEnds_.empty()) {
    std::size_t end = 0;
    ForEachGroup([&](const auto& group) {
      end += group.Records.size();
      groupEnds_.push_back(end);
    });
    if (groupEnds_.empty()) groupEnds_.push_back(0);
  }
  const auto after = std::upper_bound(groupEnds_.begin(), groupEnds_.end(), id);
  const std::size_t nrGroups = PointGroups.size() + NormalGroups.size();
  const auto group = static_cast<std::size_t>(after - groupEnds_.begin());
  if (group >= nrGroups) return {};
  const std::size_t begin = group == 0 ? 0 : groupEnds_[group - 1];
  return {static_cast<int>(group), static_cast<int>(id - begin)};
}

const SurfacePoint& BSSF_Data::RecordAt(const VertexRef& vertex) const {
  const auto group = static_cast<std::size_t>(vertex.group);
  if (group < PointGroups.size()) return PointGroups[group].Records[vertex.record];
  return NormalGroups[group - PointGroups.size()].Records[vertex.record];
}

bool BSSF_Data::IsUsable(const VertexRef& vertex) const {
  if (!vertex.Exists()) return false;
  const auto group = static_cast<std::size_t>(vertex.group);
  const bool ignored = group < PointGroups.size()
                           ? PointGroups[group].IsIgnored()
                           : NormalGroups[group - PointGroups.size()].IsIgnored();
  return !ignored && IsActive(RecordAt(vertex).Kind);
}

std::size_t BSSF_Data::SlotOf(const VertexRef& vertex) const {
  std::size_t slot = 0;
  std::size_t index = 0;
  ForEachGroup([&](const auto& group) {
    if (index++ < static_cast<std::size_t>(vertex.group) && !group.IsIgnored()) {
      slot += group.Records.size();
    }
  });
  return slot + vertex.record;
}

std::size_t BSSF_Data::NrSlots() const {
  std::size_t slots = 0;
  ForEachGroup([&](const auto& group) {
    if (!group.IsIgnored()) slots += group.Records.size();
  });
  return slots;
}

const SampleCache& BSSF_Data::Samples() {
  if (!samples_) {
    samples_.emplace(*this);
    tangentsStale_ = true;
  }
  if (tangentsStale_) {
    samples_->AimTangents(*this, FittedSurface);
    tangentsStale_ = false;
  }
  return *samples_;
}

void BSSF_Data::AddTriangle(unsigned count, unsigned* ids) {
  mesh_.AddFace(count, ids);
  faces_.clear();
}

const std::vector<BSSF_Data::FaceRecords>& BSSF_Data::Faces() const {
  const auto& faces = mesh_.Faces();
  if (!faces_.empty() || faces.empty()) return faces_;
  const auto& edges = mesh_.Edges();
  faces_.reserve(faces.size());
  for (int face = 0; face < static_cast<int>(faces.size()); ++face) {
    if (faces[face].vertexCount < 3) continue;
    int edge = faces[face].firstEdge;
    int vertex = edges[edge].EndIn(face);  // the walk of a face begins at its second vertex
    FaceRecords records{face, {}};
    for (int corner = 0; corner < 3; ++corner) {
      if (corner > 0) mesh_.NextFaceVertex(face, edge, vertex);
      records.corners[corner] = FindVertex(mesh_.IdOfVertex(vertex));
    }
    faces_.push_back(records);
  }
  return faces_;
}

bool BSSF_Data::ConstraintsInForce() const {
  return constraints_.dim(kU) == NrCtrlPoints(kU) && constraints_.dim(kV) == NrCtrlPoints(kV) &&
         constraints_.size() > 0;
}

void BSSF_Data::SetConstraints(ConstraintGrid grid) {
  constraints_ = std::move(grid);
  controlNetChanged_ = true;
}

void BSSF_Data::Update() {
  if (groupsChanged_) UpdateGroups();
  if (dimension_ != 0 && controlNetChanged_) UpdateControlPointTables();
}

unsigned BSSF_Data::Dim() {
  if (dimension_ == 0 && groupsChanged_) Update();
  return dimension_;
}

void BSSF_Data::UpdateGroups() {
  bool anyRecord = false;
  ForEachGroup([&](const auto& group) { anyRecord = anyRecord || !group.Records.empty(); });
  if (anyRecord) dimension_ = 3;

  // A record's id is its place among all records, so the caller's triangles can name it.
  int id = 0;
  ForEachRecord([&](SurfacePoint& record) { record.Id = id++; });
  groupEnds_.clear();
  faces_.clear();

  MeasureBoxes();
  const double diagonal = ToleranceBound(DataMin, DataMax);
  ForEachGroup([&](auto& group) {
    if (diagonal < group.Tolerance) group.Tolerance = diagonal;
  });

  groupsChanged_ = false;
  samples_.reset();
  // New groups may have changed the box of the parameters and with it the knots, so the tables of
  // the control points are always renumbered.
  controlNetChanged_ = true;
  CreateKnotVectors(directions_);
}

void BSSF_Data::MeasureBoxes() {
  constexpr double kLargest = std::numeric_limits<double>::max();
  ParamMin = Point<2>{kLargest, kLargest};
  ParamMax = Point<2>{-kLargest, -kLargest};
  DataMin = Point<3>{kLargest, kLargest, kLargest};
  DataMax = Point<3>{-kLargest, -kLargest, -kLargest};
  NrPointConstraints = NrNormalConstraints = 0;
  const auto take = [&](const SurfacePoint& record) {
    for (int c = 0; c < 2; ++c) {
      ParamMin[c] = std::min(ParamMin[c], record.Parameter[c]);
      ParamMax[c] = std::max(ParamMax[c], record.Parameter[c]);
    }
    for (int c = 0; c < 3; ++c) {
      DataMin[c] = std::min(DataMin[c], record[c]);
      DataMax[c] = std::max(DataMax[c], record[c]);
    }
  };
  ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      if (!IsActive(record.Kind)) continue;
      take(record);
      if constexpr (kHasNormal<decltype(record)>) {
        ++NrNormalConstraints;
      } else {
        ++NrPointConstraints;
      }
    }
  });
  if (NrPointConstraints + NrNormalConstraints == 0) {
    ParamMin = Point<2>{0.0, 0.0};
    ParamMax = Point<2>{1.0, 1.0};
    DataMin = DataMax = Point<3>{0.0, 0.0, 0.0};
  }
}

void BSSF_Data::UpdateControlPointTables() {
  // A net too large to solve gets empty tables, and CanBeFitted() refuses it; its count could
  // overflow an int.
  const std::int64_t netSize = std::int64_t{NrCtrlPoints(kU)} * NrCtrlPoints(kV);
  const int count = netSize > kLargestSystem ? 0 : static_cast<int>(netSize);
  const std::span<const AffinSpace<3>> flats = count > 0 && ConstraintsInForce()
                                                   ? constraints_.Elements()
                                                   : std::span<const AffinSpace<3>>{};
  Layout = ControlPointLayout(3, count, flats);

  Point<3> lo = DataMin;
  Point<3> hi = DataMax;
  for (int k = 0; k < Layout.Count(); ++k) {
    if (!Layout.IsFixed(k)) continue;
    const auto origin = Layout.Origin(k);
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], origin[c]);
      hi[c] = std::max(hi[c], origin[c]);
    }
  }
  for (int c = 0; c < 3; ++c) DataCentre[c] = 0.5 * hi[c] + 0.5 * lo[c];
  DataRadius = Distance(DataCentre, lo);
  controlNetChanged_ = false;
}

void BSSF_Data::SetSurface(const PointSurface& surface) {
  FittedSurface = surface;
  SurfaceValid = true;
  tangentsStale_ = true;
  // A solve gives a surface over the data's own knots: then the tables still hold.
  const auto over = [&](Direction d) {
    const FitDirection& along = directions_[d];
    return SameBasis(along.Base, surface.GetBase(d)) &&
           along.NrCtrlPoints == std::max(along.Base.GetNrBaseFunctions(), 0);
  };
  if (over(kU) && over(kV)) return;
  Directions changed = directions_;
  for (const Direction d : kDirections) {
    changed[d].Base = BSplineBase(surface.GetDegree(d), surface.GetKnotVector(d));
    changed[d].TakeOverCount();
  }
  Install(changed);
}

void BSSF_Data::UpdateRefSurface() {
  if (!ReferenceSurfaceValid) return;
  const auto invalidate = [&](const char* reason) {
    Notify("UpdateRefSurface", kWarning, reason);
    ReferenceSurfaceValid = false;
  };
  PointSurface& reference = ReferenceSurface;
  for (const Direction d : kDirections) {
    const BSplineBase& wanted = Along(d).Base;
    const BSplineBase& held = reference.GetBase(d);
    // Knots can only be added: a reference of another degree or closedness is unrelated, and one
    // over another domain, like one with a knot the data lacks, cannot follow.
    if (reference.IsEmpty() || held.GetDegree() != wanted.GetDegree() ||
        held.GetClosed() != wanted.GetClosed()) {
      invalidate("reference surface was ***invalidated*** (1)");
      return;
    }
    if (!(DomainOf(held) == DomainOf(wanted))) {
      invalidate("reference surface was ***invalidated*** (2)");
      return;
    }
    KnotVector missing = wanted.GetKnotVector();
    missing.Difference(held.GetKnotVector());
    for (const double t : missing.Values()) reference.InsertKnot(d, t, 1);
    if (!(reference.GetKnotVector(d) == wanted.GetKnotVector())) {
      invalidate("reference surface was ***invalidated*** (2)");
      return;
    }
  }
}

bool BSSF_Data::AllocateSystem() {
  Update();
  if (!CanBeFitted()) return false;
  const FitDirection& u = Along(kU);
  const FitDirection& v = Along(kV);
  const std::int64_t count = Layout.Count();
  const std::int64_t reach = ReachOf(u, v);
  NormalEquations::Shape shape;
  shape.halfBandwidth = static_cast<int>(std::min(reach, count));
  shape.cyclic = u.Closed();
  if (shape.cyclic && !Layout.IsRegular()) {
    // The borders of restricted control points do not wrap, so the core takes every coupling.
    shape.cyclic = false;
    shape.halfBandwidth = Layout.Count();
  }
  return SystemFits(count, shape.halfBandwidth) && System.Allocate(Layout, shape);
}

}  // namespace knotfit
