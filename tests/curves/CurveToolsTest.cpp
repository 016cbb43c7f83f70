#include "TestCurves.h"
#include "curves/CurveTools.h"

namespace knotfit::test {
namespace {

TEST(CurveTools, MakeCompatibleUnitesTheKnotsOrSaysItCannot) {
  struct Case {
    NaiveBasis a, b;
    std::vector<double> united;  // empty for a failure
  };
  const std::vector<Case> cases = {
      {{2, {0, 0, 0, 1, 1, 3, 3, 3}}, {2, {0, 0, 0, 1, 2, 3, 3, 3}}, {0, 0, 0, 1, 1, 2, 3, 3, 3}},
      {{3, {0.2, 0.5, 0.9, 0.9}, true}, {3, {0.2, 0.2, 0.9}, true}, {0.2, 0.2, 0.5, 0.9, 0.9}},
      {{2, {0, 0, 0, 1, 1, 3, 3, 3}}, {1, {0, 0, 3, 3}}, {}},
      {{2, {0, 0, 0, 1, 1, 3, 3, 3}}, {2, {0, 0, 0, 4, 4, 4}}, {}},
      {{2, {0, 0, 0, 1, 1, 3, 3, 3}}, {2, {0, 1, 3}, true}, {}},
      {{2, {0, 0, 0, 1, 1, 3, 3, 3}}, {2, {-2, -1, 0, 3, 3, 3}}, {}},
  };
  for (const auto& [basisA, basisB, united] : cases) {
    PlaneCurve a = MakeCurve(basisA);
    PlaneCurve b = MakeCurve(basisB);
    ASSERT_EQ(CurveTools::MakeCompatible(a, b), !united.empty());
    EXPECT_TRUE(united.empty() || a.GetKnotVector() == KnotVector(united));
    EXPECT_TRUE(Traces(a, MakeCurve(basisA)));
    EXPECT_TRUE(Traces(b, MakeCurve(basisB)));
  }
}

TEST(CurveTools, AddLinearDriftSetsTheOffsetFromPeriodToPeriod) {
  const Vector<2> drift(3, -1);
  for (const CurveCase& test : CurveCases()) {
    SCOPED_TRACE(test.name);
    const PlaneCurve before = test.Make();
    PlaneCurve curve = before;
    CurveTools::AddLinearDrift(curve, drift);
    EXPECT_EQ(curve.IsPeriodic(), test.basis.closed);
    if (!test.basis.closed || test.basis.degree == 0) continue;

    const double period = curve.GetDomain().Length();
    const Vector<2> added = test.overlap ? drift - before.GetControlVector().PeriodShift() : drift;
    for (const double t : Between(curve.GetMin(), curve.GetMax())) {
      EXPECT_LT(Gap(curve.Eval(t), before.Eval(t) + added * ((t - curve.GetMin()) / period)),
                1e-12);
      EXPECT_LT(Gap(curve.Eval(t + period), curve.Eval(t) + drift), 1e-12);
    }
  }
}

}  // namespace
}  // namespace knotfit::test
