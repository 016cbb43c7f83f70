#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "api/SurfaceFitterChecks.h"
#include "knotfit/knotfit.h"

// Boundaries and their normals through the exported fitter, judged by the naive basis: a tube
// closed in u, two patches on one shared edge, and normals whose knots are not their boundaries'.

namespace knotfit::test {
namespace {

constexpr double kNormalTolerance = 0.001;  // the fitter's default
constexpr double kPi = 3.141592653589793;
const std::vector<double> kBezierKnots = {0, 0, 0, 0, 1, 1, 1, 1};

// The parameters at which the fitter judges the normals: the 136 inner ones of an edge's domain.
std::vector<double> EdgeParameters(double first, double last) {
  std::vector<double> parameters;
  for (int k = 1; k <= 136; ++k) parameters.push_back(first + (last - first) * k / 137.0);
  return parameters;
}

// The sine of the angle between `across` and the plane normal to `normal`.
double SineToPlane(const std::array<double, 3>& across, const std::vector<double>& normal) {
  const double dot = across[0] * normal[0] + across[1] * normal[1] + across[2] * normal[2];
  return std::abs(dot) / (std::hypot(across[0], across[1], across[2]) *
                          std::hypot(normal[0], normal[1], normal[2]));
}

std::array<double, 3> Cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The sheet (x, y, c x² + a y²), with its normals Sx x Sy = (-2 c x, -2 a y, 1). A patch of it
// spans x in [x0, x0 + 2] over u in [0, 1] and y over v in [0, 1]; along each edge its points are
// cubic and its normals linear in the edge's parameter.
struct Sheet {
  double c = 0.05;
  double a = 0.3;
  double x0 = 0.0;

  std::array<double, 3> At(double u, double v) const {
    const double x = x0 + 2.0 * u;
    return {x, v, c * x * x + a * v * v};
  }
  std::array<double, 3> NormalAt(double u, double v) const {
    return {-2.0 * c * (x0 + 2.0 * u), -2.0 * a * v, 1.0};
  }

  // The control points of an edge's cubic Bezier curve: the points at t = 0 and 1 and, between,
  // the Bezier points of a quadratic in t, found from its values at 0, 1/2 and 1.
  std::vector<double> EdgePoints(int edge) const {
    const auto point = [&](double t) {
      const auto [u, v] = OnEdge(edge, t);
      return At(u, v);
    };
    const std::array<double, 3> p0 = point(0.0);
    const std::array<double, 3> pm = point(0.5);
    const std::array<double, 3> p1 = point(1.0);
    std::vector<double> rows;
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < 3; ++i) {
        // The quadratic's middle Bezier point, then degree elevation to a cubic.
        const double q1 = 2.0 * pm[i] - 0.5 * (p0[i] + p1[i]);
        const std::array<double, 4> cubic = {p0[i], (p0[i] + 2.0 * q1) / 3.0,
                                             (2.0 * q1 + p1[i]) / 3.0, p1[i]};
        rows.push_back(cubic[k]);
      }
    }
    return rows;
  }

  // The control points of an edge's normals over cubic `knots`: a linear function's B-spline
  // coefficients are its values at the knot averages.
  std::vector<double> EdgeNormals(int edge, const std::vector<double>& knots) const {
    std::vector<double> rows;
    for (size_t k = 0; k + 4 < knots.size(); ++k) {
      const double average = (knots[k + 1] + knots[k + 2] + knots[k + 3]) / 3.0;
      const auto [u, v] = OnEdge(edge, average);
      const std::array<double, 3> n = NormalAt(u, v);
      rows.insert(rows.end(), n.begin(), n.end());
    }
    return rows;
  }

  // count x count points at their own parameters, with `lift`(u, v) added to their heights.
  template <class Lift>
  std::vector<double> Samples(int count, Lift lift) const {
    std::vector<double> rows;
    for (int i = 0; i < count; ++i) {
      for (int j = 0; j < count; ++j) {
        const double u = i / (count - 1.0);
        const double v = j / (count - 1.0);
        const std::array<double, 3> x = At(u, v);
        rows.insert(rows.end(), {u, v, x[0], x[1], x[2] + lift(u, v)});
      }
    }
    return rows;
  }
};

