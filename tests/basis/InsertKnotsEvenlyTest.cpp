#include <gmock/gmock.h>

#include <cmath>

#include "basis/InsertKnotsEvenly.h"

namespace knotfit {
namespace {

TEST(InsertKnotsEvenly, FillsTheSpansAlternatelyFromBothEnds) {
  const double big = std::ldexp(1.0, 1023);  // the ends of a span sum beyond the largest double
  const KnotVector huge({big, big, big, big, 1.5 * big, 1.5 * big, 1.5 * big, 1.5 * big});
  const std::pair<KnotVector, std::vector<double>> cases[] = {
      {{0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, {0.5, 2.5}},
      {{0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4}, {1.0 / 3, 2.0 / 3, 3.5, 1.5, 2.5}},
      {{0, 0, 1, 1}, {0.25, 0.5, 0.75}},
      {KnotVector({0, 1, 2, 3}, true), {1.0 / 3, 2.0 / 3, 2.5, 1.5}},
      // The double knot leaves one knot over for a second pass.
      {{0, 0, 0, 0, 1, 1, 2, 3, 3, 3, 3}, {0.5, 2.5, 1.5, 0.25}},
      {huge, {1.25 * big}},
      {huge, {7.0 / 6 * big, 8.0 / 6 * big}}};
  for (const auto& [knots, expected] : cases) {
    EXPECT_THAT(PlanEvenKnots(knots, static_cast<int>(expected.size())),
                testing::Pointwise(testing::DoubleEq(), expected));
  }
  EXPECT_THAT(PlanEvenKnots({1, 1, 1}, 2), testing::IsEmpty());
}

TEST(InsertKnotsEvenly, AddsEveryKnotDespiteSpansOfNoLength) {
  for (int count = 0; count < 30; ++count) {
    KnotVector knots{0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
    InsertKnotsEvenly(count, knots, [&](double t) {
      EXPECT_TRUE(0 < t && t < 2 && knots.Multiplicity(t) == 0) << t;
      knots.InsertKnot(t);
    });
    EXPECT_EQ(knots.size(), 11 + count);
  }
}

}  // namespace
}  // namespace knotfit
