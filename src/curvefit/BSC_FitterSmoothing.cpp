#include <algorithm>

#include "curvefit/BSC_Fitter.h"
#include "fitting/StageTuning.h"
#include "fitting/WeightSearch.h"

// The curve's part in the two searches for the weight of the smoothness term, which
// `fitting/WeightSearch.h` holds: the trials, and the smoothing stage's frame.

namespace knotfit {

using namespace stage_tuning;

/// The curve fit and its smoothness term, as the weight searches see them. A curve is never
/// judged wild: its tuning brackets no further rounds.
template <class P>
class BSC_Fitter<P>::SearchSubject final : public WeightSearchSubject {
 public:
  SearchSubject(BSC_Fitter& fitter, Functional& term)
      : fitter_(fitter), term_(term), entryEnds_(std::max(1.0, fitter.EndDeviation())) {}

  double Weight() const override { return term_.weight; }
  void SetWeight(double weight) override { term_.weight = weight; }
  double SystemWeight() const override { return fitter_.systemWeight_; }
  void SetSystemWeight(double weight) override { fitter_.systemWeight_ = weight; }
  bool Trial(double weight, double systemWeight, bool correct) override {
    return fitter_.Trial(term_, weight, systemWeight, correct);
  }
  double DataError() const override {
    const double error = fitter_.SquaredDeviations;
    return fitter_.EndDeviation() > entryEnds_ ? kCurveTuning.endsLeft * error : error;
  }
  // The end records are judged where they stay, and never as outliers.
  double WorstDeviation() const override {
    return std::max(fitter_.MaxDeviation, fitter_.EndDeviation());
  }
  double OutOfTolerancePercentage() const override { return fitter_.MaxOutOfTolerancePercentage(); }
  bool RunsWild() const override { return false; }

 private:
  BSC_Fitter& fitter_;
  Functional& term_;
  const double entryEnds_;  ///< The end records' deviation at the start, or 1 where less.
};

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
  Functional* const term = SmoothnessTerm();
  if (!term) return false;
  SearchSubject subject(*this, *term);
  return SearchAfterSolve(subject, kCurveTuning, balance_);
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
  const double savedWeight = term->weight;
  SearchSubject subject(*this, *term);
  const StageEnd end = SearchSmoothingStage(subject, kCurveTuning, a, target, startPercentage);
  if (end == StageEnd::kWorse) {
    // The fitting stage's curve stays; its deviations were reported where that stage ended.
    term->weight = savedWeight;
    this->SetCurve(saved);
    EvaluateDataFunctionals(true);
  } else {
    FinishSmoothness(*term, saved, savedWeight, end == StageEnd::kFailed);
  }
  for (const auto& functional : Functionals) {
    if (functional->kind == kSettledSmoothness) functional->kind = Functional::kSmoothnessTerm;
  }
  return end != StageEnd::kWorse;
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

#define KNOTFIT_INSTANTIATE_SMOOTHING(N)                                                       \
  template bool BSC_Fitter<Point<N>>::Trial(Functional&, double, double, bool);                \
  template bool BSC_Fitter<Point<N>>::AdjustSmoothingWeight();                                 \
  template bool BSC_Fitter<Point<N>>::AdjustSmoothingWeightMax(double, double);                \
  template void BSC_Fitter<Point<N>>::FinishSmoothness(Functional&, const PointCurve&, double, \
                                                       bool);
KNOTFIT_INSTANTIATE_SMOOTHING(0)
KNOTFIT_INSTANTIATE_SMOOTHING(2)
KNOTFIT_INSTANTIATE_SMOOTHING(3)
KNOTFIT_INSTANTIATE_SMOOTHING(6)

}  // namespace knotfit
