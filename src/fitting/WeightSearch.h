#pragma once

#include "fitting/StageTuning.h"

// The two searches for the weight of the smoothness term that curve and surface fits share: the
// one after every solve, which allows smoothing a bounded share of data error, and the smoothing
// stage's, which drives the worst deviation towards the tolerance. Where the fits part, their
// FitTuning says so.

namespace knotfit::stage_tuning {

/// What a search needs of a driver whose system is assembled with a smoothness term.
class WeightSearchSubject {
 public:
  virtual ~WeightSearchSubject() = default;

  /// The smoothness term's weight: positive where a search settled it, negative where the last
  /// search ended without settling (its magnitude is where the next one starts), 0 without
  /// smoothing.
  virtual double Weight() const = 0;
  virtual void SetWeight(double weight) = 0;
  /// The weight of the smoothness term in the system as the driver records it.
  virtual double SystemWeight() const = 0;
  virtual void SetSystemWeight(double weight) = 0;
  /// Sets the term's weight to `weight`, factorises data + `systemWeight` * smoothness, solves
  /// and evaluates the data terms, with `correct` at the projections of the records. False,
  /// keeping the fit, when the system is singular or its solution not finite.
  virtual bool Trial(double weight, double systemWeight, bool correct) = 0;
  /// Called before each trial of the smoothing stage's scan and interpolation.
  virtual void CountStageTrial() {}

  /// Of the last evaluation: the data error, and the largest normalised deviation.
  virtual double DataError() const = 0;
  virtual double WorstDeviation() const = 0;
  /// The largest share, in percent, of a group's judged records beyond tolerance.
  virtual double OutOfTolerancePercentage() const = 0;
  /// Whether the fit as it is now runs wild. Asked only by a tuning with more bracket rounds.
  virtual bool RunsWild() const = 0;
};

/// A trial of a search: the weight, and the data error or the offset of the worst deviation.
struct SearchPoint {
  double weight;
  double offset;
};

/// The search after a solve: moves the weight so that smoothing raises the data error to between
/// kErrorBudgetLow and 1 times kErrorBudget times its value at entry, on top of the system weight
/// at entry. A trial whose system is singular counts as one beyond the budget, so the search moves
/// to lighter weights. False when no smoothing stays within budget, or a trial that the search
/// ends on failed; the caller then takes its fit back.
bool SearchAfterSolve(WeightSearchSubject& subject, const FitTuning& tuning,
                      const TermBalance& balance);

/// How the smoothing stage's search ended.
enum class StageEnd {
  kWorse,     ///< The weight settled before put more of a group beyond tolerance: nothing to do.
  kFailed,    ///< A trial failed, or a worst deviation was not finite.
  kSearched,  ///< The fit is that of the weight found, or of the fallback.
};

/// The smoothing stage's search for the weight at which the worst deviation is `target`, from
/// |`startWeight`| when that is positive or the term has no weight, else from the term's weight.
/// `startPercentage` is the fit's out-of-tolerance percentage before the stage. Every trial's
/// system holds exactly the weight it tries.
StageEnd SearchSmoothingStage(WeightSearchSubject& subject, const FitTuning& tuning,
                              double startWeight, double target, double startPercentage);

}  // namespace knotfit::stage_tuning
