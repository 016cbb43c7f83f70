#include "api/SurfaceFitterImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "basis/KnotVector.h"
#include "basis/ParameterDomain.h"
#include "fitting/Relaxation.h"
#include "geometry/Point.h"
#include "surfacefit/BSSF_FN_LsqDistance.h"
#include "surfacefit/BSSF_SmoothnessFunctional.h"
#include "surfacefit/G1Boundaries.h"

namespace knotfit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What the projection of the exported InvertPoint may take.
constexpr unsigned kInversionIterations = 10;

constexpr std::size_t kPointRow = 5;   // u, v, x, y, z
constexpr std::size_t kNormalRow = 8;  // the same, then nx, ny, nz

void FillNaN(double* out, unsigned count) {
  if (out) std::fill(out, out + count, kNaN);
}

SurfacePoint RecordOfRow(const double* row) {
  return SurfacePoint(Point<3>{row[2], row[3], row[4]}, Point<2>{row[0], row[1]});
}

bool IsFinite(const Point<2>& uv) { return std::isfinite(uv[kU]) && std::isfinite(uv[kV]); }

Point<2> CentreOf(const SurfaceDomain& domain) {
  const auto centre = [&](Direction d) {
    return Midpoint(domain.along[d].min, domain.along[d].max);
  };
  return Point<2>{centre(kU), centre(kV)};
}

}  // namespace

// Input.

void SurfaceFitter::SFImpl::AddPointGroup(double tolerance, unsigned count, const double* rows) {
  PointGroup group;
  group.Tolerance = tolerance;
  group.Records.reserve(count);
  for (std::size_t j = 0; j < count; ++j)
    group.Records.push_back(RecordOfRow(rows + j * kPointRow));
  AddGroup(std::move(group));
}

void SurfaceFitter::SFImpl::AddNormalGroup(double tolerance, double angularTolerance,
                                           unsigned count, const double* rows) {
  NormalGroup group;
  group.Tolerance = tolerance;
  group.AngularTolerance = angularTolerance;
  group.Records.reserve(count);
  for (std::size_t j = 0; j < count; ++j) {
    const double* row = rows + j * kNormalRow;
    ParamNormal sample;
    static_cast<SurfacePoint&>(sample) = RecordOfRow(row);
    sample.Normal = Vector<3>{row[5], row[6], row[7]};
    group.Records.push_back(sample);
  }
  AddGroup(std::move(group));
}

void SurfaceFitter::SFImpl::SetKnotVector(Direction direction, unsigned count,
                                          const double* knots) {
  if (count > kLargestKnotCount) return;
  // The knot vector sorts what is finite; a NaN among the knots makes Fit() refuse them.
  BSSF_Data::SetKnotVector(direction, KnotVector(std::vector<double>(knots, knots + count)));
}

bool SurfaceFitter::SFImpl::InputIsValid() const {
  const auto valid = [](const SurfacePoint& record) {
    return record.IsFinite() && IsFinite(record.Parameter);
  };
  for (const auto& group : PointGroups) {
    // Written so that NaN is refused; +infinity is clamped to the data's diagonal.
    if (!(group.Tolerance > 0.0)) return false;
    if (!std::all_of(group.Records.begin(), group.Records.end(), valid)) return false;
  }
  for (const auto& group : NormalGroups) {
    if (!(group.Tolerance > 0.0) || !(group.AngularTolerance > 0.0)) return false;
    for (const ParamNormal& sample : group.Records) {
      if (!valid(sample) || !sample.Normal.IsFinite()) return false;
    }
  }
  return true;
}

// The fit loop.

void SurfaceFitter::SFImpl::CreateFunctionals(int smoothness) {
  ClearFunctionals();
  Functionals.push_back(std::make_unique<BSSF_FN_LsqDistance>());
  switch (smoothness) {
    case SurfaceFitter::Area: Functionals.push_back(std::make_unique<BSSF_FN_Area>()); break;
    case SurfaceFitter::Curvature:
      Functionals.push_back(std::make_unique<BSSF_FN_Curvature>());
      break;
    case SurfaceFitter::Oscillation:
      Functionals.push_back(std::make_unique<BSSF_FN_Oscillation>());
      break;
    default: break;
  }
}

void SurfaceFitter::SFImpl::CreateKnotInserter(int strategy) {
  // Any other value keeps the strategy of the attempt before, or none.
  switch (strategy) {
    case SurfaceFitter::LargestSummedDev:
      KnotInserter = std::make_unique<BSSF_KI_LargestSummedDev>();
      break;
    case SurfaceFitter::Triangulation:
      KnotInserter = std::make_unique<BSSF_KI_Triangulation>();
      break;
    case SurfaceFitter::FlippingTriangles:
      KnotInserter = std::make_unique<BSSF_KI_FlippingTriangles>();
      break;
    default: break;
  }
}

