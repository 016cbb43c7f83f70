#include <cmath>
#include <string>
#include <vector>

#include "TestCurves.h"
#include "curves/CurveTools.h"
#include "support/Streams.h"

namespace knotfit::test {
namespace {

struct DegenerateCase {
  std::string name;
  PlaneCurve curve;
};

/// Curves without pieces, or with pieces of no length, as a careless caller may build them.
std::vector<DegenerateCase> DegenerateCases() {
  PlaneCurve cleared = MakeCurve({3, {-1, 0, 0.5, 2, 3}, true}, true);
  cleared.Clear();
  return {
      {"empty", PlaneCurve()},
      {"cleared", cleared},
      {"open, a single parameter", {1, {0, 1, 1, 2}, {{1, 2}, {3, 4}}}},
      {"open, all knots equal", {2, {1, 1, 1, 1, 1, 1}, {{1, 2}, {3, 4}, {5, 6}}}},
      {"open, no elements", {2, {0, 1, 2}, {}}},
      {"closed, one knot and its element", {2, KnotVector({0}, true), {{1, 2}}}},
      {"closed, no period", {2, KnotVector({1, 1}, true), {{1, 2}}}},
      {"closed, no period, with overlap", {2, KnotVector({1, 1}, true), {{1, 2}, {3, 4}}}},
      {"closed, no knots", {2, KnotVector({}, true), {}}},
  };
}

const double kParameters[] = {0.0, 1.0, -1e300, 1e300, UndefinedValue, kInfinity, -kInfinity};

/// Runs every operation at `t` and returns whether the result still reads back from its stream
/// form.
testing::AssertionResult SurvivesEveryOperationAt(PlaneCurve curve, double t) {
  double parameter = t;
  curve.InvertPoint(parameter, {1, 1}, kImproveParameter);
  parameter = t;
  curve.FindStartParameter(parameter, {1, 1}, true);
  std::vector<double> samples;
  curve.SampleParameters(samples, t, 2.0, 1e-3);
  curve.ParamCurve::SampleParameters(samples, t, 2.0, 1e-3);
  for (const double sample : samples) {
    if (!std::isfinite(sample)) return testing::AssertionFailure() << "sampled at " << sample;
  }
  curve.ArcLength(t, 2.0);
  curve.InsertKnot(t, 2);
  curve.InsertKnots({t, 0.5});
  curve.Restrict(t, 0.5);
  curve.Reverse().Reverse();
  curve.SetDomain(t, 2.0);
  curve.SetDomain(3.0, t);
  CurveTools::AddLinearDrift(curve, Vector<2>(1, 1));
  PlaneCurve other = curve;
  CurveTools::MakeCompatible(curve, other.InsertKnot(0.7, 1));

  curve.Eval(0.5);
  PlaneCurve read;
  if (!ReadInto(read, Written(curve)) || Written(read) != Written(curve)) {
    return testing::AssertionFailure() << "unreadable:\n" << Written(curve);
  }
  return testing::AssertionSuccess();
}

TEST(DegenerateCurve, HasNoValueAnywhereAndSurvivesEveryOperation) {
  for (const auto& [name, curve] : DegenerateCases()) {
    SCOPED_TRACE(name);
    for (const double t : kParameters) {
      const Vector<2>* derivatives = nullptr;
      const Point<2> value = curve.Eval(t, 5, derivatives);
      EXPECT_EQ(Gap(value, Point<2>(0, 0)) + derivatives[0].Norm(2) + derivatives[2].Norm(2), 0.0);
      EXPECT_EQ(curve.UnitTangent(t).Norm(2), 0.0);
      EXPECT_EQ(curve.ArcLength(t, 2.0), 0.0);
      EXPECT_LE(curve.GetContinuity(t), curve.GetDegree());
      double parameter = t;
      EXPECT_TRUE(std::isnan(curve.InvertPoint(parameter, {1, 1}, kImproveParameter)));
      EXPECT_TRUE(SurvivesEveryOperationAt(curve, t)) << t;
    }
  }
}

TEST(DegenerateCurve, ParametersFarOutOrUndefinedHarmNoCurve) {
  for (const CurveCase& test : CurveCases()) {
    SCOPED_TRACE(test.name);
    // An open curve is extended to the parameter, so it would overflow as it may.
    const double far = test.basis.closed ? 1e300 : 1e6;
    for (const double t : {0.0, far, -far, UndefinedValue, kInfinity, -kInfinity}) {
      EXPECT_TRUE(SurvivesEveryOperationAt(test.Make(), t)) << t;
    }
  }
}

}  // namespace
}  // namespace knotfit::test
