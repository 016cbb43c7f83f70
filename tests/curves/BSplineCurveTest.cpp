#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "TestCurves.h"
#include "curves/BSplineCurve.h"
#include "support/Streams.h"

namespace knotfit::test {
namespace {

PlaneCurve Parabola() { return {2, {0, 0, 0, 1, 1, 1}, {{0, 0}, {0.5, 0}, {1, 1}}}; }

/// Whether both curves have the same value and derivatives at `t`, as limits from either side.
testing::AssertionResult SameLimitsAt(const PlaneCurve& a, const PlaneCurve& b, double t) {
  for (const Side side : {Side::kAutomatic, Side::kLeft}) {
    const auto [value, derivatives] = a.Evaluate(t, 3, side);
    const auto [expectedValue, expected] = b.Evaluate(t, 3, side);
    double gap = Gap(value, expectedValue);
    for (int i = 0; i < 3; ++i) {
      gap = std::max(gap, Gap(derivatives[i], expected[i]) / (1.0 + expected[i].Norm(2)));
    }
    if (!(gap < 1e-9)) return testing::AssertionFailure() << gap << " apart at " << t;
  }
  return testing::AssertionSuccess();
}

/// The knots of the domain and parameters between them.
std::vector<double> KnotsAndBetween(const NaiveBasis& basis) {
  std::vector<double> parameters = Between(basis.Min(), basis.Max());
  std::copy_if(basis.knots.begin(), basis.knots.end(), std::back_inserter(parameters),
               [&](double t) { return basis.Min() <= t && t <= basis.Max(); });
  return parameters;
}

TEST(BSplineCurve, EvaluatesLikeTheRecursiveDefinitionOnBothSides) {
  for (const auto& [name, basis, overlap] : CurveCases()) {
    PlaneCurve curve = MakeCurve(basis);
    std::vector<double> rows;
    for (const Point<2>& point : curve.GetControlVector().Elements()) {
      rows.insert(rows.end(), point.begin(), point.end());
    }
    for (const double t : KnotsAndBetween(basis)) {
      for (const Side side : {Side::kAutomatic, Side::kLeft}) {
        SCOPED_TRACE(name + " at " + std::to_string(t));
        const bool left = t == basis.Max() || (side == Side::kLeft && t != basis.Min());
        const Limit limit = left ? Limit::kFromLeft : Limit::kFromRight;
        const auto expected = [&, &basis = basis](int order) {
          return Vector<2>(NaiveCurvePoint(basis, rows.data(), 2, t, order, limit));
        };
        curve.SetSide(side);
        EXPECT_LT(Gap(Vector<2>(curve.Eval(t)), expected(0)), 1e-12);
        for (const int order : {1, 3}) {
          const Vector<2>* derivatives = nullptr;
          EXPECT_LT(Gap(Vector<2>(curve.Eval(t, order, derivatives)), expected(0)), 1e-12);
          EXPECT_LT(Gap(derivatives[order - 1], expected(order)), 1e-9);
          EXPECT_EQ(curve.GetEvalOrder(), unsigned(std::min(order, basis.degree)));
        }
        EXPECT_LT(Gap(curve.Evaluate(t, 2, side).derivatives[1], expected(2)), 1e-10);
        EXPECT_EQ(curve.GetSpan(), curve.GetContinuity(t));
      }
    }
  }
}

TEST(BSplineCurve, DerivativesAboveTheDegreeAreZeroAfterACubicLeftItsOwn) {
  const PlaneCurve cubic = MakeCurve({3, {0, 0, 0, 0, 1, 1, 1, 1}});
  const std::vector<std::function<void(PlaneCurve&)>> toParabola = {
      [](PlaneCurve& c) { c = Parabola(); },
      [](PlaneCurve& c) { ReadInto(c, Written(Parabola())); },
      [](PlaneCurve& c) { PlaneCurve(Parabola()).swap(c); },
  };
  for (const auto& change : toParabola) {
    PlaneCurve curve = cubic;
    const Vector<2>* derivatives = nullptr;
    curve.Eval(0.3, 3, derivatives);
    ASSERT_NE(derivatives[2], Vector<2>(0, 0));
    change(curve);
    // The parabola is (t, t^2).
    EXPECT_LT(Gap(curve.Eval(0.3, 3, derivatives), Point<2>(0.3, 0.09)), 1e-15);
    EXPECT_EQ(curve.GetEvalOrder(), 2U);
    EXPECT_LT(Gap(derivatives[1], Vector<2>(0, 2)), 1e-14);
    EXPECT_EQ(derivatives[2], Vector<2>(0, 0));
  }
}

TEST(BSplineCurve, ClosedCurvesRepeatInEveryPeriod) {
  for (const bool overlap : {false, true}) {
    const PlaneCurve curve = MakeCurve({3, {-1, 0, 0.5, 2, 3}, true}, overlap);
    EXPECT_EQ(curve.IsPeriodic(), overlap);
    EXPECT_EQ(curve.IsClosedNotPeriodic(), !overlap);
    const Vector<2> shift = curve.GetControlVector().PeriodShift() * (overlap ? 1.0 : 0.0);
    for (const double t : {-1.0, -0.75, 0.5, 2.5}) {
      for (const double periods : {-3.0, 1.0, 1000.0}) {
        EXPECT_LT(Gap(curve.Eval(t + 4 * periods), curve.Eval(t) + shift * periods), 1e-9);
      }
      EXPECT_TRUE(overlap || curve.Eval(t + 0x1p42) == curve.Eval(t));
    }
  }
}

TEST(BSplineCurve, GivesTheOriginWhereItIsNotDefined) {
  const BSplineCurve<Point<0>> open(1, {0, 0, 1, 1}, {{1, 2, 3, 4, 5}, {2, 3, 4, 5, 7}});
  const BSplineCurve<Point<0>> closed(1, KnotVector({0, 1, 2}, true), open.GetControlVector());
  const std::pair<const BSplineCurve<Point<0>>*, double> cases[] = {{&open, -0.1},
                                                                    {&open, 1.1},
                                                                    {&open, UndefinedValue},
                                                                    {&closed, UndefinedValue},
                                                                    {&closed, kInfinity}};
  for (const auto& [curve, t] : cases) {
    EXPECT_NEAR(curve->UnitTangent(0.5)[4], 2 / std::sqrt(8.0), 1e-15);
    EXPECT_EQ(curve->Eval(t), Point<0>(5, 0.0));
    EXPECT_EQ(curve->UnitTangent(t), Vector<0>(5, 0.0));
    EXPECT_EQ(curve->GetSpan(), -1);
  }
  EXPECT_EQ(BSplineCurve<Point<0>>().Eval(0.0).Dim(), 0);
}

// An expected span only saves a search: a wrong one, however far off, must change no digit.
TEST(BSplineCurve, AnExpectedSpanChangesNoEvaluation) {
  for (const auto& [name, basis, overlap] : CurveCases()) {
    SCOPED_TRACE(name);
    const PlaneCurve curve = MakeCurve(basis, overlap);
    const int size = curve.GetKnotVector().size();
    for (const double t : Between(basis.Min() - 1.0, basis.Max() + 1.0)) {
      const auto [expectedValue, expectedDerivatives] = curve.Evaluate(t, 2);
      for (const int upper : {-3, 0, 1, size / 2, size - 1, size, size + 7}) {
        const PlaneCurve hinted = curve;  // with an empty cache
        hinted.ExpectSpan(upper);
        const auto [value, derivatives] = hinted.Evaluate(t, 2);
        EXPECT_EQ(value, expectedValue);
        EXPECT_EQ(derivatives[0], expectedDerivatives[0]);
        EXPECT_EQ(derivatives[1], expectedDerivatives[1]);
      }
    }
  }
}

/// Uniform numbers from the engine's bits, which the standard fixes, by a mapping of our own: the
/// standard distributions differ between libraries.
class Draw {
 public:
  double Uniform(double low, double high) {
    return low + (high - low) * (static_cast<double>(engine_() >> 11) * 0x1p-53);
  }

