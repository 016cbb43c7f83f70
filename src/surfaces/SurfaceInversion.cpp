#include "surfaces/SurfaceInversion.h"

#include <algorithm>
#include <cmath>

#include "core/Scale.h"
#include "core/Types.h"
#include "surfaces/Curvature.h"

namespace knotfit {
namespace {

// For a surface of size 1 or more, an offset of at most 1e-10 counts as none, and one along a
// tangent of at most 1e-5 as none along it; for a smaller surface, the same shares of its size.
constexpr double kSquaredDistanceFloor = 1e-20;
constexpr double kGradientTolerance = 1e-10;
constexpr double kSectionResidualFloor = 1e-12;
constexpr double kDamping = 16.0;  // each round of damping divides the step by this
// Tangents beyond this magnitude would overflow the products of a step, and below the smaller one
// they would leave them subnormal or nothing (as where the parameters span a tiny or a vast
// range); they are measured in another unit then, which brings them near 1. A larger unit is
// taken only where it leaves the point's coordinates below the largest lifted length, whose
// squares stay far from overflow.
constexpr double kLargestPlainDerivative = 0x1p200;
constexpr double kSmallestPlainDerivative = 0x1p-200;
constexpr double kLargestLiftedLength = 0x1p400;

// The surface at one parameter pair, as seen from the point to invert.
struct Probe {
  ParameterPair uv{};
  double error = kInfinity;     // what the iteration minimises
  double distance = kInfinity;  // the length of the offset, at any scale
  Vector<3> offset;             // from the point to the surface
  std::array<Vector<3>, 2> tangent;
  std::array<Vector<3>, 3> second;  // Suu, Suv, Svv: indexed by the sum of two directions
};

// The linear system `matrix` step = `residual`; a Newton iteration subtracts the step.
struct NewtonSystem {
  std::array<ParameterPair, 2> matrix{};
  ParameterPair residual{};

  double Determinant() const { return matrix[0][0] * matrix[1][1] - matrix[0][1] * matrix[1][0]; }

  ParameterPair StepFrom(const ParameterPair& uv, double determinant) const {
    return {uv[kU] - (matrix[1][1] * residual[0] - matrix[0][1] * residual[1]) / determinant,
            uv[kV] - (matrix[0][0] * residual[1] - matrix[1][0] * residual[0]) / determinant};
  }
};

bool IsFinite(const ParameterPair& uv) { return std::isfinite(uv[kU]) && std::isfinite(uv[kV]); }

bool GainsNothing(const Probe& from, const Probe& to) {
  const double relative = (to.error - from.error) / from.error;
  return relative * relative <= DBL_EPSILON;
}

// The unit in which a search measures: 1 unless the tangents at the start are so large that the
// products of a step would overflow, or so small that they would underflow and a larger unit
// leaves `point` far from overflow. The tangents set it, not the second derivatives: where the
// parameters span a tiny range these grow as the square of the tangents, and a unit that brought
// them near 1 would leave the tangents' products to underflow.
double UnitFor(const Probe& probe, const Point<3>& point) {
  double largest = 0.0;
  for (const Vector<3>& tangent : probe.tangent) largest = std::max(largest, tangent.Norm(0));
  const double unit = UnitBeyond(largest, kSmallestPlainDerivative, kLargestPlainDerivative);
  if (unit > 1.0) {
    for (int c = 0; c < 3; ++c) {
      if (!(std::abs(point[c]) * unit <= kLargestLiftedLength)) return 1.0;
    }
  }
  return unit;
}

// What the iterations share: evaluation, keeping a step in the domain, and damping. Every length
// is measured in `unit`, which is 1 for nearly every search.
class Search {
 protected:
  Search(const ParamSurface<Point<3>>& surface, const Point<3>& point, unsigned maxIterations,
         double unit = 1.0)
      : domain_(surface.GetDomain()),
        maxIterations_(maxIterations),
        surface_(surface),
        point_(point),
        unit_(unit) {
    point_ *= unit_;
  }

