#include "fitting/WeightSearch.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace knotfit::stage_tuning {

namespace {

/// Two trials of the search after a solve, as (weight, data error), and what the bracketing found.
struct Bracket {
  SearchPoint lo;      ///< the trial of less error, when `found`
  SearchPoint hi;      ///< the trial of more error, when `found`
  bool found = false;  ///< whether two successive trials lie either side of the target
  bool worse = false;  ///< whether the first trial was beyond the target
};

/// From the first trial `current`, steps the weight by the growth factor (downwards when that
/// trial is beyond `target`; less for a weight settled before) until two successive trials lie
/// either side of the target, kBracketSteps steps were taken, or a step up would pass `most`, the
/// fit's FitTuning::SmoothingLimit. `trial(weight, point)` solves at the weight and fills the
/// point, a singular solve as one beyond the target.
template <class Trial>
Bracket BracketBudget(SearchPoint current, double target, bool settled, double most, Trial trial) {
  const bool worse = current.offset > target;
  const double growth = settled ? kSettledGrowth : kFreeGrowth;
  const double factor = worse ? 1.0 / growth : growth;
  SearchPoint previous = current;
  double scale = 1.0;
  for (int step = 0;; ++step) {
    if ((previous.offset - target) * (current.offset - target) < 0.0) {
      return Bracket{worse ? current : previous, worse ? previous : current, true, worse};
    }
    // Written so that a NaN limit leaves the steps as they are.
    if (step == kBracketSteps || (!worse && current.weight * scale * factor > most)) {
      return Bracket{current, previous, false, worse};
    }
    previous = current;
    scale *= factor;
    trial(current.weight * scale, current);
  }
}

/// The smoothing stage's search once its first trial is made: scans by decades until the offset
/// changes sign, then interpolates. False when a trial failed or its worst deviation is not
/// finite.
class StageSearch {
 public:
  StageSearch(WeightSearchSubject& subject, const FitTuning& tuning, double target)
      : subject_(subject), tuning_(tuning), target_(target) {}

  bool Run(SearchPoint first);

 private:
  // A trial whose worst deviation is no number tells nothing of where the target lies.
  bool Trial(double weight, SearchPoint& point) {
    subject_.CountStageTrial();
    if (!subject_.Trial(weight, weight, true)) return false;
    point = {weight, subject_.WorstDeviation() - target_};
    return std::isfinite(point.offset);
  }
  bool Scan(const SearchPoint& from, bool up, SearchPoint& last);
  bool Interpolate(SearchPoint (&points)[3]);

