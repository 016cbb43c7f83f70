#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "surfacefit/BSSF_Data.h"
#include "surfacefit/FitFixtures.h"
#include "surfacefit/StraysBetween.h"
#include "surfaces/TestSurfaces.h"

namespace knotfit::test {
namespace {

// A row of records at u = 0 .. 4 on a surface of degree 1 whose control points lie at the
// records, with one more column of them halfway between the records at u = 2 and u = 3, at
// `bump` off the line of those two: the only place where the surface leaves the polyline of the
// row, which lies at v = 5. `along(u)` is the row's own shape, on a plane that rises across it.
struct BentRow {
  const char* name;
  double (*along)(double);
  double bump;
  bool strays;
};

constexpr double kTolerance = 0.01;
constexpr double kAcrossSlope = 0.5;

// Bent as z = 0.2 (u - 2)^2: the shape lies below the chord between u = 2 and 3, by 0.05 at its
// middle.
double Parabola(double u) { return 0.2 * (u - 2.0) * (u - 2.0); }
double Straight(double) { return 0.0; }
constexpr double kRow = 5.0;

BSSF_Data DataOf(const BentRow& row) {
  const std::vector<double> us = {0.0, 1.0, 2.0, 2.5, 3.0, 4.0};
  const std::vector<double> vs = {0.0, 5.0, 10.0};
  const NaiveBasis u{1, {0.0, 0.0, 1.0, 2.0, 2.5, 3.0, 4.0, 4.0}};
  const NaiveBasis v{1, {0.0, 0.0, 5.0, 10.0, 10.0}};
  const auto height = [&](double s, double t) { return row.along(s) + kAcrossSlope * t; };
  const Surface3 surface = MakeSurface(u, v, [&](int i, int j) {
    double z = height(us[i], vs[j]);
    // Halfway, on the row, the bump rises off the chord of the two records either side.
    if (i == 3 && j == 1) {
      const double chord = 0.5 * (height(2.0, kRow) + height(3.0, kRow));
      z = chord + row.bump;
    }
    return Point<3>{us[i], vs[j], z};
  });
  std::vector<SurfacePoint> records;
  for (int column = 0; column <= 4; ++column) {
    records.push_back(RecordAt(surface.Eval(column, kRow), column, kRow));
  }
  BSSF_Data data;
  data.AddGroup(PointGroupOf(records, kTolerance));
  data.Update();
  TakeKnots(data, surface);
  data.SetSurface(surface);
  return data;
}

// The surface between two records may leave their segment by the bound, and further towards the
// side that the shape bends to, as the records beyond tell, but not further on the other side: a
// crease between two records of a row bends away from their chord one way, and a surface that
// bulged the other way by the same amount succeeded 4.6 tolerances off the creased panel.
TEST(StraysBetween, TheBendOfARowAllowsTheSurfaceToLeaveTheChordOnlyTowardsIt) {
  const std::vector<BentRow> rows = {{"straight, within the bound", Straight, 0.025, false},
                                     {"straight, beyond the bound", Straight, 0.04, true},
                                     {"bent, towards the bend", Parabola, -0.09, false},
                                     {"bent, far beyond twice the bend", Parabola, -0.2, true},
                                     {"bent, away from the bend", Parabola, 0.06, true},
                                     {"bent, away within the bound", Parabola, 0.025, false}};
  for (const BentRow& row : rows) {
    SCOPED_TRACE(row.name);
    const BSSF_Data data = DataOf(row);
    const std::vector<Stray> strays = StraysBetweenRecords(data);
    EXPECT_EQ(!strays.empty(), row.strays);
    for (const Stray& stray : strays) {
      EXPECT_EQ(stray.direction, kU);
      EXPECT_NEAR(stray.parameter, 2.5, 1e-12);
    }
  }
}

}  // namespace
}  // namespace knotfit::test