 private:
  std::mt19937_64 engine_{20};
};

/// A cubic over 5 to 9 random control points. Now and then a knot is doubled; a clamped curve has
/// its end knots four times, and a periodic one an overlap point apart from the first point.
template <int N>
BSplineCurve<Point<N>> RandomCubic(Draw& draw, bool closed, bool clamped, bool overlap) {
  const int count = static_cast<int>(draw.Uniform(5.0, 10.0));
  const int knotCount = closed ? count + 1 : count + 4;
  std::vector<double> knots = {draw.Uniform(-2.0, 2.0)};
  double gap = 1.0;
  while (std::ssize(knots) < knotCount) {
    const int index = static_cast<int>(knots.size());
    const bool end = clamped && (index <= 3 || index >= knotCount - 3);
    // No two gaps of 0 in a row inside, so that the domain of at least two gaps has a length.
    const bool doubled = !end && gap > 0.0 && draw.Uniform(0.0, 1.0) < 0.15;
    gap = end || doubled ? 0.0 : draw.Uniform(0.05, 1.5);
    knots.push_back(knots.back() + gap);
  }
  ControlVector<Point<N>> points;
  for (int i = 0; i < count + overlap; ++i) {
    Point<N> point;
    for (double& x : point) x = draw.Uniform(-10.0, 10.0);
    points.Append(point);
  }
  return {3, KnotVector(knots, closed), points};
}

/// Each distinct knot of the domain, 1 and 3 ulps to either side, and a random parameter up to the
/// next knot; over a closed curve each of them also one period lower.
template <int N>
std::vector<double> AtBesideAndBetweenKnots(const BSplineCurve<Point<N>>& curve, Draw& draw) {
  std::vector<double> knots;
  for (const double knot : curve.GetKnotVector().Values()) {
    const bool inside = curve.GetMin() <= knot && knot <= curve.GetMax();
    if (inside && (knots.empty() || knot != knots.back())) knots.push_back(knot);
  }
  const auto ulps = [](double t, int steps, double towards) {
    for (int i = 0; i < steps; ++i) t = std::nextafter(t, towards);
    return t;
  };
  std::vector<double> parameters;
  for (std::size_t i = 0; i < knots.size(); ++i) {
    const double t = knots[i];
    parameters.insert(parameters.end(), {t, ulps(t, 1, -kInfinity), ulps(t, 3, -kInfinity),
                                         ulps(t, 1, kInfinity), ulps(t, 3, kInfinity)});
    if (i + 1 < knots.size()) parameters.push_back(draw.Uniform(t, knots[i + 1]));
  }
  if (curve.GetClosed()) {
    const double period = curve.GetMax() - curve.GetMin();
    for (std::size_t i = 0, n = parameters.size(); i < n; ++i) {
      parameters.push_back(parameters[i] - period);
    }
  }
  return parameters;
}

/// Whether value and derivatives at `t` up to the orders 0, 1 and 2 are those of order 3, bit for
/// bit; counts in `between` the parameters strictly between knots, where the span's polynomial
/// serves.
template <int N>
testing::AssertionResult SameAsOrderThree(const BSplineCurve<Point<N>>& curve, double t,
                                          int& between) {
  const BSplineCurve<Point<N>> full = curve;
  const auto [expectedValue, expected] = full.Evaluate(t, 3);
  for (const unsigned order : {0U, 1U, 2U}) {
    const BSplineCurve<Point<N>> fast = curve;  // with an empty cache
    const auto [value, derivatives] = fast.Evaluate(t, order);
    between += order == 2 && fast.GetSpan() == 3;
    std::ostringstream differences;
    if (value != expectedValue) differences << " value " << Gap(value, expectedValue) << " off";
    for (unsigned i = 0; i < order; ++i) {
      if (derivatives[i] != expected[i]) {
        differences << " derivative " << i + 1 << " " << Gap(derivatives[i], expected[i]) << " off";
      }
    }
    if (!differences.str().empty()) {
      return testing::AssertionFailure()
             << "at " << t << ", order " << order << ":" << differences.str();
    }
  }
  return testing::AssertionSuccess();
}

template <int N>
void ExpectEveryOrderComputesAlike(bool closed, bool clamped, bool overlap) {
  Draw draw;
  int evaluations = 0;
  int between = 0;
  for (int i = 0; i < 40; ++i) {
    const BSplineCurve<Point<N>> curve = RandomCubic<N>(draw, closed, clamped, overlap);
    for (const double t : AtBesideAndBetweenKnots(curve, draw)) {
      const testing::AssertionResult same = SameAsOrderThree(curve, t, between);
      ++evaluations;
      if (!same) {
        ADD_FAILURE() << "curve " << i << ": " << same.message();
        break;  // the first difference of a curve says enough
      }
    }
  }
  // Most parameters must lie between knots, where planar and spatial cubics take a path of their
  // own for up to two derivatives, or the law says little.
  EXPECT_GT(between, evaluations / 2) << "of " << evaluations;
}

// A fit asks for a planar or spatial cubic's value and two derivatives at every point, and the
// polynomial of a span then runs with every count known when compiling. It does the arithmetic of
// the general path in the same order, which under strict IEEE arithmetic gives the same bits: any
// difference is a change to one path that the other did not follow.
TEST(BSplineCurve, EveryOrderGivesTheSameBits) {
  const struct {
    std::string name;
    bool closed, clamped, overlap;
  } cases[] = {
      {"open, clamped", false, true, false},
      {"open, unclamped", false, false, false},
      {"closed", true, false, false},
      {"periodic", true, false, true},
  };
  for (const auto& [name, closed, clamped, overlap] : cases) {
    SCOPED_TRACE(name);
    ExpectEveryOrderComputesAlike<2>(closed, clamped, overlap);
    ExpectEveryOrderComputesAlike<3>(closed, clamped, overlap);
  }
}

// Powers of two change no digit of the arithmetic: scaled parameters and points must give exactly
// the scaled values and derivatives, also where plain powers of the parameter would overflow or
// vanish.
TEST(BSplineCurve, PowersOfTwoScaleEvaluationsExactly) {
  const struct {
    int parameters, points;  // the exponents of the scales
  } scales[] = {{600, -300}, {-600, 300}, {900, 900}, {-500, -500}, {0, 1000}};
  for (const auto& [name, basis, overlap] : CurveCases()) {
    const PlaneCurve curve = MakeCurve(basis, overlap);
    for (const auto& [parameters, points] : scales) {
      SCOPED_TRACE(name + ", 2^" + std::to_string(parameters) + " 2^" + std::to_string(points));
      std::vector<double> knots(basis.knots);
      for (double& knot : knots) knot = std::ldexp(knot, parameters);
      ControlVector<Point<2>> scaledPoints;
      for (const Point<2>& point : curve.GetControlVector().Elements()) {
        scaledPoints.Append({std::ldexp(point[0], points), std::ldexp(point[1], points)});
      }
      const PlaneCurve scaled(basis.degree, KnotVector(knots, basis.closed), scaledPoints);
      for (const double t : Between(basis.Min(), basis.Max())) {
        const auto [expectedValue, expected] = curve.Evaluate(t, 2);
        const auto [value, derivatives] = scaled.Evaluate(std::ldexp(t, parameters), 2);
        for (int c = 0; c < 2; ++c) {
          EXPECT_EQ(value[c], std::ldexp(expectedValue[c], points));
          for (int k = 1; k <= std::min(basis.degree, 2); ++k) {
            // Only where the scaled derivative is a normal number.
            const int exponent = points - k * parameters;
            if (std::abs(exponent) > 900) continue;
            EXPECT_EQ(derivatives[k - 1][c], std::ldexp(expected[k - 1][c], exponent));
          }
        }
      }
    }
  }
}

TEST(BSplineCurve, NoChangeLeavesAStaleCache) {
  const PlaneCurve other = MakeCurve({4, {0, 0.5, 1}, true}, true);
  const std::vector<std::function<void(PlaneCurve&)>> changes = {
      [](PlaneCurve& c) {
        c.GetControlVector().begin()[1] = {7, 7};
      },
      [](PlaneCurve& c) {
        c.GetControlVector().EditElements()[1] = {7, 7};
      },
      [](PlaneCurve& c) { c.GetKnotProxy().SetDomain(0, 2); },
      [](PlaneCurve& c) { c.Reverse(); },
      [&](PlaneCurve& c) { c = other; },
      [&](PlaneCurve& c) { static_cast<ParamCurve<Point<2>>&>(c) = other; },
      [&](PlaneCurve& c) { PlaneCurve(other).swap(c); },
      [&](PlaneCurve& c) { ReadInto(c, Written(other)); },
  };
  const auto probe = [](const PlaneCurve& curve) {
    double t = 0.0;
    curve.FindStartParameter(t, {0.9, 0.7}, false);
    return std::tuple(t, curve.Eval(0.3), curve.IsPeriodic());
  };
  for (const auto& change : changes) {
    PlaneCurve used = Parabola();
    PlaneCurve fresh = used;
    const auto before = probe(used);
    change(used);
    change(fresh);
    EXPECT_EQ(used.Eval(0.3), fresh.Eval(0.3));
    EXPECT_EQ(probe(used), probe(PlaneCurve(fresh)));
    EXPECT_NE(probe(used), before);
  }
}

TEST(BSplineCurve, KnotInsertionKeepsTheShapeAndCapsTheMultiplicity) {
  for (const CurveCase& test : CurveCases()) {
    const PlaneCurve curve = test.Make();
    std::vector<double> knots = KnotsAndBetween(test.basis);
    if (test.basis.closed) knots.push_back(curve.GetMin() - 7.3);
    for (const double t : knots) {
      for (int count = 1; count <= test.basis.degree + 2; ++count) {
        SCOPED_TRACE(test.name + " at " + std::to_string(t) + " x " + std::to_string(count));
        PlaneCurve refined = curve;
        ASSERT_TRUE(Traces(refined.InsertKnot(t, count), curve));
        // At a closed curve's seam a miscounted multiplicity shows in the derivatives.
        EXPECT_TRUE(SameLimitsAt(refined, curve, curve.GetDomain().Wrap(t)));
        EXPECT_EQ(refined.GetControlVector().size() - curve.GetControlVector().size(),
                  std::clamp(curve.GetContinuity(t) + 1, 0, count));
        EXPECT_EQ(refined.GetDomain(), curve.GetDomain());
      }
    }
    PlaneCurve singly = curve;
    for (const double t : knots) singly.InsertKnot(t, 1);
    PlaneCurve atOnce = curve;
    EXPECT_TRUE(Traces(atOnce.InsertKnots(knots), curve)) << test.name;
    EXPECT_EQ(atOnce.GetKnotVector(), singly.GetKnotVector()) << test.name;
  }
}

TEST(BSplineCurve, KnotsOutsideAreIgnoredAndAPlainInsertionTakesTheDegree) {
  PlaneCurve curve = Parabola();
  curve.InsertKnots({-0.1, 1.1, UndefinedValue, kInfinity});
  curve.InsertKnot(0.5);
  EXPECT_EQ(curve.GetKnotVector(), KnotVector({0, 0, 0, 0.5, 0.5, 1, 1, 1}));
}

TEST(BSplineCurve, ReversalMirrorsAboutTheEndKnots) {
  for (const CurveCase& test : CurveCases()) {
    const PlaneCurve curve = test.Make();
    PlaneCurve reversed = curve;
    const double sum = test.basis.knots.front() + test.basis.knots.back();
    EXPECT_TRUE(Traces(reversed.Reverse(), curve, sum, -1)) << test.name;
    EXPECT_TRUE(Traces(reversed.Reverse(), curve)) << test.name;
  }
}

TEST(BSplineCurve, SetDomainMapsTheEndKnots) {
  const PlaneCurve unclamped = MakeCurve({2, {0, 1, 2, 3, 4, 5}});
  PlaneCurve curve = unclamped;
  curve.SetDomain(10, 20);
  EXPECT_TRUE(Traces(curve, unclamped, 10, 2));
  for (const double bound : {UndefinedValue, kInfinity}) {
    PlaneCurve unchanged = curve;
    unchanged.SetDomain(bound, 1);
    unchanged.SetDomain(0, -bound);
    EXPECT_EQ(unchanged.GetKnotVector(), curve.GetKnotVector());
  }
  curve = Parabola();
  curve.SetDomain(3, 2);
  EXPECT_EQ(curve.GetDomain(), (ParameterDomain{-2, -1}));
  EXPECT_TRUE(Traces(curve, Parabola(), -1, -1));
}

TEST(BSplineCurve, RestrictionKeepsThePieceAndClampsItsEnds) {
  for (const CurveCase& test : CurveCases()) {
    const PlaneCurve curve = test.Make();
    const double min = curve.GetMin();
    const double max = curve.GetMax();
    std::vector<std::pair<double, double>> intervals = {
        {min + 0.1, max - 0.3}, {min, max - 0.1}, {max - 0.1, min + 0.3}, {max, min + 0.1}};
    if (test.basis.closed) {
      intervals.insert(intervals.end(), {{min, max}, {-0.3, 0.5}, {-7.3, 9.1}, {max, max + 0.1}});
    }
    for (const auto& [a, b] : intervals) {
      SCOPED_TRACE(test.name + " on " + std::to_string(a) + ", " + std::to_string(b));
      const double offset = a < b ? 0.0 : test.basis.knots.front() + test.basis.knots.back();
      const double scale = a < b ? 1.0 : -1.0;
      PlaneCurve piece = curve;
      EXPECT_TRUE(Traces(piece.Restrict(a, b), curve, offset, scale));
      EXPECT_EQ(piece.GetDomain(), (ParameterDomain{offset + scale * a, offset + scale * b}));
      EXPECT_EQ(piece.GetKnotVector().front(), piece.GetMin());
      EXPECT_EQ(piece.GetKnotVector().back(), piece.GetMax());
    }
    EXPECT_TRUE(PlaneCurve(curve).Restrict(min + 0.1, min + 0.1).IsEmpty());
  }
  EXPECT_TRUE(PlaneCurve().Restrict(0, 1).IsEmpty());
}

TEST(BSplineCurve, RestrictionRefusesBoundsWhoseKnotsCannotBeNumbered) {
  for (const CurveCase& test : CurveCases()) {
    if (!test.basis.closed) continue;
    const PlaneCurve curve = test.Make();
    const double far = curve.GetMin() + 1e9 * (curve.GetMax() - curve.GetMin());
    for (const auto& [a, b] : {std::pair(far + 0.1, far + 0.3),
                               {far + 0.3, far + 0.1},
                               {curve.GetMin(), far},
                               {-far, curve.GetMax()}}) {
      SCOPED_TRACE(test.name + " on " + std::to_string(a) + ", " + std::to_string(b));
      PlaneCurve piece = curve;
      piece.Restrict(a, b);
      EXPECT_EQ(piece.GetKnotVector(), curve.GetKnotVector());
      EXPECT_EQ(Written(piece), Written(curve));
    }
  }
}

TEST(BSplineCurve, RestrictionBeyondTheDomainContinuesTheEndPieces) {
  // Control points from the blossom of (t, t^2), over ends that are repeated inwards.
  const KnotVector knots = {0, 1, 2, 2, 3, 4, 4, 5, 6};
  ControlVector<Point<2>> points;
  for (int i = 1; i <= 6; ++i)
    points.Append({(knots[i] + knots[i + 1]) / 2, knots[i] * knots[i + 1]});
  points.Set(0, {99, 99});  // no support in the domain
  points.Set(5, {99, 99});
  for (const auto& [a, b] :
       {std::pair(1.0, 3.5), {2.5, 7.0}, {-1.0, 9.0}, {-2.0, 1.0}, {5.0, 8.0}}) {
    PlaneCurve piece(2, knots, points);
    EXPECT_EQ(piece.Restrict(a, b).GetDomain(), (ParameterDomain{a, b}));
    for (const double t : Between(a, b)) EXPECT_LT(Gap(piece.Eval(t), Point<2>(t, t * t)), 1e-11);
  }
}

TEST(BSplineCurve, ArcLengthOfAStraightCurveIsItsChordAtEveryDegree) {
  for (int degree = 0; degree <= 17; ++degree) {
    std::vector<double> knots(degree + 1, 0.0);
    knots.push_back(0.4);
    knots.insert(knots.end(), degree + 1, 1.0);
    ControlVector<Point<2>> points;
    for (int i = 0; i < degree + 2; ++i) points.Append({3.0 * i * i, 4.0 * i * i});
    const PlaneCurve curve(degree, KnotVector(knots), points);
    const auto chord = [&](double a, double b) {
      return degree == 0 ? 0.0 : Gap(curve.Eval(a), curve.Eval(b));
    };
    EXPECT_NEAR(curve.ArcLength(), chord(0, 1), 1e-9) << degree;
    EXPECT_NEAR(curve.ArcLength(0.7, -5), chord(0, 0.7), 1e-9) << degree;
    EXPECT_EQ(curve.ArcLength(2, 3), 0.0);
  }
  EXPECT_NEAR(Parabola().ParamCurve::ArcLength(-1, 2), 1.478943, 1e-4);
}

TEST(BSplineCurve, ArcLengthOfAClosedCurveCountsThePeriods) {
  const PlaneCurve curve = MakeCurve({3, {0, 0.1, 0.3, 0.3, 0.5, 0.7}, true});
  for (const double periods : {1.0, 2.0, 5.0, 1e9}) {
    EXPECT_NEAR(curve.ArcLength(-0.6, -0.6 + periods * 0.7) / periods, curve.ArcLength(), 1e-9);
  }
  // Knot positions a whole number of periods on are rounded, and must still end each piece.
  EXPECT_NEAR(curve.ArcLength(0, 3), 4 * curve.ArcLength() + curve.ArcLength(0, 0.2), 1e-9);
  EXPECT_EQ(curve.ArcLength(0, kInfinity), kInfinity);
  EXPECT_EQ(curve.ArcLength(0, UndefinedValue), 0.0);
}

TEST(BSplineCurve, SamplesGiveAPolygonWithinTheTolerance) {
  constexpr double kTolerance = 1e-3;
  for (const CurveCase& test : CurveCases()) {
    SCOPED_TRACE(test.name);
    const PlaneCurve curve = test.Make();
    std::vector<double> samples;
    curve.SampleParameters(samples, curve.GetMax(), curve.GetMin(), kTolerance);
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end()));
    if (test.basis.degree == 0 || test.name == "with a jump") continue;
    for (std::size_t i = 1; i < samples.size(); ++i) {
      const double a = samples[i - 1];
      const double b = samples[i];
      if (curve.GetBase().IsOutside(a) || curve.GetBase().IsOutside(b)) continue;
      EXPECT_LT(Gap(AffinComb(curve.Eval(a), 0.5, curve.Eval(b)), curve.Eval((a + b) / 2)),
                2 * kTolerance);
    }
  }
}

