#pragma once

#include <cmath>

// The tuning that the fitting and smoothing stages of curve and surface fits share.

namespace knotfit::stage_tuning {

// While the inner loop of the fitting stage keeps the worst group below this percentage beyond
// tolerance, and improves the deviation measure at least by this factor, parameter corrections
// alone go on; otherwise knots are inserted.
inline constexpr double kInsertKnotsAbove = 5.0;
inline constexpr double kLeastImprovement = 1.2;
inline constexpr double kFirstImprovement = 100.0;

// The regularisation of a solve: where it starts, at most how much of the smoothness weight it
// is, how it grows on a singular system, and how it shrinks when the data error grew.
inline constexpr double kFirstRegularization = 1e-12;
inline constexpr double kRegularizationShare = 0.01;
inline constexpr double kRegularizationGrowth = 10.0;
inline constexpr int kRegularizationAttempts = 10;
inline constexpr double kRegularizationShrink = 0.1;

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

/// The regularisation weight for a solve, from the last one and the smoothness weight: where it
/// starts, and never above a share of a smoothness weight that is set. A NaN weight leaves it.
inline double RegularisationFor(double lambda, double smoothnessWeight) {
  if (lambda == 0.0) return kFirstRegularization;
  const double cap = kRegularizationShare * std::abs(smoothnessWeight);
  return smoothnessWeight != 0.0 && cap < lambda ? cap : lambda;
}

/// After a singular factorisation: grows `lambda` until `factorize(lambda)` succeeds, for a
/// bounded number of attempts. False when none did.
template <class Factorize>
bool GrowRegularisation(double& lambda, Factorize factorize) {
  for (int attempt = 0; attempt < kRegularizationAttempts; ++attempt) {
    lambda = lambda == 0.0 ? kFirstRegularization : kRegularizationGrowth * lambda;
    if (factorize(lambda)) return true;
  }
  return false;
}

}  // namespace knotfit::stage_tuning
