#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "surfaces/TestSurfaces.h"

namespace knotfit::test {
namespace {

const NaiveBasis kQuadratic = {2, {-1, -1, -1, 1, 1, 1}};

// z = u^2 + v^2 over [-1, 1]^2.
Surface3 Paraboloid() {
  return PolynomialSurface(kQuadratic, kQuadratic,
                           {{{{1.0, 1, 0}}, {{1.0, 0, 1}}, {{1.0, 2, 0}, {1.0, 0, 2}}}});
}

// A gently curved patch over [0, 2] x [-1, 1] with knots inside.
Surface3 Wave() {
  return PolynomialSurface(
      {3, {0, 0, 0, 0, 0.6, 1.3, 2, 2, 2, 2}}, {3, {-1, -1, -1, -1, 0, 1, 1, 1, 1}},
      {{{{1.0, 1, 0}, {0.1, 0, 2}}, {{1.0, 0, 1}}, {{0.2, 2, 0}, {-0.1, 1, 1}, {0.15, 0, 3}}}});
}

// A ring around the z axis, closed in u: a quadratic over eight points on a circle of radius 2,
// from z = 0 up to `height`.
Surface3 Ring(double height = 1) {
  const NaiveBasis around = {2, {0, 1, 2, 3, 4, 5, 6, 7, 8}, true};
  return MakeSurface(around, {1, {0, 0, 1, 1}}, [=](int i, int j) {
    const double angle = (i - 1.5) * M_PI / 4;
    return Point<3>{2 * std::cos(angle), 2 * std::sin(angle), j * height};
  });
}

// The bilinear patch O + s A + t B over [0.1, 0.7] x [0.3, 2.7], s and t in [0, 1].
struct ShearedPatch {
  Point<3> origin = {0.2, -0.1, 0.3};
  Vector<3> a = {1.0, 0.2, 0.1};
  Vector<3> b = {0.6, 1.5, -0.2};

  Surface3 Make() const {
    return MakeSurface({1, {0.1, 0.1, 0.7, 0.7}}, {1, {0.3, 0.3, 2.7, 2.7}}, [&](int i, int j) {
      Point<3> corner = origin;
      corner += a * double(i);
      corner += b * double(j);
      return corner;
    });
  }

