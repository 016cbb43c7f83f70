#include "TestCurves.h"
#include "curves/CurveTools.h"

namespace knotfit::test {
namespace {

/// The common knots, or none after a failure. Either way the shapes must stay.
KnotVector United(const NaiveBasis& first, const NaiveBasis& second, bool overlap = false) {
  PlaneCurve a = MakeCurve(first, overlap);
  PlaneCurve b = MakeCurve(second);
  const bool compatible = CurveTools::MakeCompatible(a, b);
  EXPECT_TRUE(Traces(a, MakeCurve(first, overlap)));
  EXPECT_TRUE(Traces(b, MakeCurve(second)));
  EXPECT_EQ(a.IsPeriodic(), overlap);
  EXPECT_EQ(a.GetKnotVector() == b.GetKnotVector(), compatible);
  return compatible ? b.GetKnotVector() : KnotVector();
}

TEST(CurveTools, MakeCompatibleUnitesTheKnotsOrSaysItCannot) {
  const NaiveBasis open = {2, {0, 0, 0, 1, 1, 3, 3, 3}};
  EXPECT_EQ(United(open, {2, {0, 0, 0, 1, 2, 3, 3, 3}}), KnotVector({0, 0, 0, 1, 1, 2, 3, 3, 3}));
  // A closed vector may keep copies of its seam knot at either end. Counted over one period they
  // are the same knots, and gain no further copy.
  for (const bool overlap : {false, true}) {
    EXPECT_EQ(United({3, {0.2, 0.5, 0.9, 0.9}, true}, {3, {0.2, 0.2, 0.9}, true}, overlap),
              KnotVector({0.2, 0.2, 0.5, 0.9}));
    EXPECT_EQ(United({3, {0, 0.5, 1, 1, 1}, true}, {3, {0, 0, 0, 0.5, 1}, true}, overlap),
              KnotVector({0, 0, 0, 0.5, 1}));
    EXPECT_EQ(United({2, {0, 0.3, 0.5, 1, 1}, true}, {2, {0, 0.5, 0.7, 1, 1}, true}, overlap),
              KnotVector({0, 0.3, 0.5, 0.7, 1, 1}));
  }

  EXPECT_TRUE(United(open, {1, {0, 0, 3, 3}}).empty());
  EXPECT_TRUE(United(open, {2, {0, 0, 0, 4, 4, 4}}).empty());
  EXPECT_TRUE(United(open, {2, {0, 1, 3}, true}).empty());
  EXPECT_TRUE(United(open, {2, {-2, -1, 0, 3, 3, 3}}).empty());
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
