#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "FitData.h"
#include "curvefit/BSCF_FN_LsqDistance.h"
#include "curves/CurveTools.h"
#include "fitting/ReseatingCases.h"
#include "support/DenseReference.h"

namespace knotfit::test {
namespace {

using Constraints = ControlVector<SpaceFlat> (*)(const std::vector<double>& rows);

struct ReproductionCase {
  std::string name;
  NaiveBasis basis;
  Constraints constraints;  ///< Flats through the true control points; none if empty.
  bool frames = false;      ///< Whether a frame record asks for the coupled layout.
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
      {"coupled band with fixed ends", band, EndsFixed, true},
      {"coupled cyclic", {3, {0, 0.7, 1.5, 2, 3.1, 4, 4.4, 5.5, 6, 7, 8}, true}, {}, true},
      {"coupled dense", {3, {0, 0, 0, 0, 0.4, 1, 1, 1, 1}}, {}, true},
      {"bordered, frames aside", band, EndConditions, true},
  };
}

TEST(BSCF_FN_LsqDistance, SamplesOfASplineGiveBackItsControlPoints) {
  for (const auto& [name, basis, constraints, frames] : ReproductionCases()) {
    SCOPED_TRACE(name);
    const std::vector<double> rows = WavyControlPoints(basis.Count());
    SpaceData data;
    GiveBasis(data, basis);
    AddGroup(data, SampledGroup(basis, rows, Spread(basis, 8 * basis.Count()), 0.01));
    if (frames) {
      // Far from the curve: it would spoil the fit if it added anything.
      FrameGroup<3> group;
      group.Records.emplace_back();
      group.Records.back().Parameter = basis.Min();
      static_cast<Point<3>&>(group.Records.back()) = Point<3>{0, 0, 1};
      group.Tolerance = Point<3>{1, 1, 1};
      data.FrameGroups.Edit().push_back(group);
      data.FrameGroups.Changed();
    }
    // Tangents of the curve itself, drawn towards the derivative of the present curve.
    data.TangentGroups.Edit().push_back(SampledTangents(basis, rows, Spread(basis, 9), 0.1, 5.0));
    data.TangentGroups.Changed();
    if (constraints) data.CtrlPointFlats = constraints(rows);
    data.SetCurve(TrueCurve(basis, rows));

    ASSERT_TRUE(data.AllocateSystem());
    EXPECT_EQ(data.CtrlPointLayout.IsRegular(), constraints != EndConditions);
    EXPECT_EQ(data.GetNrFrameConstraints(), frames ? 1u : 0u);
    BSCF_FN_LsqDistance<Point<3>> distance;
    EXPECT_TRUE(distance.SetupSystem(data));
    ASSERT_TRUE(data.System.Factorize(0.0));
    const auto solution = data.System.Solve();
    ASSERT_TRUE(solution);
    ASSERT_EQ(solution->size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR((*solution)[i], rows[i], 1e-10) << i;
  }
}

// A flat through a point along explicit directions, as the independent solve needs them.
struct Constraint {
  int point;
  std::vector<double> origin;
  std::vector<std::vector<double>> directions;  ///< Orthonormal.
};

struct WeightedCase {
  std::string name;
  NaiveBasis basis;
  std::vector<Constraint> constraints;
};

std::vector<WeightedCase> WeightedCases() {
  const NaiveBasis band{3, {0, 0, 0, 0, 0.3, 1, 1.2, 2, 2.5, 3, 3.5, 4, 5, 5, 5, 5}};
  const double r = 1 / std::sqrt(2.0);
  return {
      {"dense", {3, {0, 0, 0, 0, 0.4, 1, 1, 1, 1}}, {}},
      {"band", band, {}},
      {"cyclic", {2, {0, 0.7, 1.5, 2, 3.1, 4, 4.4, 5.5, 6}, true}, {}},
      {"bordered",
       band,
       {{0, {0, 0, 0}, {}},
        {1, {1, 1, 0}, {{0, 0, 1}}},
        {10, {7, 2, 1}, {{r, r, 0}, {0, 0, 1}}},
        {11, {9, 0, 1}, {}}}},
  };
}

// Noisy samples of a wave in two groups of different tolerance, and records that must not count.
std::vector<PointGroup<3>> NoisyGroups(const NaiveBasis& basis) {
  std::vector<PointGroup<3>> groups(4);
  groups[0].Tolerance = 0.5;
  groups[1].Tolerance = 0.02;
  groups[2].Tolerance = 1.0;
  groups[3].Tolerance = 1.0;
  groups[3].GroupFlags = kGroupIgnored;
  const std::vector<double> parameters = Spread(basis, 12 * basis.Count());
  for (size_t i = 0; i < parameters.size(); ++i) {
    const double t = parameters[i];
    const Point<3> point{std::cos(t) + 0.1 * std::sin(37.0 * i), std::sin(2 * t),
                         t + 0.05 * std::cos(11.0 * i)};
    groups[i % 2].Records.emplace_back(point, t);
  }
  const Point<3> far{100, -100, 50};
  for (const int kind : {RecordKind::kOutlier, RecordKind::kExcluded, RecordKind::kWatched}) {
    groups[2].Records.emplace_back(far, parameters[3]);
    groups[2].Records.back().Kind = kind;
  }
  if (!basis.closed) {
    groups[2].Records.emplace_back(far, basis.Min() - 0.5);
    groups[2].Records.emplace_back(far, basis.Max() + 1e-9);
  }
  groups[3].Records.emplace_back(far, parameters[5]);
  return groups;
}

// Minimises the sum over the records of |curve(t) - point|^2 / tolerance (the tolerance is not
// squared) with every constrained control point at origin + directions * unknowns.
std::vector<double> WeightedLeastSquares(const NaiveBasis& basis,
                                         const std::vector<PointGroup<3>>& groups,
                                         const std::vector<Constraint>& constraints) {
  const int count = basis.Count();
  const int size = 3 * count;
  // Unknowns: the coordinates of free control points, then the coefficients of the flats.
  std::vector<std::vector<double>> columns;
  std::vector<double> origin(size, 0.0);
  std::vector<bool> constrained(count, false);
  for (const Constraint& constraint : constraints) {
    constrained[constraint.point] = true;
    for (int c = 0; c < 3; ++c) origin[3 * constraint.point + c] = constraint.origin[c];
    for (const auto& direction : constraint.directions) {
      std::vector<double> column(size, 0.0);
      for (int c = 0; c < 3; ++c) column[3 * constraint.point + c] = direction[c];
      columns.push_back(column);
    }
  }
  for (int j = 0; j < count; ++j) {
    for (int c = 0; c < 3 && !constrained[j]; ++c) {
      std::vector<double> column(size, 0.0);
      column[3 * j + c] = 1.0;
      columns.push_back(column);
    }
  }
  const size_t unknowns = columns.size();
  DenseMatrix normal = DenseZero(unknowns, unknowns);
  DenseVector rhs(unknowns);
  for (const PointGroup<3>& group : groups) {
    if (group.IsIgnored()) continue;
    for (const auto& record : group.Records) {
      const double t = record.Parameter;
      if (!IsActive(record.Kind) || (!basis.closed && !(basis.Min() <= t && t <= basis.Max())))
        continue;
      // The curve at t is rows * x; residual = rows * (columns * y + origin) - point.
      for (int c = 0; c < 3; ++c) {
        std::vector<double> row(unknowns, 0.0);
        double offset = -record[c];
        for (int j = 0; j < count; ++j) {
          const double value = basis.Value(j, t);
          offset += value * origin[3 * j + c];
          for (size_t u = 0; u < unknowns; ++u) row[u] += value * columns[u][3 * j + c];
        }
        for (size_t u = 0; u < unknowns; ++u) {
          rhs[u] -= row[u] * offset / group.Tolerance;
          for (size_t v = 0; v < unknowns; ++v) normal[u][v] += row[u] * row[v] / group.Tolerance;
        }
      }
    }
  }
  const DenseVector solution = DenseSolve(normal, rhs);
  std::vector<double> points = origin;
  for (size_t u = 0; u < unknowns; ++u) {
    for (int k = 0; k < size; ++k) points[k] += columns[u][k] * solution[u];
  }
  return points;
}

SpaceFlat FlatOf(const Constraint& constraint) {
  const Point<3> origin{constraint.origin[0], constraint.origin[1], constraint.origin[2]};
  SpaceFlat flat(origin);
  for (const auto& d : constraint.directions)
    flat = Join(flat, SpaceFlat(origin + Vector<3>{d[0], d[1], d[2]}));
  return flat;
}

TEST(BSCF_FN_LsqDistance, SolvesLeastSquaresWeightedByTheReciprocalTolerance) {
  for (const auto& [name, basis, constraints] : WeightedCases()) {
    SCOPED_TRACE(name);
    const std::vector<PointGroup<3>> groups = NoisyGroups(basis);
    SpaceData data;
    GiveBasis(data, basis);
    for (const auto& group : groups) AddGroup(data, group);
    if (!constraints.empty()) {
      ControlVector<SpaceFlat> flats(basis.Count());
      for (const Constraint& constraint : constraints)
        flats.EditElements()[constraint.point] = FlatOf(constraint);
      data.CtrlPointFlats = flats;
    }
    ASSERT_TRUE(data.AllocateSystem());
    BSCF_FN_LsqDistance<Point<3>> distance;
    distance.SetupSystem(data);
    ASSERT_TRUE(data.System.Factorize(0.0));
    const auto solution = data.System.Solve();
    ASSERT_TRUE(solution);
    // Update bounds no tolerance here: the data are larger than every one.
    const std::vector<double> expected = WeightedLeastSquares(basis, groups, constraints);
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_NEAR((*solution)[i], expected[i], 1e-9) << i;
  }
}

struct CountCase {
  std::string name;
  NaiveBasis basis;
  std::vector<double> parameters;
};

std::vector<CountCase> CountCases() {
  std::vector<CountCase> cases;
  const auto add = [&](std::string name, int degree, std::vector<double> knots, bool closed,
                       std::vector<double> parameters) {
    cases.push_back({std::move(name), {degree, std::move(knots), closed}, std::move(parameters)});
  };
  add("clamped", 3, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, false, {0, 0.5, 1, 1, 2.5, 3});
  add("inner knot of full multiplicity", 2, {0, 0, 0, 1, 1, 1, 2, 2, 2}, false, {0.5, 1, 1.5, 2});
  add("end knot above full multiplicity", 2, {0, 0, 0, 0, 0, 1, 2, 2, 2}, false, {0.5, 1, 2});
  add("unclamped", 2, {0, 0.5, 1, 2, 2, 3, 4, 4.5}, false, {1, 1.5, 2, 2.5, 3, 0.2, 4.1});
  add("closed", 3, {0, 0.7, 1.5, 2, 3.1, 4}, true, {0, 0.7, 1, 3.9, 4, 4.5, -0.5});
  add("closed, fewer functions than twice the degree", 3, {0, 1, 3, 4, 5, 6}, true,
      {0, 0.5, 1, 2.5, 3, 6});
  return cases;
}

// For each control point the records at which its function is not zero: the divisor of its rows.
TEST(BSCF_FN_LsqDistance, CountsTheRecordsThatReachEachControlPoint) {
  for (const auto& [name, basis, parameters] : CountCases()) {
    SCOPED_TRACE(name);
    PointGroup<3> points;
    points.Tolerance = 1.0;
    TangentGroup<3> tangents;
    tangents.Tolerance = 1.0;
    tangents.AngleTolerance = 5.0;
    for (const double t : parameters) {
      points.Records.emplace_back(Point<3>{t, 0, 0}, t);
      tangents.Records.emplace_back();
      tangents.Records.back().Parameter = t;
    }
    SpaceData data;
    GiveBasis(data, basis);
    AddGroup(data, points);
    data.TangentGroups.Edit().push_back(tangents);
    data.TangentGroups.Changed();
    data.Update();
    std::vector<unsigned> positions;
    std::vector<unsigned> directions;
    BSCF_FN_LsqDistance<Point<3>>().CountRecords(data, positions, directions);
    ASSERT_EQ(positions.size(), static_cast<size_t>(basis.Count()));
    for (int j = 0; j < basis.Count(); ++j) {
      unsigned reached = 0;
      unsigned sloped = 0;
      for (double t : parameters) {
        if (!basis.closed && !(basis.Min() <= t && t <= basis.Max())) continue;
        reached += basis.Value(j, t) != 0.0;
        sloped += basis.Value(j, t, 1) != 0.0;
      }
      EXPECT_EQ(positions[j], 2 * reached) << j;
      EXPECT_GE(directions[j], sloped) << j;
    }
  }
}

// The curve (3t, 0, 0) over [0, 1].
BSplineCurve<Point<3>> Segment() {
  return {3, KnotVector({0, 0, 0, 0, 1, 1, 1, 1}), {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}};
}

PointGroup<3> GroupOf(std::vector<std::pair<double, Point<3>>> records, double tolerance) {
  PointGroup<3> group;
  group.Tolerance = tolerance;
  for (const auto& [t, point] : records) group.Records.emplace_back(point, t);
  return group;
}

TEST(BSCF_FN_LsqDistance, MeasuresAtTheParameterOrAtTheProjection) {
  SpaceData data;
  AddGroup(data, GroupOf({{0.2, {0.9, 0.4, 0}}, {2.0, {3, 1, 0}}, {-1.0, {-0.3, 0, 0.4}}}, 0.25));
  PointGroup<3> kept = GroupOf({{0.2, {0.9, 0.4, 0}}}, 0.25);
  kept.GroupFlags = kGroupKeepsParameters;
  AddGroup(data, kept);
  data.SetCurve(Segment());
  BSCF_FN_LsqDistance<Point<3>> distance;

  struct Expected {
    std::vector<double> distances;
    std::vector<double> corrections;
  };
  // Parameters beyond the domain are measured at its ends.
  const Expected at{{0.5, 1.0, 0.5, 0.5}, {}};
  const Expected projected{{0.4, 1.0, 0.5, 0.5}, {0.3, 1.0, 0.0, 0.2}};
  for (const bool correct : {false, true}) {
    SCOPED_TRACE(correct);
    const Expected& expected = correct ? projected : at;
    distance.Evaluate(data, correct);
    std::vector<double> distances;
    for (const auto& group : data.PointGroups()) {
      for (const auto& record : group.Records) distances.push_back(record.Distance);
    }
    ASSERT_EQ(distances.size(), expected.distances.size());
    for (size_t i = 0; i < distances.size(); ++i)
      EXPECT_NEAR(distances[i], expected.distances[i], 1e-12);
    EXPECT_EQ(data.ParamCorrections.size(), correct ? 4u : 0u);
    for (size_t i = 0; i < data.ParamCorrections.size(); ++i) {
      EXPECT_NEAR(data.ParamCorrections[i], expected.corrections[i], 1e-12);
    }
    EXPECT_NEAR(data.MaxDeviation, 4.0, 1e-12);
    EXPECT_EQ(data.PointGroups().front().NrBeyond, 3u);
    EXPECT_EQ(data.PointGroups().front().Records[0].Parameter, 0.2)
        << "the driver applies corrections";
  }
}

// The hairpin of the reseating cases in the plane z = 0, its arms along x and its height along y.
TEST(BSCF_FN_LsqDistance, ARecordBeyondToleranceOfAMostlyFittedGroupStartsAgainNearest) {
  std::vector<Point<3>> polygon;
  for (const auto& [along, height] : kHairpinPolygon) polygon.push_back({along, height, 0.0});
  const BSplineCurve<Point<3>> hairpin(
      3, KnotVector(std::vector<double>(kHairpinKnots.begin(), kHairpinKnots.end())),
      ControlVector<Point<3>>(polygon));
  for (const ReseatingCase& c : ReseatingCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<double, Point<3>>> records = {{0.0, hairpin.Eval(0.9)}};
    for (const double t : {0.2, 0.5, 0.8}) {
      Point<3> point = hairpin.Eval(t);
      if (!c.mostlyFitted && t != 0.5) point[2] += 0.5;
      records.emplace_back(t, point);
    }
    for (int k = 0; k < c.watched; ++k) records.emplace_back(0.3, hairpin.Eval(0.3));
    PointGroup<3> group = GroupOf(records, c.tolerance);
    for (int k = 0; k < c.watched; ++k) group.Records[4 + k].Kind = RecordKind::kWatched;
    SpaceData data;
    AddGroup(data, group);
    data.SetCurve(hairpin);
    BSCF_FN_LsqDistance<Point<3>> distance;
    distance.Evaluate(data, true);
    ASSERT_EQ(data.ParamCorrections.size(), 4u + c.watched);
    const double reached = data.PointGroups().front().Records[0].Distance;
    if (c.reseated) {
      EXPECT_NEAR(data.ParamCorrections[0], 0.9, 1e-6);
      EXPECT_LT(reached, 1e-6);
    } else {
      EXPECT_LT(data.ParamCorrections[0], 0.5);
      EXPECT_NEAR(reached, 2.0, 0.1);
    }
  }
}

TEST(BSCF_FN_LsqDistance, CorrectsEveryRecordOfTheGroupsNotIgnoredInOrder) {
  SpaceData data;
  PointGroup<3> mixed = GroupOf(
      {{0.1, {1, 1, 0}}, {0.2, {1, 1, 0}}, {0.3, {1, 1, 0}}, {0.4, {1, 1, 0}}, {0.5, {1, 1, 0}}},
      10);
  const int kinds[] = {RecordKind::kActive, 0, RecordKind::kExcluded, RecordKind::kOutlier,
                       RecordKind::kWatched};
  for (int i = 0; i < 5; ++i) {
    mixed.Records[i].Kind = kinds[i];
    mixed.Records[i].Distance = -1.0;
  }
  PointGroup<3> ignored = GroupOf({{0.9, {1, 1, 1}}}, 10);
  ignored.GroupFlags = kGroupIgnored;
  ignored.NrWithin = 7;
  AddGroup(data, mixed);
  AddGroup(data, ignored);
  TangentGroup<3> tangents;
  tangents.Tolerance = 10;
  tangents.AngleTolerance = 10;
  for (const auto& [t, direction] : {std::pair{0.6, Vector<3>{0, 1, 0}},
                                     {0.7, Vector<3>{1, 0, 0}},
                                     {0.8, Vector<3>{-1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0}},
                                     // A cosine that rounds above 1.
                                     {0.9, Vector<3>{1.0000000000000002, 0, 0}}}) {
    tangents.Records.emplace_back();
    tangents.Records.back().Parameter = t;
    tangents.Records.back().Direction = direction;
  }
  data.TangentGroups.Edit().push_back(tangents);
  data.TangentGroups.Changed();
  data.SetCurve(Segment());

  BSCF_FN_LsqDistance<Point<3>> distance;
  distance.Evaluate(data, true);
  // Projections of (1, 1, 0) and of the origin, and the unchanged parameters of unmeasured kinds.
  const std::vector<double> corrections = {1.0 / 3, 0.2, 0.3, 1.0 / 3, 1.0 / 3, 0, 0, 0, 0};
  ASSERT_EQ(data.ParamCorrections.size(), corrections.size());
  for (size_t i = 0; i < corrections.size(); ++i)
    EXPECT_NEAR(data.ParamCorrections[i], corrections[i], 1e-9) << i;
  const auto& records = data.PointGroups().front().Records;
  EXPECT_EQ(records[1].Distance, -1.0);
  EXPECT_EQ(records[2].Distance, -1.0);
  EXPECT_NEAR(records[4].Distance, 1.0, 1e-12);
  EXPECT_EQ(data.PointGroups().front().NrWithin, 2u) << "watched records are not counted";
  EXPECT_EQ(data.PointGroups().back().NrWithin, 7u);

  // The sign of a direction does not matter.
  std::vector<double> angles;
  for (const auto& record : data.TangentGroups().front().Records) angles.push_back(record.Angle);
  EXPECT_NEAR(angles[0], 90, 1e-12);
  EXPECT_NEAR(angles[1], 0, 1e-12);
  EXPECT_NEAR(angles[2], 45, 1e-12);
  EXPECT_EQ(angles[3], 0.0);
  EXPECT_NEAR(data.TangentGroups().front().Records[0].AngularDeviation, 9, 1e-12);
  EXPECT_NEAR(data.MaxDeviation, 9, 1e-12);
}

// Solves the system that the distance term set up alone; the control points, point after point.
template <class P>
std::vector<double> SolveDistanceAlone(BSCF_Data<P>& data) {
  EXPECT_TRUE(data.AllocateSystem());
  BSCF_FN_LsqDistance<P>().SetupSystem(data);
  EXPECT_TRUE(data.System.Factorize(0.0));
  return data.System.Solve().value_or(std::vector<double>{});
}

void ExpectRows(const std::vector<double>& solution, const std::vector<double>& rows,
                double tolerance) {
  ASSERT_EQ(solution.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(solution[i], rows[i], tolerance) << i;
}

// A closed curve that drifts by the shift over each period: the records, less their share of the
// shift, lie on the periodic curve.
TEST(BSCF_FN_LsqDistance, TakesTheShiftOffInProportionToTheParameter) {
  const NaiveBasis basis{3, {1, 1.7, 2.5, 3, 4.1, 5, 5.4, 6.5, 7}, true};
  const std::vector<double> rows = WavyControlPoints(basis.Count());
  const Point<3> shift{2, -1, 0.5};
  // Some records lie on the next period.
  std::vector<double> parameters = Spread(basis, 60);
  for (const double beyond : {0.2, 1.1, 2.9}) parameters.push_back(basis.Max() + beyond);
  PointGroup<3> group = SampledGroup(basis, rows, parameters, 0.01);
  for (auto& record : group.Records) {
    const double share = (record.Parameter - basis.Min()) / (basis.Max() - basis.Min());
    for (int c = 0; c < 3; ++c) record[c] += share * shift[c];
  }
  SpaceData data;
  GiveBasis(data, basis);
  AddGroup(data, group);
  data.Shift = shift;
  EXPECT_TRUE(data.Closed());
  ExpectRows(SolveDistanceAlone(data), rows, 1e-10);

  // The curve with its drift passes through every record, also those of the next period.
  EXPECT_GT(*std::max_element(parameters.begin(), parameters.end()), basis.Max());
  auto drifting = TrueCurve(basis, rows);
  CurveTools::AddLinearDrift(drifting, Vector<3>(shift));
  data.SetCurve(drifting);
  BSCF_FN_LsqDistance<Point<3>>().Evaluate(data, false);
  EXPECT_LT(data.MaxDeviation, 1e-9);
}

// Where the direction of a record cannot be drawn on, its position still counts.
TEST(BSCF_FN_LsqDistance, ADirectionWithoutWeightLeavesThePosition) {
  const NaiveBasis basis{3, {0, 0, 0, 0, 0.3, 1, 1.2, 2, 2.5, 3, 3, 3, 3}};
  // A plane curve, so that the normal of its plane is exactly across it.
  std::vector<double> rows = WavyControlPoints(basis.Count());
  for (size_t i = 2; i < rows.size(); i += 3) rows[i] = 0.0;
  struct Case {
    const char* name;
    double angleTolerance;
    bool across;  // the curve's derivative then has no share along the direction
  };
  for (const auto& [name, angleTolerance, across] :
       {Case{"no angular tolerance", 0.0, false}, Case{"across the curve", 5.0, true}}) {
    SCOPED_TRACE(name);
    TangentGroup<3> tangents =
        SampledTangents(basis, rows, Spread(basis, 8 * basis.Count()), 0.1, angleTolerance);
    if (across) {
      for (auto& record : tangents.Records) record.Direction = Vector<3>{0, 0, 1};
    }
    SpaceData data;
    GiveBasis(data, basis);
    data.TangentGroups.Edit().push_back(tangents);
    data.TangentGroups.Changed();
    data.SetCurve(TrueCurve(basis, rows));
    ExpectRows(SolveDistanceAlone(data), rows, 1e-10);
  }
}

// The general fitter's points carry their dimension at run time; they fit like fixed ones.
TEST(BSCF_FN_LsqDistance, RunTimeDimensionFitsAsAFixedOne) {
  const NaiveBasis basis{3, {0, 0, 0, 0, 0.3, 1, 1.2, 2, 2.5, 3, 3.5, 4, 5, 5, 5, 5}};
  const std::vector<double> rows = WavyControlPoints(basis.Count());
  const std::vector<PointGroup<3>> groups = NoisyGroups(basis);
  SpaceData space;
  BSCF_Data<Point<0>> general;
  GiveBasis(space, basis);
  GiveBasis(general, basis);
  for (const PointGroup<3>& group : groups) {
    AddGroup(space, group);
    PointGroup<0> copy;
    copy.Tolerance = group.Tolerance;
    copy.GroupFlags = group.GroupFlags;
    for (const auto& record : group.Records) {
      copy.Records.emplace_back(Point<0>{record[0], record[1], record[2]}, record.Parameter);
      copy.Records.back().Kind = record.Kind;
    }
    AddGroup(general, copy);
  }
  ControlVector<SpaceFlat> flats(basis.Count());
  ControlVector<AffinSpace<0>> generalFlats(basis.Count());
  for (const int end : {0, basis.Count() - 1}) {
    const Point<3> point = Row(rows, end);
    flats.EditElements()[end] = SpaceFlat(point);
    generalFlats.EditElements()[end] = AffinSpace<0>(Point<0>{point[0], point[1], point[2]});
  }
  space.CtrlPointFlats = flats;
  general.CtrlPointFlats = generalFlats;
  const std::vector<double> expected = SolveDistanceAlone(space);
  EXPECT_EQ(general.Dim(), 3u);
  ExpectRows(SolveDistanceAlone(general), expected, 1e-12);
  EXPECT_EQ(expected[0], rows[0]);
}

// The switch that nothing sets writes the data part of an uncoupled system, and of no other.
TEST(BSCF_FN_LsqDistance, DumpsTheUncoupledSystemWhenAskedTo) {
  const char* const file = "/tmp/sysl.txt";
  const NaiveBasis basis{3, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}};
  const std::vector<double> rows = WavyControlPoints(basis.Count());
  for (const bool frames : {false, true}) {
    SCOPED_TRACE(frames);
    std::remove(file);
    SpaceData data;
    GiveBasis(data, basis);
    AddGroup(data, SampledGroup(basis, rows, Spread(basis, 20), 0.01));
    if (frames) {
      data.FrameGroups.Edit().emplace_back();
      data.FrameGroups.Edit().back().Records.emplace_back();
      data.FrameGroups.Edit().back().Records.back().Parameter = 0.5;
      data.FrameGroups.Changed();
    }
    data.Debug = true;
    SolveDistanceAlone(data);
    std::ifstream dump(file);
    EXPECT_EQ(dump.good(), !frames);
    if (frames) continue;
    std::stringstream text;
    text << dump.rdbuf();
    EXPECT_EQ(text.str().rfind("least squares part:\nband_sys\n:", 0), 0u);
    EXPECT_NE(text.str().find("\nrhs:\n"), std::string::npos);
  }
  std::remove(file);
}

}  // namespace
}  // namespace knotfit::test
