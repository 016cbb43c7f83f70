#include <gtest/gtest.h>

#include <cmath>

#include "surfaces/TestSurfaces.h"

namespace knotfit::test {
namespace {

struct PairCase {
  std::string name;
  NaiveBasis u;
  NaiveBasis v;
};

// Every basis once in u and once in v, each time beside another.
std::vector<PairCase> PairCases() {
  const std::vector<BasisCase> cases = BasisCases();
  std::vector<PairCase> pairs;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const BasisCase& other = cases[(k + 5) % cases.size()];
    pairs.push_back({cases[k].name + " by " + other.name, cases[k].basis, other.basis});
  }
  return pairs;
}

// The limit that an evaluation on `side` takes at t; the ends always look inward.
Limit LimitAt(const NaiveBasis& basis, double t, Side side) {
  if (t == basis.Min()) return Limit::kFromRight;
  if (t == basis.Max()) return Limit::kFromLeft;
  return side == Side::kLeft ? Limit::kFromLeft : Limit::kFromRight;
}

// Checks the point and the derivatives up to order 3 of `surface`, evaluated on `sides`.
void ExpectNaiveValues(const Surface3& surface, const PairCase& c, double u, double v,
                       std::array<Side, 2> sides) {
  SCOPED_TRACE(testing::Message() << "at " << u << ", " << v);
  const std::vector<double> rows = Rows(surface.GetControlNet());
  const Limit limitU = LimitAt(c.u, u, sides[kU]);
  const Limit limitV = LimitAt(c.v, v, sides[kV]);
  SurfaceDerivatives derivatives;
  const Point<3> value = surface.EvalOnSides({u, v}, sides, 3, derivatives);
  const auto expected = [&](int du, int dv) {
    return NaiveSurfacePoint(c.u, c.v, rows.data(), u, v, du, dv, limitU, limitV);
  };
  EXPECT_LT(Gap(value, expected(0, 0)), 1e-12);
  for (int order = 1; order <= 3; ++order) {
    for (int dv = 0; dv <= order; ++dv) {
      const std::vector<double> want = expected(order - dv, dv);
      const double scale = 1.0 + std::hypot(want[0], want[1], want[2]);
      EXPECT_LT(Gap(derivatives[order - 1][dv], want), 1e-10 * scale)
          << "order " << order << ", " << dv << " times in v";
    }
  }
}

TEST(BSplineSurface, EvaluationIsTheTensorProductSum) {
  for (const PairCase& c : PairCases()) {
    SCOPED_TRACE(c.name);
    const Surface3 surface = MakeSurface(c.u, c.v);
    for (const double u : Between(c.u.Min(), c.u.Max(), 5)) {
      for (const double v : Between(c.v.Min(), c.v.Max(), 5)) {
        ExpectNaiveValues(surface, c, u, v, {});
        const std::vector<double> rows = Rows(surface.GetControlNet());
        EXPECT_LT(Gap(surface.Eval(u, v), NaiveSurfacePoint(c.u, c.v, rows.data(), u, v)), 1e-12);
      }
    }
  }
}

TEST(BSplineSurface, AtAKnotEachSideTakesItsOwnPiece) {
  for (const PairCase& c : PairCases()) {
    SCOPED_TRACE(c.name);
    Surface3 surface = MakeSurface(c.u, c.v);
    const std::vector<double> rows = Rows(surface.GetControlNet());
    const double v = Between(c.v.Min(), c.v.Max(), 3)[1];
    for (const double u : KnotsWithin(c.u)) {
      for (const Side side : {Side::kLeft, Side::kRight, Side::kAutomatic}) {
        SCOPED_TRACE(static_cast<int>(side));
        ExpectNaiveValues(surface, c, u, v, {side, Side::kAutomatic});
        // The point alone takes the piece below, unless the side says otherwise.
        surface.SetSideU(side);
        const Side pointSide = side == Side::kRight ? Side::kRight : Side::kLeft;
        EXPECT_LT(Gap(surface.Eval(u, v), NaiveSurfacePoint(c.u, c.v, rows.data(), u, v, 0, 0,
                                                            LimitAt(c.u, u, pointSide))),
                  1e-12);
        surface.SetSideU(Side::kAutomatic);
      }
    }
  }
}

TEST(BSplineSurface, ReproducesPolynomialsWithExactlyZeroHigherDerivatives) {
  const Polynomial f = {{{{1.0, 1, 0}}, {{1.0, 0, 1}}, {{1.0, 2, 1}, {1.0, 0, 3}}}};
  const NaiveBasis u = {2, {-1, -1, -1, 0.2, 0.5, 2, 2, 2}};
  const NaiveBasis v = {3, {0, 0, 0, 0, 0.7, 0.7, 1.5, 1.5, 1.5, 1.5}};
  const Surface3 surface = PolynomialSurface(u, v, f);
  for (const double s : Between(-1, 2, 6)) {
    for (const double t : Between(0, 1.5, 6)) {
      SurfaceDerivatives rows;
      const Point<3> value = surface.Eval(s, t, 5, rows);
      EXPECT_LT(Gap(Vector<3>(value), PolynomialDerivative(f, s, t, 0, 0)), 1e-12);
      EXPECT_EQ(surface.GetEvalOrder(), 5u);
      for (int order = 1; order <= 5; ++order) {
        for (int dv = 0; dv <= order; ++dv) {
          const int du = order - dv;
          if (du > 2 || dv > 3) {
            EXPECT_EQ(rows[order - 1][dv], Vector<3>()) << du << ", " << dv;
          } else {
            EXPECT_LT(Gap(rows[order - 1][dv], PolynomialDerivative(f, s, t, du, dv)), 1e-10);
          }
        }
      }
    }
  }
}

TEST(BSplineSurface, LowDegreesStillHaveRowsUpToOrderThree) {
  const Surface3 surface = MakeSurface({1, {0, 0, 1, 1}}, {0, {0, 0.5, 1}});
  SurfaceDerivatives rows;
  surface.Eval(0.3, 0.6, 3, rows);
  EXPECT_EQ(surface.GetEvalOrder(), 1u);
  for (int entry = 0; entry < SurfaceDerivatives::Count(3); ++entry) {
    const int order = entry < 2 ? 0 : entry < 5 ? 1 : 2;
    if (entry != 0) {
      EXPECT_EQ(rows[order][entry - SurfaceDerivatives::Count(order)], Vector<3>());
    }
  }
  EXPECT_NE(rows[0][0], Vector<3>());
}

TEST(BSplineSurface, OutsideAnOpenDomainIsTheOrigin) {
  const Surface3 surface = MakeSurface({2, {0, 0, 0, 1, 2, 2, 2}}, {1, {0, 0, 1, 1}});
  for (const double u : {-0.1, 2.1, std::nan("")}) {
    SurfaceDerivatives rows;
    EXPECT_EQ(surface.Eval(u, 0.5, 2, rows), Point<3>());
    EXPECT_EQ(surface.GetContinuityU(), -1);
    for (const auto& [row, j] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}}) {
      EXPECT_EQ(rows[row][j], Vector<3>());
    }
    EXPECT_EQ(surface.Eval(u, 0.5), Point<3>());
  }
  surface.Eval(1.5, 0.5);
  EXPECT_EQ(surface.GetContinuityU(), 2);
  surface.Eval(1.0, 0.5);
  EXPECT_EQ(surface.GetContinuityU(), 1);
}