TEST(BSplineCurve, SamplesAreAppendedAndCutToTheDomain) {
  const PlaneCurve curve = Parabola();
  std::vector<double> samples = {9};
  curve.SampleParameters(samples, 0.5, 3, 1.0);
  curve.SampleParameters(samples, 1, 5, 1.0);
  curve.SampleParameters(samples, 2, 5, 1.0);
  curve.SampleParameters(samples, UndefinedValue, 1, 1.0);
  EXPECT_EQ(samples, (std::vector<double>{9, 0.5, 0.75, 1, 1}));

  samples.clear();
  curve.ParamCurve::SampleParameters(samples, 0.5, -1, 1.0);
  ASSERT_EQ(samples.size(), 20U);
  EXPECT_EQ(std::pair(samples[0], samples[19]), std::pair(0.0, 0.5));

  samples.clear();
  curve.SampleParameters(samples, 0, 1, 0.0);
  EXPECT_EQ(samples.size(), (1U << 16) + 2);
}

TEST(BSplineCurve, StreamFormsRoundTripAndBadInputChangesNothing) {
  std::vector<PlaneCurve> curves(1);
  for (const CurveCase& test : CurveCases()) curves.push_back(test.Make());
  const PlaneCurve periodic = curves.back();
  for (const int format : kAllFormats) {
    for (const PlaneCurve& curve : curves) {
      const std::string text = Written(curve, format);
      PlaneCurve read = periodic;
      EXPECT_FALSE(ReadInto(read, text.substr(0, text.size() - 2), format));
      EXPECT_FALSE(ReadInto(
          read, Written(curve.GetBase(), format) + Written(ControlVector<Point<2>>(40), format),
          format));
      EXPECT_EQ(Written(read), Written(periodic));
      EXPECT_TRUE(ReadInto(read, text, format));
      EXPECT_EQ(Written(read), Written(curve));
      EXPECT_EQ(read.IsPeriodic(), curve.IsPeriodic());
    }
  }
}

