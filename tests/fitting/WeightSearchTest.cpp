#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fitting/WeightSearch.h"

namespace knotfit::test {
namespace {

using namespace stage_tuning;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A fit whose data error and worst deviation are given functions of the system's weight of the
// smoothness term, and whose solve fails above a weight.
class ModelSubject : public WeightSearchSubject {
 public:
  ModelSubject(std::function<double(double)> error, std::function<double(double)> worst,
               double weight, double failAbove = kInfinity)
      : error_(std::move(error)), worst_(std::move(worst)), failAbove_(failAbove), weight_(weight) {
    Measure(0.0);
  }

  double Weight() const override { return weight_; }
  void SetWeight(double weight) override { weight_ = weight; }
  double SystemWeight() const override { return systemWeight_; }
  void SetSystemWeight(double weight) override { systemWeight_ = weight; }
  bool Trial(double weight, double systemWeight, bool) override {
    weight_ = weight;
    systemWeight_ = systemWeight;
    if (!(systemWeight <= failAbove_)) return false;
    Measure(systemWeight);
    return true;
  }
  double DataError() const override { return dataError_; }
  double WorstDeviation() const override { return worstDeviation_; }
  double OutOfTolerancePercentage() const override { return 0.0; }
  bool RunsWild() const override { return false; }

  /// The weight of the solve whose measures the fit holds.
  double solved = 0.0;

 private:
  void Measure(double systemWeight) {
    solved = systemWeight;
    dataError_ = error_(systemWeight);
    worstDeviation_ = worst_(systemWeight);
  }

  std::function<double(double)> error_;
  std::function<double(double)> worst_;
  double failAbove_;
  double weight_;
  double systemWeight_ = 0.0;
  double dataError_ = 0.0;
  double worstDeviation_ = 0.0;
};

struct TuningCase {
  std::string name;
  const FitTuning& tuning;
};

std::vector<TuningCase> Tunings() { return {{"curve", kCurveTuning}, {"surface", kSurfaceTuning}}; }

double Linear(double w) { return 1.0 + 100.0 * w; }
double Half(double) { return 0.5; }

TEST(SearchAfterSolve, EndsWithinTheBudgetOnTheWeightTheSystemHolds) {
  for (const auto& [name, tuning] : Tunings()) {
    SCOPED_TRACE(name);
    for (const double start : {0.0, 2e-3, -1e-4}) {
      SCOPED_TRACE(start);
      ModelSubject fit(Linear, Half, start);
      ASSERT_TRUE(SearchAfterSolve(fit, tuning, TermBalance{}));
      EXPECT_LE(fit.DataError(), kErrorBudget * Linear(0.0));
      // A weight of the search's own steps is kept negated, an accepted one as it is.
      EXPECT_EQ(std::abs(fit.Weight()), fit.solved);
      if (fit.Weight() > 0.0) {
        EXPECT_GE(fit.DataError(), kErrorBudgetLow * kErrorBudget);
      }
      // A settled weight never rises.
      if (start > 0.0) {
        EXPECT_LE(std::abs(fit.Weight()), start);
      }
    }
  }
}

TEST(SearchAfterSolve, ASingularTrialCountsAsAWeightTooHeavy) {
  // The budget lies near 1e-3; the system is singular above `failAbove`, reached by the steps up,
  // by the first trial, or by a settled weight.
  struct Case {
    double start;
    double failAbove;
  };
  for (const auto& [name, tuning] : Tunings()) {
    SCOPED_TRACE(name);
    for (const Case& c : {Case{0.0, 1e-4}, Case{0.0, 1e-7}, Case{2e-3, 1e-4}}) {
      SCOPED_TRACE(testing::Message() << "start " << c.start << ", singular above " << c.failAbove);
      ModelSubject fit(Linear, Half, c.start, c.failAbove);
      ASSERT_TRUE(SearchAfterSolve(fit, tuning, TermBalance{}));
      EXPECT_GT(fit.solved, 0.0);
      EXPECT_LE(fit.solved, c.failAbove);
      EXPECT_EQ(std::abs(fit.Weight()), fit.solved);
      EXPECT_EQ(fit.SystemWeight(), fit.solved);
    }
  }
}

TEST(SearchSmoothingStage, EndsJustInsideTheTarget) {
  for (const auto& [name, tuning] : Tunings()) {
    SCOPED_TRACE(name);
    for (const double held : {0.0, 1e-6, -1e-6, 1e-2}) {
      SCOPED_TRACE(held);
      ModelSubject fit(
          Linear, [](double w) { return 0.5 + 1e3 * w; }, held);
      ASSERT_EQ(SearchSmoothingStage(fit, tuning, tuning.smoothingStart, 1.0, 0.0),
                StageEnd::kSearched);
      EXPECT_LE(fit.WorstDeviation(), 1.0);
      EXPECT_GE(fit.WorstDeviation(), 1.0 - kAcceptBelow);
    }
  }
}

TEST(SearchSmoothingStage, EndsAtAWorstDeviationThatIsNoNumber) {
  for (const auto& [name, tuning] : Tunings()) {
    SCOPED_TRACE(name);
    for (const double beyond : {kNaN, kInfinity}) {
      SCOPED_TRACE(beyond);
      // From 1e-5 on, the smoothed fit has a deviation that no search can weigh.
      ModelSubject fit(
          Linear, [&](double w) { return w < 1e-5 ? 0.5 : beyond; }, 0.0);
      EXPECT_EQ(SearchSmoothingStage(fit, tuning, tuning.smoothingStart, 1.0, 0.0),
                StageEnd::kFailed);
    }
  }
}

}  // namespace
}  // namespace knotfit::test
