#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Notify.h"

// The tuning that the fitting and smoothing stages of curve and surface fits share.

namespace knotfit::stage_tuning {

// While the inner loop of the fitting stage keeps the worst group below this percentage beyond
// tolerance, and improves the deviation measure at least by this factor, parameter corrections
// alone go on; otherwise knots are inserted.
inline constexpr double kInsertKnotsAbove = 5.0;
inline constexpr double kLeastImprovement = 1.2;
inline constexpr double kFirstImprovement = 100.0;

// The regularisation of a solve: where it starts, at most how much of the smoothness weight it
// is, how it grows on a singular system, and how it shrinks when the data error grew. A growth
// makes its attempts, and where the fit asks for it goes on, up to the most, while the
// regularisation is below TermBalance::RegularisationGrowthFloor().
inline constexpr double kFirstRegularisation = 1e-12;
inline constexpr double kRegularisationShare = 0.01;
inline constexpr double kRegularisationGrowth = 10.0;
inline constexpr int kRegularisationAttempts = 10;
inline constexpr int kMostRegularisationAttempts = 40;
inline constexpr double kRegularisationShrink = 0.1;

// The smoothing stage drives the worst deviation towards this.
inline constexpr double kSmoothingTarget = 1.0;

// After a solve, smoothing may raise the data error to between these multiples of its value.
inline constexpr double kErrorBudget = 1.15;
inline constexpr double kErrorBudgetLow = 0.95;
inline constexpr double kFirstWeight = 1e-05;
inline constexpr double kSettledGrowth = 2.0;  // of a weight accepted before, else kFreeGrowth
inline constexpr double kFreeGrowth = 5.0;
inline constexpr int kBracketSteps = 5;
inline constexpr int kInterpolations = 4;
inline constexpr double kNudge = 1e-4;         // keeps the logarithms of the model apart
inline constexpr double kBracketRaise = 0.01;  // of the bracket's error span
inline constexpr double kSettledShrink = 5.0;  // an accepted weight falls at most by this factor

// The smoothing stage scans by decades while the offset changes by less than these ratios.
inline constexpr double kWindowLow = 0.8571428571428571;  // 6/7
inline constexpr double kDecade = 10.0;
inline constexpr int kScanSteps = 9;
inline constexpr double kAcceptBelow = 0.05;  // of the target: how far inside a trial may end
inline constexpr double kFlatModel = 1e-07;
inline constexpr double kRootShrink = 0.99;
inline constexpr double kNoRootUp = 100.0;
inline constexpr double kNoRootDown = 0.01;
inline constexpr double kBelowZero = 0.001;
inline constexpr int kRefinementBudget = 10;

inline bool InWindow(double ratio) { return kWindowLow < ratio && ratio < 1.0 / kWindowLow; }

// The weights that must stay small beside the data term, as shares of the ratio of the data term
// to the smoothness term at weight 1: the first regularisation weighs at most the first share of
// the data term, a singular system's regularisation may grow past its plain attempts while below
// the second, where the fit asks for that, and a curve's weight search after a solve takes no
// weight beyond the third.
inline constexpr double kFirstRegularisationOfData = 1e-6;
inline constexpr double kRegularisationGrowthFloorOfData = 0.01;
inline constexpr double kSmoothingCapOfData = 1e6;

/// Where the regularisation of a stage starts: the weight, and whether it is the share of the data
/// term, which then also bounds the regularisation of the stage's later solves.
struct RegularisationStart {
  double weight;
  bool isShare;
};

/// How much larger the data term of a solve is than its smoothness term at weight 1, by the ratio
/// of their largest couplings, and the weights that the stages bound by it. The sizes of both
/// terms depend on the unit of length, as chord-length or given parameters make them, so a fixed
/// weight that is small beside the data in one unit outweighs the points in another. A driver
/// measures it once per solve, when the system is assembled. NaN without a smoothness term, which
/// leaves every weight as it would be without these bounds.
struct TermBalance {
  double dataOverSmoothness = std::numeric_limits<double>::quiet_NaN();

