#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "surfacefit/Boundaries.h"
#include "surfacefit/BoundaryFixtures.h"
#include "surfacefit/FitFixtures.h"

namespace knotfit::test {
namespace {

const std::vector<double> kCubicKnots = {0, 0, 0, 0, 1, 1, 1, 1};

// Whether two curves are one curve: equal at parameters all over the domain.
void ExpectSameCurve(const BoundaryCurve& a, const BoundaryCurve& b, double tolerance) {
  ASSERT_EQ(a.GetDomain(), b.GetDomain());
  for (int k = 0; k <= 40; ++k) {
    const double t = a.GetMin() + a.GetDomain().Length() * k / 40.0;
    EXPECT_LE(std::sqrt(DistPow(a.Eval(t), b.Eval(t), 2)), tolerance) << "at " << t;
  }
}

BoundaryCurve Curve(int degree, const std::vector<double>& knots, const std::vector<double>& rows,
                    bool closed = false) {
  ControlVector<Point<3>> points;
  for (size_t k = 0; k + 2 < rows.size(); k += 3) {
    points.Append({rows[k], rows[k + 1], rows[k + 2]});
  }
  return BoundaryCurve(degree, KnotVector(knots, closed), points);
}

// A curve's knots and control point rows, as the boundaries take them.
struct CurveArrays {
  std::vector<double> knots;
  std::vector<double> rows;
};

CurveArrays ArraysOf(const BoundaryCurve& curve) {
  CurveArrays arrays;
  const auto knots = curve.GetKnotVector().Values();
  arrays.knots.assign(knots.begin(), knots.end());
  for (const Point<3>& p : curve.GetControlVector().Elements())
    arrays.rows.insert(arrays.rows.end(), p.begin(), p.end());
  return arrays;
}

TEST(SurfaceBoundaries, TakingOverKeepsTheShapesAndGivesBothEdgesOneKnotVector) {
  const Paraboloid surface;
  SurfaceBoundaries boundaries;
  for (int edge = 0; edge < kNrEdges; ++edge) surface.SetEdge(boundaries, edge, false);
  // Edge 1 with a knot that edge 3 lacks: both end with it.
  BoundaryCurve uMax = *boundaries.Boundary(kEdgeUMax);
  uMax.InsertKnot(0.3, 1);
  const CurveArrays arrays = ArraysOf(uMax);
  boundaries.SetBoundary(kEdgeUMax, 3, 5, arrays.knots.data(), arrays.rows.data(), false);

  std::vector<BoundaryCurve> before;
  for (int edge = 0; edge < kNrEdges; ++edge) before.push_back(*boundaries.Boundary(edge));
  BSSF_Data data;
  data.SetDegree(kU, 2);
  ASSERT_TRUE(boundaries.CheckBoundaries(data, 0.001, false));

  for (int edge = 0; edge < kNrEdges; ++edge) {
    SCOPED_TRACE(edge);
    ExpectSameCurve(*boundaries.Boundary(edge), before[edge], 1e-14);
    const Direction along = kEdgePlaces[edge].along;
    EXPECT_EQ(data.Along(along).Degree(), 3);
    EXPECT_EQ(data.Along(along).Knots(), boundaries.Boundary(edge)->GetKnotVector());
  }
  // Four control points are too few: edges 0 and 2 get the middle knot.
  EXPECT_EQ(data.Along(kU).Knots(), (KnotVector{0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
  EXPECT_EQ(data.NrCtrlPoints(kU), 5);
  EXPECT_EQ(data.Along(kV).Knots(), (KnotVector{0, 0, 0, 0, 0.3, 1, 1, 1, 1}));
}

TEST(SurfaceBoundaries, InsertsKnotsEvenlyFromBothEnds) {
  BoundaryCurve curve =
      Curve(3, {0, 0, 0, 0, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 2, 0, 2, 0, 1, 3, 1, 1, 4, 0, 0});
  const BoundaryCurve before = curve;
  InsertKnotsEvenly(3, curve);
  EXPECT_EQ(curve.GetKnotVector(),
            (KnotVector{0, 0, 0, 0, 1.0 / 3.0, 2.0 / 3.0, 1, 1.5, 2, 2, 2, 2}));
  ExpectSameCurve(curve, before, 1e-14);
}

TEST(SurfaceBoundaries, MergingNormalKnotsLeavesBoundariesAndNormalsAlike) {
  const Paraboloid surface;
  SurfaceBoundaries boundaries;
  surface.SetEdge(boundaries, kEdgeVMin, true);
  surface.SetEdge(boundaries, kEdgeVMax, true);
  // The normals of edge 2 carry a knot of their own, which edge 0 and both boundaries must get.
  BoundaryCurve normal = *boundaries.Normal(kEdgeVMax);
  normal.InsertKnot(0.25, 1);
  const CurveArrays arrays = ArraysOf(normal);
  boundaries.SetBoundaryNormal(kEdgeVMax, 3, 5, arrays.knots.data(), arrays.rows.data(), false);

  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge);
    SurfaceBoundaries copy = boundaries;
    BSSF_Data data;
    ASSERT_TRUE(copy.CheckBoundaries(data, 0.001, merge));
    const KnotVector& u = data.Along(kU).Knots();
    EXPECT_EQ(copy.Boundary(kEdgeVMin)->GetKnotVector(), u);
    EXPECT_EQ(copy.Boundary(kEdgeVMax)->GetKnotVector(), u);
    EXPECT_EQ(u.Multiplicity(0.25), merge ? 1 : 0);
    if (merge) {
      EXPECT_EQ(copy.Normal(kEdgeVMin)->GetKnotVector(), u);
      EXPECT_EQ(copy.Normal(kEdgeVMax)->GetKnotVector(), u);
    }
    // Neither v edge has a boundary, so v gets five control points for the strips.
    EXPECT_EQ(data.NrCtrlPoints(kV), 5);
  }

  // Normals of another degree go with their boundaries only while their knots are not merged.
  const std::vector<double> quadratic = {0, 0, 0, 1, 1, 1};
  const std::vector<double> normals = {0, 0, 2, -0.2, 0, 2, -0.4, 0, 2};
  boundaries.SetBoundaryNormal(kEdgeVMin, 2, 3, quadratic.data(), normals.data(), false);
  for (const bool merge : {false, true}) {
    SurfaceBoundaries copy = boundaries;
    BSSF_Data data;
    EXPECT_EQ(copy.CheckBoundaries(data, 0.001, merge), !merge) << merge;
  }
}

struct BadBoundaries {
  std::string name;
  std::function<void(SurfaceBoundaries&)> set;
  bool consistent;
};

TEST(SurfaceBoundaries, CheckFailsOnBoundariesThatDoNotGoTogether) {
  const Paraboloid surface;
  const auto all = [&](SurfaceBoundaries& b) {
    for (int edge = 0; edge < kNrEdges; ++edge) surface.SetEdge(b, edge, true);
  };
  // Edge 2 of the paraboloid, moved up at its last control point, all in a unit of `scale`.
  const auto liftCorner = [&](double dz, double scale = 1.0) {
    return [&surface, dz, scale](SurfaceBoundaries& b) {
      for (int edge = 0; edge < kNrEdges; ++edge) {
        std::vector<double> rows = surface.EdgePoints(edge, false);
        if (edge == kEdgeVMax) rows.back() += dz;
        for (double& x : rows) x *= scale;
        b.SetBoundary(edge, 3, 4, kCubicKnots.data(), rows.data(), false);
      }
    };
  };
  const auto replace = [&](int edge, unsigned degree, unsigned count,
                           const std::vector<double>& knots, const std::vector<double>& rows,
                           bool normal = false) {
    return [=, &surface](SurfaceBoundaries& b) {
      for (int e = 0; e < kNrEdges; ++e) surface.SetEdge(b, e, true);
      if (normal) {
        b.SetBoundaryNormal(edge, degree, count, knots.data(), rows.data(), false);
      } else {
        b.SetBoundary(edge, degree, count, knots.data(), rows.data(), false);
      }
    };
  };
  const std::vector<double> edge2 = surface.EdgePoints(kEdgeVMax, false);
  std::vector<double> nan = edge2;
  nan[4] = std::nan("");
  const std::vector<double> quadratic = {0, 1, 0.3, 1, 1, 0.4, 2, 1, 0.5};
  // A straight edge of degree 33, one more than a surface direction can take.
  std::vector<double> knots33(34, 0.0);
  knots33.resize(68, 1.0);
  std::vector<double> line33;
  for (int k = 0; k < 34; ++k) line33.insert(line33.end(), {k / 33.0, 1.0, 0.0});
  std::vector<double> flippedNormals = surface.EdgePoints(kEdgeUMax, true);
  for (double& x : flippedNormals) x = -x;
  std::vector<double> tiltedNormals = surface.EdgePoints(kEdgeUMax, true);
  tiltedNormals[0] += 0.01;  // at the corner (umax, vmin)

  const std::vector<BadBoundaries> cases = {
      {"the paraboloid's own", all, true},
      {"corners 2.5e-9 apart, squared", liftCorner(0.00005), true},
      {"corners 1.21e-8 apart, squared", liftCorner(0.00011), false},
      {"corners 5e-5 apart in a unit of 1e-9", liftCorner(0.00005, 1e-9), true},
      {"corners 1e-3 apart in a unit of 1e-9", liftCorner(0.001, 1e-9), false},
      {"another degree opposite", replace(kEdgeVMax, 2, 3, {0, 0, 0, 1, 1, 1}, quadratic), false},
      {"another domain opposite", replace(kEdgeVMax, 3, 4, {0, 0, 0, 0, 2, 2, 2, 2}, edge2), false},
      {"a normal over another domain",
       replace(kEdgeVMax, 3, 4, {0, 0, 0, 0, 2, 2, 2, 2}, surface.EdgePoints(kEdgeVMax, true),
               true),
       false},
      {"too few control points", replace(kEdgeVMax, 3, 3, {0, 0, 0, 0, 1, 1, 1}, edge2), false},
      {"a degree beyond any surface's", replace(kEdgeVMax, 33, 34, knots33, line33), false},
      {"no control points", replace(kEdgeVMax, 0, 0, {0}, {0, 0, 0}), false},
      {"a point that is not a number", replace(kEdgeVMax, 3, 4, kCubicKnots, nan), false},
      {"a knot that is not a number",
       replace(kEdgeVMax, 3, 4, {0, 0, 0, 0, 1, 1, 1, std::nan("")}, edge2), false},
      {"a domain without length", replace(kEdgeVMax, 3, 4, {0, 0, 0, 0, 0, 0, 0, 0}, edge2), false},
      {"opposite normals at the corners",
       replace(kEdgeUMax, 3, 4, kCubicKnots, flippedNormals, true), true},
      {"normals 0.005 apart at a corner",
       replace(kEdgeUMax, 3, 4, kCubicKnots, tiltedNormals, true), false},
      {"a closed curve opposite an open one",
       [&](SurfaceBoundaries& b) {
         all(b);
         const std::vector<double> rows = {0, 1, 0, 1, 1, 0.4, 2, 1, 0.2, 1, 1.5, 0};
         b.SetBoundary(kEdgeVMax, 3, 4, std::vector<double>{0, 0.25, 0.5, 0.75, 1}.data(),
                       rows.data(), true);
       },
       false},
  };
  for (const BadBoundaries& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceBoundaries boundaries;
    c.set(boundaries);
    BSSF_Data data;
    EXPECT_EQ(boundaries.CheckBoundaries(data, 0.001, false), c.consistent);
  }

  // Normals are not judged at the corners by a tolerance that nothing meets; the fit of the
  // strips fails on it instead.
  for (const double tolerance : {0.0, -1.0}) {
    SurfaceBoundaries boundaries;
    replace(kEdgeUMax, 3, 4, kCubicKnots, tiltedNormals, true)(boundaries);
    BSSF_Data data;
    EXPECT_TRUE(boundaries.CheckBoundaries(data, tolerance, false)) << tolerance;
  }
}

TEST(SurfaceBoundaries, IgnoresBadEdgesAndRemembersMalformedCurvesUntilReplaced) {
  const Paraboloid surface;
  SurfaceBoundaries boundaries;
  const std::vector<double> rows = surface.EdgePoints(kEdgeVMin, false);
  for (const int edge : {-1, 4, 1000}) {
    boundaries.SetBoundary(edge, 3, 4, kCubicKnots.data(), rows.data(), false);
    boundaries.SetBoundaryNormal(edge, 3, 4, kCubicKnots.data(), rows.data(), false);
  }
  EXPECT_FALSE(boundaries.HasAnyBoundary());
  EXPECT_FALSE(boundaries.HasAnyNormal());

  boundaries.SetBoundary(kEdgeVMin, 3, 2, kCubicKnots.data(), rows.data(), false);
  BSSF_Data data;
  EXPECT_TRUE(boundaries.HasAnyBoundary());
  EXPECT_EQ(boundaries.Boundary(kEdgeVMin), nullptr);
  EXPECT_FALSE(boundaries.CheckBoundaries(data, 0.001, false));
  EXPECT_FALSE(boundaries.CheckBoundaries(data, 0.001, false));
  surface.SetEdge(boundaries, kEdgeVMin, false);
  EXPECT_TRUE(boundaries.CheckBoundaries(data, 0.001, false));
}

TEST(SurfaceBoundaries, CheckFailsWhereTheKnotsAcrossAnEdgeDoNotRepeat) {
  const Paraboloid surface;
  for (const bool clamped : {true, false}) {
    SCOPED_TRACE(clamped);
    SurfaceBoundaries boundaries;
    surface.SetEdge(boundaries, kEdgeVMin, false);
    BSSF_Data data;
    const KnotVector v = clamped ? KnotVector{0, 0, 0, 0, 0.5, 1, 1, 1, 1}
                                 : KnotVector{-3, -2, -1, 0, 0.5, 1, 1, 1, 1};
    data.SetKnotVector(kV, v);
    EXPECT_EQ(boundaries.CheckBoundaries(data, 0.001, false), clamped);
  }
}

TEST(SurfaceBoundaries, ClosedDirectionsLoseTheirEdges) {
  const Paraboloid surface;
  SurfaceBoundaries boundaries;
  for (int edge = 0; edge < kNrEdges; ++edge) surface.SetEdge(boundaries, edge, true);
  BSSF_Data data;
  data.SetClosed(kU, true);
  bool coons = true;
  ASSERT_TRUE(boundaries.PrepareBoundaries(data, 0.001, false, coons));
  EXPECT_NE(boundaries.Boundary(kEdgeVMin), nullptr);
  EXPECT_NE(boundaries.Boundary(kEdgeVMax), nullptr);
  EXPECT_EQ(boundaries.Boundary(kEdgeUMax), nullptr);
  EXPECT_EQ(boundaries.Normal(kEdgeUMin), nullptr);
  EXPECT_TRUE(coons);  // waits for four boundaries

  // Closed curves along u close u, and the edges across it go, though the data was open.
  SurfaceBoundaries closing;
  const std::vector<double> knots = {0, 0.25, 0.5, 0.75, 1};
  std::vector<double> ring = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  closing.SetBoundary(kEdgeVMin, 3, 4, knots.data(), ring.data(), true);
  for (size_t k = 2; k < ring.size(); k += 3) ring[k] = 1.0;
  closing.SetBoundary(kEdgeVMax, 3, 4, knots.data(), ring.data(), true);
  surface.SetEdge(closing, kEdgeUMax, false);
  surface.SetEdge(closing, kEdgeUMin, false);
  BSSF_Data open;
  ASSERT_TRUE(closing.CheckBoundaries(open, 0.001, false));
  EXPECT_TRUE(open.Along(kU).Closed());
  EXPECT_EQ(closing.Boundary(kEdgeUMax), nullptr);
  EXPECT_EQ(closing.Boundary(kEdgeUMin), nullptr);
}

TEST(SurfaceBoundaries, PrepareFixesTheOuterRowsToTheBoundaries) {
  const Paraboloid surface;
  SurfaceBoundaries boundaries;
  surface.SetEdge(boundaries, kEdgeVMin, false);
  surface.SetEdge(boundaries, kEdgeVMax, false);
  BSSF_Data data;
  data.AddGroup(surface.Samples(6, 0.01));
  data.SetEnlargement(0.2);
  bool coons = false;
  ASSERT_TRUE(boundaries.PrepareBoundaries(data, 0.001, false, coons));
  EXPECT_EQ(data.GetEnlargement(), 0.0);
  // The rows fixed to the boundaries lie at the ends of the data, not of a widened domain.
  EXPECT_EQ(data.Along(kV).Domain(),
            (ParameterDomain{data.ParamMin[kV], data.ParamMax[kV], false}));
  const ConstraintGrid& grid = data.Constraints();
  ASSERT_TRUE(data.ConstraintsInForce());
  const int countV = data.NrCtrlPoints(kV);
  for (int i = 0; i < grid.dim(kU); ++i) {
    for (int j = 0; j < countV; ++j) {
      const bool edge = j == 0 || j == countV - 1;
      EXPECT_EQ(grid(i, j).Grade(), edge ? 1 : 0) << i << ", " << j;
    }
    const Point<3>& first = boundaries.Boundary(kEdgeVMin)->GetControlVector().Stored(i);
    Point<3> fixed;
    std::vector<Vector<3>> directions;
    grid(i, 0).Decompose(fixed, directions);
    EXPECT_LE(std::sqrt(DistPow(fixed, first, 2)), 1e-15);
  }
}

TEST(SurfaceBoundaries, ReparametrizationIsUndoneOntoTheExactEnds) {
  // Edges along u of length 4, along v of length 1, over [0, 1] each: u is scaled by 1/4.
  Paraboloid surface;
  surface.length = 4.0;
  surface.a = surface.b = 0.0;
  SurfaceBoundaries boundaries;
  for (int edge = 0; edge < kNrEdges; ++edge) surface.SetEdge(boundaries, edge, false);
  BSSF_Data data;
  data.AddGroup(surface.Samples(3, 0.01));
  bool coons = false;
  ASSERT_TRUE(boundaries.PrepareBoundaries(data, 0.001, false, coons));
  std::vector<double> before;
  data.ForEachRecord([&](const SurfacePoint& record) { before.push_back(record.Parameter[kU]); });

  const auto saved = boundaries.ReparametrizeByBoundaries(data);
  ASSERT_TRUE(saved);
  EXPECT_DOUBLE_EQ(saved->factor, 0.25);
  EXPECT_EQ(data.Along(kU).Knots().back(), 0.25);
  EXPECT_EQ(boundaries.Boundary(kEdgeVMax)->GetMax(), 0.25);
  size_t k = 0;
  data.ForEachRecord(
      [&](const SurfacePoint& record) { EXPECT_EQ(record.Parameter[kU], 0.25 * before[k++]); });

  // A surface fitted in the scaled parameters, and where it puts each record.
  ControlNet<Point<3>> net(5, 5);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) net(i, j) = IrregularPoint(i, j);
  }
  data.FittedSurface =
      PointSurface(3, 3, data.Along(kU).Knots(), data.Along(kV).Knots(), std::move(net));
  std::vector<Point<3>> fitted;
  data.ForEachRecord([&](const SurfacePoint& record) {
    fitted.push_back(data.FittedSurface.Eval(record.Parameter));
  });
  boundaries.UndoReparametrization(data, *saved);
  EXPECT_EQ(data.Along(kU).Knots(), (KnotVector{0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
  EXPECT_EQ(data.FittedSurface.GetKnotVectorU(), data.Along(kU).Knots());
  EXPECT_EQ(boundaries.Boundary(kEdgeVMin)->GetKnotVector(), data.Along(kU).Knots());
  k = 0;
  data.ForEachRecord([&](const SurfacePoint& record) {
    EXPECT_NEAR(record.Parameter[kU], before[k], 1e-15);
    EXPECT_LE(std::sqrt(DistPow(data.FittedSurface.Eval(record.Parameter), fitted[k], 2)), 1e-14);
    ++k;
  });

  // Boundaries in one direction alone scale nothing.
  SurfaceBoundaries alongU;
  surface.SetEdge(alongU, kEdgeVMin, false);
  surface.SetEdge(alongU, kEdgeVMax, false);
  EXPECT_FALSE(alongU.ReparametrizeByBoundaries(data));
}

TEST(MergeKnotsFromCurve, InsertsTheInteriorKnotsTheSurfaceLacks) {
  const KnotVector present = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  const KnotVector strip = {0, 0, 0, 0, 0.25, 0.5, 0.5, 1, 1, 1, 1};
  PointSurface surface(3, 1, present, KnotVector{0, 0, 1, 1}, ControlNet<Point<3>>(5, 2));
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 2; ++j) surface.EditControlNet()(i, j) = IrregularPoint(i, j);
  }
  const PointSurface before = surface;
  EXPECT_TRUE(MergeKnotsFromCurve(strip, surface, present, kU));
  EXPECT_EQ(surface.GetKnotVectorU(), strip);
  EXPECT_EQ(surface.GetControlNet().dim(kU), 7);
  for (const double u : {0.1, 0.3, 0.5, 0.8}) {
    EXPECT_LE(std::sqrt(DistPow(surface.Eval(u, 0.4), before.Eval(u, 0.4), 2)), 1e-14);
  }
}

}  // namespace
}  // namespace knotfit::test
