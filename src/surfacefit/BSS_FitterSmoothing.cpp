#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/Notify.h"
#include "fitting/StageTuning.h"
#include "fitting/WeightSearch.h"
#include "surfacefit/BSS_Fitter.h"
#include "surfacefit/OutlierRuns.h"
#include "surfacefit/StraysBetween.h"

// The surface's part in the two searches for the weight of the smoothness term, which
// `fitting/WeightSearch.h` holds: the trials, and the smoothing stage's frame.

namespace knotfit {

using namespace stage_tuning;

namespace {

// The records beyond kStrayTolerances, by their slot in the groups not ignored, in that order,
// with their deviations. Only these can drift by less than a record that lies nearer.
using FarRecords = std::vector<std::pair<std::size_t, double>>;

FarRecords FarRecordsOf(const BSSF_Data& data) {
  FarRecords far;
  std::size_t slot = 0;
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    for (const auto& record : group.Records) {
      const double deviation = std::abs(record.Deviation);
      if (IsCounted(record.Kind) && deviation > kStrayTolerances) far.push_back({slot, deviation});
      ++slot;
    }
  });
  return far;
}

// Whether a counted record now lies beyond kStrayTolerances and farther than it did when
// FarRecordsOf() gave `before`, where it is no spike: a record on a line of its neighbours
// (FollowsALineOfItsNeighbours) shows a shape, which the term must not smooth away, while a spike
// of noise is what the allowance of outliers is for.
bool RecordsDrift(const BSSF_Data& data, const FarRecords& before) {
  bool drifts = false;
  std::size_t slot = 0;
  auto next = before.begin();
  ParameterNeighbours neighbours;
  data.ForEachGroup([&](const auto& group) {
    if (group.IsIgnored()) return;
    neighbours.Reset();
    const auto& records = group.Records;
    const double tolerance = group.Tolerance * data.SystemScale;
    for (std::size_t index = 0; index < records.size(); ++index, ++slot) {
      while (next != before.end() && next->first < slot) ++next;
      const double was = next != before.end() && next->first == slot ? next->second : 0.0;
      const auto& record = records[index];
      const double after = std::abs(record.Deviation);
      // Written so that a NaN deviation drifts.
      if (drifts || !IsCounted(record.Kind) || after <= kStrayTolerances || after <= was) continue;
      drifts = !std::isfinite(after) ||
               FollowsALineOfItsNeighbours(neighbours, records, index, tolerance, true);
    }
  });
  return drifts;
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
  const FarRecords farBefore = FarRecordsOf(*this);
  if (!AssembleSystem(term)) return false;
  SystemScale *= term->Scale;

  SearchSubject subject(*this, *term);
  const StageEnd end =
      SearchSmoothingStage(subject, kSurfaceTuning, startWeight, target, startPercentage);
  if (end == StageEnd::kWorse) {
    // The fitting stage's surface stays; its deviations were reported where that stage ended.
    term->Weight = savedWeight;
    SetSurface(saved);
    EvaluateDataFunctionals(true);
    return false;
  }
  bool failed = end == StageEnd::kFailed;

  // Only a surface that is tame and within the allowance is kept; its corrections alone count.
  // Nor is one that takes a record farther than the bound between records and than the fitting
  // stage left it, where the record is no spike: the term smooths away a shape that the records
  // show, as at a crease whose record the fit could not yet meet, or pulls a corner in.
  bool wild = false;
  if (!failed && Converged(MaxOutOfTolerancePercentage()) && !RecordsDrift(*this, farBefore)) {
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