TEST(BSplineCurve, TheCountsDecideTheOverlapMarker) {
  PlaneCurve curve = MakeCurve({2, {0, 1, 2, 3}, true}, true);
  EXPECT_FALSE(
      PlaneCurve(2, KnotVector({0, 1, 2, 3, 4}, true), curve.GetControlVector()).IsPeriodic());
  // As many elements as knots, but none to stand for the first one a period on.
  EXPECT_FALSE(PlaneCurve(2, KnotVector({}, true), {}).IsPeriodic());
  // Assignment takes the marker along in both directions, or a period would come out wrong.
  const PlaneCurve closed = MakeCurve({2, {0, 1, 2, 3}, true});
  for (const auto& [target, source] : {std::pair(closed, curve), std::pair(curve, closed)}) {
    PlaneCurve assigned = target;
    assigned = source;
    EXPECT_EQ(assigned.IsPeriodic(), source.IsPeriodic());
    EXPECT_TRUE(Traces(assigned, source));
  }
  const auto clone = curve.Clone();
  curve.Clear();
  EXPECT_TRUE(curve.IsEmpty() && curve.IsOpen() && !curve.IsPeriodic());
  EXPECT_TRUE(dynamic_cast<PlaneCurve&>(*clone).IsPeriodic());
}

TEST(BSplineCurveDeathTest, RefusesElementsThatDoNotFitTheKnots) {
  EXPECT_DEATH(PlaneCurve(1, {0, 0, 1, 1}, ControlVector<Point<2>>(3)),
               "BSplineCurve: given knotvector and controlvector are incompatible");
}