// A fitter with the sheet's samples and edges, the boundary and normal curves as given.
struct BoundedFit {
  SurfaceFitter fitter;
  std::vector<double> rows;

  template <class Lift>
  BoundedFit(const Sheet& sheet, Lift lift) : rows(sheet.Samples(12, lift)) {
    fitter.AddPointGroup(0.01, static_cast<unsigned>(rows.size() / 5), rows.data());
  }
  void SetEdge(const Sheet& sheet, int edge) {
    fitter.SetBoundary(static_cast<SurfaceFitter::BdId>(edge), 3, 4, kBezierKnots.data(),
                       sheet.EdgePoints(edge).data(), false);
  }
  void SetNormals(const Sheet& sheet, int edge, const std::vector<double>& knots) {
    const std::vector<double> normals = sheet.EdgeNormals(edge, knots);
    fitter.SetBoundaryNormal(static_cast<SurfaceFitter::BdId>(edge), 3,
                             static_cast<unsigned>(normals.size() / 3), knots.data(),
                             normals.data(), false);
  }
};

// The surface's derivative across `edge` at (u, v).
std::array<double, 3> AcrossEdge(const FittedSurface& surface, int edge, double u, double v) {
  return AlongU(edge) ? surface.At(u, v, 0, 1) : surface.At(u, v, 1, 0);
}

// Whether the surface's edge is the boundary, and its tangent plane along the edge the normals'
// within the normal tolerance.
void ExpectEdgeAndNormals(const FittedSurface& surface, const Sheet& sheet, int edge,
                          const std::vector<double>* normalKnots) {
  SCOPED_TRACE("edge " + std::to_string(edge));
  const NaiveBasis bezier{3, kBezierKnots};
  const std::vector<double> points = sheet.EdgePoints(edge);
  std::vector<double> parameters = EdgeParameters(0.0, 1.0);
  for (const double t : parameters) {
    const auto [u, v] = OnEdge(edge, t);
    const std::array<double, 3> x = surface.At(u, v);
    const std::vector<double> y = NaiveCurvePoint(bezier, points.data(), 3, t);
    EXPECT_LE(std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]), 1e-12) << t;
    if (!normalKnots) continue;
    const NaiveBasis basis{3, *normalKnots};
    const std::vector<double> normals = sheet.EdgeNormals(edge, *normalKnots);
    const std::vector<double> n = NaiveCurvePoint(basis, normals.data(), 3, t);
    EXPECT_LE(SineToPlane(AcrossEdge(surface, edge, u, v), n), kNormalTolerance * (1.0 + 1e-9))
        << t;
  }
}