  // The nearest point of the parallelogram, as (u, v): the free minimum, or the best on an edge.
  Point<2> Nearest(const Point<3>& p) const {
    const Vector<3> d = p - origin;
    const double aa = a.Dot(a), ab = a.Dot(b), bb = b.Dot(b), da = d.Dot(a), db = d.Dot(b);
    const auto squared = [&](double s, double t) {
      Vector<3> r = d;
      r -= a * s;
      r -= b * t;
      return r.Dot(r);
    };
    const double det = aa * bb - ab * ab;
    double s = (da * bb - db * ab) / det;
    double t = (db * aa - da * ab) / det;
    if (s < 0 || s > 1 || t < 0 || t > 1) {
      double best = INFINITY;
      for (const double edge : {0.0, 1.0}) {
        const double alongA = std::clamp((da - edge * ab) / aa, 0.0, 1.0);
        const double alongB = std::clamp((db - edge * ab) / bb, 0.0, 1.0);
        if (squared(alongA, edge) < best) best = squared(s = alongA, t = edge);
        if (squared(edge, alongB) < best) best = squared(s = edge, t = alongB);
      }
    }
    return {0.1 + 0.6 * s, 0.3 + 2.4 * t};
  }
};

bool IsIn(const ParameterDomain& domain, double t) { return domain.closed || domain.Contains(t); }

TEST(InvertPoint, FindsTheFootOfANormalAndItsSide) {
  const Surface3 surface = Wave();
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit;
  for (int trial = 0; trial < 200; ++trial) {
    const double u = 0.1 + 1.8 * unit(random);
    const double v = -0.9 + 1.8 * unit(random);
    const double h = 0.1 * (unit(random) - 0.5);
    Point<3> p = surface.Eval(u, v);
    p += surface.Normal(u, v) * h;
    Point<2> uv = {u + 0.05, v - 0.04};
    const double distance = surface.InvertPoint(uv, p, kMoveBoth, 10);
    EXPECT_NEAR(uv[0], u, 1e-5);  // it stops once the step would be that small
    EXPECT_NEAR(uv[1], v, 1e-5);
    EXPECT_NEAR(distance, h, 1e-9);
  }
}

// Nor does the range of the parameters: a curved patch over parameters scaled so far that the
// squares of its tangents, or the products of a step, would underflow or overflow gives the same
// feet, in parameters of the same shares of the domain.
TEST(InvertPoint, FindsTheSameFootAtAnyRangeOfParameters) {
  const auto patch = [](double scale) {
    const KnotVector knots = {0, 0, 0, scale, scale, scale};
    ControlNet<Point<3>> net(3, 3);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) net(i, j) = {0.5 * i, 0.5 * j, i == 1 && j == 1 ? 0.3 : 0.0};
    }
    return Surface3(2, 2, knots, knots, net);
  };
  const Surface3 plain = patch(1.0);
  const std::vector<Point<3>> points = {{0.31, 0.62, 0.4}, {0.8, 0.2, -0.1}, {0.5, 0.5, 0.16}};
  for (const double scale : {1e-100, 1e-66, 1e100}) {
    const Surface3 scaled = patch(scale);
    for (const Point<3>& point : points) {
      SCOPED_TRACE(testing::Message() << "parameters times " << scale << ", point " << point);
      Point<2> expected = {0.5, 0.5};
      Point<2> uv = {0.5 * scale, 0.5 * scale};
      const double distance = plain.InvertPoint(expected, point, kMoveBoth, 30);
      EXPECT_NEAR(scaled.InvertPoint(uv, point, kMoveBoth, 30), distance, 1e-12);
      EXPECT_NEAR(uv[kU] / scale, expected[kU], 1e-9);
      EXPECT_NEAR(uv[kV] / scale, expected[kV], 1e-9);
    }
  }
}

// The unit of length changes nothing: the same surfaces and points scaled by a power of two so
// large that squared distances and the products of a step overflow give the same feet, near the
// surface and 2^32 times its size away.
TEST(InvertPoint, FindsTheSameFootInAnyUnit) {
  const auto surfaces = [](double scale) {
    const auto ring = [=](int i, int j) {
      const double angle = (i - 1.5) * M_PI / 4;
      return Point<3>{2 * scale * std::cos(angle), 2 * scale * std::sin(angle), j * scale};
    };
    const auto irregular = [=](int i, int j) {
      Point<3> point = IrregularPoint(i, j);
      point *= scale;
      return point;
    };
    return std::vector<Surface3>{
        MakeSurface({2, {0, 1, 2, 3, 4, 5, 6, 7, 8}, true}, {1, {0, 0, 1, 1}}, ring),
        MakeSurface(BasisCases()[0].basis, kQuadratic, irregular)};
  };
  constexpr double kLarge = 0x1p520;
  const std::vector<Surface3> plain = surfaces(1.0);
  const std::vector<Surface3> large = surfaces(kLarge);
  for (size_t s = 0; s < plain.size(); ++s) {
    const SurfaceDomain domain = plain[s].GetDomain();
    std::vector<Point<3>> points;
    for (int k = 0; k < 6; ++k) {
      const double u = domain.along[kU].min + (0.1 + 0.15 * k) * domain.along[kU].Length();
      const double v = domain.along[kV].min + (0.8 - 0.12 * k) * domain.along[kV].Length();
      Point<3> near = plain[s].Eval(u, v);
      near += plain[s].Normal(u, v) * (0.05 * k - 0.1);
      points.push_back(near);
      points.push_back(Point<3>{std::cos(k), std::sin(k), 0.3 * k - 1} * 0x1p32);
    }
    for (const Point<3>& point : points) {
      SCOPED_TRACE(testing::Message() << "surface " << s << " point " << point);
      Point<3> far = point;
      far *= kLarge;
      Point<2> expected = {0, 0};
      Point<2> uv = {0, 0};
      ASSERT_TRUE(plain[s].FindStartParameter(expected, point, false));
      ASSERT_TRUE(large[s].FindStartParameter(uv, far, false));
      EXPECT_EQ(uv, expected);
      const double distance = plain[s].InvertPoint(expected, point, kMoveBoth, 10);
      EXPECT_EQ(large[s].InvertPoint(uv, far, kMoveBoth, 10), distance * kLarge);
      EXPECT_EQ(uv, expected);

      const Vector<3> across = {0.6, 0, 0.8};
      const double section = plain[s].InvertPointAlong(expected, point, across, 10);
      EXPECT_EQ(large[s].InvertPointAlong(uv, far, across, 10), section * kLarge);
      EXPECT_EQ(uv, expected);
    }
  }
}