  WeightSearchSubject& subject_;
  const FitTuning& tuning_;
  const double target_;
};

bool StageSearch::Run(SearchPoint first) {
  SearchPoint points[3] = {first, first, first};
  SearchPoint& p1 = points[0];
  SearchPoint& p2 = points[1];
  SearchPoint& p3 = points[2];
  // Without a response the weight goes back to where it started, or the smoothing goes.
  const auto fallback = [&] {
    SearchPoint ignored{};
    return Trial(p1.offset < 0.0 ? p1.weight : 0.0, ignored);
  };
  const auto unchanged = [](const SearchPoint& a, const SearchPoint& b) {
    return a.offset * b.offset > 0.0 && InWindow(std::abs(a.offset / b.offset));
  };

  if (p1.offset < 0.0) {
    if (!Scan(p1, true, p2)) return false;
    if (unchanged(p1, p2)) return fallback();
    if (p2.offset >= 0.0) {
      p3 = p2;
      if (!Trial(0.5 * (p1.weight + p3.weight), p2)) return false;
    } else {
      if (!Scan(p2, true, p3)) return false;
      if (unchanged(p2, p3)) return fallback();
    }
  } else {
    if (!Scan(p1, false, p2)) return false;
    p3 = p1;
    if (unchanged(p3, p2)) return fallback();
    if (p2.offset < 0.0) {
      p1 = p2;
      if (!Trial(0.5 * (p1.weight + p3.weight), p2)) return false;
    } else {
      if (!Scan(p2, false, p1)) return false;
      if (unchanged(p1, p2)) return fallback();
    }
  }
  // Written so that an infinite spread, which is no bound, lets every spread pass.
  if (std::isfinite(tuning_.largestSpread) &&
      std::abs(p3.weight / p1.weight) >= tuning_.largestSpread) {
    return fallback();
  }
  return Interpolate(points);
}

bool StageSearch::Scan(const SearchPoint& from, bool up, SearchPoint& last) {
  // Upwards while the offset stays at most 0, downwards while it stays at least 0, and while it
  // changes by less than the window.
  last = from;
  for (int step = 0; step < kScanSteps; ++step) {
    const double ratio = std::abs(up ? from.offset / last.offset : last.offset / from.offset);
    if (!InWindow(ratio) || (up ? last.offset > 0.0 : last.offset < 0.0)) break;
    if (!Trial(up ? kDecade * last.weight : last.weight / kDecade, last)) return false;
  }
  return true;
}

bool StageSearch::Interpolate(SearchPoint (&points)[3]) {
  // points[0] has the smallest weight, points[2] the largest.
  SearchPoint& p1 = points[0];
  SearchPoint& p2 = points[1];
  SearchPoint& p3 = points[2];
  SearchPoint found{};
  double next = 0.0;
  for (int counter = 0;; ++counter) {
    const auto [w1, g1] = p1;
    const auto [w2, g2] = p2;
    const auto [w3, g3] = p3;
    const ParabolaStep step = NextSmoothingWeight(w1, g1, w2, g2, w3, g3);
    next = step.weight;
    if (!std::isfinite(next)) {
      if (tuning_.carriesOnWithoutModel) break;
      // A level straight line has no root: the search tries a weight below the trials.
      if (!step.flat) return false;
      next = kBelowZero * w1;
    }
    if (!Trial(next, found)) return false;
    if (found.offset <= 0.0) {
      if (found.offset >= -kAcceptBelow * target_ || step.rootless || counter > kRefinementBudget) {
        return true;
      }
    } else if (counter > kRefinementBudget) {
      break;
    }
    if (next < w2) {
      p3 = p2;
      if (next >= w1) {
        p2 = found;
      } else {
        p2 = p1;
        p1 = found;
        ++counter;
      }
    } else {
      p1 = p2;
      if (next <= w3) {
        p2 = found;
      } else {
        p2 = p3;
        p3 = found;
        ++counter;
      }
    }
  }
  // The budget ran out beyond the target, or the model gave no weight: the largest weight that
  // was inside the target, else the last tried, else the smallest.
  double weight = std::isfinite(next) ? next : p1.weight;
  for (int k = 2; k >= 0; --k) {
    if (points[k].offset < 0.0) {
      weight = points[k].weight;
      break;
    }
  }
  return Trial(weight, found);
}

}  // namespace