  // Leaves the error to the caller. Derivatives beyond `order` are not filled in. Only a search in
  // a unit other than 1 scales, so that the common one measures as plainly as it can.
  template <bool kInUnit>
  Probe Evaluate(const ParameterPair& uv, unsigned order) const {
    SurfaceDerivatives rows;
    Probe probe;
    probe.uv = uv;
    Point<3> at = surface_.EvalOnSides(uv, {}, order, rows);
    if (order >= 1) probe.tangent = {rows[0][0], rows[0][1]};
    if (order >= 2) probe.second = {rows[1][0], rows[1][1], rows[1][2]};
    if constexpr (kInUnit) ToUnit(probe, at);
    probe.offset = at - point_;
    const double squared = probe.offset.NormPow(2);
    // Far away the square overflows; the distance is then taken relative to the largest difference.
    probe.distance = IsFaithfulSquare(squared) ? std::sqrt(squared) : Distance(at, point_);
    return probe;
  }

  // The distance of the probe in the caller's unit, positive on the side `positiveSide` points
  // away from.
  double SignedDistance(const Probe& probe, const Vector<3>& positiveSide) const {
    const double distance = probe.distance / unit_;
    return positiveSide.Dot(probe.offset) < 0.0 ? distance : -distance;
  }

  // Cuts a step at the boundary. One that starts on the boundary slides along it instead, by a
  // Newton step in the free parameter alone.
  ParameterPair Confine(ParameterPair to, const ParameterPair& from, const ParameterPair& residual,
                        const ParameterPair& slope) const {
    if (domain_.Clip(to, from) == 1.0 || domain_.IsInside(from)) return to;
    for (const Direction free : kDirections) {
      if (!domain_.IsOnBound(Across(free), to[Across(free)]) || slope[free] == 0.0) continue;
      to[free] -= residual[free] / slope[free];
      if (!domain_.IsOutside(to)) break;
      to = domain_.Clamp(to);
    }
    return to;
  }

  // Shortens the step to `trial` while it makes things worse. Returns whether it is now better;
  // it then has all its derivatives. `measure(uv, order)` needs `errorOrder` for the error.
  template <class Measure>
  bool Damp(const Probe& current, Probe& trial, unsigned errorOrder, Measure measure) const {
    if (!IsFinite(trial.uv)) return false;
    unsigned rounds = 0;
    for (; rounds < maxIterations_ && trial.error - current.error > DBL_EPSILON * current.error;
         ++rounds) {
      const auto damped = [&](Direction direction) {
        return ((kDamping - 1.0) * current.uv[direction] + trial.uv[direction]) / kDamping;
      };
      trial = measure({damped(kU), damped(kV)}, errorOrder);
    }
    if (!(trial.error < current.error)) return false;
    if (rounds > 0) trial = measure(trial.uv, 2);
    return true;
  }

  // A squared length of the unit in which the stopping tests are judged in this search's unit,
  // and back. A unit above 1 only lifts derivatives that would underflow, as where the parameters
  // span a vast range, and the tests stay the caller's; a unit below 1 brings vast lengths down,
  // and the tests are judged in it, as for the same surface in a plain unit.
  double SquareToUnit(double squared) const {
    return unit_ > 1.0 ? squared * unit_ * unit_ : squared;
  }
  double SquareToJudged(double squared) const {
    return unit_ > 1.0 ? squared / unit_ / unit_ : squared;
  }

  const SurfaceDomain domain_;
  const unsigned maxIterations_;
  const ParamSurface<Point<3>>& surface_;
  Point<3> point_;  // in the unit

 private:
  const double unit_;  // the length that counts as 1, a power of two so that it changes no digit

  void ToUnit(Probe& probe, Point<3>& at) const {
    at *= unit_;
    for (Vector<3>& tangent : probe.tangent) tangent *= unit_;
    for (Vector<3>& second : probe.second) second *= unit_;
  }
};

// Minimises the distance.
template <bool kInUnit>
class NearestPointSearch : Search {
 public:
  NearestPointSearch(const ParamSurface<Point<3>>& surface, const Point<3>& point,
                     unsigned maxIterations, double unit = 1.0)
      : Search(surface, point, maxIterations, unit) {}

  double Run(ParameterPair& uv, int method) {
    current_ = Measure(domain_.Wrap(uv), 2);
    if constexpr (!kInUnit) {
      // Tangents so large or small that the products of a step would overflow or underflow: all
      // again in a unit.
      const double unit = UnitFor(current_, point_);
      if (unit != 1.0) {
        return NearestPointSearch<true>(surface_, point_, maxIterations_, unit).Run(uv, method);
      }
    }
    squaredScale_ = SquareToUnit(ThresholdScale(SquareToJudged(SquaredTangentSpan())));
    if (method == kMoveU) MoveOne(kU);
    if (method == kMoveV) MoveOne(kV);
    if (method == kMoveBoth) MoveBoth();
    uv = current_.uv;
    return SignedDistance(current_, UnitCross(current_.tangent[kU], current_.tangent[kV]));
  }