  /// The regularisation weight to start from: kFirstRegularisation, but never so much that the
  /// smoothness term weighs more than kFirstRegularisationOfData of the data.
  RegularisationStart FirstRegularisation() const {
    const double cap = kFirstRegularisationOfData * dataOverSmoothness;
    // Written so that NaN, or a data term without couplings, keeps the plain start.
    if (cap > 0.0 && cap < kFirstRegularisation) return {cap, true};
    return {kFirstRegularisation, false};
  }
  /// The regularisation up to which a growth goes on past its plain attempts.
  double RegularisationGrowthFloor() const {
    return kRegularisationGrowthFloorOfData * dataOverSmoothness;
  }
  /// The largest smoothness weight that a capped search after a solve steps to or takes.
  double SmoothingCap() const { return kSmoothingCapOfData * dataOverSmoothness; }
};

/// Where the tuning of curve and surface fits parts: each fit states every option, also where only
/// one fit's steps reach what an option governs. The searches themselves are written once
/// (`fitting/WeightSearch.h`).
struct FitTuning {
  /// Whether the growth of a singular system's regularisation goes on past its plain attempts up
  /// to the balance's growth floor. In a large unit a singular first solve of a surface needs more
  /// than those attempts reach.
  bool growsRegularisationToFloor;
  /// How many times at most a solve lowers its regularisation while the data error is above that
  /// of the solve before.
  int lowerRegularisationPasses;
  /// Whether the search after a solve is capped at the balance's smoothing cap: its bracketing
  /// steps go no further, and it ends without smoothing rather than on a weight beyond the cap.
  /// While a curve has few control points the smoothness term may hardly move the data error up
  /// to a weight that outweighs the points by far, which then holds the curve off them as knots
  /// are added.
  bool capsSmoothing;
  /// How many more rounds the search after a solve brackets from its last weight where it started
  /// without smoothing, its steps ended on one side of the budget, and the fit without smoothing
  /// runs wild. The weight that the budget allows moves with the unit of length, with a power of
  /// it for higher derivatives, and in a large or a small unit lies beyond the steps from the
  /// first weight. A curve is never judged wild, and has none.
  int moreBracketRounds;
  /// Whether a search goes on where its model gives no finite weight: after a solve with the
  /// geometric mean of the bracket, in the smoothing stage by taking the largest weight tried that
  /// was inside the target. Otherwise the search after a solve ends as one whose trial failed, and
  /// the smoothing stage tries a weight below its trials where its model is a level line and
  /// fails on any other.
  bool carriesOnWithoutModel;
  /// Whether the search after a solve that ends on a failed trial leaves the weight it started
  /// from, which the next solve's regularisation and search start from again, rather than 0.
  bool keepsWeightOfFailedSearch;
  /// The smoothing stage's start weight, as the fitting stage hands it to the stage: its magnitude
  /// is where the stage starts where the term has no weight; being negative, it gives way to a
  /// weight the term has.
  double smoothingStart;
  /// Whether the smoothing stage's first trial is at the weight the term holds where that is not
  /// negative: at a settled weight even where a positive start weight is given, and without
  /// smoothing where it is 0 (the scan then steps from the start weight all the same). Otherwise
  /// the first trial is at the start weight.
  bool stageTriesHeldWeight;
  /// The widest spread of the smoothing stage's three weights that it interpolates between; a
  /// wider one falls back as a scan without response does. Infinity for no bound.
  double largestSpread;
  /// How many times its data error a trial of a search costs where it leaves the end records
  /// beyond tolerance, or further beyond than at the start of the search: an open curve's end that
  /// a weight pulls off its point shows in the error of one record only, which the budget after a
  /// solve would allow. 1 where the fit has no end records, as a surface.
  double endsLeft;

