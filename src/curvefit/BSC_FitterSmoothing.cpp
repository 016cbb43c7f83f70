#include <cfloat>
#include <cmath>

#include "curvefit/BSC_Fitter.h"
#include "fitting/StageTuning.h"

// The two searches for the weight of the smoothness term: the one after every solve, which allows
// smoothing a bounded share of data error, and the smoothing stage, which drives the worst
// deviation towards the tolerance.

namespace knotfit {

using namespace stage_tuning;

template <class P>
bool BSC_Fitter<P>::Trial(Functional& smoothness, double weight, double systemWeight,
                          bool correct) {
  smoothness.weight = weight;
  if (!FactorizeSystem(systemWeight) || !SolveSystem()) return false;
  EvaluateDataFunctionals(correct);
  return true;
}

template <class P>
bool BSC_Fitter<P>::AdjustSmoothingWeight() {
  Functional* const found = SmoothnessTerm();
  if (!found) return false;
  Functional& s = *found;
  // The system holds `entry` times the smoothness term already; this search adds to that.
  const double entry = systemWeight_;
  const double target = kErrorBudget * this->SquaredDeviations;
  const double logE0 = std::log(this->SquaredDeviations);
  const double w = s.weight;
  const double a = std::abs(w);

  const auto trial = [&](double weight, SearchPoint& point) {
    if (!Trial(s, weight, entry + weight, false)) return false;
    point = {weight, this->SquaredDeviations};
    return true;
  };
  // A trial that fails ends the search; the caller then takes its curve back.
  const auto abandon = [&] {
    s.weight = w;
    systemWeight_ = entry;
    return false;
  };
  SearchPoint current{};
  if (!trial(a == 0.0 ? kFirstWeight : a, current)) return abandon();
  // Where the unit makes the data term small against the smoothness term (a small one with
  // chord-length parameters, a large one with given parameters), the steps from the first weight
  // reach a weight that outweighs the points by far: the search is capped.
  const double most = kCurveTuning.SmoothingLimit(balance_);
  const auto bracket = BracketBudget(current, target, w > 0.0, most, trial);
  if (!bracket) return abandon();
  SearchPoint tried{};
  // A budget that only a weight beyond the cap allows is not taken, nor is a weight that the search
  // would end on beyond it: the solve stays without smoothing. That weight may be one carried from
  // the solves before, which the knots inserted since have carried beyond the cap: where they
  // crowd one span, the term grows there with a power of the span's shortness, and held at that
  // weight it kept the curve off the few points left beyond tolerance. The tests against `most`
  // are written so that a NaN limit takes every weight.
  const auto withoutSmoothing = [&] {
    trial(0.0, tried);
    return false;
  };
  if (!bracket->found) {
    // Either no smoothing keeps the error within budget, or any amount does.
    if (bracket->worse || a > most) return withoutSmoothing();
    if (!Trial(s, -a, entry + a, false)) return abandon();
    return true;
  }
  if (bracket->lo.weight > most) return withoutSmoothing();
  SearchPoint lo = bracket->lo;
  SearchPoint hi = bracket->hi;
  for (int pass = 0; pass < kInterpolations; ++pass) {
    double x = BudgetWeight(lo.weight, lo.offset, hi.weight, hi.offset, logE0);
    if (!(std::isfinite(x) && x > 0.0)) x = std::sqrt(lo.weight * hi.weight);
    if (!trial(x, tried)) return abandon();
    const double error = tried.offset;
    if (kErrorBudgetLow * target <= error && error <= target) {
      if (w > 0.0) {
        // A settled weight moves down by a bounded factor, and never up.
        const double least = w / kSettledShrink;
        if (x < least && !trial(least, tried)) return abandon();
        if (x > w && !trial(w, tried)) return abandon();
      }
      return s.weight > most ? withoutSmoothing() : true;
    }
    const double span = hi.offset - lo.offset;
    if (error < kErrorBudgetLow * target) {
      lo = {x, error + kBracketRaise * span};
    } else if (error > target) {
      hi = {x, error + kBracketRaise * span};
    }
  }
  if (lo.weight > most) return withoutSmoothing();
  if (!Trial(s, -lo.weight, entry + lo.weight, false)) return abandon();
  return true;
}

template <class P>
bool BSC_Fitter<P>::AdjustSmoothingWeightMax(double a, double target) {
  const double startPercentage = MaxOutOfTolerancePercentage();
  Functional* const term = SmoothnessTerm();
  // Without a smoothness term there is nothing to adjust, and the curve stays.
  if (!term) return true;
  const PointCurve saved = this->Curve;
  if (!AssembleSystem()) return false;
  this->DeviationScale *= term->scale;
  const bool result = SettleSmoothness(*term, a, target, saved, startPercentage);
  for (const auto& functional : Functionals) {
    if (functional->kind == kSettledSmoothness) functional->kind = Functional::kSmoothnessTerm;
  }
  return result;
}

template <class P>
bool BSC_Fitter<P>::SettleSmoothness(Functional& term, double a, double target,
                                     const PointCurve& saved, double startPercentage) {
  const double savedWeight = term.weight;
  const bool positive = savedWeight > 0.0;
  double start = std::abs(savedWeight);
  if (a > 0.0 || start == 0.0) start = std::abs(a);
  // Every trial's system holds exactly the weight it is said to try.
  const auto trial = [&](double weight, double& offset) {
    if (!Trial(term, weight, weight, true)) return false;
    offset = this->MaxDeviation - target;
    return true;
  };
  const auto finish = [&](bool failed) {
    FinishSmoothness(term, saved, savedWeight, failed);
    return true;
  };

  SearchPoint p0{savedWeight < 0.0 ? start : savedWeight, 0.0};
  bool ok = trial(p0.weight, p0.offset);
  // A system that is singular without smoothing may not be with the start weight.
  if (!ok && p0.weight == 0.0) ok = trial(start, p0.offset);
  if (!ok) return finish(true);
  if (positive && MaxOutOfTolerancePercentage() > startPercentage) {
    this->SetCurve(saved);
    EvaluateDataFunctionals(true);
    return false;
  }
  if (std::abs(p0.offset) <= DBL_EPSILON) return finish(false);
  p0.weight = start;

  const bool up = p0.offset < 0.0;
  double ratio = 1.0;
  SearchPoint first;
  SearchPoint second;
  double offset = 0.0;
  // Scans by decades from `from` until the offset changes sign or stops changing.
  const auto scan = [&](SearchPoint from, SearchPoint& to) {
    to = from;
    ratio = 1.0;
    for (int step = 0; step < kScanSteps && InWindow(ratio); ++step) {
      const double weight = up ? kDecade * to.weight : to.weight / kDecade;
      if (!trial(weight, to.offset)) return false;
      to.weight = weight;
      ratio = std::abs(up ? from.offset / to.offset : to.offset / from.offset);
      if (up ? to.offset > 0.0 : to.offset < 0.0) break;
    }
    return true;
  };
  // Without a response the weight goes back to where it started, or the smoothing goes.
  const double unresponsive = up ? p0.weight : 0.0;
  const auto crossed = [&](const SearchPoint& s) { return up ? s.offset >= 0.0 : s.offset < 0.0; };

  if (!scan(p0, first)) return finish(true);
  if (p0.offset * first.offset > 0.0 && InWindow(ratio)) {
    return finish(!trial(unresponsive, offset));
  }
  SearchPoint points[3];
  if (!crossed(first)) {
    if (!scan(first, second)) return finish(true);
    if (first.offset * second.offset > 0.0 && InWindow(ratio)) {
      return finish(!trial(unresponsive, offset));
    }
    points[0] = up ? second : p0;
    points[1] = first;
    points[2] = up ? p0 : second;
  } else {
    SearchPoint middle{(p0.weight + first.weight) / 2.0, 0.0};
    if (!trial(middle.weight, middle.offset)) return finish(true);
    points[0] = up ? first : p0;
    points[1] = middle;
    points[2] = up ? p0 : first;
  }
  return finish(!RefineSmoothness(term, target, points));
}

template <class P>
bool BSC_Fitter<P>::RefineSmoothness(Functional& term, double target, SearchPoint (&points)[3]) {
  const auto trial = [&](double weight, double& offset) {
    if (!Trial(term, weight, weight, true)) return false;
    offset = this->MaxDeviation - target;
    return true;
  };
  // points[0] has the largest weight, points[2] the smallest.
  int counter = 0;
  double next = 0.0;
  for (;;) {
    const auto [l1, d1] = points[0];
    const auto [l2, d2] = points[1];
    const auto [l3, d3] = points[2];
    // The points run from the largest weight down.
    const ParabolaStep step = NextSmoothingWeight(l3, d3, l2, d2, l1, d1);
    next = step.weight;
    if (!std::isfinite(next)) break;
    double offset = 0.0;
    if (!trial(next, offset)) return false;
    if (offset <= 0.0) {
      if (offset >= -kAcceptBelow * target || step.rootless || counter > kRefinementBudget) {
        return true;
      }
    } else if (counter > kRefinementBudget) {
      break;
    }
    const SearchPoint found{next, offset};
    if (next < l3) {
      points[0] = points[1], points[1] = points[2], points[2] = found, counter += 2;
    } else if (next < l2) {
      points[0] = points[1], points[1] = found, counter += 1;
    } else if (next <= l1) {
      points[2] = points[1], points[1] = found, counter += 1;
    } else {
      points[2] = points[1], points[1] = points[0], points[0] = found, counter += 2;
    }
  }
  // The budget ran out beyond the target: the largest weight that was inside it.
  double weight = std::isfinite(next) ? next : points[2].weight;
  for (const SearchPoint& point : points) {
    if (point.offset < 0.0) {
      weight = point.weight;
      break;
    }
  }
  double offset = 0.0;
  return trial(weight, offset);
}

template <class P>
void BSC_Fitter<P>::FinishSmoothness(Functional& term, const PointCurve& saved, double savedWeight,
                                     bool failed) {
  // The stage must not leave a curve that the fitting stage would not have accepted.
  if (failed || !Converged(MaxOutOfTolerancePercentage())) {
    this->SetCurve(saved);
    term.weight = savedWeight;
    EvaluateDataFunctionals(true);
  }
  UpdateDeviationStatistics();
  ReportDeviations(MaxOutOfTolerancePercentage());
  if (this->OptimizeParameters) ApplyParameterCorrections();
  this->Flags |= DataFlag::CurveValid;
  term.kind = kSettledSmoothness;
}

#define KNOTFIT_INSTANTIATE_SMOOTHING(N)                                                        \
  template bool BSC_Fitter<Point<N>>::Trial(Functional&, double, double, bool);                 \
  template bool BSC_Fitter<Point<N>>::AdjustSmoothingWeight();                                  \
  template bool BSC_Fitter<Point<N>>::AdjustSmoothingWeightMax(double, double);                 \
  template bool BSC_Fitter<Point<N>>::SettleSmoothness(Functional&, double, double,             \
                                                       const PointCurve&, double);              \
  template bool BSC_Fitter<Point<N>>::RefineSmoothness(Functional&, double, SearchPoint(&)[3]); \
  template void BSC_Fitter<Point<N>>::FinishSmoothness(Functional&, const PointCurve&, double,  \
                                                       bool);
KNOTFIT_INSTANTIATE_SMOOTHING(0)
KNOTFIT_INSTANTIATE_SMOOTHING(2)
KNOTFIT_INSTANTIATE_SMOOTHING(3)
KNOTFIT_INSTANTIATE_SMOOTHING(6)

}  // namespace knotfit
