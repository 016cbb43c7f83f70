#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fitting/ControlPointLayout.h"

namespace knotfit::test {
namespace {

using Entry = ControlPointLayout::Entry;
using Flat3 = AffinSpace<3>;

Flat3 PointFlat(double x, double y, double z) { return Flat3(Point<3>{x, y, z}); }
Flat3 LineFlat() { return Join(PointFlat(1, 2, 3), PointFlat(1, 3, 3)); }
Flat3 PlaneFlat() { return Join(LineFlat(), PointFlat(2, 2, 7)); }
Flat3 Space() { return Join(PlaneFlat(), PointFlat(-4, 1, 0)); }

struct LayoutCase {
  std::string name;
  int dimension;
  std::vector<Flat3> flats;
  int count;
  std::vector<int> offsets;
  std::vector<Entry> entries;
  std::vector<int> unknownPoints;
};

std::vector<LayoutCase> LayoutCases() {
  const Flat3 fixed = PointFlat(0, 0, 1);
  const Flat3 twice = Join(fixed, fixed);  // a line that cannot be taken apart
  return {
      {"every kind",
       3,
       {Space(), LineFlat(), fixed, PlaneFlat(), Flat3()},
       5,
       {2, 6, 8, 9},
       {{0, 0}, {2, 8}, {3, 0}, {1, 6}, {0, 1}},
       {0, 4, 0, 4, 0, 4, 3, 3, 1}},
      {"free and fixed",
       3,
       {Flat3(), fixed, Flat3(), Flat3()},
       4,
       {3, 9, 9, 9},
       {{0, 0}, {3, 0}, {0, 1}, {0, 2}},
       {0, 2, 3}},
      {"all fixed", 3, {fixed, fixed}, 2, {0, 0, 0, 0}, {{3, 0}, {3, 0}}, {}},
      {"one flat too few", 3, {fixed, fixed}, 3, {3, 9, 9, 9}, {{0, 0}, {0, 1}, {0, 2}}, {0, 1, 2}},
      {"one flat too many",
       3,
       {fixed, fixed, LineFlat()},
       2,
       {2, 6, 6, 6},
       {{0, 0}, {0, 1}},
       {0, 1}},
      {"degenerate line", 3, {twice, LineFlat()}, 2, {1, 3, 3, 4}, {{0, 0}, {2, 3}}, {0, 0, 0, 1}},
      {"undefined point", 3, {PointFlat(NAN, 0, 0), fixed}, 2, {1, 3, 3, 3}, {{0, 0}, {3, 0}}, {0}},
  };
}

TEST(ControlPointLayout, NumbersFreeThenRestrictedUnknownsByCodimension) {
  for (const auto& [name, dimension, flats, count, offsets, entries, unknownPoints] :
       LayoutCases()) {
    SCOPED_TRACE(name);
    const ControlPointLayout layout(dimension, count, std::span<const Flat3>(flats));
    EXPECT_EQ(layout.CodimOffsets(), offsets);
    EXPECT_EQ(layout.Entries(), entries);
    EXPECT_EQ(layout.UnknownCtrlPoints(), unknownPoints);
    EXPECT_EQ(layout.IsRegular(), offsets.back() == dimension * offsets.front());
  }
}

TEST(ControlPointLayout, RunTimeDimensionFixesPointsAndLeavesOtherFlatsFree) {
  using Flat0 = AffinSpace<0>;
  const Flat0 point(Point<0>{1.0, 2.0});
  const Flat0 line(
      std::vector<PointH<0>>{PointH<0>(Point<0>{1.0, 2.0}), PointH<0>(Point<0>{0.0, 2.0})});
  const Flat0 otherDimension(Point<0>{1.0, 2.0, 3.0});
  const std::vector<Flat0> flats = {point, line, otherDimension, Flat0()};
  const ControlPointLayout layout(2, 4, std::span<const Flat0>(flats));
  EXPECT_EQ(layout.CodimOffsets(), (std::vector<int>{3, 6, 6}));
  EXPECT_EQ(layout.Entries(), (std::vector<Entry>{{2, 0}, {0, 0}, {0, 1}, {0, 2}}));
  EXPECT_EQ(layout.Origin(0)[1], 2.0);
}

TEST(ControlPointLayout, DecomposesFlatsIntoAnOriginAndOrthonormalDirections) {
  const std::vector<Flat3> flats = {PlaneFlat(), LineFlat()};
  const ControlPointLayout layout(3, 2, std::span<const Flat3>(flats));
  EXPECT_DOUBLE_EQ(layout.Origin(1)[0], 1.0);
  for (int point = 0; point < 2; ++point) {
    EXPECT_EQ(layout.NrDirections(point), 2 - point);
    for (int u = 0; u < layout.NrDirections(point); ++u) {
      for (int v = 0; v < layout.NrDirections(point); ++v) {
        double dot = 0.0;
        for (int c = 0; c < 3; ++c)
          dot += layout.Direction(point, u)[c] * layout.Direction(point, v)[c];
        EXPECT_NEAR(dot, u == v ? 1.0 : 0.0, 1e-15);
      }
    }
  }
  // Projection moves a point onto the flat and keeps a point of it.
  std::vector<double> position = {5.0, -1.0, 4.0};
  layout.Project(1, position);
  EXPECT_DOUBLE_EQ(position[0], 1.0);
  EXPECT_DOUBLE_EQ(position[1], -1.0);
  EXPECT_DOUBLE_EQ(position[2], 3.0);
  layout.Project(1, position);
  EXPECT_DOUBLE_EQ(position[1], -1.0);
}

}  // namespace
}  // namespace knotfit::test
