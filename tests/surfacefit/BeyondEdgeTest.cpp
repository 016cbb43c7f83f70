#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "surfacefit/BeyondEdge.h"

namespace knotfit::test {
namespace {

// The flat patch z = 0 over the unit square, on its own x and y times `scale`.
PointSurface FlatPatch(double scale) {
  const KnotVector knots = {0, 0, scale, scale};
  ControlNet<Point<3>> net(2, 2);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) net(i, j) = {double(i), double(j), 0.0};
  }
  return PointSurface(1, 1, knots, knots, net);
}

// The surface falls short of a record that lies past an open edge on the plane of the surface
// there, and of no spike, no record just past the edge, none inward or along the edge, and none
// across a closed direction, which has no edge; so at any scale of the parameters, also where
// the squares of the tangents underflow or overflow.
TEST(BeyondEdge, TheSurfaceFallsShortOnlyOfRecordsThatContinueItPastAnOpenEdge) {
  constexpr double kTolerance = 0.01;
  struct Case {
    std::string name;
    Point<2> uv;
    Point<3> point;
    bool closedU;
    bool fallsShort;
  };
  const std::vector<Case> cases = {
      {"past the edge, on its plane", {1.0, 0.5}, {1.05, 0.5, 0.02}, false, true},
      {"past a corner", {1.0, 1.0}, {1.03, 1.04, -0.02}, false, true},
      {"measured beyond the edge", {1.3, 0.5}, {1.05, 0.5, 0.0}, false, true},
      {"past the least edge", {0.4, 0.0}, {0.4, -0.05, 0.0}, false, true},
      {"a spike at the edge", {1.0, 0.5}, {1.05, 0.5, 0.04}, false, false},
      {"just past the edge", {1.0, 0.5}, {1.015, 0.5, 0.0}, false, false},
      {"inward of the edge", {1.0, 0.5}, {0.9, 0.5, 0.0}, false, false},
      {"along the edge", {1.0, 0.5}, {1.0, 0.6, 0.0}, false, false},
      {"inside the domain", {0.5, 0.5}, {0.5, 0.6, 0.0}, false, false},
      {"across a closed direction", {1.0, 0.5}, {1.05, 0.5, 0.0}, true, false},
  };
  for (const double scale : {1.0, 0x1p-400, 0x1p400}) {
    const PointSurface surface = FlatPatch(scale);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", parameters times " << scale);
      SurfaceDomain domain = surface.GetDomain();
      domain.along[kU].closed = c.closedU;
      const Point<2> uv = {c.uv[kU] * scale, c.uv[kV] * scale};
      EXPECT_EQ(FallsShortOf(surface, domain, uv, c.point, kTolerance), c.fallsShort);
    }
  }
}

}  // namespace
}  // namespace knotfit::test