// A point so far from an ordinary surface that its squared distance overflows still has a
// distance, the same from every part of the surface to the digits a double holds.
TEST(InvertPoint, MeasuresPointsWhoseSquaredDistanceOverflows) {
  const Surface3 surfaces[] = {Ring(), Wave()};
  for (const Surface3& surface : surfaces) {
    for (const double far : {1e155, 1e300}) {
      const Point<3> point = {0.6 * far, -0.48 * far, 0.64 * far};
      SCOPED_TRACE(testing::Message() << "point " << point);
      Point<2> uv = {0, 0};
      ASSERT_TRUE(surface.FindStartParameter(uv, point, false));
      const auto distanceFrom = [&](const Point<2>& at) {
        const Point<3> foot = surface.Eval(at);
        return std::hypot(foot[0] - point[0], foot[1] - point[1], foot[2] - point[2]);
      };
      const double distance = surface.InvertPoint(uv, point, kMoveBoth, 10);
      EXPECT_DOUBLE_EQ(std::fabs(distance), distanceFrom(uv));
      const double section = surface.InvertPointAlong(uv, point, {0.6, 0, 0.8}, 10);
      EXPECT_DOUBLE_EQ(std::fabs(section), distanceFrom(uv));
    }
  }
}

// Whatever the point and the start: a finite pair in the domain, whose distance it returns, no
// farther than the start.
TEST(InvertPoint, NeverReturnsWorseThanTheStart) {
  const Surface3 surfaces[] = {Wave(), Ring(), MakeSurface(BasisCases()[0].basis, kQuadratic),
                               MakeSurface({1, {0, 0, 1, 1}}, {1, {0, 0, 1, 1}})};
  std::mt19937 random(4);
  std::uniform_real_distribution<double> spread(-3, 3);
  for (const Surface3& surface : surfaces) {
    const SurfaceDomain domain = surface.GetDomain();
    for (int trial = 0; trial < 300; ++trial) {
      const Point<3> p = {spread(random), spread(random), spread(random) / 3};
      Point<2> start = {spread(random), spread(random)};
      if (trial % 5 == 0) start = {0.0, 0.5};  // on the axis of the ring
      const int method = 1 + trial % 3;
      Point<2> mapped = start;
      surface.MapIntoDomainU(mapped[0]);
      surface.MapIntoDomainV(mapped[1]);
      const double before = std::sqrt(DistPow(surface.Eval(mapped), p, 2));
      Point<2> uv = start;
      const double distance = surface.InvertPoint(uv, p, method, 10);
      SCOPED_TRACE(testing::Message() << trial << ": method " << method);
      ASSERT_TRUE(uv.IsFinite());
      EXPECT_TRUE(IsIn(domain.along[kU], uv[0]) && IsIn(domain.along[kV], uv[1]));
      if (method != kMoveBoth) {
        EXPECT_TRUE(domain.along[kU].Contains(uv[0]) && domain.along[kV].Contains(uv[1]));
      }
      if (method == kMoveU) {
        EXPECT_EQ(uv[1], mapped[1]);
      }
      if (method == kMoveV) {
        EXPECT_EQ(uv[0], mapped[0]);
      }
      EXPECT_NEAR(std::fabs(distance), std::sqrt(DistPow(surface.Eval(uv), p, 2)), 1e-12);
      EXPECT_LE(std::fabs(distance), before * (1 + 1e-15));
      // The side is that of the returned pair, not of a trial that was turned down.
      const double side = surface.Normal(uv).Dot(surface.Eval(uv) - p);
      if (std::fabs(side) > 1e-9) {
        EXPECT_EQ(distance > 0, side < 0);
      }
    }
  }
}