  /// The limit of the search after a solve: the smoothing cap, or none.
  double SmoothingLimit(const TermBalance& balance) const {
    return capsSmoothing ? balance.SmoothingCap() : std::numeric_limits<double>::infinity();
  }
  /// The regularisation up to which a growth goes on past its plain attempts; 0 for none.
  double GrowthFloor(const TermBalance& balance) const {
    return growsRegularisationToFloor ? balance.RegularisationGrowthFloor() : 0.0;
  }
};

inline constexpr FitTuning kCurveTuning{.growsRegularisationToFloor = false,
                                        .lowerRegularisationPasses = 5,
                                        .capsSmoothing = true,
                                        .moreBracketRounds = 0,
                                        .carriesOnWithoutModel = true,
                                        .keepsWeightOfFailedSearch = true,
                                        .smoothingStart = -1e-07,
                                        .stageTriesHeldWeight = true,
                                        .largestSpread = std::numeric_limits<double>::infinity(),
                                        .endsLeft = 2.0};
inline constexpr FitTuning kSurfaceTuning{.growsRegularisationToFloor = true,
                                          .lowerRegularisationPasses = 10,
                                          .capsSmoothing = false,
                                          .moreBracketRounds = 4,
                                          .carriesOnWithoutModel = false,
                                          .keepsWeightOfFailedSearch = false,
                                          .smoothingStart = -1e-09,
                                          .stageTriesHeldWeight = false,
                                          .largestSpread = 1e8,
                                          .endsLeft = 1.0};

/// The next trial weight of a smoothing search from the parabola g(w) through three trials
/// (w1, g1), (w2, g2), (w3, g3) with w1 < w2 < w3, g being the offset of the worst deviation from
/// its target. A weight below 0 becomes a small share of w1.
struct ParabolaStep {
  double weight;
  bool flat;  ///< Nearly a straight line: `weight` is its root, which is infinite when it is level.
  /// The parabola has no real root, however nearly straight it is. Unless `flat`, `weight` then
  /// looks beyond the trials, up if g3 < 0, else down.
  bool rootless;
};

inline ParabolaStep NextSmoothingWeight(double w1, double g1, double w2, double g2, double w3,
                                        double g3) {
  // g = a' w^2 + b' w + c' with a = 2 V a', b = V b', c = 2 V c' for the Vandermonde determinant
  // V, so that the straight line's root -c' / b' is -c / (2 b) and the parabola's are
  // (-b +- sqrt(b^2 - a c)) / a.
  const double a = 2.0 * (g1 * (w2 - w3) - g2 * (w1 - w3) + g3 * (w1 - w2));
  const double b =
      -g1 * (w2 + w3) * (w2 - w3) + g2 * (w1 + w3) * (w1 - w3) - g3 * (w1 + w2) * (w1 - w2);
  const double c =
      2.0 * (g1 * w2 * w3 * (w2 - w3) - g2 * w1 * w3 * (w1 - w3) + g3 * w1 * w2 * (w1 - w2));
  const double discriminant = b * b - a * c;
  // A search ends at a trial inside the target whenever the model has no root, also when the
  // model is nearly straight and its line gave the weight.
  ParabolaStep step{0.0, std::abs(a / (w1 - w3)) < kFlatModel, discriminant < 0.0};
  if (step.flat) {
    step.weight = -c / (2.0 * b);
  } else if (step.rootless) {
    step.weight = g3 < 0.0 ? kNoRootUp * w3 : kNoRootDown * w1;
  } else {
    step.weight = -kRootShrink * (b + std::sqrt(discriminant)) / a;
  }
  if (step.weight < 0.0) step.weight = kBelowZero * w1;
  return step;
}

/// The weight at which a tuning search expects the data error to reach its budget, from the trials
/// (loWeight, loError) and (hiWeight, hiError) that bracket it, E0 being the error without
/// smoothing: ln(ln E - ln E0) is taken as linear in ln w. Not finite where the model fails.
inline double BudgetWeight(double loWeight, double loError, double hiWeight, double hiError,
                           double logE0) {
  // Keeps the logarithms apart, above the floor they must exceed.
  const auto nudged = [](double value, double floor) {
    return std::max(value, floor * (floor < 0.0 ? 1.0 - kNudge : 1.0 + kNudge));
  };
  const double logBudget = std::log(std::log(kErrorBudget));
  const double yLo = nudged(std::log(loError), logE0);
  const double yHi = nudged(std::log(hiError), yLo);
  const double zLo = std::log(yLo - logE0);
  const double zHi = std::log(yHi - logE0);
  const double aLo = std::log(loWeight);
  const double aHi = std::log(hiWeight);
  return std::exp((logBudget * (aLo - aHi) + zLo * aHi - zHi * aLo) / (zLo - zHi));
}

/// The regularisation weight for a solve, from the last one and the smoothness weight: where it
/// starts (`first`), never above `first` where that is a share of the data term, and never above a
/// share of a smoothness weight that is set. A NaN weight leaves it.
inline double RegularisationFor(double lambda, double smoothnessWeight,
                                const RegularisationStart& first) {
  if (lambda == 0.0) return first.weight;
  // The smoothness term grows against the data term as knots are added, so a weight that was a
  // small share of the data at the start of a stage comes to outweigh the points in a small unit.
  if (first.isShare && first.weight < lambda) lambda = first.weight;
  const double cap = kRegularisationShare * std::abs(smoothnessWeight);
  return smoothnessWeight != 0.0 && cap < lambda ? cap : lambda;
}

/// After a singular factorisation: grows `lambda`, from `first` if it is 0, until
/// `factorize(lambda)` succeeds, for kRegularisationAttempts, and beyond them, up to
/// kMostRegularisationAttempts, while it is below `floor`: the sizes of both terms, and so the
/// regularisation a system needs, depend on the unit of length. False when no attempt succeeded.
template <class Factorize>
bool GrowRegularisation(double& lambda, double first, double floor, Factorize factorize) {
  // Written so that a NaN floor takes only the plain attempts.
  for (int attempt = 0; attempt < kRegularisationAttempts ||
                        (attempt < kMostRegularisationAttempts && lambda < floor);
       ++attempt) {
    lambda = lambda == 0.0 ? first : kRegularisationGrowth * lambda;
    if (factorize(lambda)) return true;
  }
  return false;
}

/// The factorisation of a single fit's system. With `regularise` and a smoothness term of weight
/// `*smoothnessWeight`, the regularisation `lambda` is first brought in line with that weight and
/// used; otherwise the system is taken as it is. A singular system without a smoothness term
/// fails; with one, `lambda` grows until `factorize(lambda)` succeeds, from the balance's first
/// regularisation and as far as the fit's tuning lets it.
template <class Factorize>
bool FactorizeRegularised(bool regularise, const double* smoothnessWeight, double& lambda,
                          const TermBalance& balance, const FitTuning& tuning,
                          Factorize factorize) {
  const RegularisationStart first = balance.FirstRegularisation();
  double weight = 0.0;
  if (regularise && smoothnessWeight) {
    lambda = RegularisationFor(lambda, *smoothnessWeight, first);
    weight = lambda;
  }
  if (factorize(weight)) return true;
  if (!smoothnessWeight) {
    Notify("SimpleFit", kWarning,
           "singular system without smoothing functional --> fit failed, aborted");
    return false;
  }
  if (GrowRegularisation(lambda, first.weight, tuning.GrowthFloor(balance), factorize)) {
    return true;
  }
  Notify("SimpleFit", kWarning, "singular system, regularization failed --> fit failed, aborted");
  return false;
}

}  // namespace knotfit::stage_tuning
