#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fitting/StageTuning.h"

namespace knotfit::test {
namespace {

using namespace stage_tuning;

// The offset g at w of the parabola through three trials, by Lagrange's form.
double Through(const std::array<double, 3>& w, const std::array<double, 3>& g, double at) {
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    double term = g[k];
    for (int j = 0; j < 3; ++j) {
      if (j != k) term *= (at - w[j]) / (w[k] - w[j]);
    }
    sum += term;
  }
  return sum;
}

struct StepCase {
  std::string name;
  std::array<double, 3> w;  // ascending
  double (*g)(double);
  bool flat;
  bool rootless;
};

TEST(NextSmoothingWeight, StepsToARootOfTheParabolaThroughTheTrials) {
  const std::vector<StepCase> cases = {
      {"a straight line", {1e-4, 3e-4, 7e-4}, [](double w) { return 2e3 * w - 1.0; }, true, false},
      {"a parabola", {2.0, 3.0, 4.0}, [](double w) { return (w - 1.0) * (w - 5.0); }, false, false},
      {"a steep parabola",
       {0.1, 0.2, 0.4},
       [](double w) { return 50.0 * w * w - 1.0; },
       false,
       false},
  };
  for (const auto& [name, w, g, flat, rootless] : cases) {
    SCOPED_TRACE(name);
    const std::array<double, 3> offsets = {g(w[0]), g(w[1]), g(w[2])};
    const ParabolaStep step =
        NextSmoothingWeight(w[0], offsets[0], w[1], offsets[1], w[2], offsets[2]);
    EXPECT_EQ(step.flat, flat);
    EXPECT_EQ(step.rootless, rootless);
    // The root itself on a straight line; a little short of it on a parabola.
    const double root = flat ? step.weight : step.weight / kRootShrink;
    EXPECT_NEAR(Through(w, offsets, root), 0.0, 1e-9);
    EXPECT_GT(step.weight, 0.0);
  }
}

TEST(NextSmoothingWeight, LooksBeyondTheTrialsWhereThereIsNoPositiveRoot) {
  // No root: up while every offset is below 0, else down.
  const ParabolaStep below = NextSmoothingWeight(1.0, -2.0, 2.0, -1.5, 3.0, -1.8);
  EXPECT_TRUE(below.rootless);
  EXPECT_EQ(below.weight, kNoRootUp * 3.0);
  const ParabolaStep above = NextSmoothingWeight(1.0, 2.0, 2.0, 1.5, 3.0, 1.8);
  EXPECT_TRUE(above.rootless);
  EXPECT_EQ(above.weight, kNoRootDown * 1.0);
  // A root below 0, as of g = w + 1, gives a small share of the smallest weight.
  const ParabolaStep negative = NextSmoothingWeight(1.0, 2.0, 2.0, 3.0, 3.0, 4.0);
  EXPECT_TRUE(negative.flat);
  EXPECT_EQ(negative.weight, kBelowZero * 1.0);
  // A level line has its root at an infinity, below 0 for the one and above for the other.
  const ParabolaStep levelBelow = NextSmoothingWeight(1.0, -0.5, 2.0, -0.5, 3.0, -0.5);
  EXPECT_TRUE(levelBelow.flat);
  EXPECT_EQ(levelBelow.weight, kBelowZero * 1.0);
  const ParabolaStep levelAbove = NextSmoothingWeight(1.0, 0.5, 2.0, 0.5, 3.0, 0.5);
  EXPECT_TRUE(levelAbove.flat);
  EXPECT_FALSE(std::isfinite(levelAbove.weight));
  // Nearly straight and without a root all the same, as g = -(1e-9 w^2 + 1e-5 w + 0.5): a trial
  // inside the target ends the search, whichever model gave its weight.
  const auto bent = [](double w) { return -(1e-9 * w * w + 1e-5 * w + 0.5); };
  const ParabolaStep nearlyLevel =
      NextSmoothingWeight(1.0, bent(1.0), 2.0, bent(2.0), 3.0, bent(3.0));
  EXPECT_TRUE(nearlyLevel.flat);
  EXPECT_TRUE(nearlyLevel.rootless);
  EXPECT_EQ(nearlyLevel.weight, kBelowZero * 1.0);
}

TEST(BudgetWeight, MeetsTheBudgetOfAModelThatTheTrialsFollow) {
  // ln(ln E - ln E0) = 1 + 0.5 ln w, so the budget's error is met where that is ln ln 1.15.
  const double logE0 = std::log(2.0);
  const auto error = [&](double w) { return std::exp(logE0 + std::exp(1.0 + 0.5 * std::log(w))); };
  const double expected = std::exp((std::log(std::log(kErrorBudget)) - 1.0) / 0.5);
  const double w = BudgetWeight(1e-4, error(1e-4), 1e-2, error(1e-2), logE0);
  EXPECT_NEAR(w, expected, 1e-12 * expected);
  EXPECT_NEAR(error(w), kErrorBudget * 2.0, 1e-12);
}

}  // namespace
}  // namespace knotfit::test
