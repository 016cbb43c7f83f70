#include <gtest/gtest.h>

#include <cmath>

#include "surfaces/Curvature.h"
#include "surfaces/TestSurfaces.h"

namespace knotfit::test {
namespace {

// The graph z = f(x, y) of a polynomial, over x and y that are a shear of u and v.
struct Graph {
  std::string name;
  Polynomial map;               // x, y, z in terms of u and v
  std::array<double, 4> shear;  // x = s0 u + s1 v, y = s2 u + s3 v
  std::function<std::array<double, 5>(double, double)> derivatives;  // fx, fy, fxx, fxy, fyy
};

std::vector<Graph> Graphs() {
  const auto quadric = [](double a, double b, double c) {
    // z = a x^2 + b x y + c y^2
    return [=](double x, double y) {
      return std::array{2 * a * x + b * y, b * x + 2 * c * y, 2 * a, b, 2 * c};
    };
  };
  return {
      {"paraboloid",
       {{{{1, 1, 0}}, {{1, 0, 1}}, {{1, 2, 0}, {1, 0, 2}}}},
       {1, 0, 0, 1},
       quadric(1, 0, 1)},
      {"saddle", {{{{1, 1, 0}}, {{1, 0, 1}}, {{1, 1, 1}}}}, {1, 0, 0, 1}, quadric(0, 1, 0)},
      {"cubic",
       {{{{1, 1, 0}}, {{1, 0, 1}}, {{0.3, 2, 0}, {-0.2, 1, 1}, {0.5, 0, 2}, {0.1, 3, 0}}}},
       {1, 0, 0, 1},
       [](double x, double y) {
         return std::array{0.6 * x - 0.2 * y + 0.3 * x * x, -0.2 * x + y, 0.6 + 0.6 * x, -0.2, 1.0};
       }},
      // The paraboloid again, over x = u + 0.3 v, y = v - 0.2 u.
      {"sheared paraboloid",
       {{{{1, 1, 0}, {0.3, 0, 1}},
         {{1, 0, 1}, {-0.2, 1, 0}},
         {{1.04, 2, 0}, {0.2, 1, 1}, {1.09, 0, 2}}}},
       {1, 0.3, -0.2, 1},
       quadric(1, 0, 1)},
  };
}

TEST(Curvature, MatchesTheGraphsClosedForm) {
  const NaiveBasis cubic = {3, {-1, -1, -1, -1, 0.2, 1, 1, 1, 1}};
  for (const Graph& graph : Graphs()) {
    SCOPED_TRACE(graph.name);
    const Surface3 surface = PolynomialSurface(cubic, cubic, graph.map);
    for (const double u : Between(-1, 1, 5)) {
      for (const double v : Between(-1, 1, 5)) {
        const auto [s0, s1, s2, s3] = graph.shear;
        const auto [fx, fy, fxx, fxy, fyy] = graph.derivatives(s0 * u + s1 * v, s2 * u + s3 * v);
        const double w = 1 + fx * fx + fy * fy;
        const double gauss = (fxx * fyy - fxy * fxy) / (w * w);
        const double mean = ((1 + fy * fy) * fxx - 2 * fx * fy * fxy + (1 + fx * fx) * fyy) /
                            (2 * std::pow(w, 1.5));
        EXPECT_NEAR(surface.GaussCurvature(u, v), gauss, 1e-12);
        EXPECT_NEAR(surface.MeanCurvature(u, v), mean, 1e-12);
        EXPECT_LT(Gap(surface.Normal(u, v), Vector<3>{-fx, -fy, 1} * (1 / std::sqrt(w))), 1e-13);

        double k1 = 0, k2 = 0;
        surface.PrincipalCurvatures(u, v, k1, k2);
        EXPECT_LE(k1, k2);
        EXPECT_NEAR(k1 * k2, gauss, 1e-10);
        EXPECT_NEAR(k1 + k2, 2 * mean, 1e-10);
        Point<2> d1, d2;
        double l1 = 0, l2 = 0;
        surface.PrincipalDirections(u, v, l1, l2, d1, d2);
        EXPECT_NEAR(l1, k1, 1e-9);
        EXPECT_NEAR(l2, k2, 1e-9);
        // Orthogonal in space, unit in the parameter plane.
        SurfaceDerivatives rows;
        surface.Eval(u, v, 1, rows);
        Vector<3> t1 = rows[0][0] * d1[0];
        t1 += rows[0][1] * d1[1];
        Vector<3> t2 = rows[0][0] * d2[0];
        t2 += rows[0][1] * d2[1];
        EXPECT_NEAR(t1.Dot(t2), 0.0, 1e-9 * t1.Norm(2) * t2.Norm(2));
        EXPECT_NEAR(std::hypot(d1[0], d1[1]), 1.0, 1e-15);
      }
    }
  }
}

TEST(Curvature, AnUmbilicHasItsCurvatureAndTheAxes) {
  const NaiveBasis quadratic = {2, {-1, -1, -1, 1, 1, 1}};
  const Surface3 paraboloid = PolynomialSurface(quadratic, quadratic, Graphs()[0].map);
  double k1 = 0, k2 = 0;
  EXPECT_FALSE(paraboloid.PrincipalCurvatures(0, 0, k1, k2));
  EXPECT_EQ(k1, 2.0);
  EXPECT_EQ(k2, 2.0);
  Point<2> d1, d2;
  EXPECT_FALSE(paraboloid.PrincipalDirections(0, 0, k1, k2, d1, d2));
  EXPECT_EQ(k1, 2.0);
  EXPECT_EQ(k2, 2.0);
  EXPECT_EQ(d1, (Point<2>{1, 0}));
  EXPECT_EQ(d2, (Point<2>{0, 1}));
}

TEST(Curvature, TheRootThatWouldCancelIsHadFromTheProduct) {
  // E = 4, F = 1.5, G = 1, L = -8, M = 2e-16, N = 0.
  const Vector<3> entries[] = {
      {2, 0, 0}, {0.75, std::sqrt(0.4375), 0}, {0, 0, -8}, {0, 0, 2e-16}, {0, 0, 0}};
  const FundamentalForms forms{SurfaceDerivatives(entries)};
  double k1 = 0, k2 = 0;
  Point<2> d1, d2;
  EXPECT_TRUE(forms.PrincipalDirections(k1, k2, d1, d2));
  EXPECT_NEAR(k1, -8 / 1.75, 1e-12);
  EXPECT_NEAR(k2, 0.0, 1e-12);
}

// Su, Sv, Suu, Suv, Svv of a sphere of `radius` at longitude u + skew v and latitude v, rounded as
// any evaluation rounds them. Every point is an umbilic of curvature -1 / radius.
std::array<Vector<3>, 5> SphereRows(double radius, double skew, double u, double v) {
  const double cu = std::cos(u + skew * v), su = std::sin(u + skew * v);
  const double cv = std::cos(v), sv = std::sin(v);
  const Vector<3> alongU = Vector<3>{-cv * su, cv * cu, 0} * radius;
  const Vector<3> alongV = Vector<3>{-sv * cu, -sv * su, cv} * radius;
  const Vector<3> uu = Vector<3>{-cv * cu, -cv * su, 0} * radius;
  const Vector<3> uv = Vector<3>{sv * su, -sv * cu, 0} * radius;
  const Vector<3> vv = Vector<3>{-cv * cu, -cv * su, -sv} * radius;
  return {alongU, alongU * skew + alongV, uu, uu * skew + uv,
          uu * (skew * skew) + uv * (2 * skew) + vv};
}

TEST(Curvature, ASpheresPointsAreAllUmbilicsInEveryUnit) {
  for (const double radius : {1e-9, 1e-3, 1.0, 3.0, 1e3, 1e9}) {
    for (const double skew : {0.0, 0.3}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << ", skew " << skew);
      int distinct = 0;
      for (const double u : Between(-3, 3, 60)) {
        for (const double v : Between(-1.5, 1.5, 60)) {
          const auto rows = SphereRows(radius, skew, u, v);
          const FundamentalForms forms{SurfaceDerivatives(rows.data())};
          double k1 = 0, k2 = 0, l1 = 0, l2 = 0;
          Point<2> d1, d2;
          distinct += forms.PrincipalCurvatures(k1, k2);
          distinct += forms.PrincipalDirections(l1, l2, d1, d2);
          ASSERT_EQ(k1, k2);
          ASSERT_NEAR(k1 * radius, -1.0, 1e-12);
          ASSERT_EQ(l1, l2);
          ASSERT_NEAR(l1 * radius, -1.0, 1e-12);
        }
      }
      EXPECT_EQ(distinct, 0);
    }
  }
}

// Whether the principal curvatures are distinct does not depend on the unit of length, nor on the
// scale of a parameter: the derivatives of a point scaled by powers of two give the same verdicts
// and the curvatures scaled exactly, an umbilic as much as a point of distinct curvatures.
TEST(Curvature, TheVerdictsAreTheSameInEveryUnit) {
  const struct {
    const char* name;
    std::array<Vector<3>, 5> rows;  // Su, Sv, Suu, Suv, Svv
    bool distinct;
  } cases[] = {
      {"distinct", {{{2, 0, 0}, {0.75, 0.5, 0}, {0.1, 0, -8}, {0, 0.2, 0.5}, {0, 0, 1}}}, true},
      {"umbilic", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {0, 0, 0}, {0, 0, 2}}}, false},
      // An umbilic whose coefficients are rounding rather than zero.
      {"a point of a sphere", SphereRows(1, 0.3, -2.9, 0.3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FundamentalForms plain{SurfaceDerivatives(c.rows.data())};
    double k1 = 0, k2 = 0, l1 = 0, l2 = 0;
    Point<2> d1, d2;
    ASSERT_EQ(plain.PrincipalCurvatures(k1, k2), c.distinct);
    ASSERT_EQ(plain.PrincipalDirections(l1, l2, d1, d2), c.distinct);
    for (const int length : {-60, -20, 20, 60}) {
      for (const int stretch : {-20, 0, 20}) {
        SCOPED_TRACE(testing::Message() << "length 2^" << length << ", u by 2^" << stretch);
        // u -> 2^stretch u divides each derivative by 2^stretch for every u in it.
        const int perU[5] = {1, 0, 2, 1, 0};
        std::array<Vector<3>, 5> rows = c.rows;
        for (int r = 0; r < 5; ++r) rows[r] *= std::ldexp(1.0, length - stretch * perU[r]);
        const FundamentalForms scaled{SurfaceDerivatives(rows.data())};
        double s1 = 0, s2 = 0;
        EXPECT_EQ(scaled.PrincipalCurvatures(s1, s2), c.distinct);
        EXPECT_EQ(s1, std::ldexp(k1, -length));
        EXPECT_EQ(s2, std::ldexp(k2, -length));
        EXPECT_EQ(scaled.PrincipalDirections(s1, s2, d1, d2), c.distinct);
        EXPECT_NEAR(s1, std::ldexp(l1, -length), 1e-12 * std::abs(std::ldexp(l1, -length)));
        EXPECT_NEAR(s2, std::ldexp(l2, -length), 1e-12 * std::abs(std::ldexp(l2, -length)));
      }
    }
  }
}

TEST(Curvature, WithoutANormalEverythingIsZero) {
  // The row at u = 0 collapses into one point.
  const Surface3 cone = MakeSurface({1, {0, 0, 1, 1}}, {2, {0, 0, 0, 1, 1, 1}}, [](int i, int j) {
    return i == 0 ? Point<3>{0, 0, 1} : Point<3>{double(j), j * j * 0.5, 0};
  });
  double k1 = 1, k2 = 1;
  Point<2> d1 = {1, 1}, d2 = {1, 1};
  EXPECT_EQ(cone.Normal(0, 0.5), Vector<3>());
  EXPECT_EQ(cone.GaussCurvature(0, 0.5), 0.0);
  EXPECT_EQ(cone.MeanCurvature(0, 0.5), 0.0);
  EXPECT_FALSE(cone.PrincipalDirections(0, 0.5, k1, k2, d1, d2));
  EXPECT_EQ(k1, 0.0);
  EXPECT_EQ(d2, Point<2>());

  const BSplineSurface<AffinSpace<3>> flats(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1},
                                            ControlNet<AffinSpace<3>>(2, 2));
  EXPECT_EQ(flats.Normal(0.5, 0.5), Vector<3>());
  EXPECT_FALSE(flats.PrincipalCurvatures(0.5, 0.5, k1, k2));
  EXPECT_EQ(k2, 0.0);
}

TEST(Curvature, ShortTangentsHaveTheNormalOfLongOnes) {
  // Tangents of any length, down to subnormal ones, give the same unit normal; parallel and zero
  // tangents give none.
  const Vector<3> su = {3, 0, 4};
  const Vector<3> sv = {0, 2, 0};
  const Vector<3> normal = UnitCross(su, sv);
  EXPECT_NEAR(normal.Norm(2), 1.0, 1e-15);
  // Powers of two, so that the short tangents are the long ones to the last digit.
  for (const int exponent : {0, -30, -700, -1030, -1072}) {
    const double length = std::ldexp(1.0, exponent);
    SCOPED_TRACE(testing::Message() << "length " << length);
    EXPECT_EQ(UnitCross(su * length, sv * length), normal);
    EXPECT_EQ(UnitCross(su * length, su * (2 * length)), Vector<3>());
  }
  EXPECT_EQ(UnitCross(Vector<3>(), sv), Vector<3>());
}

}  // namespace
}  // namespace knotfit::test