template <int N>
Point<N> PointOf(const AffinSpace<N>& flat) {
  Point<N> point;
  std::vector<Vector<N>> directions;
  if constexpr (N == 0) {
    return flat.Frame(point, directions);
  } else {
    return flat.Decompose(point, directions);
  }
}

template <int N>
void ExpectFlatsFollowPoints(const CurveCase& test) {
  PlaneCurve points = MakeCurve(test.basis);
  ControlVector<AffinSpace<N>> fixed;
  for (const Point<2>& p : points.GetControlVector().Elements()) {
    fixed.Append(AffinSpace<N>(Point<N>{p[0], p[1]}));
  }
  BSplineCurve<AffinSpace<N>> flats(test.basis.degree, points.GetKnotVector(), fixed);
  const auto gap = [](const AffinSpace<N>& flat, const Point<2>& p) {
    return Gap(PointOf(flat), Point<N>{p[0], p[1]});
  };
  for (const double t : KnotsAndBetween(test.basis)) {
    EXPECT_LT(gap(flats.Eval(t), points.Eval(t)), 1e-12);
    flats.InsertKnot(t, 1);
    points.InsertKnot(t, 1);
  }
  ASSERT_EQ(flats.GetControlVector().size(), points.GetControlVector().size());
  for (int i = 0; i < points.GetControlVector().size(); ++i) {
    EXPECT_LT(gap(flats.GetControlVector().Stored(i), points.GetControlVector().Stored(i)), 1e-12);
  }
  EXPECT_EQ(flats.ArcLength(), 0.0);
  EXPECT_EQ(flats.Dim(), 2);

  BSplineCurve<AffinSpace<N>> read;
  EXPECT_TRUE(ReadInto(read, Written(flats)));
  EXPECT_EQ(Written(read), Written(flats));
}