TEST(InvertPoint, MeetsTheBoundaryWhereTheClosestPointLies) {
  const ShearedPatch patch;
  const Surface3 surface = patch.Make();
  std::mt19937 random(5);
  std::uniform_real_distribution<double> spread(-1.5, 2.5);
  const Point<2> starts[] = {{0.4, 1.5}, {0.1, 1.0}, {0.5, 2.7}, {0.1, 0.3}, {0.7, 2.7}};
  for (int trial = 0; trial < 300; ++trial) {
    const Point<3> p = {spread(random), spread(random), spread(random)};
    Point<2> uv = starts[trial % 5];
    surface.InvertPoint(uv, p, kMoveBoth, 10);
    const Point<2> expected = patch.Nearest(p);
    EXPECT_NEAR(uv[0], expected[0], 1e-9) << trial;
    EXPECT_NEAR(uv[1], expected[1], 1e-9) << trial;
  }
  // From one corner towards a point beside an edge.
  const Surface3 square = MakeSurface({1, {0, 0, 1, 1}}, {1, {0, 0, 1, 1}}, [](int i, int j) {
    return Point<3>{double(i), double(j), 0};
  });
  Point<2> uv = {0, 0};
  square.InvertPoint(uv, {1.2, 0.7, 0.1}, kMoveBoth, 10);
  EXPECT_EQ(uv[0], 1.0);
  EXPECT_NEAR(uv[1], 0.7, 1e-12);
}

TEST(InvertPoint, MovesOnlyWhatTheMethodFrees) {
  const Surface3 surface = Paraboloid();
  Point<2> both = {0.5, 0.5};
  EXPECT_NEAR(surface.InvertPoint(both, {0.2, 0.3, -1}, kMoveBoth, 10), -1.04, 0.01);
  EXPECT_NEAR(both[0], 0.066, 0.001);
  EXPECT_NEAR(both[1], 0.099, 0.001);
  Point<2> alongU = {0.5, 0.5};
  surface.InvertPoint(alongU, {0.2, 0.3, -1}, kMoveU, 10);
  EXPECT_EQ(alongU[1], 0.5);
  EXPECT_NEAR(alongU[0], 0.057, 0.001);

  for (const auto& [method, iterations] :
       {std::pair{int(kMoveNone), 10u}, {kMoveBoth, 0u}, {7, 10u}}) {
    Point<2> uv = {1.5, -0.25};
    const double distance = surface.InvertPoint(uv, {0, 0, 3}, method, iterations);
    EXPECT_EQ(uv, (Point<2>{1.0, -0.25}));
    EXPECT_DOUBLE_EQ(distance, std::sqrt(DistPow(surface.Eval(1.0, -0.25), {0, 0, 3}, 2)));
  }
  Point<2> on = {0.25, 0.5};
  EXPECT_EQ(std::signbit(surface.InvertPoint(on, surface.Eval(on), kMoveBoth, 10)), true);
}

TEST(InvertPoint, WrapsAClosedParameterOnlyAlongOneDirection) {
  const Surface3 ring = Ring();
  Point<3> target = ring.Eval(7.7, 0.5);
  target[0] *= 1.05;
  target[1] *= 1.05;
  Point<2> alongU = {0.3, 0.5};
  Point<2> both = {0.3, 0.5};
  ring.InvertPoint(alongU, target, kMoveU, 10);
  ring.InvertPoint(both, target, kMoveBoth, 10);
  EXPECT_NEAR(alongU[0], 7.7, 0.01);
  EXPECT_GT(alongU[0], ring.GetMinU());
  EXPECT_NEAR(both[0] + ring.GetMaxU() - ring.GetMinU(), alongU[0], 1e-5);
  EXPECT_NEAR(both[1], 0.5, 1e-5);
}