TEST(BSplineSurface, PeriodicParametersMapIntoTheDomain) {
  // The shift by one period rounds to just below the domain, which must not read as outside.
  const NaiveBasis closed = {2, {0.1, 0.25, 0.4, 0.7}, true};
  const Surface3 surface = MakeSurface(closed, {1, {0, 0, 1, 1}});
  EXPECT_LT(Gap(surface.Eval(-0.5, 0.5), surface.Eval(0.1, 0.5)), 1e-12);
  EXPECT_LT(Gap(surface.Eval(1.9, 0.5), surface.Eval(0.7, 0.5)), 1e-12);
  EXPECT_LT(Gap(surface.Eval(0.3 + 6.0, 0.5), surface.Eval(0.3, 0.5)), 1e-12);
  EXPECT_NE(surface.Eval(-0.5, 0.5), Point<3>());

  double u = -0.5;
  EXPECT_TRUE(surface.MapIntoDomainU(u));
  EXPECT_GE(u, 0.1);
  for (const auto& [t, mapped, inside] :
       {std::tuple{-0.5, 0.0, false}, {3.0, 1.0, false}, {0.5, 0.5, true}}) {
    const Surface3 open = MakeSurface({1, {0, 0, 1, 1}}, {1, {0, 0, 1, 1}});
    double value = t;
    EXPECT_EQ(open.MapIntoDomainV(value), inside);
    EXPECT_EQ(value, mapped);
  }
}

