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

// Digits of the published tables, more than a double holds, so that the compiler rounds them.
TEST(Integrate1D, HoldsThePublishedRulesCorrectlyRounded) {
  struct Entry {
    int order;
    int index;  // from the smallest node
    double node;
    double weight;
  };
  for (const auto& [order, index, node, weight] : {
           Entry{4, 3, 0.86113631159405257522394649, 0.34785484513745385737306394},
           Entry{5, 2, 0.0, 0.56888888888888888888888889},
           Entry{8, 7, 0.96028985649753623168356086, 0.10122853629037625915253135},
           Entry{8, 0, -0.96028985649753623168356086, 0.10122853629037625915253135},
           Entry{11, 10, 0.97822865814605699280393800, 0.05566856711617366648275372},
           Entry{16, 15, 0.98940093499164993259615417, 0.02715245941175409485178057},
       }) {
    SCOPED_TRACE(::testing::Message() << "order " << order << ", point " << index);
    const QuadraturePoint point = Integrate1D(order).GetNodes()[index];
    EXPECT_EQ(point.node, node);
    EXPECT_EQ(point.weight, weight);
  }
}

TEST(Integrate1DDeathTest, NeedsAPositiveOrder) {
  EXPECT_DEATH(Integrate1D(0), "this degree is not implemented");
}

}  // namespace
}  // namespace knotfit