// A step that is shortened must be shortened along the way it went, not the other way round the
// period: from just above the seam the feet below it are reached.
TEST(InvertPoint, DampingAcrossTheSeamKeepsTheWayOfTheStep) {
  const NaiveBasis around = {3, {0, 1, 2, 3, 4, 5, 6, 7, 8}, true};
  const Surface3 wavy = MakeSurface(around, {1, {0, 0, 1, 1}}, [](int i, int j) {
    const double angle = (i - 1.5) * M_PI / 4;
    const double radius = 2 + 0.8 * std::sin(3.0 * i);
    return Point<3>{radius * std::cos(angle), radius * std::sin(angle), double(j)};
  });
  for (const double foot : {5.75, 6.0}) {
    Point<3> p = wavy.Eval(foot, 0.5);
    p[0] *= 3;
    p[1] *= 3;
    double nearest = INFINITY;
    for (int k = 0; k < 80000; ++k) {
      nearest = std::min(nearest, std::sqrt(DistPow(wavy.Eval(k * 8.0 / 80000, 0.5), p, 2)));
    }
    Point<2> uv = {0.05, 0.5};
    EXPECT_NEAR(wavy.InvertPoint(uv, p, kMoveU, 10), nearest, 1e-8) << foot;
  }
}

// At the centre of curvature of u's parabola the Newton system is singular. Its step is no step.
TEST(InvertPoint, ASingularStepLeavesThePair) {
  const Surface3 trough = PolynomialSurface(
      kQuadratic, kQuadratic, {{{{1.0, 1, 0}}, {{1.0, 0, 1}}, {{0.5, 2, 0}, {-0.5, 0, 0}}}});
  for (const int method : {kMoveU, kMoveV, kMoveBoth}) {
    Point<2> uv = {0, 0.1};
    EXPECT_EQ(trough.InvertPoint(uv, {0, 0.1, 0.5}, method, 10), 1.0) << method;
    EXPECT_EQ(uv, (Point<2>{0, 0.1}));
  }
}

TEST(InvertPoint, OverFlatsOnlyMapsTheStart) {
  ControlNet<AffinSpace<3>> net(2, 2, AffinSpace<3>(Point<3>{1, 2, 3}));
  const BSplineSurface<AffinSpace<3>> flats(1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}, net);
  double u = 1.5;
  double v = 0.5;
  const double distance = flats.InvertPoint(u, v, {5, 5, 5}, kMoveBoth, 10);
  EXPECT_EQ(distance, 0.0);
  EXPECT_TRUE(std::signbit(distance));
  EXPECT_EQ(u, 1.0);
  EXPECT_EQ(flats.InvertPointAlong(u, v, {5, 5, 5}, {1, 0, 0}, 10), 0.0);
}

