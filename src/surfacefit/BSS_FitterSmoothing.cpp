#include <cmath>
#include <vector>

#include "core/Notify.h"
#include "fitting/StageTuning.h"
#include "fitting/WeightSearch.h"
#include "surfacefit/BSS_Fitter.h"
#include "surfacefit/StraysBetween.h"

// The surface's part in the two searches for the weight of the smoothness term, which
// `fitting/WeightSearch.h` holds: the trials, and the smoothing stage's frame.

namespace knotfit {

using namespace stage_tuning;

namespace {

// The deviation of every outlier of the groups not ignored, in their order.
std::vector<double> OutlierDeviations(const BSSF_Data& data) {
  std::vector<double> deviations;
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      if (record.Kind == RecordKind::kOutlier) deviations.push_back(std::abs(record.Deviation));
    }
  });
  return deviations;
}

// Whether an outlier now lies beyond kStrayTolerances and farther than `before`, from
// OutlierDeviations() before the smoothing, had it.
bool OutliersDrift(const BSSF_Data& data, const std::vector<double>& before) {
  const std::vector<double> after = OutlierDeviations(data);
  if (after.size() != before.size()) return false;
  for (std::size_t k = 0; k < after.size(); ++k) {
    // Written so that a NaN deviation drifts.
    if (!(after[k] <= kStrayTolerances || after[k] <= before[k])) return true;
  }
  return false;
}

}  // namespace

/// The surface fit and its smoothness term, as the weight searches see them. The smoothing stage's
/// trials after its first count as iterations.
class BSS_Fitter::SearchSubject final : public WeightSearchSubject {
 public:
  SearchSubject(BSS_Fitter& fitter, BSSF_Functional& term) : fitter_(fitter), term_(term) {}

  double Weight() const override { return term_.Weight; }
  void SetWeight(double weight) override { term_.Weight = weight; }
  double SystemWeight() const override { return fitter_.factorizedWeight_; }
  void SetSystemWeight(double weight) override { fitter_.factorizedWeight_ = weight; }
  bool Trial(double weight, double systemWeight, bool correct) override {
    term_.Weight = weight;
    return fitter_.Trial(systemWeight, correct);
  }
  void CountStageTrial() override { ++fitter_.Iteration; }
  double DataError() const override { return fitter_.DataError; }
  double WorstDeviation() const override { return fitter_.MaxDeviation; }
  double OutOfTolerancePercentage() const override { return fitter_.MaxOutOfTolerancePercentage(); }
  bool RunsWild() const override { return !fitter_.CheckControlNetWildness(); }

 private:
  BSS_Fitter& fitter_;
  BSSF_Functional& term_;
};

bool BSS_Fitter::Trial(double weight, bool correct) {
  if (!FactorizeSystem(weight) || !UpdateControlPoints()) return false;
  // The trials of one search differ by their weight alone: a record that left or joined the
  // outliers from one trial to the next would move the data error by its whole square, which the
  // search's model of the error cannot follow. Where the points' neighbours decide, as on a crease,
  // such jumps kept it from any weight, and the net ran wild where the data leave it free.
  KeepsOutliers = !correct && Stage == FitStage::kFitting;
  EvaluateDataFunctionals(correct);
  KeepsOutliers = false;
  return true;
}

bool BSS_Fitter::TuneSmoothingWeight() {
  BSSF_Functional* const term = SmoothnessTerm();
  if (!term) return false;
  SearchSubject subject(*this, *term);
  return SearchAfterSolve(subject, kSurfaceTuning, balance_);
}

bool BSS_Fitter::AdjustSmoothingWeightMax(double startWeight, double target) {
  const double startPercentage = MaxOutOfTolerancePercentage();
  BSSF_Functional* const term = SmoothnessTerm();
  // Without a smoothness term there is nothing to weigh and no system to build; the surface of
  // the fitting stage stays.
  if (!term) return CheckControlNetWildness();
  const PointSurface saved = FittedSurface;
  const double savedWeight = term->Weight;
  const std::vector<double> outliersBefore = OutlierDeviations(*this);
  if (!AssembleSystem(term)) return false;
  SystemScale *= term->Scale;

  SearchSubject subject(*this, *term);
  const StageEnd end =
      SearchSmoothingStage(subject, kSurfaceTuning, startWeight, target, startPercentage);
  if (end == StageEnd::kWorse) {
    // The fitting stage's surface stays, and is reported as where the stage ended.
    term->Weight = savedWeight;
    SetSurface(saved);
    EvaluateDataFunctionals(true);
    UpdateDeviationStatistics();
    ReportDeviations(MaxOutOfTolerancePercentage());
    return false;
  }
  bool failed = end == StageEnd::kFailed;

  // Only a surface that is tame and within the allowance is kept; its corrections alone count.
  // Nor is one that takes an outlier farther than the bound between records and than the fitting
  // stage left it: the records are free there, and the term smooths away a shape that they show,
  // as at a crease whose record the fit could not yet meet.
  bool wild = false;
  if (!failed && Converged(MaxOutOfTolerancePercentage()) &&
      !OutliersDrift(*this, outliersBefore)) {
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

}  // namespace knotfit
