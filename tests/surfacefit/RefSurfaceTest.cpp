#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "surfacefit/BSSF_Data.h"
#include "surfacefit/InserterData.h"

namespace knotfit {
namespace {

using test::Knots;

struct ReferenceCase {
  std::string name;
  Knots reference;  // in u; v is the data's
  bool valid;
};

TEST(UpdateRefSurface, RefinesTheReferenceToTheKnotsOrDropsIt) {
  const Knots data = {2, {0, 0, 0, 0.5, 1, 1, 1}};
  const Knots v = {2, {0, 0, 0, 1, 1, 1}};
  const std::vector<ReferenceCase> cases = {
      {"the same knots", data, true},
      {"a knot fewer", {2, {0, 0, 0, 1, 1, 1}}, true},
      {"a knot the data lacks", {2, {0, 0, 0, 0.4, 1, 1, 1}}, false},
      {"more control points than the data", {2, {0, 0, 0, 0.4, 0.6, 1, 1, 1}}, false},
      {"another degree", {3, {0, 0, 0, 0, 1, 1, 1, 1}}, false},
      {"closed where the data is open", {2, {0, 0.5, 1}, true}, false},
  };
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    BSSF_Data fit;
    test::Fill(fit, data, v, {test::PointsOf({{0.5, 0.5}})});
    const PointSurface reference = test::Wavy(c.reference, v);
    fit.ReferenceSurface = reference;
    fit.ReferenceSurfaceValid = true;
    fit.UpdateRefSurface();
    EXPECT_EQ(fit.ReferenceSurfaceValid, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(fit.ReferenceSurface.GetKnotVectorU(), fit.Along(kU).Knots());
    EXPECT_EQ(fit.ReferenceSurface.GetControlNet().dim(kU), fit.NrCtrlPoints(kU));
    for (const double u : {0.1, 0.45, 0.5, 0.93}) {
      const Point<3> p = fit.ReferenceSurface.Eval(u, 0.3);
      const Point<3> q = reference.Eval(u, 0.3);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], q[k], 1e-13);
    }
  }
}

TEST(UpdateRefSurface, DropsAnOpenReferenceOnceTheDirectionIsClosed) {
  const Knots open = {2, {0, 0, 0, 0.5, 1, 1, 1}};
  BSSF_Data fit;
  test::Fill(fit, open, open, {test::PointsOf({{0.5, 0.5}})});
  fit.ReferenceSurface = test::Wavy(open, open);
  fit.ReferenceSurfaceValid = true;
  fit.SetClosed(kV, true);
  fit.UpdateRefSurface();
  EXPECT_FALSE(fit.ReferenceSurfaceValid);
}

TEST(SetSurface, TakesTheShapeOfTheSurfaceOver) {
  BSSF_Data fit;
  test::Fill(fit, {2, {0, 0, 0, 1, 1, 1}}, {1, {0, 0, 1, 1}}, {test::PointsOf({{0.5, 0.5}})});
  const Knots u = {3, {0, 0.25, 0.5, 0.75, 1}, true};
  const Knots v = {2, {0, 0, 0, 0.3, 0.6, 1, 1, 1}};
  fit.SetSurface(test::Wavy(u, v));
  EXPECT_TRUE(fit.SurfaceValid);
  EXPECT_TRUE(fit.Along(kU).Closed());
  EXPECT_FALSE(fit.Along(kV).Closed());
  EXPECT_EQ(fit.Along(kU).Degree(), 3);
  EXPECT_EQ(fit.Along(kV).Degree(), 2);
  EXPECT_EQ(fit.Along(kU).Knots(), KnotVector(u.values, true));
  EXPECT_EQ(fit.Along(kV).Knots(), KnotVector(v.values));
  EXPECT_EQ(fit.NrCtrlPoints(kU), 4);
  EXPECT_EQ(fit.NrCtrlPoints(kV), 5);
}

}  // namespace
}  // namespace knotfit
