#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "curvefit/BSCF_BendOfPoints.h"
#include "curves/ParamPoint.h"

namespace knotfit::test {
namespace {

struct BendCase {
  std::string name;
  std::vector<std::array<double, 2>> points;  // in the order of their parameters
  size_t index;                               // of the record judged
  double deviation;                           // its distance from the curve, in tolerances
  bool onBend;
};

std::vector<std::array<double, 2>> Sine(double shift, size_t moved) {
  std::vector<std::array<double, 2>> points;
  for (int i = 0; i <= 10; ++i) {
    const double x = 0.05 * i;
    points.push_back({x, 0.2 * std::sin(x) + (static_cast<size_t>(i) == moved ? shift : 0.0)});
  }
  return points;
}

std::vector<BendCase> BendCases() {
  // The first points of the spiral r = angle, 1,000 evenly along eight turns: one to two radii of
  // curvature apart.
  const std::vector<std::array<double, 2>> spiral{{0.0, 0.0},        {0.5077, 0.9562},
                                                  {-0.4146, 1.7545}, {-1.6565, 1.6699},
                                                  {-2.6567, 0.9151}, {-3.2020, -0.2174}};
  // The points of a cycloid as they approach a cusp, evenly in its angle.
  const std::vector<std::array<double, 2>> cusp{{125.5008, 1.0497}, {125.5585, 0.7865},
                                                {125.6007, 0.5599}, {125.6299, 0.3708},
                                                {125.6483, 0.2200}, {125.6584, 0.1080}};
  return {
      {"a point of the spiral's first bend, which the curve cuts", spiral, 1, 31.0, true},
      {"its first point", spiral, 0, 54.0, true},
      {"a point of the bend, but beyond tolerance as noise would put it", spiral, 1, 2.5, false},
      {"a point moved up off a sine", Sine(1.0, 5), 5, 100.0, false},
      {"a point moved down off a sine", Sine(-1.0, 5), 5, 100.0, false},
      {"a first point moved up", Sine(1.0, 0), 0, 100.0, false},
      {"a first point moved down", Sine(-1.0, 0), 0, 100.0, false},
      {"a last point moved down", Sine(-1.0, 10), 10, 100.0, false},
      // The points bend steadily, but the record lies on its neighbours' segment: a curve that
      // passes them and misses it has the record's parameter wrong, and does not cut a bend.
      {"a point beside a cusp, on its neighbours' segment", cusp, 3, 12.0, false},
  };
}

TEST(BSCF_BendOfPoints, TellsARecordOnABendThatTheCurveCutsFromOneThatStrays) {
  const double tolerance = 0.02;
  for (const auto& [name, points, index, deviation, onBend] : BendCases()) {
    SCOPED_TRACE(name);
    std::vector<ParamPoint<2>> records;
    for (size_t i = 0; i < points.size(); ++i) {
      records.emplace_back(Point<2>{points[i][0], points[i][1]}, static_cast<double>(i));
    }
    records[index].Deviation = deviation;
    records[index].Distance = deviation * tolerance;
    const auto order = [](size_t i) { return std::array<size_t, 2>{i - 1, i + 1}; };
    EXPECT_EQ(BSCF_BendOfPoints::Holds(records, order, index, deviation), onBend);
    // In reverse order the same.
    std::vector<ParamPoint<2>> reversed(records.rbegin(), records.rend());
    EXPECT_EQ(BSCF_BendOfPoints::Holds(reversed, order, points.size() - 1 - index, deviation),
              onBend);
  }
}

TEST(BSCF_BendOfPoints, TellsACurveThatRunsOutPastARecordFromOneThatTheRecordStraysFrom) {
  // Five points 1.26 apart on a circle, of radius 20 as where a spiral of eight turns has its
  // points bow out 2 tolerances off the segment between their neighbours, or of radius 2 as near
  // its centre; the middle one, moved out by `shift`, is judged, with the curve `curveOut`
  // tolerances farther out than it (inwards where negative).
  const double tolerance = 0.02;
  const auto arc = [](double shift, double radius = 20.0) {
    std::vector<std::array<double, 2>> points;
    for (int i = -2; i <= 2; ++i) {
      const double angle = 1.26 * i / radius;
      const double r = radius + (i == 0 ? shift : 0.0);
      points.push_back({r * std::sin(angle), r * std::cos(angle)});
    }
    return points;
  };
  struct Case {
    std::string name;
    std::vector<std::array<double, 2>> points;
    double deviation;  // of the middle record, in tolerances
    double curveOut;   // where the curve passes it, in tolerances outwards along the radius
    double neighbour;  // the deviation of the record after it
    bool overshoots;
  };
  for (const auto& [name, points, deviation, curveOut, neighbour, overshoots] : std::vector<Case>{
           {"a curve that bulges out past a point of the circle", arc(0.0), 4.8, 4.8, 0.1, true},
           {"a curve that cuts the circle inside the point", arc(0.0), 4.8, -4.8, 0.1, false},
           {"a point moved outwards, the curve on the circle", arc(1.0), 50.0, -50.0, 0.1, false},
           {"a point moved outwards, the curve short of it", arc(1.0), 30.0, -30.0, 0.1, false},
           {"a point moved inwards, the curve on the circle", arc(-1.0), 50.0, 50.0, 0.1, false},
           {"a point on its neighbours' segment", arc(-2.0 * tolerance), 4.8, 4.8, 0.1, false},
           {"a point near the curve", arc(0.0), 2.5, 2.5, 0.1, false},
           {"a neighbour beyond tolerance too", arc(0.0), 4.8, 4.8, 1.5, false},
           {"points that sample the circle coarsely", arc(0.0, 2.0), 4.8, 4.8, 0.1, false},
       }) {
    SCOPED_TRACE(name);
    std::vector<ParamPoint<2>> records;
    for (size_t i = 0; i < points.size(); ++i) {
      records.emplace_back(Point<2>{points[i][0], points[i][1]}, static_cast<double>(i));
      records.back().Deviation = 0.1;
    }
    records[2].Deviation = deviation;
    records[2].Distance = deviation * tolerance;
    records[3].Deviation = neighbour;
    // Outwards is along the radius, away from the circle's centre at (0, 0).
    const auto& middle = records[2];
    const double radius = std::hypot(middle[0], middle[1]);
    const double scale = 1.0 + curveOut * tolerance / radius;
    const Point<2> foot{middle[0] * scale, middle[1] * scale};
    const auto order = [](size_t i) { return std::array<size_t, 2>{i - 1, i + 1}; };
    EXPECT_EQ(BSCF_BendOfPoints::Overshoots(records, order, 2, deviation, foot), overshoots);
  }
}

}  // namespace
}  // namespace knotfit::test