bool SearchAfterSolve(WeightSearchSubject& subject, const FitTuning& tuning,
                      const TermBalance& balance) {
  // The system holds `entry` times the smoothness term already; this search adds to that.
  const double entry = subject.SystemWeight();
  const double target = kErrorBudget * subject.DataError();
  const double logE0 = std::log(subject.DataError());
  const double w = subject.Weight();
  const double a = std::abs(w);

  const auto trial = [&](double weight, SearchPoint& point) {
    if (!subject.Trial(weight, entry + weight, false)) return false;
    point = {weight, subject.DataError()};
    return true;
  };
  // A trial whose system is singular, which a heavy weight makes by drowning the data term in the
  // rounding of the smoothness term, counts as a weight too heavy: the steps and the interpolation
  // move towards lighter weights, as from one beyond the budget. Only a solved trial ends one.
  const auto probe = [&](double weight, SearchPoint& point) {
    if (!trial(weight, point)) point = {weight, std::numeric_limits<double>::infinity()};
  };
  // A trial that fails ends the search; the caller then takes its fit back.
  const auto abandon = [&] {
    subject.SetWeight(tuning.keepsWeightOfFailedSearch ? w : 0.0);
    subject.SetSystemWeight(entry);
    return false;
  };
  // Ends on a weight of the search's own steps, which the next search starts from unsettled.
  const auto unsettled = [&](double weight) {
    if (!subject.Trial(-weight, entry + weight, false)) return abandon();
    return true;
  };
  SearchPoint current{};
  probe(a == 0.0 ? kFirstWeight : a, current);
  const double most = tuning.SmoothingLimit(balance);
  Bracket bracket = BracketBudget(current, target, w > 0.0, most, probe);
  SearchPoint tried{};
  // A budget that only a weight beyond the limit allows is not taken, nor is a weight that the
  // search would end on beyond it: the solve stays without smoothing. That weight may be one
  // carried from the solves before, which the knots inserted since have carried beyond the limit:
  // where they crowd one span of a curve, the term grows there with a power of the span's
  // shortness, and held at that weight it kept the curve off the few points left beyond
  // tolerance. The tests against `most` are written so that a NaN limit takes every weight.
  const auto withoutSmoothing = [&] {
    trial(0.0, tried);
    return false;
  };
  if (!bracket.found) {
    // Either no smoothing keeps the error within budget, or any amount tried does.
    const bool worse = bracket.worse;
    if (!worse && a > most) return withoutSmoothing();
    // A search that starts without smoothing (the first of a fit, or one after a search that
    // took the smoothing out) falls back to none; where the fit then runs wild, as a surface's net
    // does where the data leave it free, it brackets on from the last weight it tried.
    const bool solved = trial(worse ? 0.0 : a, tried);
    const bool goOn = solved && a == 0.0 && tuning.moreBracketRounds > 0 && subject.RunsWild();
    for (int round = 0; goOn && !bracket.found && round < tuning.moreBracketRounds; ++round) {
      bracket = BracketBudget(bracket.lo, target, false, most, probe);
    }
    if (!bracket.found && worse) {
      if (goOn) trial(0.0, tried);
      subject.SetWeight(0.0);
      return false;
    }
    if (!bracket.found) {
      if (!solved) return abandon();
      // After more rounds, the last trial, which is within budget, is the fit that stays.
      subject.SetWeight(goOn ? -bracket.lo.weight : -a);
      return true;
    }
  }

  SearchPoint lo = bracket.lo;
  SearchPoint hi = bracket.hi;
  for (int pass = 0; pass < kInterpolations; ++pass) {
    // A bracket closed by a singular trial has no error to model: it is halved on a log scale.
    const bool singular = hi.offset == std::numeric_limits<double>::infinity();
    double x = singular ? std::sqrt(lo.weight * hi.weight)
                        : BudgetWeight(lo.weight, lo.offset, hi.weight, hi.offset, logE0);
    if (!(std::isfinite(x) && x > 0.0)) {
      if (!tuning.carriesOnWithoutModel) return abandon();
      x = std::sqrt(lo.weight * hi.weight);
    }
    probe(x, tried);
    const double error = tried.offset;
    if (kErrorBudgetLow * target <= error && error <= target) {
      if (w > 0.0) {
        // A settled weight moves down by a bounded factor, and never up.
        const double least = w / kSettledShrink;
        if (x < least && !trial(least, tried)) return abandon();
        if (x > w && !trial(w, tried)) return abandon();
      }
      return subject.Weight() > most ? withoutSmoothing() : true;
    }
    // An error that is no number counts as beyond the budget.
    const double raise = singular ? 0.0 : kBracketRaise * (hi.offset - lo.offset);
    if (error < kErrorBudgetLow * target) {
      lo = {x, error + raise};
    } else {
      hi = {x, error + raise};
    }
  }
  if (lo.weight > most) return withoutSmoothing();
  return unsettled(lo.weight);
}

StageEnd SearchSmoothingStage(WeightSearchSubject& subject, const FitTuning& tuning,
                              double startWeight, double target, double startPercentage) {
  const double saved = subject.Weight();
  double start = std::abs(saved);
  if (startWeight > 0.0 || start == 0.0) start = std::abs(startWeight);
  SearchPoint first{tuning.stageTriesHeldWeight && saved >= 0.0 ? saved : start, 0.0};
  const auto trial = [&](double weight) {
    if (!subject.Trial(weight, weight, true)) return false;
    first.offset = subject.WorstDeviation() - target;
    return true;
  };
  bool solved = trial(first.weight);
  // A system that is singular without smoothing may not be with the start weight.
  if (!solved && first.weight == 0.0 && start != 0.0) solved = trial(start);
  if (!solved) return StageEnd::kFailed;
  if (saved > 0.0 && subject.OutOfTolerancePercentage() > startPercentage) return StageEnd::kWorse;
  // Written so that a worst deviation that is no number ends the search as well.
  if (!(std::abs(first.offset) > DBL_EPSILON)) return StageEnd::kSearched;
  // The scan steps from the start weight, also where the first trial was without smoothing.
  first.weight = start;
  return StageSearch(subject, tuning, target).Run(first) ? StageEnd::kSearched : StageEnd::kFailed;
}

}  // namespace knotfit::stage_tuning