TEST(SurfaceFitter, ATubeClosedInUMeetsItsEndCirclesAndTheirNormals) {
  // A closed cubic about the z axis at both ends, with normals along its points' directions: the
  // tangent planes hold the z axis, so the tube's generators are straight.
  constexpr int kCount = 8;
  std::vector<double> knots;
  for (int i = 0; i <= kCount; ++i) knots.push_back(static_cast<double>(i) / kCount);
  const auto circle = [&](double z) {
    std::vector<double> points;
    for (int i = 0; i < kCount; ++i) {
      const double angle = 2.0 * kPi * i / kCount;
      points.insert(points.end(), {std::cos(angle), std::sin(angle), z});
    }
    return points;
  };
  const NaiveBasis closed{3, knots, true};
  const std::vector<double> bottom = circle(0.0);
  const std::vector<double> top = circle(1.0);
  std::vector<double> rows;
  for (int i = 0; i < 24; ++i) {
    for (int j = 0; j <= 10; ++j) {
      const double u = i / 24.0;
      const double v = j / 10.0;
      const std::vector<double> x = NaiveCurvePoint(closed, bottom.data(), 3, u);
      // A radial wave that leaves the ends at a slope, which a fit without the normals follows.
      const double wave = 1.0 + 0.01 * std::sin(kPi * v) * std::cos(2.0 * kPi * u);
      rows.insert(rows.end(), {u, v, wave * x[0], wave * x[1], v});
    }
  }

  SurfaceFitter fitter;
  fitter.SetClosedU(true);
  fitter.AddPointGroup(0.002, static_cast<unsigned>(rows.size() / 5), rows.data());
  fitter.SetBoundary(SurfaceFitter::VMin, 3, kCount, knots.data(), bottom.data(), true);
  fitter.SetBoundary(SurfaceFitter::VMax, 3, kCount, knots.data(), top.data(), true);
  fitter.SetBoundaryNormal(SurfaceFitter::VMin, 3, kCount, knots.data(), bottom.data(), true);
  fitter.SetBoundaryNormal(SurfaceFitter::VMax, 3, kCount, knots.data(), bottom.data(), true);
  ASSERT_EQ(fitter.Fit(), SurfaceFitter::Fitted);
  EXPECT_EQ(fitter.GetNormalTolerance(), kNormalTolerance);

  const FittedSurface surface = ReadSurface(fitter);
  ASSERT_TRUE(surface.IsFinite());
  EXPECT_TRUE(surface.u.closed);
  for (const double v : {0.0, 1.0}) {
    SCOPED_TRACE(v);
    const std::vector<double>& end = v == 0.0 ? bottom : top;
    // The seam of the closed direction is sampled too.
    std::vector<double> parameters = EdgeParameters(0.0, 1.0);
    parameters.insert(parameters.end(), {0.0, 1.0});
    for (const double u : parameters) {
      const std::array<double, 3> x = surface.At(u, v);
      const std::vector<double> y = NaiveCurvePoint(closed, end.data(), 3, u);
      EXPECT_LE(std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]), 1e-12) << u;
      if (u == 0.0 || u == 1.0) continue;
      const std::vector<double> n = NaiveCurvePoint(closed, bottom.data(), 3, u);
      const std::vector<double> tangent = NaiveCurvePoint(closed, bottom.data(), 3, u, 1);
      const double along = (n[0] * tangent[0] + n[1] * tangent[1]) /
                           (tangent[0] * tangent[0] + tangent[1] * tangent[1]);
      const std::vector<double> normal = {n[0] - along * tangent[0], n[1] - along * tangent[1],
                                          0.0};
      EXPECT_LE(SineToPlane(surface.At(u, v, 0, 1), normal), kNormalTolerance * (1.0 + 1e-9)) << u;
    }
  }
}

TEST(SurfaceFitter, TwoPatchesOnOneBoundaryAndItsNormalsMeetWithoutGapOrCrease) {
  // The sheet over x in [0, 2] and its continuation over [2, 4] share the edge x = 2: u = 1 of
  // the left patch, u = 0 of the right. The right patch's points rise from that edge with a slope
  // of their own, which a fit without the normals follows.
  Sheet left;
  Sheet right;
  right.x0 = 2.0;
  const auto flat = [](double, double) { return 0.0; };
  const auto rising = [](double u, double) { return 0.02 * u * (1.0 - u) * (1.0 - u); };
  const auto fit = [](const Sheet& sheet, int edge, auto lift, bool normals) {
    BoundedFit bounded(sheet, lift);
    bounded.SetEdge(sheet, edge);
    if (normals) bounded.SetNormals(sheet, edge, kBezierKnots);
    EXPECT_EQ(bounded.fitter.Fit(), SurfaceFitter::Fitted);
    return ReadSurface(bounded.fitter);
  };
  const FittedSurface a = fit(left, SurfaceFitter::UMax, flat, true);
  const FittedSurface b = fit(right, SurfaceFitter::UMin, rising, true);
  const FittedSurface plain = fit(right, SurfaceFitter::UMin, rising, false);
  ASSERT_TRUE(a.IsFinite() && b.IsFinite() && plain.IsFinite());

  const auto sine = [](const FittedSurface& s, const FittedSurface& t, double u, double v) {
    const std::array<double, 3> n = Cross(s.At(1.0, v, 1, 0), s.At(1.0, v, 0, 1));
    const std::array<double, 3> m = Cross(t.At(u, v, 1, 0), t.At(u, v, 0, 1));
    const std::array<double, 3> c = Cross(n, m);
    return std::hypot(c[0], c[1], c[2]) /
           (std::hypot(n[0], n[1], n[2]) * std::hypot(m[0], m[1], m[2]));
  };
  double plainCrease = 0.0;
  for (const double t : EdgeParameters(0.0, 1.0)) {
    const std::array<double, 3> x = a.At(1.0, t);
    const std::array<double, 3> y = b.At(0.0, t);
    EXPECT_LE(std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]), 1e-12) << t;
    // Each tangent plane is within the tolerance of the prescribed one, so both within twice it.
    EXPECT_LE(sine(a, b, 0.0, t), 2.0 * kNormalTolerance * (1.0 + 1e-9)) << t;
    plainCrease = std::max(plainCrease, sine(a, plain, 0.0, t));
  }
  EXPECT_GT(plainCrease, 2.0 * kNormalTolerance);
}

