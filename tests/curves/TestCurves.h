#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "curves/BSplineCurve.h"
#include "support/NaiveSpline.h"

namespace knotfit::test {

using PlaneCurve = BSplineCurve<Point<2>>;

/// A curve over irregular control points. An overlap point differs from the first point.
inline PlaneCurve MakeCurve(const NaiveBasis& basis, bool overlap = false) {
  ControlVector<Point<2>> points;
  for (int i = 0; i < basis.Count() + overlap; ++i) {
    points.Append({i + std::sin(2.3 * i), 2 * std::cos(1.7 * i)});
  }
  return {basis.degree, KnotVector(basis.knots, basis.closed), points};
}

struct CurveCase {
  std::string name;
  NaiveBasis basis;
  bool overlap = false;

  PlaneCurve Make() const { return MakeCurve(basis, overlap); }
};

inline std::vector<CurveCase> CurveCases() {
  return {
      {"clamped", {3, {0, 0, 0, 0, 0.3, 1, 1, 2.5, 3, 3, 3, 3}}},
      {"unclamped", {2, {0, 0.5, 2, 2, 3, 4, 5, 7}}},
      {"with a jump", {2, {0, 0, 0, 1, 1, 1, 2, 2, 2}}},
      {"more than clamped", {2, {0, 0, 0, 0, 1, 2, 2, 2, 2}}},
      {"steps", {0, {0, 1, 2, 4}}},
      {"closed", {3, {0, 0.25, 0.5, 0.5, 0.75, 1}, true}},
      {"closed steps", {0, {0, 1, 2, 3, 4}, true}},
      {"closed polygon", {1, {0, 1, 2, 4}, true}},
      {"closed, period below the degree", {3, {0, 1, 2}, true}},
      {"closed, one span", {4, {1, 3}, true}, true},
      {"closed, last knot repeated", {3, {0, 1, 2, 3, 4, 5, 5}, true}},
      {"closed, inexact period", {2, {0.2, 0.3, 0.55, 0.7, 0.9}, true}},
      {"periodic", {3, {-1, 0, 0.5, 2, 3}, true}, true},
  };
}

/// Parameters in (a, b) that miss every knot of the cases.
inline std::vector<double> Between(double a, double b) {
  std::vector<double> parameters;
  for (int i = 0; i < 23; ++i) parameters.push_back(a + (b - a) * (i + 0.4321) / 23);
  return parameters;
}

template <class Array>
double Gap(const Array& a, const Array& b) {
  return (a - b).Norm(2);
}

/// Whether `curve` at `offset + scale * t` is `expected` at t, over the whole domain of `curve`.
inline testing::AssertionResult Traces(const PlaneCurve& curve, const PlaneCurve& expected,
                                       double offset = 0.0, double scale = 1.0) {
  for (const double s : Between(curve.GetMin(), curve.GetMax())) {
    const double gap = Gap(curve.Eval(s), expected.Eval((s - offset) / scale));
    if (!(gap < 1e-11)) return testing::AssertionFailure() << gap << " apart at " << s;
  }
  return testing::AssertionSuccess();
}

}  // namespace knotfit::test