TEST(BSplineCurveOverFlats, PointFlatsFollowTheirPointsIndexByIndex) {
  for (const CurveCase& test : CurveCases()) {
    SCOPED_TRACE(test.name);
    ExpectFlatsFollowPoints<0>(test);
    ExpectFlatsFollowPoints<2>(test);
  }
}

TEST(BSplineCurveOverFlats, EndConditionsSurviveRefinementAndFreedomSpreadsNoFurther) {
  const AffinSpace<2> end(Point<2>(0, 0));
  const AffinSpace<2> line = Join(end, AffinSpace<2>(Point<2>(1, 2)));
  BSplineCurve<AffinSpace<2>> curve(3, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3},
                                    {end, line, {}, {}, line, end});
  curve.InsertKnot(0.5, 1).InsertKnot(2.5, 1).InsertKnot(0.25, 2).InsertKnot(2, 1);
  std::vector<int> grades;
  for (const auto& flat : curve.GetControlVector().Elements()) grades.push_back(flat.Grade());
  EXPECT_EQ(grades, (std::vector<int>{1, 2, 0, 0, 0, 0, 0, 0, 0, 2, 1}));
  EXPECT_EQ(
      Join(curve.GetControlVector().Stored(1), AffinSpace<2>(Point<2>(2, 4))).Coefficients()[0],
      0.0);

  // At the seam, weights of exactly 0 and 1 must not let a free neighbour absorb a fixed element.
  for (const double seam : {0.2, 0.9}) {
    BSplineCurve<AffinSpace<2>> polygon(1, KnotVector({0.2, 0.4, 0.7, 0.9}, true), {end, {}, {}});
    const auto elements = polygon.InsertKnot(seam, 1).GetControlVector().Elements();
    EXPECT_EQ(std::count_if(elements.begin(), elements.end(),
                            [](const auto& flat) { return flat.Grade() == 1; }),
              2);
  }
}