TEST(InvertPointAlong, FindsTheFootWithinTheSectionPlane) {
  const NaiveBasis wide = {1, {-20, -20, 20, 20}};
  const auto plane = [&](double slopeU, double slopeV) {
    return PolynomialSurface(wide, wide,
                             {{{{1.0, 1, 0}}, {{1.0, 0, 1}}, {{slopeU, 1, 0}, {slopeV, 0, 1}}}});
  };
  const struct {
    Surface3 surface;
    Vector<3> direction;
    Point<2> expected;
    double distance;
  } cases[] = {
      {plane(0, 0), {1, 0, 0}, {0.2, 0.3}, 1.0},
      {plane(0, 0), {0.6, 0, 0.8}, {1.5333333333333333, 0.3}, 1.6666666666666667},
      {plane(0.5, 0.25), {1, 0, 0}, {0.2, 0.4941176470588235}, NAN},
      {plane(0, 0), Vector<3>{0.1, 0, 0.995}.Normalize(2), {10.15, 0.3}, NAN},
  };
  for (const auto& c : cases) {
    Point<2> uv = {0.5, 0.5};
    const double distance = c.surface.InvertPointAlong(uv, {0.2, 0.3, 1}, c.direction, 10);
    EXPECT_NEAR(uv[0], c.expected[0], 1e-9);
    EXPECT_NEAR(uv[1], c.expected[1], 1e-9);
    if (!std::isnan(c.distance)) {
      EXPECT_NEAR(distance, c.distance, 1e-9);
    }
  }

  // A parabolic cylinder z = u^2, cut across its axis: the foot on the parabola, found apart.
  const Surface3 cylinder = PolynomialSurface({2, {-2, -2, -2, 2, 2, 2}}, {1, {-2, -2, 2, 2}},
                                              {{{{1.0, 1, 0}}, {{1.0, 0, 1}}, {{1.0, 2, 0}}}});
  // Below the centre of curvature of the vertex, each has one foot.
  for (const Point<3> p :
       {Point<3>{0.7, 0.2, -0.5}, Point<3>{-1.0, -0.4, 0.3}, Point<3>{0.3, 1, 0.45}}) {
    double x = p[0];
    for (int i = 0; i < 50; ++i) {
      const double slope = 2 * (x - p[0]) + 4 * x * (x * x - p[2]);
      x -= slope / (2 + 12 * x * x - 4 * p[2]);
    }
    Point<2> uv = {p[0] + 0.1, p[1] - 0.3};
    const double distance = cylinder.InvertPointAlong(uv, p, {0, 1, 0}, 10);
    EXPECT_NEAR(uv[0], x, 1e-7);  // it stops at a residual of 1e-12
    EXPECT_NEAR(uv[1], p[1], 1e-7);
    EXPECT_NEAR(std::fabs(distance), std::hypot(x - p[0], x * x - p[2]), 1e-9);
  }
}

// Far outside a curved surface the turn of the section's tangent weighs most; a step that misjudges
// it ends beside the plane.
TEST(InvertPointAlong, ConvergesOntoTheSectionOfACylinderFromFarOutside) {
  const Surface3 ring = Ring(20);
  for (const double angle : {0.3, 1.0, 2.5, 4.0}) {
    for (const Vector<3>& tilt : {Vector<3>{0.3, 0.2, 1}, Vector<3>{-0.4, 0.1, 1}}) {
      SCOPED_TRACE(testing::Message() << angle << ", " << tilt[0]);
      const Point<3> p = {3.9 * std::cos(angle), 3.9 * std::sin(angle), 10};
      const Vector<3> normal = Vector<3>(tilt).Normalize(2);
      Point<2> uv = {0.0, 0.5};
      ring.FindStartParameter(uv, p, false);
      const double distance = ring.InvertPointAlong(uv, p, normal, 10);
      const Vector<3> offset = ring.Eval(uv) - p;
      const Vector<3> across = ring.Normal(uv).Cross(normal);
      EXPECT_NEAR(offset.Dot(normal), 0.0, 1e-6);
      EXPECT_NEAR(offset.Dot(across), 0.0, 1e-6);
      EXPECT_NEAR(std::fabs(distance), offset.Norm(2), 1e-12);
    }
  }
  // On the axis every normal is as near as any other: the Newton system is singular there.
  Point<2> uv = {0.0, 0.5};
  EXPECT_TRUE(std::isfinite(ring.InvertPointAlong(uv, {0, 0, 10}, {0, 0, 1}, 10)));
  EXPECT_TRUE(uv.IsFinite());
}

// A plane whose normal is that of the section plane leaves the step without a direction. The
// origin, where a trial at NaN would evaluate, lies nearer to the point than the plane does.
TEST(InvertPointAlong, ASingularStepLeavesThePair) {
  const NaiveBasis wide = {1, {-20, -20, 20, 20}};
  const Surface3 plane =
      PolynomialSurface(wide, wide, {{{{1.0, 1, 0}}, {{1.0, 0, 1}}, {{0.5, 0, 0}}}});
  Point<2> uv = {0.5, 0.5};
  EXPECT_DOUBLE_EQ(plane.InvertPointAlong(uv, {0, 0, 0}, {0, 0, 1}, 10), -std::sqrt(0.75));
  EXPECT_EQ(uv, (Point<2>{0.5, 0.5}));
}