TEST(SurfaceFitter, NormalsWithKnotsOfTheirOwnAreMetWhetherOrNotTheirKnotsAreMerged) {
  // Four boundaries over one span; the normals of edges 2 and 1 have knots their boundaries lack.
  // Merged, the boundaries must take them too, so that the edges stay the caller's curves.
  const Sheet sheet;
  const std::vector<double> alongU = {0, 0, 0, 0, 0.25, 1, 1, 1, 1};
  const std::vector<double> alongV = {0, 0, 0, 0, 0.6, 1, 1, 1, 1};
  const std::array<const std::vector<double>*, 4> normalKnots = {&kBezierKnots, &alongV, &alongU,
                                                                 nullptr};
  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge);
    // Points that rise from every edge, so that only the normals hold the tangent planes there.
    BoundedFit bounded(sheet,
                       [](double u, double v) { return 0.05 * u * (1.0 - u) * v * (1.0 - v); });
    for (int edge = 0; edge < 4; ++edge) {
      bounded.SetEdge(sheet, edge);
      if (normalKnots[edge]) bounded.SetNormals(sheet, edge, *normalKnots[edge]);
    }
    bounded.fitter.MergeNormalKnots(merge);
    ASSERT_EQ(bounded.fitter.Fit(), SurfaceFitter::Fitted);
    const FittedSurface surface = ReadSurface(bounded.fitter);
    ASSERT_TRUE(surface.IsFinite());
    // u comes back from its scaling during the fit to the rounding.
    const auto has = [](const NaiveBasis& basis, double t) {
      return std::any_of(basis.knots.begin(), basis.knots.end(),
                         [t](double knot) { return std::abs(knot - t) <= 1e-15; });
    };
    if (merge) {
      EXPECT_TRUE(has(surface.u, 0.25));
      EXPECT_TRUE(has(surface.v, 0.6));
    }
    for (int edge = 0; edge < 4; ++edge)
      ExpectEdgeAndNormals(surface, sheet, edge, normalKnots[edge]);
  }
}

TEST(SurfaceFitter, NormalsWithoutAnyBoundaryAreDropped) {
  // Normals that would turn the tangent plane of edge 0 could only be met with its boundary.
  const Sheet sheet;
  BoundedFit alone(sheet, [](double, double) { return 0.0; });
  BoundedFit plain(sheet, [](double, double) { return 0.0; });
  const std::vector<double> steep = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1};
  alone.fitter.SetBoundaryNormal(SurfaceFitter::VMin, 3, 4, kBezierKnots.data(), steep.data(),
                                 false);
  ASSERT_EQ(alone.fitter.Fit(), SurfaceFitter::Fitted);
  ASSERT_EQ(plain.fitter.Fit(), SurfaceFitter::Fitted);
  EXPECT_EQ(ReadSurface(alone.fitter).controlPoints, ReadSurface(plain.fitter).controlPoints);
}

}  // namespace
}  // namespace knotfit::test