 private:
  Probe Measure(const ParameterPair& uv, unsigned order) const {
    Probe probe = Evaluate<kInUnit>(uv, order);
    probe.error = probe.distance;
    return probe;
  }

  // The square of the surface's size, as the tangents at the start span the domain: the larger of
  // a tangent's squared length times its direction's squared span. Written so that NaN gives 0,
  // which leaves only the stopping tests relative to the offset.
  double SquaredTangentSpan() const {
    double largest = 0.0;
    for (const Direction direction : kDirections) {
      const double span = domain_.along[direction].Length();
      const double squared = Metric(direction, direction) * span * span;
      if (squared > largest) largest = squared;
    }
    return largest;
  }

  bool MayStep(unsigned iteration) const {
    return iteration < maxIterations_ && current_.error < DBL_MAX &&
           current_.error * current_.error > kSquaredDistanceFloor * squaredScale_;
  }

  double Gradient(Direction direction) const {
    return current_.tangent[direction].Dot(current_.offset);
  }

  double Metric(Direction a, Direction b) const {
    return current_.tangent[a].Dot(current_.tangent[b]);
  }

  bool IsStationary(Direction direction) const {
    const double gradient = Gradient(direction);
    return gradient * gradient <= kGradientTolerance * squaredScale_ * Metric(direction, direction);
  }

  // How the gradient along `row` changes with `column`, leaving out the change of the tangent's
  // length; without `curved`, as on the tangent plane.
  double Hessian(Direction row, Direction column, bool curved) const {
    const double speed = Metric(row, row);
    if (speed == 0.0) return 0.0;
    if (!curved) return Metric(row, column);
    const Vector<3>& second = current_.second[row + column];
    return Metric(row, column) + (current_.offset.Dot(second) -
                                  Gradient(row) * current_.tangent[row].Dot(second) / speed);
  }

  // Tries the step `aim(true)`, then if that is worse `aim(false)`, then damps.
  template <class Aim>
  bool FindBetter(Probe& trial, Aim aim) const {
    for (const bool curved : {true, false}) {
      trial.uv = aim(curved);
      if (!IsFinite(trial.uv)) continue;
      trial = Measure(trial.uv, 2);
      if (trial.error <= current_.error) break;
    }
    return Damp(current_, trial, 0,
                [this](const ParameterPair& uv, unsigned order) { return Measure(uv, order); });
  }

  void MoveOne(Direction direction) {
    const auto aim = [&](bool curved) {
      ParameterPair to = current_.uv;
      to[direction] -= Gradient(direction) / Hessian(direction, direction, curved);
      // Not wrapped yet, so that damping pulls it back the way it came.
      return IsFinite(to) ? domain_.Clamp(to) : to;
    };
    Probe trial;
    for (unsigned i = 0; MayStep(i) && !IsStationary(direction) && FindBetter(trial, aim); ++i) {
      const bool converged = GainsNothing(current_, trial);
      current_ = trial;
      current_.uv = domain_.Wrap(trial.uv);
      if (converged) break;
    }
  }

  ParameterPair AimBoth(bool curved) const {
    NewtonSystem system;
    for (const Direction row : kDirections) {
      system.matrix[row] = {Hessian(row, kU, curved), Hessian(row, kV, curved)};
      system.residual[row] = Gradient(row);
    }
    const bool collapsed = Metric(kU, kU) * Metric(kV, kV) == 0.0;
    const ParameterPair to = system.StepFrom(current_.uv, collapsed ? 1.0 : system.Determinant());
    if (!IsFinite(to)) return to;
    return Confine(to, current_.uv, system.residual, {system.matrix[0][0], system.matrix[1][1]});
  }

  // The parameters that the boundary leaves free.
  int FreeParameters() const {
    if (domain_.IsInside(current_.uv)) return kMoveBoth;
    if (!domain_.IsOnBound(kV, current_.uv[kV])) return kMoveV;
    return domain_.IsOnBound(kU, current_.uv[kU]) ? kMoveNone : kMoveU;
  }

