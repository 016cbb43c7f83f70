#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "surfacefit/BSSF_Data.h"
#include "surfacefit/FitFixtures.h"

namespace knotfit::test {
namespace {

std::vector<double> KnotsOf(const BSSF_Data& data, Direction d) {
  const auto values = data.Along(d).Knots().Values();
  return {values.begin(), values.end()};
}

// Whether the count of each direction is that of its basis, so that a net can be built.
void ExpectConsistent(const BSSF_Data& data) {
  for (const Direction d : kDirections) {
    EXPECT_EQ(data.NrCtrlPoints(d), data.Along(d).Base.GetNrBaseFunctions()) << "direction " << d;
  }
}

TEST(BSSF_Data, StartsBicubicAndOpenOverTheUnitSquare) {
  BSSF_Data data;
  for (const Direction d : kDirections) {
    EXPECT_EQ(data.Along(d).Degree(), 3);
    EXPECT_EQ(data.NrCtrlPoints(d), 4);
    EXPECT_FALSE(data.Along(d).Closed());
    EXPECT_EQ(KnotsOf(data, d), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  }
  EXPECT_EQ(data.Dim(), 0u);
  EXPECT_FALSE(data.AllocateSystem());
}

struct SettingCase {
  std::string name;
  std::function<void(BSSF_Data&)> set;
  std::vector<double> knotsU;
  bool closedU;
};

TEST(BSSF_Data, SettersKeepKnotsAndCountsOfADirectionInLine) {
  const KnotVector given({0, 0, 0, 0, 1, 2, 2, 2, 2});
  const std::vector<SettingCase> cases = {
      {"too few control points",
       [](BSSF_Data& d) { d.SetNrCtrlPoints(kU, 2); },
       {0, 0, 0, 0, 1, 1, 1, 1},
       false},
      {"seven control points",
       [](BSSF_Data& d) { d.SetNrCtrlPoints(kU, 7); },
       {0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1},
       false},
      {"closed", [](BSSF_Data& d) { d.SetClosed(kU, true); }, {0, 0.25, 0.5, 0.75, 1}, true},
      {"closed with six control points",
       [](BSSF_Data& d) {
         d.SetClosed(kU, true);
         d.SetNrCtrlPoints(kU, 6);
       },
       {0, 1.0 / 6, 2.0 / 6, 3.0 / 6, 4.0 / 6, 5.0 / 6, 1},
       true},
      {"degree after a count",
       [](BSSF_Data& d) {
         d.SetNrCtrlPoints(kU, 5);
         d.SetDegree(kU, 1);
       },
       {0, 0, 0.25, 0.5, 0.75, 1, 1},
       false},
      {"the caller's knots",
       [&](BSSF_Data& d) { d.SetKnotVector(kU, given); },
       {0, 0, 0, 0, 1, 2, 2, 2, 2},
       false},
      {"the caller's knots, then closed",
       [&](BSSF_Data& d) {
         d.SetKnotVector(kU, given);
         d.SetClosed(kU, true);
       },
       {0, 0, 0, 0, 1, 2, 2, 2, 2},
       true},
      {"the caller's knots, then another degree",
       [&](BSSF_Data& d) {
         d.SetKnotVector(kU, given);
         d.SetDegree(kU, 1);
       },
       {0, 0, 0, 0, 1, 2, 2, 2, 2},
       false},
      {"a count too large for any knot vector",
       [](BSSF_Data& d) { d.SetNrCtrlPoints(kU, UINT_MAX); },
       {0, 0, 0, 0, 1, 1, 1, 1},
       false},
      {"a degree too large for any knot vector",
       [](BSSF_Data& d) { d.SetDegree(kU, UINT_MAX - 1); },
       {0, 0, 0, 0, 1, 1, 1, 1},
       false},
  };
  for (const auto& [name, set, knotsU, closedU] : cases) {
    SCOPED_TRACE(name);
    BSSF_Data data;
    set(data);
    EXPECT_EQ(KnotsOf(data, kU), knotsU);
    EXPECT_EQ(data.Along(kU).Closed(), closedU);
    EXPECT_EQ(KnotsOf(data, kV), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    ExpectConsistent(data);
  }
}

TEST(BSSF_Data, ItsOwnKnotVectorIsNotTakenOverAsTheCallers) {
  BSSF_Data data;
  data.AddGroup(PointGroupOf({RecordAt({0, 0, 0}, 2, 0), RecordAt({1, 1, 0}, 4, 1)}, 0.1));
  data.SetKnotVector(kU, data.Along(kU).Knots());
  data.Update();
  EXPECT_EQ(data.Along(kU).Domain(), (ParameterDomain{2, 4, false}));  // generated over the data
  EXPECT_FALSE(data.Along(kU).KnotVectorGiven);
}

TEST(BSSF_Data, ClearDropsSamplesAndConstraintsButKeepsTheSettings) {
  BSSF_Data data;
  data.SetDegree(kU, 2);
  data.SetClosed(kV, true);
  data.AddGroup(PointGroupOf({RecordAt({0, 0, 0}, 2, 0), RecordAt({1, 1, 0}, 4, 1)}, 0.1));
  ConstraintGrid grid(3, 4);
  grid(1, 1) = AffinSpace<3>(Point<3>{0, 0, 0});
  data.SetConstraints(grid);
  ASSERT_TRUE(data.AllocateSystem());
  EXPECT_EQ(data.Layout.NrFree(), 11);
  data.Clear();
  EXPECT_EQ(data.Dim(), 0u);
  EXPECT_FALSE(data.AllocateSystem());
  EXPECT_TRUE(data.PointGroups.empty());
  EXPECT_EQ(data.Constraints().size(), 0);
  EXPECT_EQ(data.Along(kU).Degree(), 2);
  EXPECT_TRUE(data.Along(kV).Closed());
  EXPECT_EQ(data.ParamMax, (Point<2>{1, 1}));
}

TEST(BSSF_Data, EnlargementWidensTheOpenDirectionsAtEveryAssignment) {
  BSSF_Data data;
  data.SetKnotVector(kV, KnotVector({0, 0, 0, 0, 4, 4, 4, 4}));
  data.SetEnlargement(0.2);
  EXPECT_EQ(data.Along(kU).Domain(), (ParameterDomain{-0.1, 1.1, false}));
  EXPECT_EQ(data.Along(kV).Domain(), (ParameterDomain{-0.1, 4.1, false}));
  data.SetEnlargement(0.2);
  EXPECT_DOUBLE_EQ(data.Along(kU).Domain().min, -0.22);
  EXPECT_DOUBLE_EQ(data.Along(kV).Domain().max, 4.22);

  // Nor does a factor that is not finite, which would leave the knots infinite.
  for (const double none : {-1.0, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    BSSF_Data other;
    other.SetEnlargement(none);
    EXPECT_EQ(other.Along(kU).Domain(), (ParameterDomain{0.0, 1.0, false}));
  }

  // Generated knots are enlarged from the box of the data, however often they are rebuilt.
  BSSF_Data fit;
  fit.SetEnlargement(0.5);
  fit.AddGroup(PointGroupOf({RecordAt({0, 0, 0}, 2, 0), RecordAt({1, 1, 0}, 4, 1)}, 0.1));
  fit.Update();
  fit.SetNrCtrlPoints(kU, 5);
  EXPECT_EQ(fit.Along(kU).Domain(), (ParameterDomain{1.75, 4.25, false}));
  EXPECT_EQ(fit.Along(kV).Domain(), (ParameterDomain{-0.25, 1.25, false}));

  // Knots of the caller given after the enlargement and then dropped for a count are generated
  // again, and widened with the other direction by the shorter range.
  BSSF_Data dropped;
  dropped.SetEnlargement(0.2);
  dropped.SetKnotVector(kU, KnotVector({0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
  dropped.SetNrCtrlPoints(kU, 6);
  dropped.AddGroup(PointGroupOf({RecordAt({0, 0, 0}, 0, 0), RecordAt({1, 2, 0}, 1, 2)}, 0.1));
  dropped.Update();
  EXPECT_EQ(dropped.Along(kU).Domain(), (ParameterDomain{-0.1, 1.1, false}));
  EXPECT_EQ(dropped.Along(kV).Domain(), (ParameterDomain{-0.1, 2.1, false}));
}

TEST(BSSF_Data, TheGroupPassCountsActiveRecordsBoxesThemAndClampsTolerances) {
  BSSF_Data data;
  std::vector<SurfacePoint> points = {RecordAt({0, 0, 0}, 1, 2), RecordAt({3, 4, 0}, 2, 5),
                                      RecordAt({100, 100, 100}, -7, 9)};
  points[2].Kind = RecordKind::kOutlier;
  data.AddGroup(PointGroupOf(points, 1e9));
  auto ignored = PointGroupOf({RecordAt({-50, 0, 0}, -50, -50)}, 0.5);
  ignored.GroupFlags = kGroupIgnored;
  data.AddGroup(ignored);
  BSSF_Data::NormalGroup normals;
  normals.Records = {NormalRecordAt({0, 0, 12}, 1.5, 3, {0, 0, 1})};
  normals.Tolerance = 2.0;
  normals.AngularTolerance = 5.0;
  data.AddGroup(normals);

  EXPECT_EQ(data.Dim(), 3u);
  EXPECT_EQ(data.NrPointConstraints, 2u);
  EXPECT_EQ(data.NrNormalConstraints, 1u);
  EXPECT_EQ(data.ParamMin, (Point<2>{1, 2}));
  EXPECT_EQ(data.ParamMax, (Point<2>{2, 5}));
  EXPECT_EQ(data.DataMax, (Point<3>{3, 4, 12}));
  EXPECT_EQ(data.PointGroups[0].Tolerance, 13.0);  // the diagonal of the box
  EXPECT_EQ(data.PointGroups[1].Tolerance, 0.5);
  EXPECT_EQ(KnotsOf(data, kV), (std::vector<double>{2, 2, 2, 2, 5, 5, 5, 5}));
  EXPECT_TRUE(data.CanBeFitted());

  // Ids number all records, of the point groups first, so that triangles can name them.
  std::vector<int> ids;
  data.ForEachRecord([&](const SurfacePoint& record) { ids.push_back(record.Id); });
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(data.FindVertex(3), (BSSF_Data::VertexRef{1, 0}));
  EXPECT_EQ(data.FindVertex(4), (BSSF_Data::VertexRef{2, 0}));
  EXPECT_FALSE(data.FindVertex(5).Exists());
  EXPECT_TRUE(data.IsUsable(data.FindVertex(1)));
  EXPECT_FALSE(data.IsUsable(data.FindVertex(2)));  // an outlier
  EXPECT_FALSE(data.IsUsable(data.FindVertex(3)));  // in an ignored group
  EXPECT_EQ(data.SlotOf(data.FindVertex(4)), 3u);
  EXPECT_EQ(data.NrSlots(), 4u);
}

TEST(BSSF_Data, RecordsAllAtOneParameterStillGiveKnotsThatSpanADomain) {
  BSSF_Data data;
  data.AddGroup(PointGroupOf({RecordAt({0, 0, 0}, 0.5, 0.5), RecordAt({0, 0, 0}, 0.5, 0.5)}, 1.0));
  data.Update();
  EXPECT_TRUE(data.CanBeFitted());
  EXPECT_LT(data.Along(kU).Domain().min, 0.5);
  EXPECT_GT(data.Along(kU).Domain().max, 0.5);
  EXPECT_EQ(data.PointGroups[0].Tolerance, 1.0);  // a box without a diagonal clamps at 1
}

TEST(BSSF_Data, NewGroupsRenumberTheControlPointsOfRegeneratedKnots) {
  const Surface3 surface =
      MakeSurface({3, {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1}}, {3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}});
  BSSF_Data data;
  data.AddGroup(PointGroupOf(GridSamples(surface, 2), 0.1));
  data.Update();
  data.SetSurface(surface);
  ASSERT_TRUE(data.AllocateSystem());
  EXPECT_EQ(data.Layout.Count(), 6 * 5);

  // The knots were not the caller's, so new groups bring degree + 1 control points back.
  data.AddGroup(PointGroupOf({RecordAt({10, 10, 10}, 0.5, 0.5)}, 0.1));
  ASSERT_TRUE(data.AllocateSystem());
  EXPECT_EQ(data.NrCtrlPoints(kU), 4);
  EXPECT_EQ(data.Layout.Count(), 4 * 4);
  EXPECT_DOUBLE_EQ(data.DataCentre[2], 0.5 * (10.0 + data.DataMin[2]));

  // The caller's knots stay, and still the centre of the data follows the new group.
  BSSF_Data given;
  given.AddGroup(PointGroupOf(GridSamples(surface, 2), 0.1));
  given.Update();
  TakeKnots(given, surface);
  given.Update();
  given.AddGroup(PointGroupOf({RecordAt({10, 10, 10}, 0.5, 0.5)}, 0.1));
  given.Update();
  EXPECT_EQ(given.NrCtrlPoints(kU), 6);
  EXPECT_DOUBLE_EQ(given.DataCentre[2], 0.5 * (10.0 + given.DataMin[2]));
}

TEST(BSSF_Data, FixedControlPointsWidenTheSphereOfTheData) {
  BSSF_Data data;
  data.AddGroup(PointGroupOf({RecordAt({0, 0, 0}, 0, 0), RecordAt({2, 2, 2}, 1, 1)}, 1.0));
  ConstraintGrid grid(4, 4);
  grid(0, 0) = AffinSpace<3>(Point<3>{-4, 1, 1});
  grid(1, 2) = Join(AffinSpace<3>(Point<3>{0, 0, 0}), AffinSpace<3>(Point<3>{1, 0, 0}));
  grid(2, 2) = Join(grid(1, 2), AffinSpace<3>(Point<3>{0, 1, 0}));
  data.SetConstraints(grid);
  data.Update();
  EXPECT_EQ(data.Layout.CodimOffsets(), (std::vector<int>{13, 39, 41, 42}));
  EXPECT_EQ(data.DataCentre, (Point<3>{-1, 1, 1}));
  EXPECT_DOUBLE_EQ(data.DataRadius, std::sqrt(9.0 + 1 + 1));

  // A grid of another size, as after a new count, leaves every control point free.
  data.SetNrCtrlPoints(kV, 5);
  data.Update();
  EXPECT_EQ(data.Layout.CodimOffsets(), (std::vector<int>{20, 60, 60, 60}));
  EXPECT_EQ(data.DataCentre, (Point<3>{1, 1, 1}));
}

TEST(BSSF_Data, FacesNameTheRecordsAtTheirCorners) {
  BSSF_Data data;
  data.AddGroup(PointGroupOf({RecordAt({0, 0, 0}, 0, 0), RecordAt({1, 0, 0}, 1, 0)}, 1.0));
  data.AddGroup(PointGroupOf({RecordAt({0, 1, 0}, 0, 1), RecordAt({1, 1, 0}, 1, 1)}, 1.0));
  unsigned first[] = {0, 1, 3};
  unsigned second[] = {0, 3, 2};
  data.AddTriangle(3, first);
  data.AddTriangle(3, second);
  const auto& faces = data.Faces();
  ASSERT_EQ(faces.size(), 2u);
  // The walk of a face begins at its second vertex.
  EXPECT_EQ(faces[0].corners, (std::array<BSSF_Data::VertexRef, 3>{{{0, 1}, {1, 1}, {0, 0}}}));
  EXPECT_EQ(faces[1].corners, (std::array<BSSF_Data::VertexRef, 3>{{{1, 1}, {1, 0}, {0, 0}}}));
}

}  // namespace
}  // namespace knotfit::test
