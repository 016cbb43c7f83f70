#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "basis/BSplineBase.h"
#include "basis/Integrate1D.h"
#include "core/Types.h"
#include "support/NaiveSpline.h"
#include "support/Streams.h"

namespace knotfit::test {
namespace {

using Row = std::vector<double>;

BSplineBase Quadratic() { return BSplineBase(2, {0, 0, 0, 1, 2, 3, 3, 3}); }

// Unclamped, clamped, and closed, with runs of knots inside and at the seam.
std::vector<NaiveBasis> Bases() {
  std::vector<NaiveBasis> bases;
  for (int degree = 0; degree <= 5; ++degree) {
    const Row uneven = {-3, -2, -1.5, -1, 0, 0.5, 1, 1, 2, 3.5, 4, 4.25, 5, 7, 8};
    Row clamped = {1, 1.5, 1.5, 2, 2, 2, 3, 3, 3, 3, 4.5};
    clamped.insert(clamped.begin(), degree + 1, 0.0);
    clamped.insert(clamped.end(), degree + 1, 5.0);
    for (const bool closed : {false, true}) {
      bases.push_back({degree, uneven, closed});
      bases.push_back({degree, clamped, closed});
    }
    bases.push_back({degree, {0, 1, 1.5, 2, 3, 4, 4}, true});
  }
  return bases;
}

Row Parameters(const NaiveBasis& basis) {
  Row parameters;
  for (double t = basis.Min(); t <= basis.Max(); t += 0.25) parameters.push_back(t);
  return parameters;
}

std::string Describe(const NaiveBasis& basis) {
  return testing::PrintToString(std::tuple(basis.degree, basis.closed, basis.knots));
}

// Compares every function, so those outside the window must vanish.
void ExpectRow(const BSplineBase& basis, const double* row, const NaiveBasis& naive, double t,
               int order, Limit limit) {
  for (int j = 0; j < naive.Count(); ++j) {
    const int entry = FloorMod(j - basis.GetFirstIndex(), naive.Count());
    const double expected = naive.Value(j, t, order, limit);
    ASSERT_NEAR(entry < basis.GetNrValues() ? row[entry] : 0.0, expected,
                1e-11 * (1 + std::abs(expected)))
        << "function " << j << ", derivative " << order << " at " << t;
  }
}

TEST(BSplineBase, AgreesWithTheRecursiveDefinition) {
  const std::pair<Side, Limit> sides[] = {{Side::kAutomatic, Limit::kAutomatic},
                                          {Side::kLeft, Limit::kFromLeft},
                                          {Side::kRight, Limit::kFromRight}};
  for (const NaiveBasis& naive : Bases()) {
    SCOPED_TRACE(Describe(naive));
    BSplineBase basis(naive.degree, KnotVector(naive.knots, naive.closed));
    ASSERT_TRUE(basis.CanEvaluate());
    for (const double t : Parameters(naive)) {
      for (const auto& [side, limit] : sides) {
        basis.SetSide(side);
        if (!naive.closed && side != Side::kAutomatic &&
            t == (side == Side::kLeft ? naive.Min() : naive.Max())) {
          basis.Buffer(t, 1);
          EXPECT_EQ(basis.GetNrValues(), 0);
          continue;
        }
        ExpectRow(basis, basis.Buffer(t), naive, t, 0, limit);
        for (const int wanted : {1, 2, 9}) {
          const double* const* rows = basis.Buffer(t, wanted);
          ASSERT_EQ(basis.GetNrDerivatives(), std::min(wanted, naive.degree));
          for (int r = 0; r <= basis.GetNrDerivatives(); ++r) {
            ExpectRow(basis, rows[r], naive, t, r, limit);
          }
        }
      }
    }
  }
}

// The span that the share of the domain points at is only a guess: whatever the knots, the run
// must be the one that their search finds.
TEST(BSplineBase, LocatesTheKnotsAsTheirSearchDoes) {
  std::vector<NaiveBasis> bases = Bases();
  for (const bool closed : {false, true}) {
    bases.push_back({3, {0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1}, closed});
    bases.push_back({2, {-1, -0.5, 0, 0.5, 1, 1.5, 2}, closed});
  }
  for (const NaiveBasis& naive : bases) {
    SCOPED_TRACE(Describe(naive));
    const BSplineBase basis(naive.degree, KnotVector(naive.knots, naive.closed));
    Row parameters = Parameters(naive);
    for (const double knot : naive.knots) {
      for (const double t :
           {knot, std::nextafter(knot, -kInfinity), std::nextafter(knot, kInfinity)})
        parameters.push_back(t);
    }
    parameters.insert(parameters.end(), {naive.Min() - 1.0, naive.Max() + 1.0, kInfinity,
                                         -kInfinity, UndefinedValue});
    for (const double t : parameters) {
      SCOPED_TRACE(t);
      const KnotRun expected = basis.GetKnotVector().Locate(t);
      const KnotRun run = basis.Locate(t);
      EXPECT_EQ(run.lower, expected.lower);
      EXPECT_EQ(run.upper, expected.upper);
    }
  }
}

TEST(BSplineBase, WindowHoldsOnlyWhatDoesNotVanish) {
  const KnotVector simple = Quadratic().GetKnotVector();
  const KnotVector unclamped{0, 1, 2, 3, 4, 5, 6};
  const KnotVector torn{0, 0, 0, 1, 1, 1, 1, 2, 3, 3, 3};
  const KnotVector ring({0, 1, 2, 3, 4, 5}, true);
  const KnotVector decimalSeam({0.2, 0.2, 0.2, 0.5, 0.7, 0.9, 0.9, 0.9}, true);
  const struct {
    KnotVector knots;
    double t;
    Side side;
    int nrDerivatives;            // -1 for the form without derivatives
    std::array<int, 3> expected;  // first index, number of values, continuity
  } cases[] = {{simple, 0.5, Side::kAutomatic, 2, {0, 3, 2}},
               {simple, 1, Side::kAutomatic, 2, {1, 3, 1}},
               {simple, 1, Side::kLeft, 2, {0, 3, 1}},
               {simple, 1, Side::kLeft, 1, {1, 2, 1}},
               {simple, 0, Side::kLeft, -1, {0, 0, -1}},
               {simple, 3, Side::kAutomatic, -1, {4, 1, -1}},
               {simple, UndefinedValue, Side::kAutomatic, 1, {0, 0, -1}},
               {unclamped, 4, Side::kRight, -1, {2, 2, 1}},
               {unclamped, 1.5, Side::kAutomatic, -1, {0, 0, -1}},
               {torn, 1, Side::kRight, 1, {4, 2, -1}},
               {torn, 1, Side::kLeft, 1, {1, 2, -1}},
               {ring, 0.5, Side::kAutomatic, 2, {-1, 3, 2}},
               {ring, 5, Side::kAutomatic, -1, {4, 2, 1}},
               {ring, 5.5, Side::kAutomatic, -1, {0, 0, -1}},
               {decimalSeam, 0.9, Side::kAutomatic, -1, {5, 1, -1}}};
  constexpr double kUntouched = 99;
  for (const auto& [knots, t, side, nrDerivatives, expected] : cases) {
    SCOPED_TRACE(Written(knots) + std::to_string(t));
    BSplineBase basis(2, knots);
    basis.SetSide(side);
    Row block(9, kUntouched);
    double* rows[] = {&block[0], &block[3], &block[6]};
    const bool found =
        nrDerivatives < 0 ? basis.Eval(t, rows[0]) : basis.Eval(t, nrDerivatives, rows);
    EXPECT_EQ(found, expected[1] > 0);
    EXPECT_EQ((std::array{basis.GetFirstIndex(), basis.GetNrValues(), basis.GetContinuity()}),
              expected);
    EXPECT_EQ(9 - std::count(block.begin(), block.end(), kUntouched),
              expected[1] * (basis.GetNrDerivatives() + 1));
  }
}

// Ties the values, the window numbering and the quadrature together: a B-spline of degree d on the
// knots a ... b encloses the area (b - a) / (d + 1).
TEST(BSplineBase, EachFunctionEnclosesItsSupportOverItsOrder) {
  for (const NaiveBasis& naive : Bases()) {
    SCOPED_TRACE(Describe(naive));
    BSplineBase basis(naive.degree, KnotVector(naive.knots, naive.closed));
    Integrate1D rule(naive.degree + 1);
    Row areas(naive.Count(), 0.0);
    for (std::size_t k = 1; k < naive.knots.size(); ++k) {
      const double a = naive.knots[k - 1];
      const double b = naive.knots[k];
      if (!(naive.Min() <= a && a < b && b <= naive.Max())) continue;
      for (const auto& [t, weight] : rule.Over(a, b)) {
        const double* values = basis.Buffer(t);
        for (int i = 0; i < basis.GetNrValues(); ++i) {
          areas[FloorMod(basis.GetFirstIndex() + i, naive.Count())] += weight * values[i];
        }
      }
    }
    for (int j = 0; j < naive.Count(); ++j) {
      // Closed functions start one knot earlier; open ones must lie inside the domain.
      const int start = naive.closed ? j - 1 : j;
      const double a = naive.Knot(start);
      const double b = naive.Knot(start + naive.degree + 1);
      if (!naive.closed && (a < naive.Min() || b > naive.Max())) continue;
      EXPECT_NEAR(areas[j], (b - a) / (naive.degree + 1), 1e-13) << "function " << j;
    }
  }
}

TEST(BSplineBase, SumsToOneAcrossTheSeamAtAHighDegree) {
  Row knots(50);
  std::iota(knots.begin(), knots.end(), 0.0);
  BSplineBase basis(40, KnotVector(knots, true));
  const double* values = basis.Buffer(0.5);
  EXPECT_NEAR(std::accumulate(values, values + 41, 0.0), 1.0, 1e-14);
}

TEST(BSplineBase, KnotAveragesReproduceTheParameter) {
  for (const NaiveBasis& naive : Bases()) {
    SCOPED_TRACE(Describe(naive));
    BSplineBase basis(naive.degree, KnotVector(naive.knots, naive.closed));
    const KnotVector averages = basis.GetKnotAverages();
    ASSERT_EQ(averages.size(), naive.Count() + naive.closed);
    EXPECT_EQ(averages.GetClosed(), naive.closed);
    if (naive.degree == 0) continue;
    for (const double t : Parameters(naive)) {
      const double* values = basis.Buffer(t);
      double sum = 0.0;
      for (int i = 0; i < basis.GetNrValues(); ++i) {
        sum += values[i] * averages[basis.GetFirstIndex() + i];
      }
      EXPECT_NEAR(sum, t, 1e-13);
    }
  }
  EXPECT_EQ(BSplineBase(0, {0, 1, 2, 3}).GetKnotAverages(), (KnotVector{1, 2, 3}));
  // In plain arithmetic neither mean would be the knot.
  EXPECT_EQ(BSplineBase(3, {0.1, 0.1, 0.1, 0.1, 0.2}).GetKnotAverages(), KnotVector{0.1});
  EXPECT_EQ(BSplineBase(3, {0, 0.1, 0.2, 0.3, 1}).GetKnotAverages(), KnotVector{0.2});
}

TEST(BSplineBase, BufferIsKeptUntilSomethingChanges) {
  void (*const changes[])(BSplineBase&) = {
      [](BSplineBase& b) { b.SetClosed(true); },
      [](BSplineBase& b) { b.SetSide(Side::kLeft); },
      [](BSplineBase& b) { b.SetDegree(3); },
      [](BSplineBase& b) { b.InsertKnot(1, 0.5); },
      [](BSplineBase& b) { b.SetDomain(0, 2); },
      [](BSplineBase& b) {
        b = BSplineBase(4, KnotVector({0, 1, 2, 3, 4, 5}, true));
      },
      [](BSplineBase& b) {
        BSplineBase(1, {0, 0, 4, 4}).swap(b);
      },
      [](BSplineBase& b) { ReadInto(b, "1, <4> 0 (0, 0, 2, 2)\n"); },
      [](BSplineBase& b) { b.Eval(2.5, Row(3).data()); }};
  for (const auto change : changes) {
    BSplineBase basis = Quadratic();
    basis.Buffer(1, 2);
    basis.Buffer(1, 1);
    EXPECT_EQ(basis.GetNrDerivatives(), 2);

    change(basis);
    EXPECT_FALSE(basis.IsBufferValid());
    BSplineBase fresh = basis;
    EXPECT_EQ(basis.Buffer(1, 2)[1][0], fresh.Buffer(1, 2)[1][0]);
    EXPECT_EQ(basis.GetFirstIndex(), fresh.GetFirstIndex());
  }
}

TEST(BSplineBase, TellsWhenItCannotBeEvaluated) {
  for (const KnotVector& knots :
       {KnotVector(), KnotVector{0}, KnotVector{0, 0, 1, 2, 2}, KnotVector({0, 1, 2}, true),
        KnotVector{0, 0, 1, 1, 2, 2}, KnotVector{0, 0, 0, 1, 1, kInfinity},
        KnotVector{0, 0, UndefinedValue, 0, 1, 1}}) {
    EXPECT_FALSE(BSplineBase(2, knots).CanEvaluate()) << knots;
  }
  EXPECT_FALSE(BSplineBase(-1, {0, 1, 2}).CanEvaluate());
  const BSplineBase fresh(3);
  EXPECT_EQ(fresh.GetNrBaseFunctions(), -3);
  EXPECT_EQ(std::pair(fresh.GetMin(), fresh.GetMax()), std::pair(0.0, 0.0));
  EXPECT_TRUE(fresh.GetKnotAverages().empty());
}

TEST(BSplineBaseDeathTest, TooFewKnotsAreFatal) {
  EXPECT_DEATH(BSplineBase(2, KnotVector({0, 1, 2}, true)).Buffer(0.5),
               "too few knots for that degree");
}

TEST(BSplineBase, ReadsWhatItWritesAndNothingFromABadStream) {
  const std::string quadratic = Written(Quadratic());
  for (const int format : kAllFormats) {
    BSplineBase basis;
    ASSERT_TRUE(ReadInto(basis, Written(Quadratic(), format), format));
    EXPECT_EQ(Written(*basis.Clone()), quadratic);
  }
  BSplineBase basis = Quadratic();
  for (const char* text :
       {"1; <1> 0 (0)\n", "-1, <1> 0 (0)\n", "2000000000, <1> 0 (0)\n", "1, <2> 0 (0, x)\n"}) {
    EXPECT_FALSE(ReadInto(basis, text)) << text;
    EXPECT_EQ(Written(basis), quadratic);
  }
  basis.SetClosed(true);
  basis.Clear();
  EXPECT_EQ(Written(basis), "0, <1> 0\n(0 )\n");
}

}  // namespace
}  // namespace knotfit::test