void SurfaceFitter::SFImpl::SaveState() {
  savedParameters_.clear();
  tolerances_.clear();
  for (const auto& group : PointGroups) tolerances_.push_back(group.Tolerance);
  for (const auto& group : NormalGroups) {
    tolerances_.push_back(group.Tolerance);
    tolerances_.push_back(group.AngularTolerance);
  }
  tolerancePointGroups_ = PointGroups.size();
  toleranceNormalGroups_ = NormalGroups.size();
  ForEachRecord(
      [this](const SurfacePoint& record) { savedParameters_.push_back(record.Parameter); });
  for (const Direction d : kDirections) savedKnots_[d] = Along(d).Knots();
  savedConstraints_ = Constraints();
  savedNormalTolerance_ = NormalTolerance;
}

void SurfaceFitter::SFImpl::RestoreState() {
  std::size_t next = 0;
  ForEachRecord([&](SurfacePoint& record) { record.Parameter = savedParameters_[next++]; });
  // The knots come back as they were, without becoming the caller's.
  for (const Direction d : kDirections) RestoreKnotVector(d, savedKnots_[d]);
  SetConstraints(savedConstraints_);
  NormalTolerance = savedNormalTolerance_;
  DropSampleCache();
  // The surface is that of the failed attempt, over other knots.
  SurfaceValid = false;
}

bool SurfaceFitter::SFImpl::RelaxTolerances() {
  // Every group is relaxed, failing or not, so that an attempt is a fresh fit at the new values.
  // A distance tolerance beyond the data's diagonal means no more than the diagonal, and one so
  // large would leave the system without weight, so it is clamped there; an angular tolerance of
  // a right angle or more admits every normal, so it is clamped there too. A tolerance at such a
  // bound stays while the others grow: the walk ends when a value in force would pass its limit,
  // the list then holding the product, or when nothing can grow any more.
  const double lengthBound = ToleranceBound(DataMin, DataMax);
  const auto relax = [&](double& entry, double limit, double bound) {
    const double before = entry;
    entry = before * ToleranceMultiplicator;
    if (!IsValidRelaxation(before, entry, bound, limit)) return false;
    entry = std::min(entry, bound);
    return true;
  };
  bool grown = false;
  std::size_t next = 0;
  for (auto& group : PointGroups) {
    double& tolerance = tolerances_[next++];
    const double before = tolerance;
    if (tolerance > ToleranceLimit || !relax(tolerance, ToleranceLimit, lengthBound)) return false;
    group.Tolerance = tolerance;
    grown = grown || tolerance > before;
  }
  for (auto& group : NormalGroups) {
    double& tolerance = tolerances_[next++];
    double& angle = tolerances_[next++];
    if (tolerance > ToleranceLimit) return false;
    const double before = tolerance;
    const double angleBefore = angle;
    // Both are raised before either is judged, so that the list holds both raised values.
    const bool distanceRelaxed = relax(tolerance, ToleranceLimit, lengthBound);
    const bool angleRelaxed = relax(angle, AngularToleranceLimit, BSSF_FN_LsqDistance::kRightAngle);
    if (!distanceRelaxed || !angleRelaxed) return false;
    group.Tolerance = tolerance;
    group.AngularTolerance = angle;
    grown = grown || tolerance > before || angle > angleBefore;
  }
  return grown;
}

int SurfaceFitter::SFImpl::FitLoop(bool reparametrize) {
  if (!InputIsValid()) return FitFailed;
  if (!Boundaries.PrepareBoundaries(*this, NormalTolerance, MergeNormalKnots, CoonsRequested)) {
    return BadBoundaries;
  }
  const std::optional<BoundaryReparametrization> scaled =
      reparametrize ? Boundaries.ReparametrizeByBoundaries(*this) : std::nullopt;
  if (!scaled) return RunAttempts();
  // Whatever ends the attempts, the results and the next fit see u as the caller gave it.
  int result = FitFailed;
  try {
    result = RunAttempts();
  } catch (...) {
    Boundaries.UndoReparametrization(*this, *scaled);
    throw;
  }
  Boundaries.UndoReparametrization(*this, *scaled);
  return result;
}