TEST(FindStartParameter, TakesTheNearestSample) {
  const Surface3 surface = Wave();
  Point<2> uv = {7, 7};
  ASSERT_TRUE(surface.FindStartParameter(uv, surface.Eval(1.0, 0.2), false));
  EXPECT_NEAR(uv[0], 1.0, 2.0 / 17);
  EXPECT_NEAR(uv[1], 0.2, 2.0 / 17);
  Point<2> given = {1.0, 0.2};
  surface.FindStartParameter(given, surface.Eval(1.0, 0.2), true);
  EXPECT_EQ(given, (Point<2>{1.0, 0.2}));
  // A pair outside in u alone evaluates to the origin, on which the surface has its corner (0, 0).
  // It must not compete with the samples.
  Point<2> halfOutside = {-1.0, 0.2};
  surface.FindStartParameter(halfOutside, {0, 0, 0}, true);
  EXPECT_TRUE(surface.IsInsideDomain(halfOutside[0], halfOutside[1]));

  const Surface3 line = MakeSurface({1, {0, 0, 1, 1}}, {0, {0.5, 0.5}});
  Point<2> unchanged = {3, 4};
  EXPECT_FALSE(line.FindStartParameter(unchanged, {0, 0, 0}, false));
  EXPECT_EQ(unchanged, (Point<2>{3, 4}));
}

TEST(ClipToDomain, StopsAStepAtTheFirstBoundAndStaysInside) {
  const Surface3 square = MakeSurface({1, {0, 0, 1, 1}}, {1, {0, 0, 1, 1}});
  double u = 1.5;
  double v = 1.5;
  // Both leave at the same fraction: v is set exactly.
  EXPECT_EQ(square.ClipToDomain(u, v, 0.5, 0.5), 0.5);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(u, 1.0);
  const Surface3 surface = ShearedPatch().Make();
  std::mt19937 random(6);
  std::uniform_real_distribution<double> spread(-3, 3);
  for (int trial = 0; trial < 1000; ++trial) {
    double uNew = spread(random);
    double vNew = spread(random);
    surface.ClipToDomain(uNew, vNew, 0.4, 1.5);
    EXPECT_TRUE(surface.GetDomain(kU).Contains(uNew) && surface.GetDomain(kV).Contains(vNew));
  }
  EXPECT_TRUE(surface.IsOutsideDomain(0.0, 1.0));
  EXPECT_FALSE(surface.IsInsideDomain(0.1, 1.0));
  EXPECT_FALSE(Ring().IsOutsideDomain(-10, 0.5));
}

TEST(InvertPointNet, FindsFoldsOfTheParameterGrid) {
  const Surface3 bilinear = ShearedPatch().Make();
  double sum = 1;
  ControlNet<Point<3>> net;
  EXPECT_TRUE(bilinear.InvertPointNet(sum, net));
  EXPECT_EQ(sum, 0.0);
  EXPECT_EQ(net, bilinear.GetControlNet());

  // Knot averages beyond the end of the period must not look like a fold.
  const NaiveBasis closed = {4, {0, 1, 2, 3, 4, 5, 6, 7}, true};
  const Surface3 tube = MakeSurface(closed, {1, {0, 0, 1, 2, 2}}, [](int i, int j) {
    const double angle = i * M_PI / 3.5;
    return Point<3>{std::cos(angle), std::sin(angle), double(j)};
  });
  EXPECT_TRUE(tube.InvertPointNet(sum, net));

  const NaiveBasis cubic = {3, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}};
  Surface3 folded = MakeSurface(cubic, cubic, [](int i, int j) {
    return Point<3>{double(i), double(j), 0};
  });
  folded.EditControlNet()(2, 2) = {4.5, 2, 0};  // beyond its neighbour (3, 2)
  EXPECT_FALSE(folded.InvertPointNet(sum, net));
  int marked = 0;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) marked += std::isnan(net(i, j)[0]);
  }
  EXPECT_GT(marked, 0);
  EXPECT_TRUE(std::isnan(net(2, 2)[0]));
  EXPECT_FALSE(std::isnan(net(0, 5)[0]));
}

}  // namespace
}  // namespace knotfit::test
