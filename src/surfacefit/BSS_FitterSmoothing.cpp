#include <cfloat>
#include <cmath>

#include "core/Notify.h"
#include "fitting/StageTuning.h"
#include "surfacefit/BSS_Fitter.h"

// The two searches for the weight of the smoothness term: the one after every solve, which allows
// smoothing a bounded share of data error, and the smoothing stage, which drives the worst
// deviation towards the tolerance.

namespace knotfit {

using namespace stage_tuning;

namespace {

// The widest spread of the bracket's weights.
constexpr double kLargestSpread = 1e8;

}  // namespace

bool BSS_Fitter::Trial(double weight, bool correct) {
  if (!FactorizeSystem(weight) || !UpdateControlPoints()) return false;
  EvaluateDataFunctionals(correct);
  return true;
}

bool BSS_Fitter::TuneSmoothingWeight() {
  BSSF_Functional* const found = SmoothnessTerm();
  if (!found) return false;
  BSSF_Functional& s = *found;
  // The system holds `entry` times the smoothness term already; this search adds to that.
  const double entry = factorizedWeight_;
  const double target = kErrorBudget * DataError;
  const double logE0 = std::log(DataError);
  const double w0 = s.Weight;
  const double a = std::abs(w0);

  const auto trial = [&](double weight, SearchPoint& point) {
    s.Weight = weight;
    if (!Trial(entry + weight, false)) return false;
    point = {weight, DataError};
    return true;
  };
  // A trial that fails ends the search without smoothing; the caller takes its surface back.
  const auto abandon = [&] {
    s.Weight = 0.0;
    factorizedWeight_ = entry;
    return false;
  };

  SearchPoint current{};
  if (!trial(a == 0.0 ? kFirstWeight : a, current)) return abandon();
  const double most = kSurfaceTuning.SmoothingLimit(balance_);
  auto bracket = BracketBudget(current, target, w0 > 0.0, most, trial);
  if (!bracket) return abandon();
  SearchPoint ignored{};
  if (!bracket->found) {
    // Either no smoothing keeps the error within budget, or any amount tried does. A search that
    // starts without smoothing (the first of a fit, or one after a search that took the smoothing
    // out) falls back to none; where the net then runs wild, as it does where the data leave it
    // free, it brackets on from the last weight it tried.
    const bool worse = bracket->worse;
    const bool solved = trial(worse ? 0.0 : a, ignored);
    const bool goOn = solved && a == 0.0 && !CheckControlNetWildness();
    for (int round = 0; goOn && !bracket->found && round < kSurfaceTuning.moreBracketRounds;
         ++round) {
      bracket = BracketBudget(bracket->lo, target, false, most, trial);
      if (!bracket) return abandon();
    }
    if (!bracket->found && worse) {
      if (goOn) trial(0.0, ignored);
      s.Weight = 0.0;
      return false;
    }
    if (!bracket->found) {
      if (!solved) return abandon();
      // After more rounds, the last trial, which is within budget, is the surface that stays.
      s.Weight = goOn ? -bracket->lo.weight : -a;
      return true;
    }
  }

  SearchPoint lo = bracket->lo;
  SearchPoint hi = bracket->hi;
  for (int step = 0; step < kInterpolations; ++step) {
    const double w = BudgetWeight(lo.weight, lo.offset, hi.weight, hi.offset, logE0);
    if (!(std::isfinite(w) && w > 0.0)) return abandon();
    SearchPoint found{};
    if (!trial(w, found)) return abandon();
    if (kErrorBudgetLow * target <= found.offset && found.offset <= target) {
      if (w0 > 0.0) {
        // A settled weight moves down by a bounded factor, and never up.
        if (w < w0 / kSettledShrink && !trial(w0 / kSettledShrink, found)) return abandon();
        if (w > w0 && !trial(w0, found)) return abandon();
      }
      return true;
    }
    const double raise = kBracketRaise * (hi.offset - lo.offset);
    if (found.offset < target) {
      lo = {w, found.offset + raise};
    } else {
      hi = {w, found.offset + raise};
    }
  }
  if (!trial(lo.weight, ignored)) return abandon();
  s.Weight = -lo.weight;
  return true;
}

bool BSS_Fitter::AdjustSmoothingWeightMax(double startWeight, double target) {
  const double startPercentage = MaxOutOfTolerancePercentage();
  BSSF_Functional* const term = SmoothnessTerm();
  // Without a smoothness term there is nothing to weigh and no system to build; the surface of
  // the fitting stage stays.
  if (!term) return CheckControlNetWildness();
  const PointSurface saved = FittedSurface;
  const double savedWeight = term->Weight;
  if (!AssembleSystem(term)) return false;
  SystemScale *= term->Scale;

  const bool wasPositive = term->Weight > 0.0;
  double w1 = std::abs(term->Weight);
  if (startWeight > 0.0 || term->Weight == 0.0) w1 = std::abs(startWeight);
  term->Weight = w1;
  bool failed = !Trial(w1, true);
  const double g1 = MaxDeviation - target;
  if (!failed && wasPositive && MaxOutOfTolerancePercentage() > startPercentage) {
    term->Weight = savedWeight;
    SetSurface(saved);
    EvaluateDataFunctionals(true);
    return false;
  }
  if (!failed && std::abs(g1) > DBL_EPSILON) failed = !SearchSmoothness(*term, target, {w1, g1});

  // Only a surface that is tame and within the allowance is kept; its corrections alone count.
  bool wild = false;
  if (!failed && Converged(MaxOutOfTolerancePercentage())) {
    wild = !CheckControlNetWildness();
    if (wild) {
      Notify("AdjustSmoothingWeightMax", kWarning,
             "wild controlnet detected - restored previous state");
    }
  } else {
    failed = true;
  }
  if (failed || wild) {
    term->Weight = savedWeight;
    SetSurface(saved);
    EvaluateDataFunctionals(true);
  }
  UpdateDeviationStatistics();
  ReportDeviations(MaxOutOfTolerancePercentage());
  if (CheckParameterCorrections() && OptimizeParameters) ApplyParameterCorrections();
  return !failed && !wild;
}

bool BSS_Fitter::SearchTrial(BSSF_Functional& term, double weight, double target,
                             SearchPoint& point) {
  ++Iteration;
  term.Weight = weight;
  if (!Trial(weight, true)) return false;
  point = {weight, MaxDeviation - target};
  return std::isfinite(point.offset);
}

bool BSS_Fitter::SearchSmoothness(BSSF_Functional& term, double target, SearchPoint first) {
  // Every trial's system holds exactly the weight it tries. One that is singular, or whose worst
  // deviation is not finite, ends the search.
  const auto trial = [&](double weight, SearchPoint& point) {
    return SearchTrial(term, weight, target, point);
  };
  SearchPoint points[3] = {first, first, first};
  SearchPoint& p1 = points[0];
  SearchPoint& p2 = points[1];
  SearchPoint& p3 = points[2];
  // Without a response the weight goes back to where it started, or the smoothing goes.
  const auto fallback = [&] {
    SearchPoint ignored{};
    return trial(p1.offset < 0.0 ? p1.weight : 0.0, ignored);
  };
  // Scans by decades from `from`, upwards while the offset stays at most 0, downwards while it
  // stays at least 0, and while it changes by less than the band.
  const auto scan = [&](const SearchPoint& from, bool up, SearchPoint& last) {
    last = from;
    for (int step = 0; step < kScanSteps; ++step) {
      const double ratio = std::abs(up ? from.offset / last.offset : last.offset / from.offset);
      if (!InWindow(ratio) || (up ? last.offset > 0.0 : last.offset < 0.0)) break;
      if (!trial(up ? kDecade * last.weight : last.weight / kDecade, last)) return false;
    }
    return true;
  };
  const auto unchanged = [](const SearchPoint& a, const SearchPoint& b) {
    return a.offset * b.offset > 0.0 && InWindow(std::abs(a.offset / b.offset));
  };

  if (p1.offset < 0.0) {
    if (!scan(p1, true, p2)) return false;
    if (unchanged(p1, p2)) return fallback();
    if (p2.offset >= 0.0) {
      p3 = p2;
      if (!trial(0.5 * (p1.weight + p3.weight), p2)) return false;
    } else {
      if (!scan(p2, true, p3)) return false;
      if (unchanged(p2, p3)) return fallback();
    }
  } else {
    if (!scan(p1, false, p2)) return false;
    p3 = p1;
    if (unchanged(p3, p2)) return fallback();
    if (p2.offset < 0.0) {
      p1 = p2;
      if (!trial(0.5 * (p1.weight + p3.weight), p2)) return false;
    } else {
      if (!scan(p2, false, p1)) return false;
      if (unchanged(p1, p2)) return fallback();
    }
  }
  if (std::abs(p3.weight / p1.weight) >= kLargestSpread) return fallback();
  return InterpolateSmoothness(term, target, points);
}

bool BSS_Fitter::InterpolateSmoothness(BSSF_Functional& term, double target,
                                       SearchPoint (&points)[3]) {
  const auto trial = [&](double weight, SearchPoint& point) {
    return SearchTrial(term, weight, target, point);
  };
  // points[0] has the smallest weight, points[2] the largest.
  SearchPoint& p1 = points[0];
  SearchPoint& p2 = points[1];
  SearchPoint& p3 = points[2];
  SearchPoint found{};
  for (int counter = 0;; ++counter) {
    const auto [w1, g1] = p1;
    const auto [w2, g2] = p2;
    const auto [w3, g3] = p3;
    const ParabolaStep step = NextSmoothingWeight(w1, g1, w2, g2, w3, g3);
    // A level straight line has no root: the search tries a weight below the trials.
    const double w = step.flat && !std::isfinite(step.weight) ? kBelowZero * w1 : step.weight;
    if (!std::isfinite(w) || !trial(w, found)) return false;
    if (found.offset <= 0.0) {
      if (found.offset >= -kAcceptBelow * target || step.rootless || counter > kRefinementBudget) {
        return true;
      }
    } else if (counter > kRefinementBudget) {
      break;
    }
    if (w < w2) {
      p3 = p2;
      if (w >= w1) {
        p2 = found;
      } else {
        p2 = p1;
        p1 = found;
        ++counter;
      }
    } else {
      p1 = p2;
      if (w <= w3) {
        p2 = found;
      } else {
        p2 = p3;
        p3 = found;
        ++counter;
      }
    }
  }
  // The budget ran out beyond the target: the largest weight that was inside it.
  double weight = found.weight;
  for (int k = 2; k >= 0; --k) {
    if (points[k].offset < 0.0) {
      weight = points[k].weight;
      break;
    }
  }
  return trial(weight, found);
}

}  // namespace knotfit