  void MoveBoth() {
    Probe trial;
    int wasFree = kMoveNone;
    for (unsigned i = 0; MayStep(i); ++i) {
      // Convergence counts only after a step that stayed inside, or along one edge. From corner to
      // corner nothing is known yet.
      const int free = FreeParameters();
      const bool settled = free == wasFree && free != kMoveNone;
      if (settled && (free == kMoveV || IsStationary(kU)) && (free == kMoveU || IsStationary(kV))) {
        break;
      }
      if (!FindBetter(trial, [this](bool curved) { return AimBoth(curved); })) break;
      const bool converged = settled && GainsNothing(current_, trial);
      current_ = trial;
      wasFree = free;
      if (converged) break;
    }
  }

  Probe current_;
  double squaredScale_ = 1.0;  // of the stopping tests, by the squared tangent span
};

// Seeks the point of the plane at which the offset is perpendicular to the section curve.
template <bool kInUnit>
class SectionSearch : Search {
 public:
  SectionSearch(const ParamSurface<Point<3>>& surface, const Point<3>& point,
                const Vector<3>& planeNormal, unsigned maxIterations, double unit = 1.0)
      : Search(surface, point, maxIterations, unit), planeNormal_(planeNormal) {}

  double Run(ParameterPair& uv) const {
    const auto measure = [this](const ParameterPair& at, unsigned order) {
      return Measure(at, order);
    };
    Probe current = Measure(domain_.Wrap(uv), 2);
    if constexpr (!kInUnit) {
      const double unit = UnitFor(current, point_);
      if (unit != 1.0) {
        return SectionSearch<true>(surface_, point_, planeNormal_, maxIterations_, unit).Run(uv);
      }
    }
    for (unsigned i = 0; i < maxIterations_ && current.error > SquareToUnit(kSectionResidualFloor);
         ++i) {
      Probe trial = Measure(Aim(current), 2);
      if (!Damp(current, trial, 1, measure)) break;
      const bool converged = GainsNothing(current, trial);
      current = trial;
      if (converged) break;
    }
    uv = current.uv;
    return SignedDistance(current, UnitCross(planeNormal_, SectionTangent(current)));
  }

 private:
  Vector<3> SectionTangent(const Probe& probe) const {
    return UnitCross(probe.tangent[kU], probe.tangent[kV]).Cross(planeNormal_);
  }

  Probe Measure(const ParameterPair& uv, unsigned order) const {
    Probe probe = Evaluate<kInUnit>(uv, order);
    const double alongSection = probe.offset.Dot(SectionTangent(probe));
    const double offPlane = probe.offset.Dot(planeNormal_);
    probe.error = alongSection * alongSection + offPlane * offPlane;
    return probe;
  }

  ParameterPair Aim(const Probe& probe) const {
    const auto& [su, sv] = probe.tangent;
    const Vector<3> normal = UnitCross(su, sv);
    const Vector<3> tangent = normal.Cross(planeNormal_);
    const double a = su.Dot(planeNormal_);
    const double b = sv.Dot(planeNormal_);
    const double offPlane = probe.offset.Dot(planeNormal_);

    // The section's tangent turns as the parameters move; this weighs that turn.
    const double tilt = normal.Dot(planeNormal_);
    const double area = su.Cross(sv).Dot(normal);
    const double lever =
        probe.offset.Dot(planeNormal_.Cross(tangent)) / (area * (1.0 - tilt * tilt));
    const double l = probe.second[0].Dot(normal);
    const double m = probe.second[1].Dot(normal);
    const double n = probe.second[2].Dot(normal);

    NewtonSystem system;
    system.matrix[0] = {su.Dot(tangent) + (a * m - l * b) * lever,
                        sv.Dot(tangent) + (n * a - m * b) * lever};
    system.matrix[1] = {a, b};
    system.residual = {probe.offset.Dot(tangent), offPlane};
    const ParameterPair to = system.StepFrom(probe.uv, system.Determinant());
    return IsFinite(to) ? Confine(to, probe.uv, {offPlane, offPlane}, {a, b}) : to;
  }

  const Vector<3>& planeNormal_;
};

}  // namespace

double ProjectOntoSurface(const ParamSurface<Point<3>>& surface, ParameterPair& uv,
                          const Point<3>& point, int method, unsigned maxIterations) {
  return NearestPointSearch<false>(surface, point, maxIterations).Run(uv, method);
}

double ProjectOntoSection(const ParamSurface<Point<3>>& surface, ParameterPair& uv,
                          const Point<3>& point, const Vector<3>& planeNormal,
                          unsigned maxIterations) {
  return SectionSearch<false>(surface, point, planeNormal, maxIterations).Run(uv);
}

}  // namespace knotfit