int SurfaceFitter::SFImpl::RunAttempts() {
  if (ToleranceMultiplicator <= 1.0) {
    ToleranceLimit = 0.0;
    AngularToleranceLimit = 0.0;
    NormalToleranceLimit = 0.0;
  }
  const CallbackFrame frame(Reporter, kSurfaceQueryContinue);
  // The saved state is that of the data's own range, which the knots then span.
  Update();
  if (!CanBeFitted()) return FitFailed;
  // Taken once the update has bounded them by the diagonal, which it does once for new groups.
  const GivenTolerances givenPoints(PointGroups);
  const GivenTolerances givenNormals(NormalGroups);
  SaveState();
  for (int relaxations = 0;; ++relaxations) {
    CreateFunctionals(Smoothness);
    CreateKnotInserter(Strategy);
    int result = FitFailed;
    if (BSS_Fitter::Fit()) result = Boundaries.HasAnyNormal() ? FitNormals() : Fitted;
    if (result == Fitted) return Fitted;
    if (result == Cancelled || frame.Cancelled()) return Cancelled;
    if (relaxations == kMostRelaxations || !RelaxTolerances()) return result;
    // That brings the normal tolerance back as well.
    RestoreState();
  }
}

int SurfaceFitter::SFImpl::FitNormals() {
  G1Tolerance tolerance{NormalTolerance, ToleranceMultiplicator, NormalToleranceLimit};
  const G1Result result = FitG1(*this, Boundaries, tolerance);
  NormalTolerance = tolerance.value;
  switch (result) {
    case kG1Met: return Fitted;
    case kG1Cancelled: return Cancelled;
    case kG1SurfaceFailed: return FitFailed;
    case kG1NormalsMissed: return NormalsFailed;
  }
  return FitFailed;
}

// Results.

bool SurfaceFitter::SFImpl::HasSurface() const { return !FittedSurface.IsEmpty(); }

void SurfaceFitter::SFImpl::WriteSurfacePoint(const Point<2>& uv, double* out) const {
  if (!out) return;
  if (!HasSurface() || !IsFinite(uv)) return FillNaN(out, 3);
  Point<2> at = uv;
  const SurfaceDomain domain = FittedSurface.GetDomain();
  for (const Direction d : kDirections) domain.MapInto(d, at[d]);
  const Point<3> x = FittedSurface.Eval(at[kU], at[kV]);
  std::copy(x.begin(), x.end(), out);
}

void SurfaceFitter::SFImpl::GetControlPoints(double* points) const {
  if (!HasSurface()) return;
  const ControlNet<Point<3>>& net = FittedSurface.GetControlNet();
  if (net.dim(kU) != NrCtrlPoints(kU) || net.dim(kV) != NrCtrlPoints(kV)) return;
  for (const Point<3>& point : net.Elements())
    points = std::copy(point.begin(), point.end(), points);
}

void SurfaceFitter::SFImpl::GetParameter(unsigned index, double* uv, double* surfacePoint) const {
  const VertexRef vertex = FindVertex(index);
  if (!vertex.Exists()) {
    FillNaN(uv, 2);
    FillNaN(surfacePoint, 3);
    return;
  }
  const Point<2>& parameter = RecordAt(vertex).Parameter;
  if (uv) std::copy(parameter.begin(), parameter.end(), uv);
  WriteSurfacePoint(parameter, surfacePoint);
}

double SurfaceFitter::SFImpl::GetTolerance(unsigned group) const {
  // Counted over the groups as they are now; those added since the last fit have no entry.
  if (group < PointGroups.size()) {
    return group < tolerancePointGroups_ ? tolerances_[group] : kNaN;
  }
  const std::size_t normal = group - PointGroups.size();
  if (normal >= NormalGroups.size() || normal >= toleranceNormalGroups_) return kNaN;
  return tolerances_[tolerancePointGroups_ + 2 * normal];
}

double SurfaceFitter::SFImpl::GetAngularTolerance(unsigned group) const {
  if (group < PointGroups.size()) return kNaN;
  const std::size_t normal = group - PointGroups.size();
  if (normal >= NormalGroups.size() || normal >= toleranceNormalGroups_) return kNaN;
  return tolerances_[tolerancePointGroups_ + 2 * normal + 1];
}

void SurfaceFitter::SFImpl::InvertPoint(const double* point, const double* start, double* uv,
                                        double* surfacePoint) const {
  const Point<3> x = point ? Point<3>{point[0], point[1], point[2]} : Point<3>{kNaN, kNaN, kNaN};
  if (!HasSurface() || !x.IsFinite()) {
    FillNaN(uv, 2);
    FillNaN(surfacePoint, 3);
    return;
  }
  const SurfaceDomain domain = FittedSurface.GetDomain();
  Point<2> at;
  if (start) {
    at = Point<2>{start[0], start[1]};
    if (!IsFinite(at)) at = CentreOf(domain);
  } else {
    at = CentreOf(domain);
    FittedSurface.FindStartParameter(at, x, false);
  }
  FittedSurface.InvertPoint(at, x, kMoveBoth, kInversionIterations);
  for (const Direction d : kDirections) domain.MapInto(d, at[d]);
  if (uv) std::copy(at.begin(), at.end(), uv);
  WriteSurfacePoint(at, surfacePoint);
}

}  // namespace knotfit
