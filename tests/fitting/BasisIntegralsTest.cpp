#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "basis/BSplineBase.h"
#include "fitting/BasisIntegrals.h"
#include "support/SpanSimpson.h"

namespace knotfit::test {
namespace {

struct BasisCase {
  std::string name;
  NaiveBasis basis;
};

std::vector<BasisCase> BasisCases() {
  std::vector<BasisCase> cases;
  const auto add = [&](std::string name, int degree, std::vector<double> knots, bool closed) {
    cases.push_back({std::move(name), {degree, std::move(knots), closed}});
  };
  add("clamped cubic", 3, {0, 0, 0, 0, 0.3, 1, 1.2, 2, 2.5, 3, 3, 3, 3}, false);
  add("unclamped quadratic", 2, {0, 0.5, 1, 2, 2, 3, 4, 4.5}, false);
  add("closed cubic", 3, {0, 0.7, 1.5, 2, 3.1, 4, 4.4, 5.5, 6}, true);
  add("closed, fewer functions than the band", 3, {0, 0.7, 1.5, 2, 3.1, 4}, true);
  add("quintic with a double knot", 5, {0, 0, 0, 0, 0, 0, 1, 2, 2, 3, 4, 4, 4, 4, 4, 4}, false);
  return cases;
}

BSplineBase BaseOf(const NaiveBasis& basis) {
  return BSplineBase(basis.degree, KnotVector(basis.knots, basis.closed));
}

TEST(IntegralTable, IntegratesProductsOfDerivativesOfOverlappingFunctions) {
  for (const auto& [name, basis] : BasisCases()) {
    for (int order = 0; order <= 3; ++order) {
      SCOPED_TRACE(name + ", order " + std::to_string(order));
      const IntegralTable table(BaseOf(basis), order, order);
      const int count = basis.Count();
      for (int i = 0; i < count; ++i) {
        for (int band = 0; band <= 2 * basis.degree; ++band) {
          const int j = i + band - basis.degree;
          if (!basis.closed && (j < 0 || j >= count)) continue;
          // Columns that name the same function of a short closed basis share its integral.
          double expected = 0.0;
          for (int other = 0; other <= 2 * basis.degree; ++other) {
            const int k = i + other - basis.degree;
            if (((k % count) + count) % count != ((j % count) + count) % count) continue;
            if (other == band) {
              expected = SpanSimpson(basis, [&](double t, Limit limit) {
                return basis.Value(i, t, order, limit) *
                       basis.Value((j % count + count) % count, t, order, limit);
              });
            }
          }
          double stored = table(i, band);
          for (int other = 0; other <= 2 * basis.degree; ++other) {
            const int k = i + other - basis.degree;
            if (other != band && ((k % count) + count) % count == ((j % count) + count) % count) {
              stored += table(i, other);
            }
          }
          EXPECT_NEAR(stored, expected, 1e-8 * (1 + std::abs(expected))) << i << ", " << band;
        }
      }
    }
  }
}

TEST(IntegralTable, HasTheClosedFormOfOneBezierSpanAndNoPolynomialOfLowerDegree) {
  const IntegralTable bezier(BSplineBase(3, KnotVector({0, 0, 0, 0, 1, 1, 1, 1})), 3, 3);
  const double v[] = {-1, 3, -3, 1};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(bezier(i, j - i + 3), 36 * v[i] * v[j], 1e-10);
  }
  // The knot averages are the control points of t itself, and 1 those of a constant.
  for (const int degree : {2, 3, 12}) {
    SCOPED_TRACE(degree);
    std::vector<double> knots(degree + 1, 0.0);
    for (const double inner : {0.5, 1.0, 1.7, 3.0}) knots.push_back(inner);
    knots.insert(knots.end(), degree, 4.0);
    const BSplineBase base(degree, KnotVector(knots));
    const KnotVector averages = base.GetKnotAverages();
    for (const int order : {1, 2}) {
      const IntegralTable table(base, order, order);
      for (int i = 0; i < base.GetNrBaseFunctions(); ++i) {
        double sum = 0.0;
        for (int band = 0; band <= 2 * degree; ++band) {
          const int j = i + band - degree;
          if (j < 0 || j >= base.GetNrBaseFunctions()) continue;
          sum += table(i, band) * (order == 1 ? 1.0 : averages[j]);
        }
        EXPECT_NEAR(sum, 0.0, 1e-9) << i;
      }
    }
  }
}

TEST(SupportMasses, AreTheMeanSquaresOfTheFunctionsOverTheirSupports) {
  for (const auto& [name, basis] : BasisCases()) {
    for (const int derivative : {0, 1}) {
      SCOPED_TRACE(name + ", derivative " + std::to_string(derivative));
      const std::vector<double> masses = SupportMasses(BaseOf(basis), derivative);
      ASSERT_EQ(masses.size(), static_cast<size_t>(basis.Count()));
      for (int i = 0; i < basis.Count(); ++i) {
        // Function i lives on knots i ... i + degree + 1, one knot earlier on a closed basis.
        const int first = basis.closed ? i - 1 : i;
        const double length = basis.Knot(first + basis.degree + 1) - basis.Knot(first);
        const double square = SpanSimpson(basis, [&](double t, Limit limit) {
          return std::pow(basis.Value(i, t, derivative, limit), 2);
        });
        EXPECT_NEAR(masses[i], square / length, 1e-9) << i;
      }
    }
  }
}

TEST(IsFittable, NeedsFiniteKnotsEnoughFunctionsAndADomain) {
  EXPECT_TRUE(IsFittable(BSplineBase(3, KnotVector({0, 0, 0, 0, 1, 1, 1, 1}))));
  EXPECT_TRUE(IsFittable(BSplineBase(2, KnotVector({0, 1, 2, 3}, true))));
  EXPECT_FALSE(IsFittable(BSplineBase(3, KnotVector({0, 0, 0, 1, 1, 1}))));
  EXPECT_FALSE(IsFittable(BSplineBase(3, KnotVector({0, 0, 0, 0, 0, 0, 0, 0}))));
  EXPECT_FALSE(IsFittable(BSplineBase(1, KnotVector({0, 0, 1, NAN}))));
  EXPECT_FALSE(IsFittable(BSplineBase(1, KnotVector({0, 0, 1, INFINITY}))));
  EXPECT_FALSE(IsFittable(BSplineBase(3, KnotVector({0, 1, 3}, true))));
}

}  // namespace
}  // namespace knotfit::test
