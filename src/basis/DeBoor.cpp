#include "basis/DeBoor.h"

#include <cmath>

#include "basis/BSplineBase.h"
#include "basis/ParameterDomain.h"

namespace knotfit {
namespace {

/// Whether `t` lies strictly inside the stored span that ends at the knot `upper`.
bool IsInsideSpan(const KnotVector& knots, int upper, double t) {
  const std::span<const double> values = knots.Values();
  return upper > 0 && upper < knots.size() && values[upper - 1] < t && t < values[upper];
}

}  // namespace

bool DeBoor::Prepare(const BSplineBase& base, double t, bool fromLeft) {
  const KnotVector& knots = base.GetKnotVector();
  const ParameterDomain domain = DomainOf(base);
  const bool hasLength = domain.min < domain.max;
  continuity_ = -1;
  hasValue_ = false;
  if (domain.closed ? !(hasLength && std::isfinite(t)) : !domain.Contains(t)) return false;

  // Newton steps and ordered points mostly stay in the span of the call before.
  KnotRun run = IsInsideSpan(knots, spanHint_, t) ? KnotRun{spanHint_, spanHint_} : base.Locate(t);
  if (domain.closed && !(knots[run.upper - 1] <= t && t < knots[run.upper])) {
    // So many periods away that the knots there have no index.
    t = domain.Wrap(t);
    run = knots.Locate(t);
  }
  spanHint_ = run.upper;

  if (run.Multiplicity() == 0) {
    // Work from the nearer knot: derivatives divide by the distance to the other one.
    fromLeft = !(t - knots[run.upper - 1] < knots[run.upper] - t);
  } else if (t == domain.min || t == domain.max) {
    fromLeft = t != domain.min;
  }

  t_ = t;
  degree_ = base.GetDegree();
  continuity_ = degree_ - run.Multiplicity();
  hasValue_ = hasLength || continuity_ >= 0;
  step_ = fromLeft ? -1 : 1;
  first_ = (fromLeft ? run.lower : run.upper - degree_) - (domain.closed ? 0 : 1);
  FetchKnots(base, fromLeft ? run.lower + degree_ - 1 : run.upper - degree_);
  ComputeWeights();
  return hasLength;
}

void DeBoor::FetchKnots(const BSplineBase& base, int firstKnot) {
  const KnotVector& knots = base.GetKnotVector();
  const int count = 2 * degree_;
  if (std::ssize(knots_) != count) {
    knots_.resize(count);
    weights_.resize(static_cast<std::size_t>(degree_) * (degree_ + 1) / 2);
  }
  const std::span<const double> stored = knots.Values();
  const int lowest = std::min(firstKnot, firstKnot + step_ * (count - 1));
  if (lowest >= 0 && lowest + count <= std::ssize(stored)) {
    // The usual case, without the continuation beyond the stored knots; cubic pieces in a loop
    // that the compiler can unroll.
    const double* from = stored.data() + firstKnot;
    double* to = knots_.data();
    if (count == 6) {
      for (int i = 0; i < 6; ++i) to[i] = from[step_ * i];
    } else {
      for (int i = 0; i < count; ++i) to[i] = from[step_ * i];
    }
    return;
  }
  for (int i = 0; i < count; ++i) knots_[i] = knots[firstKnot + step_ * i];
}

namespace {

template <class Count>
void FillWeights(double t, const double* behind, const double* ahead, Count continuity,
                 double* weight) {
  for (int count = continuity; count > 0; --count, ++behind) {
    for (int i = 0; i < count; ++i) *weight++ = (t - behind[i]) / (ahead[i] - behind[i]);
  }
}

}  // namespace

void DeBoor::ComputeWeights() {
  const double* behind = knots_.data();
  const double* ahead = behind + degree_;
  double* weight = weights_.data();
  WithCount(continuity_,
            [&](auto continuity) { FillWeights(t_, behind, ahead, continuity, weight); });
}

}  // namespace knotfit
