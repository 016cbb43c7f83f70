#include <gtest/gtest.h>

#include <algorithm>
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

// The fit assembles its equations from the bases and measures on the surface: both must number
// the control points alike.
TEST(BSplineSurface, EvaluationIsTheSumOverTheBases) {
  for (const PairCase& c : PairCases()) {
    SCOPED_TRACE(c.name);
    const Surface3 surface = MakeSurface(c.u, c.v);
    // A basis cannot evaluate a closed vector of fewer knots than its degree asks for.
    if (!surface.GetBaseU().CanEvaluate() || !surface.GetBaseV().CanEvaluate()) continue;
    const ControlNet<Point<3>>& net = surface.GetControlNet();
    for (const double u : Between(c.u.Min(), c.u.Max(), 4)) {
      for (const double v : Between(c.v.Min(), c.v.Max(), 4)) {
        double valuesU[8];
        double valuesV[8];
        const BasisWindow alongU = surface.GetBaseU().EvalWindow(u, valuesU);
        const BasisWindow alongV = surface.GetBaseV().EvalWindow(v, valuesV);
        Point<3> sum;
        for (int i = 0; i < alongU.nrValues; ++i) {
          for (int j = 0; j < alongV.nrValues; ++j) {
            sum += Vector<3>(net(alongU.first + i, alongV.first + j)) * (valuesU[i] * valuesV[j]);
          }
        }
        EXPECT_LT(Gap(surface.Eval(u, v), sum), 1e-12) << u << ", " << v;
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
  surface.SampleForInversion(8, 8);  // the grid is there already
  EXPECT_EQ(surface.GetSampleCountV(), 40u);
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

// Whether two surfaces agree at parameters spread over `first`'s domain, the second's parameters
// being `map`ped from the first's.
void ExpectSameShape(
    const Surface3& first, const Surface3& second, double tolerance,
    const std::function<Point<2>(double, double)>& map = [](double u, double v) {
      return Point<2>{u, v};
    }) {
  for (const double u : Between(first.GetMinU(), first.GetMaxU(), 9)) {
    for (const double v : Between(first.GetMinV(), first.GetMaxV(), 9)) {
      const Point<2> uv = map(u, v);
      EXPECT_LT(Gap(first.Eval(u, v), second.Eval(uv[0], uv[1])), tolerance)
          << "at " << u << ", " << v;
    }
  }
}

TEST(BSplineSurface, KnotInsertionKeepsTheShape) {
  for (const BasisCase& c : BasisCases()) {
    SCOPED_TRACE(c.name);
    const NaiveBasis other = {2, {0, 0, 0, 0.4, 1, 1, 1}};
    std::vector<double> knots = KnotsWithin(c.basis);
    const std::vector<double> inner = Between(c.basis.Min(), c.basis.Max(), 4);
    knots.insert(knots.end(), inner.begin(), inner.end());
    if (c.basis.closed) knots.push_back(c.basis.Max() + 2.5 * (c.basis.Max() - c.basis.Min()));
    for (const double t : knots) {
      for (unsigned r = 1; r <= static_cast<unsigned>(c.basis.degree) + 2; ++r) {
        SCOPED_TRACE(testing::Message() << t << " " << r << " times");
        for (const Direction direction : kDirections) {
          const Surface3 original =
              direction == kU ? MakeSurface(c.basis, other) : MakeSurface(other, c.basis);
          Surface3 refined = original;
          refined.InsertKnot(direction, t, r);
          const int added =
              refined.GetKnotVector(direction).size() - original.GetKnotVector(direction).size();
          EXPECT_EQ(
              refined.GetControlNet().dim(direction) - original.GetControlNet().dim(direction),
              added);
          EXPECT_LE(added, static_cast<int>(r));
          EXPECT_EQ(refined.GetControlNet().dim(Across(direction)),
                    original.GetControlNet().dim(Across(direction)));
          ExpectSameShape(original, refined, 1e-12);
        }
      }
    }
  }
}

TEST(BSplineSurface, KnotInsertionStopsAtFullMultiplicityAndOutsideAnOpenDomain) {
  const NaiveBasis u = {2, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2}};
  const Surface3 original = MakeSurface(u, {1, {0, 0, 1, 1}});
  for (const double t : {1.0, 0.0, 2.0, -0.5, 2.5, std::nan("")}) {
    Surface3 surface = original;
    surface.InsertKnotU(t, 2);
    EXPECT_EQ(surface.GetKnotVectorU(), original.GetKnotVectorU()) << t;
    EXPECT_EQ(surface.GetControlNet(), original.GetControlNet());
  }
  Surface3 surface = original;
  surface.InsertKnotU(0.5, 0);
  EXPECT_EQ(surface.GetControlNet(), original.GetControlNet());
}

// A constraint surface carries a flat for each control point through the same insertions.
TEST(BSplineSurface, KnotInsertionCarriesFlatsWithThePoints) {
  const NaiveBasis u = {3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}};
  const NaiveBasis v = {2, {0, 1, 2, 3, 4}, true};
  const Surface3 points = MakeSurface(u, v);
  const auto flats = [&](bool freeInside) {
    ControlNet<AffinSpace<3>> net(u.Count(), v.Count());
    for (int i = 0; i < u.Count(); ++i) {
      for (int j = 0; j < v.Count(); ++j) {
        net(i, j) = freeInside && i > 0 ? AffinSpace<3>(4, std::vector<double>{1.0})
                                        : AffinSpace<3>(points.GetControlNet()(i, j));
      }
    }
    return BSplineSurface<AffinSpace<3>>(u.degree, v.degree, KnotVector(u.knots),
                                         KnotVector(v.knots, true), net);
  };
  for (const bool freeInside : {false, true}) {
    Surface3 refined = points;
    BSplineSurface<AffinSpace<3>> constraints = flats(freeInside);
    for (const auto& [direction, t] : {std::pair{kU, 0.3}, {kV, 3.5}, {kU, 0.3}, {kV, 0.2}}) {
      refined.InsertKnot(direction, t, 1);
      constraints.InsertKnot(direction, t, 1);
    }
    const ControlNet<Point<3>>& net = refined.GetControlNet();
    ASSERT_EQ(constraints.GetControlNet().dim(kU), net.dim(kU));
    ASSERT_EQ(constraints.GetControlNet().dim(kV), net.dim(kV));
    for (int i = 0; i < net.dim(kU); ++i) {
      for (int j = 0; j < net.dim(kV); ++j) {
        const AffinSpace<3>& flat = constraints.GetControlNet()(i, j);
        // The fixed boundary row stays fixed; every row touched by a free one is free.
        EXPECT_EQ(flat.Grade(), freeInside && i > 0 ? 4 : 1) << i << ", " << j;
        if (flat.Grade() == 1) {
          PointH<3> homogeneous;
          std::copy(flat.Coefficients().begin(), flat.Coefficients().end(), homogeneous.begin());
          EXPECT_LT(Gap(Point<3>(homogeneous), net(i, j)), 1e-13);
        }
      }
    }
  }
}

// The constraint surface over flats: a step between flats of different grades passes on the higher,
// an empty flat empties, and points blend as points do.
TEST(BSplineSurface, EvaluationOverFlatsFollowsTheGrades) {
  using Flats = BSplineSurface<AffinSpace<3>>;
  const NaiveBasis cubic = {3, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}};
  const Surface3 points = MakeSurface(cubic, cubic);
  const auto flatsWith = [&](int i, int j, const AffinSpace<3>& odd) {
    ControlNet<AffinSpace<3>> net(cubic.Count(), cubic.Count());
    for (int r = 0; r < cubic.Count(); ++r) {
      for (int c = 0; c < cubic.Count(); ++c)
        net(r, c) = AffinSpace<3>(points.GetControlNet()(r, c));
    }
    net(i, j) = odd;
    return Flats(3, 3, KnotVector(cubic.knots), KnotVector(cubic.knots), net);
  };
  const AffinSpace<3> line =
      Join(AffinSpace<3>(Point<3>{0, 0, 0}), AffinSpace<3>(Point<3>{1, 2, 3}));
  const struct {
    const char* name;
    AffinSpace<3> odd;
    int grade;  // where the odd flat at (0, 0) is involved
  } cases[] = {
      {"points", AffinSpace<3>(points.GetControlNet()(0, 0)), 1},
      {"the whole space", AffinSpace<3>(4, std::vector<double>{1.0}), 4},
      {"the empty flat", AffinSpace<3>(), 0},
      {"a line", line, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Flats flats = flatsWith(0, 0, c.odd);
    for (const auto& [u, v] : {std::pair{0.4, 0.7}, {2.5, 2.2}, {0.6, 2.5}}) {
      const bool involved = u < 1 && v < 1;
      SurfaceDerivatives rows;
      const AffinSpace<3> value = flats.Eval(u, v, 2, rows);
      EXPECT_EQ(value.Grade(), involved ? c.grade : 1) << u << ", " << v;
      EXPECT_EQ(flats.GetEvalOrder(), 2u);
      EXPECT_EQ(rows[0][0], Vector<3>());
      EXPECT_EQ(rows[1][2], Vector<3>());
      if (value.Grade() == 1) {
        PointH<3> homogeneous;
        std::copy(value.Coefficients().begin(), value.Coefficients().end(), homogeneous.begin());
        EXPECT_LT(Gap(Point<3>(homogeneous), points.Eval(u, v)), 1e-12);
      }
    }
    // Where a single control element makes the value, it is that flat.
    const AffinSpace<3> corner = flats.Eval(0, 0);
    EXPECT_EQ(corner.Grade(), c.odd.Grade());
    EXPECT_TRUE(std::ranges::equal(corner.Coefficients(), c.odd.Coefficients()));
  }

  // Outside, the value keeps the grade of the one before: none yet is the empty flat.
  const Flats flats = flatsWith(0, 0, line);
  EXPECT_EQ(Flats(flats).Eval(4, 1).Grade(), 0);
  flats.Eval(2.5, 2.5);
  const AffinSpace<3> outside = flats.Eval(4, 1);
  EXPECT_EQ(outside.Grade(), 1);
  EXPECT_TRUE(std::ranges::equal(outside.Coefficients(), std::vector<double>{1, 0, 0, 0}));
  EXPECT_EQ(flats.GetContinuityU(), -1);
}

TEST(BSplineSurface, RestrictionKeepsThePieceOverTheInterval) {
  const struct {
    std::string name;
    NaiveBasis basis;
    double a, b;
    double min, max;
  } cases[] = {
      {"clamped", {3, {0, 0, 0, 0, 1, 2, 2, 2, 2}}, 0.5, 1.5, 0.5, 1.5},
      {"reversed", {3, {0, 0, 0, 0, 1, 2, 2, 2, 2}}, 1.5, 0.5, 0.5, 1.5},
      {"unclamped, cut partly outside", {2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, 1.9, 6, 2, 6},
      // Mirrored about first + last knot, 10, which is not the sum of the domain's ends.
      {"unclamped, reversed", {2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}}, 6, 2.5, 4, 7.5},
      {"closed", {3, {0, 0.25, 0.5, 0.5, 0.75, 1}, true}, 0.2, 0.9, 0.2, 0.9},
      {"closed, across the seam", {3, {0, 0.25, 0.5, 0.5, 0.75, 1}, true}, 0.8, 1.3, 0.8, 1.3},
      {"closed, below the domain", {2, {0, 0.4, 0.5, 1}, true}, -0.3, 0.2, -0.3, 0.2},
      {"closed, period 1 rounding", {2, {0, 0.3, 0.6, 1}, true}, -0.3, 0.3, -0.3, 0.3},
      {"closed, more than a period", {2, {0, 0.3, 0.6, 1}, true}, 0.1, 1.7, 0.1, 1.7},
  };
  const NaiveBasis other = {1, {0, 0, 0.5, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Direction direction : kDirections) {
      const Surface3 original =
          direction == kU ? MakeSurface(c.basis, other) : MakeSurface(other, c.basis);
      Surface3 cut = original;
      cut.Restrict(direction, c.a, c.b);
      const ParameterDomain domain = cut.GetDomain(direction);
      EXPECT_FALSE(domain.closed);
      EXPECT_DOUBLE_EQ(domain.min, c.min);
      EXPECT_DOUBLE_EQ(domain.max, c.max);
      EXPECT_EQ(cut.GetControlNet().dim(direction), cut.GetBase(direction).GetNrBaseFunctions());
      const bool reversed = c.a > c.b;
      const double mirror = c.basis.knots.front() + c.basis.knots.back();
      ExpectSameShape(cut, original, 1e-12, [&](double u, double v) {
        Point<2> uv = {u, v};
        if (reversed) uv[direction] = mirror - uv[direction];
        return uv;
      });
    }
  }
}

TEST(BSplineSurface, RestrictionRefusesBoundsWhoseKnotsCannotBeNumbered) {
  const NaiveBasis closed = {2, {0, 0.3, 0.6, 1}, true};
  const NaiveBasis other = {1, {0, 0, 0.5, 1, 1}};
  for (const Direction direction : kDirections) {
    const Surface3 original =
        direction == kU ? MakeSurface(closed, other) : MakeSurface(other, closed);
    for (const auto& [a, b] :
         {std::pair(1e9 + 0.1, 1e9 + 0.3), {1e9 + 0.3, 1e9 + 0.1}, {0.5, 1e9}}) {
      Surface3 cut = original;
      cut.Restrict(direction, a, b);
      EXPECT_EQ(cut.GetKnotVector(direction), original.GetKnotVector(direction)) << a << ", " << b;
      EXPECT_EQ(cut.GetControlNet().dim(direction), original.GetControlNet().dim(direction));
    }
  }
}

TEST(BSplineSurface, RestrictionToOneParameterLeavesNoLinesButKeepsTheOtherDirection) {
  Surface3 surface = MakeSurface({2, {0, 0, 0, 1, 2, 2, 2}}, {1, {0, 0, 1, 2, 2}});
  surface.RestrictU(0.5, 0.5);
  EXPECT_EQ(surface.GetControlNet().dim(kU), 0);
  EXPECT_EQ(surface.GetControlNet().dim(kV), 3);
  EXPECT_EQ(surface.GetKnotVectorU().size(), 3);
  surface.InsertKnotV(0.5, 1);
  surface.ReverseV();
  EXPECT_EQ(surface.GetControlNet().dim(kV), 4);
  EXPECT_EQ(surface.Eval(0.5, 0.5), Point<3>());
}

TEST(BSplineSurface, ReversalMirrorsTheParameter) {
  for (const BasisCase& c : BasisCases()) {
    SCOPED_TRACE(c.name);
    const NaiveBasis other = {2, {0, 0, 0, 0.4, 1, 1, 1}};
    const double mirror = c.basis.knots.front() + c.basis.knots.back();
    for (const Direction direction : kDirections) {
      const Surface3 original =
          direction == kU ? MakeSurface(c.basis, other) : MakeSurface(other, c.basis);
      Surface3 reversed = original;
      reversed.Reverse(direction);
      ExpectSameShape(reversed, original, 1e-12, [&](double u, double v) {
        Point<2> uv = {u, v};
        uv[direction] = mirror - uv[direction];
        return uv;
      });
      const double u = Between(reversed.GetMinU(), reversed.GetMaxU())[2];
      const double v = Between(reversed.GetMinV(), reversed.GetMaxV())[3];
      Point<2> mirrored = {u, v};
      mirrored[direction] = mirror - mirrored[direction];
      EXPECT_LT(Gap(reversed.Normal(u, v), original.Normal(mirrored) * -1.0), 1e-12);
      reversed.Reverse(direction);
      EXPECT_EQ(reversed.GetControlNet(), original.GetControlNet());
    }
  }
}

TEST(BSplineSurface, ReversalOfAClosedCubicKeepsTheNumbering) {
  const NaiveBasis closed = {3, {0, 1, 2, 3, 4, 5}, true};
  for (const Direction direction : kDirections) {
    Surface3 surface =
        direction == kU ? MakeSurface(closed, {0, {0, 1}}) : MakeSurface({0, {0, 1}}, closed);
    surface.Reverse(direction);
    // A B C D E becomes D C B A E.
    for (const auto& [now, before] : {std::pair{0, 3}, {1, 2}, {2, 1}, {3, 0}, {4, 4}}) {
      const int i = direction == kU ? now : 0;
      const int j = direction == kU ? 0 : now;
      EXPECT_EQ(surface.GetControlNet()(i, j),
                direction == kU ? IrregularPoint(before, 0) : IrregularPoint(0, before));
    }
  }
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
