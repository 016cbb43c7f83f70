#include <gtest/gtest.h>

#include <cmath>

#include "basis/Integrate1D.h"

namespace knotfit {
namespace {

double IntegratePower(std::span<const QuadraturePoint> points, int power) {
  double sum = 0.0;
  for (const auto& [node, weight] : points) sum += weight * std::pow(node, power);
  return sum;
}

// No other rule of n points does this.
TEST(Integrate1D, IsExactBelowTwiceItsOrder) {
  Integrate1D rule(1, 0, 1);
  for (int order = 1; order <= 70; ++order) {
    rule.SetOrder(order);
    rule.Refresh();
    const auto points = rule.GetNodes();
    ASSERT_EQ(std::ssize(points), order);
    for (int i = 1; i < order; ++i) EXPECT_LT(points[i - 1].node, points[i].node);
    for (int power = 0; power < 2 * order; ++power) {
      EXPECT_NEAR(IntegratePower(points, power), 1.0 / (power + 1), 1e-15) << order;
    }
    // The error at twice the order shrinks fast, but stays clear of rounding for small orders.
    if (order <= 6) {
      EXPECT_GT(std::abs(IntegratePower(points, 2 * order) - 1.0 / (2 * order + 1)), 1e-8);
    }
  }
}

TEST(Integrate1D, FollowsItsBounds) {
  Integrate1D rule(3);
  EXPECT_DOUBLE_EQ(rule.GetNodes()[2].node, std::sqrt(0.6));
  EXPECT_NEAR(IntegratePower(rule.Over(-1, 2), 2), 3.0, 1e-14);
  EXPECT_NEAR(IntegratePower(rule.Over(2, -1), 2), -3.0, 1e-14);
  EXPECT_EQ(IntegratePower(rule.Over(2, 2), 2), 0.0);
}

TEST(Integrate1DDeathTest, NeedsAPositiveOrder) {
  EXPECT_DEATH(Integrate1D(0), "this degree is not implemented");
}

}  // namespace
}  // namespace knotfit
