#include <gtest/gtest.h>

#include "FitData.h"
#include "curvefit/BSCF_FN_LsqDistance.h"

namespace knotfit::test {
namespace {

using Constraints = ControlVector<SpaceFlat> (*)(const std::vector<double>& rows);

struct ReproductionCase {
  std::string name;
  NaiveBasis basis;
  Constraints constraints;  ///< Flats through the true control points; none if empty.
};

// Flats that hold control points where they are: the first and last fixed, the second on a line
// and the last but one on a plane through them.
ControlVector<SpaceFlat> EndConditions(const std::vector<double>& rows) {
  const int count = static_cast<int>(rows.size()) / 3;
  ControlVector<SpaceFlat> flats(count);
  const Point<3> second = Row(rows, 1);
  const Point<3> nextToLast = Row(rows, count - 2);
  flats.EditElements()[0] = SpaceFlat(Row(rows, 0));
  flats.EditElements()[1] = Line(second, second + Vector<3>{0.3, -1, 2});
  flats.EditElements()[count - 2] =
      Plane(nextToLast, nextToLast + Vector<3>{1, 0.2, 0}, nextToLast + Vector<3>{0, 1, 1});
  flats.EditElements()[count - 1] = SpaceFlat(Row(rows, count - 1));
  return flats;
}

ControlVector<SpaceFlat> EndsFixed(const std::vector<double>& rows) {
  const int count = static_cast<int>(rows.size()) / 3;
  ControlVector<SpaceFlat> flats(count);
  flats.EditElements()[0] = SpaceFlat(Row(rows, 0));
  flats.EditElements()[count - 1] = SpaceFlat(Row(rows, count - 1));
  return flats;
}

std::vector<ReproductionCase> ReproductionCases() {
  const NaiveBasis band{3, {0, 0, 0, 0, 0.3, 1, 1.2, 2, 2.5, 3, 3.5, 4, 5, 5, 5, 5}};
  return {
      {"dense", {3, {0, 0, 0, 0, 0.4, 1, 1, 1, 1}}, {}},
      {"band", band, {}},
      {"band with fixed ends", band, EndsFixed},
      {"unclamped band", {2, {0, 0.5, 1, 2, 2, 3, 4, 4.5, 5, 6, 7, 8}}, {}},
      {"cyclic", {3, {0, 0.7, 1.5, 2, 3.1, 4, 4.4, 5.5, 6, 7, 8}, true}, {}},
      {"dense cyclic", {2, {0, 1, 2.5, 3, 4}, true}, {}},
      {"bordered", band, EndConditions},
      {"dense bordered", {3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}}, EndConditions},
      {"quintic bordered", {5, {0, 0, 0, 0, 0, 0, 1, 2, 2.5, 3, 4, 4, 4, 4, 4, 4}}, EndConditions},
  };
}

TEST(BSCF_FN_LsqDistance, SamplesOfASplineGiveBackItsControlPoints) {
  for (const auto& [name, basis, constraints] : ReproductionCases()) {
    SCOPED_TRACE(name);
    const std::vector<double> rows = WavyControlPoints(basis.Count());
    SpaceData data;
    GiveBasis(data, basis);
    AddGroup(data, SampledGroup(basis, rows, Spread(basis, 8 * basis.Count()), 0.01));
    if (constraints) data.CtrlPointFlats = constraints(rows);

    ASSERT_TRUE(data.AllocateSystem());
    EXPECT_EQ(data.CtrlPointLayout.IsRegular(), constraints != EndConditions);
    BSCF_FN_LsqDistance<Point<3>> distance;
    EXPECT_TRUE(distance.SetupSystem(data));
    ASSERT_TRUE(data.System.Factorize(0.0));
    const auto solution = data.System.Solve();
    ASSERT_TRUE(solution);
    ASSERT_EQ(solution->size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR((*solution)[i], rows[i], 1e-10) << i;
  }
}

}  // namespace
}  // namespace knotfit::test