TEST(BSplineSurface, SetDomainMapsTheKnotsAndReversesForADescendingInterval) {
  Surface3 surface = MakeSurface({2, {0, 0, 0, 0.25, 1, 1, 1}}, {1, {0, 0, 1, 1}});
  const Surface3 original = surface;
  surface.SetDomainU(3, 2);
  EXPECT_EQ(surface.GetMinU(), -2.0);
  EXPECT_EQ(surface.GetMaxU(), -1.0);
  for (const double u : Between(0, 1)) {
    // u in the old domain is -1 - u in the new one.
    EXPECT_LT(Gap(surface.Eval(-1.0 - u, 0.4), original.Eval(u, 0.4)), 1e-12);
  }
  surface.SetDomainV(1, 5);
  EXPECT_LT(Gap(surface.Eval(-1.5, 3), original.Eval(0.5, 0.5)), 1e-12);
}

TEST(BSplineSurface, CopiesAreFreshAndIndependent) {
  Surface3 surface = MakeSurface({2, {0, 0, 0, 0.5, 1, 1, 1}}, {3, {0, 0.3, 1, 1.2, 2}, true});
  surface.SetSideU(Side::kLeft);
  surface.SampleForInversion(30, 40);
  Surface3 copy(surface);
  EXPECT_EQ(copy.GetSideU(), Side::kLeft);
  EXPECT_EQ(copy.GetSampleCountU(), 16u);
  EXPECT_EQ(copy.GetStateFlags(), 0);
  Surface3 assigned;
  assigned = surface;
  EXPECT_EQ(assigned.GetSampleCountV(), 40u);
  copy.EditControlNet()(1, 1) = {9, 9, 9};
  EXPECT_NE(copy.Eval(0.4, 0.5), surface.Eval(0.4, 0.5));

  Surface3 empty;
  EXPECT_TRUE(empty.IsEmpty());
  empty.swap(copy);
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_FALSE(empty.IsEmpty());
  surface.Clear();
  EXPECT_TRUE(surface.IsEmpty());
  EXPECT_EQ(surface.GetMaxU(), 0.0);
  EXPECT_FALSE(surface.GetClosedV());
  EXPECT_EQ(surface.GetDegreeV(), 0);
}

// After any change the cached results must be those of a surface built afresh.
TEST(BSplineSurface, CachesNeverOutliveAChange) {
  Surface3 surface = MakeSurface({3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}}, {2, {0, 1, 2, 3, 4}, true});
  const std::vector<std::function<void(Surface3&)>> changes = {
      [](Surface3& s) { s.InsertKnotU(0.3, 1); },
      [](Surface3& s) {
        s.EditControlNet()(2, 1) = {1, 2, 3};
      },
      [](Surface3& s) { s.SetSideU(Side::kLeft); },
      [](Surface3& s) { s.InsertKnotV(0.5, 2); },
      [](Surface3& s) { s.ReverseV(); },
      [](Surface3& s) { s.RestrictU(0.1, 0.8); },
      [](Surface3& s) { s.SetDomainV(0, 1); },
      [](Surface3& s) { s.GetControlRow(0) = s.GetControlNet().Row(1); },
  };
  for (const auto& change : changes) {
    const double u = surface.GetMinU() + 0.37 * (surface.GetMaxU() - surface.GetMinU());
    const double v = surface.GetMinV() + 0.61 * (surface.GetMaxV() - surface.GetMinV());
    SurfaceDerivatives rows;
    surface.Eval(u, v, 2, rows);
    Point<2> start = {u, v};
    surface.FindStartParameter(start, {0, 0, 0}, false);
    change(surface);
    const Surface3 fresh(surface);
    SurfaceDerivatives freshRows;
    EXPECT_EQ(surface.Eval(u, v, 2, rows), fresh.Eval(u, v, 2, freshRows));
    EXPECT_EQ(rows[1][1], freshRows[1][1]);
    EXPECT_EQ(surface.Eval(u, v), fresh.Eval(u, v));
    Point<2> found = {u, v};
    Point<2> freshFound = {u, v};
    surface.FindStartParameter(found, {1, 1, 0}, false);
    fresh.FindStartParameter(freshFound, {1, 1, 0}, false);
    EXPECT_EQ(found, freshFound);
  }
}

}  // namespace
}  // namespace knotfit::test
