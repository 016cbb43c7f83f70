#include <algorithm>
#include <cmath>
#include <numbers>

#include "TestCurves.h"

namespace knotfit::test {
namespace {

TEST(CurveInversion, FindsTheSameFootInEveryUnit) {
  // Far into both ends of the range too, where squared lengths overflow or vanish.
  for (const double unit : {1e-300, 1e-150, 1e-12, 1e-9, 1.0, 1e6, 1e12, 1e150, 1e300}) {
    SCOPED_TRACE(unit);
    const BSplineCurve<Point<0>> parabola(2, {0, 0, 0, 1, 1, 1},
                                          {{0, 0}, {0.5 * unit, 0}, {unit, unit}});
    double t = 0.5;
    EXPECT_NEAR(parabola.InvertPoint(t, {0.2 * unit, -unit}, kImproveParameter) / unit, 1.013255,
                1e-6);
    EXPECT_NEAR(t, 0.066471, 1e-5);
    t = UndefinedValue;
    ASSERT_TRUE(parabola.FindStartParameter(t, {0.2 * unit, -unit}, false));
    EXPECT_NEAR(t, 0.066471, 0.05);
    EXPECT_LT(parabola.InvertPoint(t, {0.7 * unit, 0.49 * unit}, kImproveParameter) / unit, 2e-10);

    t = 3.0;
    EXPECT_DOUBLE_EQ(parabola.InvertPoint(t, {0, unit}, kKeepParameter), unit);
    EXPECT_EQ(t, 1.0);

    // Inside the bend, where the step with the curvature term leads away from the foot.
    struct Concave {
      double x, y, foot, distance;
    };
    for (const auto& [x, y, foot, distance] : {
             Concave{-0.3, 1.5, 0.914297316, 1.384013804},  // 4 t^3 - 4 t + 0.6 = 0
             Concave{0.2, 3.0, 1.0, std::sqrt(0.8 * 0.8 + 2.0 * 2.0)},
         }) {
      t = 0.5;
      EXPECT_NEAR(parabola.InvertPoint(t, {x * unit, y * unit}, kImproveParameter) / unit, distance,
                  1e-8);
      EXPECT_NEAR(t, foot, 1e-8);
    }
  }
}

TEST(CurveInversion, FindsTheFootOfAFarPoint) {
  // (t, t^2) over [0, 1]; from far along a direction, the foot is the curve's extreme point in it.
  // The offset along the tangent that counts as none, a share of the distance, sets how near.
  const BSplineCurve<Point<0>> parabola(2, {0, 0, 0, 1, 1, 1}, {{0, 0}, {0.5, 0}, {1, 1}});
  for (const double far : {1e9, 1e20, 1e300}) {
    SCOPED_TRACE(far);
    for (const auto& [direction, foot] : {std::pair(Point<0>{1, -1}, 0.5), {{1, 1}, 1.0}}) {
      const Point<0> point = direction * far;
      double t = 0.1;
      const double distance = parabola.InvertPoint(t, point, kImproveParameter);
      EXPECT_NEAR(t, foot, 1e-4);
      EXPECT_NEAR(distance / far, std::sqrt(2.0), 1e-8);
      EXPECT_EQ(distance, Distance(parabola.Eval(t), point));

      t = UndefinedValue;
      ASSERT_TRUE(parabola.FindStartParameter(t, point, false));
      EXPECT_NEAR(t, foot, 0.1);
      t = 0.0;
      parabola.FindStartParameter(t, point, true);
      EXPECT_NEAR(t, foot, 0.1);
    }
  }
}

TEST(CurveInversion, ReportsTheDistanceAtItsResultAndNeverMovesAway) {
  for (const CurveCase& test : CurveCases()) {
    SCOPED_TRACE(test.name);
    const PlaneCurve curve = test.Make();
    for (const double start : Between(curve.GetMin() - 1, curve.GetMax() + 1)) {
      for (const double x : Between(-3, 9)) {
        const Point<2> point(x, 3 * std::sin(5 * x));
        double t = start;
        const double distance = curve.InvertPoint(t, point, kImproveParameter);
        ASSERT_TRUE(curve.GetDomain().Contains(t));
        ASSERT_NEAR(distance, Gap(curve.Eval(t), point), 1e-14);
        ASSERT_LE(distance, Gap(curve.Eval(curve.GetDomain().Wrap(start)), point) + 1e-14);
      }
    }
  }
}

PlaneCurve Rosette(int count, int turns) {
  std::vector<double> knots = {0};
  ControlVector<Point<2>> points;
  for (int i = 1; i <= count; ++i) {
    const double angle = 2 * std::numbers::pi * i / count;
    knots.push_back(i);
    points.Append(Point<2>(std::cos(angle), std::sin(angle)) * (3 + std::sin(turns * angle)));
  }
  return {3, KnotVector(knots, true), points};
}

TEST(CurveInversion, CrossesTheSeamBothWays) {
  const PlaneCurve curve = Rosette(8, 0);
  for (const auto& [start, foot] : {std::pair(0.3, 7.6), {7.7, 0.4}}) {
    double t = start;
    EXPECT_LT(curve.InvertPoint(t, curve.Eval(foot), kImproveParameter), 1e-9);
    EXPECT_NEAR(t, foot, 1e-9);
  }
}

TEST(CurveInversion, DampsAStepAcrossTheSeamOnTheSideItCameFrom) {
  const PlaneCurve curve = Rosette(8, 2);
  const Point<2> point(4.99, 4.84);
  double nearest = kInfinity;
  for (int i = 0; i < 80000; ++i) nearest = std::min(nearest, Gap(curve.Eval(i * 1e-4), point));
  for (const double start : {7.6, 7.8}) {
    double t = start;
    EXPECT_NEAR(curve.InvertPoint(t, point, kImproveParameter), nearest, 1e-7);
    EXPECT_NEAR(t, 0.9874, 1e-3);
  }
}

TEST(CurveInversion, StartsOnTheRightBranchOfALongCurve) {
  const PlaneCurve curve = Rosette(400, 20);
  for (const double foot : Between(0, 400)) {
    const Point<2> point = curve.Eval(foot);
    double t = UndefinedValue;
    ASSERT_TRUE(curve.FindStartParameter(t, point, true));
    // Several samples in each span, so that Newton steps need not cross one.
    EXPECT_LE(std::abs(t - foot), 0.25);
    EXPECT_LT(curve.InvertPoint(t, point, kImproveParameter), 1e-8);

    t = foot;
    curve.FindStartParameter(t, point, true);
    EXPECT_EQ(t, foot);
  }
}

TEST(CurveInversion, ClaimsNoDistanceWhereThereIsNone) {
  const PlaneCurve curve = Rosette(8, 0);
  for (double t : {UndefinedValue, kInfinity}) {
    EXPECT_TRUE(std::isnan(curve.InvertPoint(t, {0, 0}, kImproveParameter)));
  }
  double t = 1.0;
  EXPECT_TRUE(std::isnan(curve.InvertPoint(t, {UndefinedValue, 0}, kImproveParameter)));
  EXPECT_FALSE(PlaneCurve().FindStartParameter(t, {0, 0}, false));
  EXPECT_EQ(t, 1.0);
  EXPECT_TRUE(std::isnan(PlaneCurve().InvertPoint(t, {0, 0}, kKeepParameter)));
}

}  // namespace
}  // namespace knotfit::test