/// How far `point` lies from `flat`; 0 for the empty flat, which leaves a point free.
double DistanceToFlat(const AffinSpace<2>& flat, const Point<2>& point) {
  if (flat.Grade() == 0) return 0.0;
  Point<2> base;
  std::vector<Vector<2>> directions;
  Vector<2> offset = point - flat.DecomposeOrthonormal(base, directions);
  for (const Vector<2>& direction : directions) offset.AddScaled(-offset.Dot(direction), direction);
  return offset.Norm(2);
}

TEST(BSplineCurveOverFlats, RefinedPointsStayInTheirRefinedFlats) {
  const Point<2> start(0, 0);
  const Point<2> end(6, 1);
  const AffinSpace<2> startTangent = Join(AffinSpace<2>(start), AffinSpace<2>(Point<2>(1, 2)));
  const AffinSpace<2> endTangent = Join(AffinSpace<2>(end), AffinSpace<2>(Point<2>(5, 3)));
  const KnotVector knots = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
  BSplineCurve<AffinSpace<2>> flats(
      3, knots, {AffinSpace<2>(start), startTangent, {}, {}, endTangent, AffinSpace<2>(end)});
  PlaneCurve points(3, knots, {start, {0.5, 1}, {3, 5}, {4, -1}, {5.5, 2}, end});
  for (const double t : {0.5, 2.5, 0.25, 0.25, 2.0, 0.1, 2.9}) {
    flats.InsertKnot(t, 1);
    points.InsertKnot(t, 1);
  }
  const ControlVector<Point<2>>& refined = points.GetControlVector();
  ASSERT_EQ(flats.GetControlVector().size(), refined.size());
  for (int i = 0; i < refined.size(); ++i) {
    EXPECT_LT(DistanceToFlat(flats.GetControlVector().Stored(i), refined.Stored(i)), 1e-12) << i;
  }
  // The end points and the directions of the end tangents are where they were.
  EXPECT_EQ(refined.Stored(0), start);
  EXPECT_EQ(refined.Elements().back(), end);
  EXPECT_LT(DistanceToFlat(startTangent, refined.Stored(1)), 1e-12);
  EXPECT_LT(DistanceToFlat(endTangent, refined.Stored(refined.size() - 2)), 1e-12);
}

}  // namespace
}  // namespace knotfit::test
