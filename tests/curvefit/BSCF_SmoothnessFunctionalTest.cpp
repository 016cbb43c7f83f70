#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "FitData.h"
#include "curvefit/BSCF_SmoothnessFunctional.h"
#include "support/SpanSimpson.h"

namespace knotfit::test {
namespace {

using Smoothness = BSCF_SmoothnessFunctional<Point<3>>;

std::unique_ptr<Smoothness> TermOfOrder(int order) {
  if (order == 1) return std::make_unique<BSCF_FN_Arc<Point<3>>>();
  if (order == 2) return std::make_unique<BSCF_FN_Curvature<Point<3>>>();
  return std::make_unique<BSCF_FN_Oscillation<Point<3>>>();
}

struct CurveCase {
  std::string name;
  NaiveBasis basis;
  std::vector<int> orders;
};

// Knots from 0 to `end` of full multiplicity at both ends, with `inner` between.
std::vector<double> Clamped(int degree, const std::vector<double>& inner, double end) {
  std::vector<double> knots(degree + 1, 0.0);
  knots.insert(knots.end(), inner.begin(), inner.end());
  knots.insert(knots.end(), degree + 1, end);
  return knots;
}

std::vector<CurveCase> CurveCases() {
  std::vector<CurveCase> cases;
  const auto add = [&](std::string name, int degree, std::vector<double> knots, bool closed,
                       std::vector<int> orders) {
    cases.push_back({std::move(name), {degree, std::move(knots), closed}, std::move(orders)});
  };
  add("clamped cubic", 3, {0, 0, 0, 0, 0.3, 1, 1.2, 2, 2.5, 3, 3, 3, 3}, false, {1, 2, 3});
  add("unclamped quadratic", 2, {0, 0.5, 1, 2, 2, 3, 4, 4.5}, false, {1, 2, 3});
  add("closed cubic", 3, {0, 0.7, 1.5, 2, 3.1, 4, 4.4, 5.5, 6}, true, {1, 2, 3});
  add("closed, fewer functions than the band", 3, {0, 0.7, 1.5, 2, 3.1, 4}, true, {1, 2, 3});
  add("quintic with a double knot", 5, {0, 0, 0, 0, 0, 0, 1, 2, 2, 3, 4, 4, 4, 4, 4, 4}, false,
      {1, 2, 3});
  // Beyond the orders of the commonly tabulated Gauss rules.
  add("degree 11", 11, Clamped(11, {0.5, 1.7}, 2.0), false, {2});
  return cases;
}

// The system term's quadratic form at the control points: the sum over its couplings of
// coupling(j, k) * (P_j . P_k).
double QuadraticForm(const SystemTerm& term, const std::vector<double>& rows, int count) {
  double sum = 0.0;
  for (int j = 0; j < count; ++j) {
    const auto couplings = term.Couplings(j);
    for (size_t slot = 0; slot < couplings.size(); ++slot) {
      const int k = term.Column(j, static_cast<int>(slot));
      double dot = 0.0;
      for (int c = 0; c < 3; ++c) dot += rows[3 * j + c] * rows[3 * k + c];
      sum += couplings[slot] * dot;
    }
  }
  return sum;
}

// Enough for Simpson's rule to meet derivatives of high degree.
constexpr int kManyPieces = 1000;

// The mean of |C^(r)|^2 over the domain, and the same as the system's quadratic form and as the
// value of the term at weight 1.
TEST(BSCF_SmoothnessFunctional, GramMatrixAndValueAreTheMeanSquaredDerivative) {
  for (const auto& [name, basis, orders] : CurveCases()) {
    const std::vector<double> rows = WavyControlPoints(basis.Count());
    for (const int order : orders) {
      SCOPED_TRACE(name + ", order " + std::to_string(order));
      SpaceData data;
      GiveBasis(data, basis);
      AddGroup(data, SampledGroup(basis, rows, Spread(basis, 3 * basis.Count()), 1.0));
      data.SetCurve(TrueCurve(basis, rows));
      ASSERT_TRUE(data.AllocateSystem());

      const auto term = TermOfOrder(order);
      EXPECT_EQ(term->kind, 0);
      EXPECT_EQ(term->weight, 0.0);
      term->weight = 1.0;
      EXPECT_TRUE(term->SetupSystem(data));
      const double integral = SpanSimpson(
          basis,
          [&](double t, Limit limit) {
            const auto derivative = NaiveCurvePoint(basis, rows.data(), 3, t, order, limit);
            return derivative[0] * derivative[0] + derivative[1] * derivative[1] +
                   derivative[2] * derivative[2];
          },
          basis.degree > 5 ? kManyPieces : 400);
      const double expected = integral / (basis.Max() - basis.Min());
      const double tolerance = 1e-9 * (1 + std::abs(expected));
      EXPECT_NEAR(QuadraticForm(data.System.Smoothness(), rows, basis.Count()), expected,
                  tolerance);
      EXPECT_NEAR(term->Evaluate(data, false), expected, tolerance);
      term->weight = -2.5;
      EXPECT_NEAR(term->Evaluate(data, true), -2.5 * expected, 2.5 * tolerance);
      EXPECT_EQ(term->value, term->Evaluate(data, false));
    }
  }
}

TEST(BSCF_SmoothnessFunctional, AddsNothingBelowItsOrder) {
  const NaiveBasis basis{2, {0, 0, 0, 0.5, 1, 2, 2, 2}};
  const std::vector<double> rows = WavyControlPoints(basis.Count());
  SpaceData data;
  GiveBasis(data, basis);
  AddGroup(data, SampledGroup(basis, rows, Spread(basis, 10), 1.0));
  data.SetCurve(TrueCurve(basis, rows));
  ASSERT_TRUE(data.AllocateSystem());
  BSCF_FN_Oscillation<Point<3>> oscillation;
  oscillation.weight = 1.0;
  EXPECT_TRUE(oscillation.SetupSystem(data));
  EXPECT_EQ(QuadraticForm(data.System.Smoothness(), rows, basis.Count()), 0.0);
  EXPECT_EQ(oscillation.Evaluate(data, false), 0.0);
}

// A knot vector scaled by s scales the mean of a squared r-th derivative by s^-2r.
TEST(BSCF_SmoothnessFunctional, ScalesWithTheKnots) {
  const NaiveBasis basis{3, {0, 0, 0, 0, 0.3, 1, 1.2, 2, 2.5, 3, 3, 3, 3}};
  NaiveBasis scaled = basis;
  for (double& knot : scaled.knots) knot *= 4.0;
  const std::vector<double> rows = WavyControlPoints(basis.Count());
  for (int order = 1; order <= 3; ++order) {
    SCOPED_TRACE(order);
    double values[2];
    for (int which = 0; which < 2; ++which) {
      const NaiveBasis& b = which == 0 ? basis : scaled;
      SpaceData data;
      GiveBasis(data, b);
      data.SetCurve(TrueCurve(b, rows));
      const auto term = TermOfOrder(order);
      term->weight = 1.0;
      values[which] = term->Evaluate(data, false);
    }
    EXPECT_NEAR(values[1], values[0] * std::pow(4.0, -2 * order), 1e-12 * values[0]);
  }
}

}  // namespace
}  // namespace knotfit::test
