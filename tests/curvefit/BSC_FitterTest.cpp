#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "curvefit/BSCF_FN_LsqDistance.h"
#include "curvefit/BSCF_SmoothnessFunctional.h"
#include "curvefit/BSC_Fitter.h"
#include "curvefit/FitData.h"
#include "fitting/CorrectionPolicy.h"
#include "fitting/StageTuning.h"

namespace knotfit::test {
namespace {

using SpaceFitter = BSC_Fitter<Point<3>>;

constexpr double kPi = 3.141592653589793;

// The driver's own roads, which no exported fitter takes: the fitting stage on fixed knots, a
// driver without knot inserter, and the hold on corrections that leave an end or the order.

/// Records the codes of a fit, separated by spaces.
int Record(void* user, int code, const void*) {
  auto& codes = *static_cast<std::string*>(user);
  if (!codes.empty()) codes += ' ';
  codes += std::to_string(code);
  return 1;
}

/// A fitter holding samples of a wavy cubic over `knots`, at `tolerance`, with the least-squares
/// term and, if asked, the curvature term.
std::unique_ptr<SpaceFitter> MakeFitter(const std::vector<double>& knots, double tolerance,
                                        bool smoothness = false) {
  const NaiveBasis truth{3, {0, 0, 0, 0, 0.2, 0.4, 0.5, 0.7, 1, 1, 1, 1}, false};
  const std::vector<double> rows = WavyControlPoints(truth.Count());
  auto fitter = std::make_unique<SpaceFitter>();
  std::vector<double> parameters;
  for (int i = 0; i < 120; ++i) {
    const double s = i / 119.0;
    parameters.push_back(s + 0.05 * std::sin(2.0 * kPi * s));  // uneven, inside [0, 1]
  }
  AddGroup(*fitter, SampledGroup(truth, rows, parameters, tolerance));
  GiveBasis(*fitter, NaiveBasis{3, knots, false});
  fitter->Functionals.push_back(std::make_unique<BSCF_FN_LsqDistance<Point<3>>>());
  if (smoothness) fitter->Functionals.push_back(std::make_unique<BSCF_FN_Curvature<Point<3>>>());
  return fitter;
}

const std::vector<double> kTrueKnots = {0, 0, 0, 0, 0.2, 0.4, 0.5, 0.7, 1, 1, 1, 1};
const std::vector<double> kCoarseKnots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};

TEST(BSC_Fitter, FitsOnFixedKnotsWithoutAQuery) {
  // On the knots of the samples one solve meets any tolerance; on coarser knots none is met, and
  // the stage ends when the improvement stalls, with no knot inserted.
  struct Case {
    std::vector<double> knots;
    bool fitted;
  };
  for (const auto& [knots, fitted] : {Case{kTrueKnots, true}, Case{kCoarseKnots, false}}) {
    SCOPED_TRACE(fitted);
    auto fitter = MakeFitter(knots, 1e-6);
    std::string codes;
    fitter->Reporter = {Record, &codes};
    EXPECT_EQ(fitter->FitFixedKnots(), fitted);
    EXPECT_EQ(fitter->GetKnotVector().size(), static_cast<int>(knots.size()));
    EXPECT_EQ(codes.find("12"), std::string::npos) << codes;
    EXPECT_EQ(codes.rfind("1 2 3 4 5 7 8 6 11", 0), 0u) << codes;
    if (fitted) {
      EXPECT_EQ(codes, "1 2 3 4 5 7 8 6 11");
    }
  }
}

TEST(BSC_Fitter, WithoutAKnotInserterAnUnmetToleranceFails) {
  auto fitter = MakeFitter(kCoarseKnots, 1e-6);
  fitter->KnotInserter.reset();
  EXPECT_FALSE(fitter->FitInsertKnots());
  // With its inserter the same stage inserts knots until the tolerance is met.
  auto inserting = MakeFitter(kCoarseKnots, 1e-3);
  EXPECT_TRUE(inserting->FitInsertKnots());
  EXPECT_GT(inserting->NrCtrlPoints(), 5u);
}

TEST(BSC_Fitter, ClearDropsTheTermsTheInserterAndThePoints) {
  auto fitter = MakeFitter(kCoarseKnots, 1e-3, true);
  ASSERT_TRUE(fitter->Fit());
  fitter->Clear();
  EXPECT_TRUE(fitter->Functionals.empty());
  EXPECT_FALSE(fitter->KnotInserter);
  EXPECT_TRUE(fitter->PointGroups().empty());
  EXPECT_FALSE(fitter->Flags & (DataFlag::CurveValid | DataFlag::ValidCurveSaved));
}

TEST(BSC_Fitter, AStageKeepsAValidCurveOnlyWhereItCanBeRefinedOntoThePresentKnots) {
  // The last valid curve serves the next stage only when knot insertion brings it onto the present
  // knots: of the same closedness, degree and no more control points.
  struct Case {
    const char* name;
    std::vector<double> present;
    int degree;
    KnotVector knots;
    bool kept;
  };
  const KnotVector closed({0, 0.2, 0.4, 0.5, 0.7, 1}, true);
  const std::vector<Case> cases = {
      {"coarser knots", kTrueKnots, 3, KnotVector(kCoarseKnots), true},
      {"a closed curve", kTrueKnots, 3, closed, false},
      // Inserting 0 three times gives the closed knots the values of the open ones.
      {"a closed curve on knots of the same values",
       {0, 0, 0, 0, 0.2, 0.4, 0.5, 0.7, 1},
       3,
       closed,
       false},
      {"another degree", kTrueKnots, 2, KnotVector({0, 0, 0, 0.5, 1, 1, 1}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fitter = MakeFitter(c.present, 1e-2);
    const int count = BSplineBase(c.degree, c.knots).GetNrBaseFunctions();
    ControlVector<Point<3>> points;
    for (int i = 0; i < count; ++i) points.Append(Point<3>{double(i), 0.0, 0.0});
    fitter->ValidCurve = BSplineCurve<Point<3>>(c.degree, c.knots, points);
    fitter->Flags |= DataFlag::ValidCurveSaved;
    fitter->PrepareStage();
    EXPECT_EQ((fitter->Flags & DataFlag::ValidCurveSaved) != 0, c.kept);
    if (c.kept) {
      EXPECT_EQ(fitter->ValidCurve.GetKnotVector(), fitter->GetKnotVector());
    }
  }
}

// Starts a fitting stage on `fitter`, whose first group is its only one, solves, corrects the
// parameters by `correct` and checks that ApplyParameterCorrections refuses just the corrections of
// the records `refused`, which keep their parameters, and takes the others.
template <class Fitter>
void ExpectRefusals(Fitter& fitter, const std::function<void(std::vector<double>&)>& correct,
                    const std::vector<size_t>& refused) {
  fitter.BeginFittingStage();
  ASSERT_TRUE(fitter.SimpleFit());
  auto& records = fitter.PointGroups.Edit().front().Records;
  std::vector<double> before;
  for (const auto& record : records) before.push_back(record.Parameter);
  fitter.ParamCorrections = before;
  correct(fitter.ParamCorrections);
  std::vector<double> expected = fitter.ParamCorrections;
  for (const size_t record : refused) expected[record] = before[record];
  EXPECT_EQ(fitter.ApplyParameterCorrections(), !refused.empty());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].Parameter, expected[i]) << i;
}

TEST(BSC_Fitter, RefusesCorrectionsThatLeaveAnEndOrPassAFarNeighbour) {
  // The first and the last record mark the ends of the parameters; no other may reach them. The
  // records lie about 1/119 apart in parameter and about 0.1 apart in space: far from each
  // other at a tolerance of 1e-6, near at one of 1.
  struct Case {
    const char* name;
    double tolerance;
    std::function<void(std::vector<double>&)> correct;  // from the parameters
    std::vector<size_t> refused;                        // the records that keep theirs
  };
  const std::vector<Case> cases = {
      {"a jump past far neighbours", 1e-6, [](auto& t) { t[40] = t[70]; }, {40}},
      {"a jump past near neighbours", 1.0, [](auto& t) { t[40] = t[45]; }, {}},
      {"a stretch moving on in order",
       1e-6,
       [](auto& t) {
         for (size_t i = 40; i < 60; ++i) t[i] = 0.5 * (t[i] + t[i + 1]);
       },
       {}},
      {"both ends moving inwards",
       1e-6,
       [](auto& t) {
         t[0] = 0.5 * t[1];
         t[119] = 0.5 * (t[118] + t[119]);
       },
       {0, 119}},
      {"the start moving inwards, a near record taking its place",
       1.0,
       [](auto& t) { std::swap(t[0], t[1]); },
       {0, 1}},
      {"a near record moving onto the end", 1.0, [](auto& t) { t[117] = t[119]; }, {117}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fitter = MakeFitter(kTrueKnots, c.tolerance);
    ExpectRefusals(*fitter, c.correct, c.refused);
  }
  // Corrections that match no records change nothing.
  auto fitter = MakeFitter(kTrueKnots, 1e-6);
  ASSERT_TRUE(fitter->SimpleFit());
  const double first = fitter->PointGroups().front().Records[1].Parameter;
  fitter->ParamCorrections.assign(119, 0.5);
  EXPECT_FALSE(fitter->ApplyParameterCorrections());
  EXPECT_EQ(fitter->PointGroups().front().Records[1].Parameter, first);
}

// A fit of the true curve at a tolerance of 10, where no neighbour is far, after the first solve of
// its stage, with a correction policy begun on that stage. Its rows run along their parameters or,
// `against`, against them; record i in the order of the parameters lies in row Row(i).
struct SolvedStage {
  explicit SolvedStage(bool against) : against(against), fitter(MakeFitter(kTrueKnots, 10.0)) {
    auto& records = fitter->PointGroups.Edit().front().Records;
    if (against) std::reverse(records.begin(), records.end());
    count = records.size();
    fitter->BeginFittingStage();
    solved = fitter->SimpleFit();
    for (size_t i = 0; i < count; ++i) parameters.push_back(records[Row(i)].Parameter);
    policy.BeginStage(*fitter);
  }
  size_t Row(size_t i) const { return against ? count - 1 - i : i; }
  const auto& Record(size_t i) const { return fitter->PointGroups().front().Records[Row(i)]; }
  /// Applies `corrected`, in the order of the parameters, through the policy.
  bool Apply(const std::vector<double>& corrected) {
    for (size_t i = 0; i < count; ++i) fitter->ParamCorrections[Row(i)] = corrected[i];
    return policy.Apply(*fitter);
  }

  bool against;
  std::unique_ptr<SpaceFitter> fitter;
  size_t count = 0;
  bool solved = false;
  std::vector<double> parameters;  ///< As the solve left them, in their order.
  CorrectionPolicy<BSCF_Data<Point<3>>> policy;
};

TEST(BSC_Fitter, HoldsBackRecordsThatWouldOpenAWideStepAndMeasuresThemWhereTheyStay) {
  // Records 31 to 60 bunch onto record 30, which would leave record 61 far behind, farther than
  // the two lie apart: 61 and the next few follow only so far, and they alone are measured anew,
  // where they stay. At a tolerance of 10 no neighbour is far, so the order holds none back, and
  // no record changes sides of its tolerance. Records count in the order of their parameters,
  // whether the rows run along them or against them.
  for (const bool against : {false, true}) {
    SCOPED_TRACE(against ? "rows against the parameters" : "rows along them");
    SolvedStage stage(against);
    ASSERT_TRUE(stage.solved);
    const std::vector<double>& before = stage.parameters;
    std::vector<double> corrected = before;
    for (size_t i = 31; i <= 60; ++i) corrected[i] = before[30];
    const auto& fitter = stage.fitter;
    ASSERT_TRUE(stage.Apply(corrected));
    ASSERT_TRUE(stage.policy.MeasureRefused(*fitter));
    const auto at = [&](size_t i) -> const auto& { return stage.Record(i); };
    const auto distance = [&](size_t i) {
      return Distance<3>(at(i), fitter->Curve.Evaluate(at(i).Parameter, 0).value);
    };
    for (size_t i = 31; i <= 60; ++i) {
      EXPECT_EQ(at(i).Parameter, before[30]) << i;
      EXPECT_LT(at(i).Distance, 1e-6) << i << " is measured where it was, not where it went";
    }
    size_t held = 0;
    for (size_t i = 61; at(i).Parameter != before[i]; ++i, ++held) {
      EXPECT_GT(at(i).Parameter, before[30]) << i;
      EXPECT_LT(at(i).Parameter, before[i]) << i;
      EXPECT_DOUBLE_EQ(at(i).Distance, distance(i)) << i;
      EXPECT_GT(at(i).Distance, 1e-3) << i;
    }
    EXPECT_GT(held, 0u);
  }
}

TEST(BSC_Fitter, HoldsARecordBackNoFartherThanTheRecordsItFollows) {
  // Record 40 goes back to record 20, among records 21 to 39, which corrections may do where no
  // neighbour is far; record 41 would go on to record 100. Held back from record 40 alone, 41
  // came to lie before 39: every two records that the corrections leave in order stay in order.
  for (const bool against : {false, true}) {
    SCOPED_TRACE(against ? "rows against the parameters" : "rows along them");
    SolvedStage stage(against);
    ASSERT_TRUE(stage.solved);
    std::vector<double> corrected = stage.parameters;
    corrected[40] = corrected[20];
    corrected[41] = corrected[100];
    ASSERT_TRUE(stage.Apply(corrected));
    const auto at = [&](size_t i) { return stage.Record(i).Parameter; };
    EXPECT_LT(at(41), corrected[100]);
    for (size_t i = 0; i < stage.count; ++i) {
      for (size_t j = i + 1; j < stage.count; ++j) {
        if (corrected[i] <= corrected[j]) {
          EXPECT_LE(at(i), at(j)) << i << " and " << j;
        }
      }
    }
  }
}

TEST(BSC_Fitter, SpacesAGapAnewInTheOrderOfItsRowsAndOnlyInItsOwnGroup) {
  // Group A: 20 points 1 apart along a line, 0.01 apart in parameter but for a gap of 0.5 between
  // the tenth and the eleventh, where the curve strays; its rows along the line or against it.
  // Group B: 20 points farther along, on parameters of their own, whose first two share the start
  // parameter. The gap and the two steps on each side take their pace again, their parameters
  // rising along the line whatever the order of the rows; group B keeps its parameters unless its
  // own first record lies beyond tolerance; nothing moves where parameters are not optimised.
  struct Case {
    const char* name;
    bool rowsAgainst;
    bool optimise;
    bool startAstray;  // B's first record, an end of the curve
  };
  const Case cases[] = {
      {"rows along", false, true, false},
      {"rows against", true, true, false},
      {"end beyond tolerance", false, true, true},
      {"parameters not optimised", false, false, true},
  };
  constexpr size_t kCount = 20;
  const auto alongA = [](size_t x) { return x < 10 ? 0.01 * x : 0.5 + 0.01 * x; };
  const auto alongB = [](size_t x) { return x == 0 ? 1.0 : 1.0 + 0.01 * (x - 1); };
  for (const auto& [name, rowsAgainst, optimise, startAstray] : cases) {
    SCOPED_TRACE(name);
    SpaceFitter fitter;
    PointGroup<3> a;
    PointGroup<3> b;
    a.Tolerance = b.Tolerance = 0.1;
    for (size_t r = 0; r < kCount; ++r) {
      const size_t x = rowsAgainst ? kCount - 1 - r : r;
      a.Records.emplace_back(Point<3>{static_cast<double>(x), 0.0, 0.0}, alongA(x));
      b.Records.emplace_back(Point<3>{100.0 + static_cast<double>(r), 0.0, 0.0}, alongB(r));
    }
    b.Records.front().Deviation = startAstray ? 2.0 : 0.5;
    AddGroup(fitter, a);
    AddGroup(fitter, b);
    GiveBasis(fitter, NaiveBasis{3, kCoarseKnots, false});
    fitter.OptimizeParameters = optimise;
    fitter.EndSlots = {kCount};
    CorrectionPolicy<BSCF_Data<Point<3>>> policy;
    const double stray = alongA(9) + 0.25;
    const bool moved =
        policy.SpaceGapsBeforeKnots(fitter, 1.0, 2.0,
                                    [&](std::vector<std::pair<double, double>>& strays,
                                        std::vector<std::pair<double, double>>&) {
                                      strays.assign({{stray, 2.0}, {alongB(5), 0.5}});
                                    });
    EXPECT_EQ(moved, optimise);
    const auto& inA = fitter.PointGroups().front().Records;
    const auto& inB = fitter.PointGroups().back().Records;
    for (size_t x = 0; x < kCount; ++x) {
      const size_t r = rowsAgainst ? kCount - 1 - x : x;
      // Evenly from the parameter of point 7 to that of point 12.
      const double spaced =
          x < 7 || x > 12 ? alongA(x) : alongA(7) + (alongA(12) - alongA(7)) * (x - 7.0) / 5.0;
      EXPECT_NEAR(inA[r].Parameter, optimise ? spaced : alongA(x), 1e-12) << "A, point " << x;
    }
    const bool bMoves = optimise && startAstray;
    for (size_t x = 0; x < kCount; ++x) {
      const double spaced = x > 2 ? alongB(x) : alongB(0) + (alongB(3) - alongB(0)) * x / 3.0;
      EXPECT_NEAR(inB[x].Parameter, bMoves ? spaced : alongB(x), 1e-12) << "B, point " << x;
    }
  }
}

TEST(BSC_Fitter, KeepsTheOrderOfAClosedGroupRoundItsCurve) {
  // 40 points evenly round a circle of radius 10, far apart at a tolerance of 1e-3. "Past the seam"
  // starts the parameters at 0.5 and wraps them at 1; "tied" gives the points i / 39, so that the
  // last and the first record share the seam, as on a closed curve whose first point is not given
  // again at its end.
  struct Case {
    const char* name;
    bool tied;
    std::function<void(std::vector<double>&)> correct;  // from the parameters
    std::vector<size_t> refused;                        // the records that keep theirs
  };
  const std::vector<Case> cases = {
      {"a jump past far neighbours", false, [](auto& t) { t[5] = t[30]; }, {5}},
      {"every record moving on, some past the seam",
       false,
       [](auto& t) {
         for (double& x : t) x = x + 0.01 < 1.0 ? x + 0.01 : x + 0.01 - 1.0;
       },
       {}},
      {"tied records parting",
       true,
       [](auto& t) {
         t[39] = 0.99;
         t[0] = 0.01;
       },
       {}},
      {"tied records changing places", true, [](auto& t) { t[39] = 0.01; }, {39}},
  };
  const NaiveBasis basis{3, {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpaceFitter fitter;
    PointGroup<3> group;
    group.Tolerance = 1e-3;
    for (int i = 0; i < 40; ++i) {
      const double angle = 2.0 * kPi * i / 40.0;
      const double t = c.tied ? i / 39.0 : std::fmod(0.5 + i / 40.0, 1.0);
      group.Records.emplace_back(Point<3>{10.0 * std::cos(angle), 10.0 * std::sin(angle), 0.0}, t);
    }
    AddGroup(fitter, std::move(group));
    GiveBasis(fitter, basis);
    fitter.Functionals.push_back(std::make_unique<BSCF_FN_LsqDistance<Point<3>>>());
    ExpectRefusals(fitter, c.correct, c.refused);
  }
}

// The point of a flat of grade 1.
Point<3> PointOf(const SpaceFlat& flat) {
  Point<3> base;
  std::vector<Vector<3>> directions;
  return flat.Decompose(base, directions);
}

void ExpectSameFlats(const ControlVector<SpaceFlat>& a, const ControlVector<SpaceFlat>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (int i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a.Stored(i).Grade(), b.Stored(i).Grade()) << i;
    const auto x = a.Stored(i).Coefficients();
    const auto y = b.Stored(i).Coefficients();
    EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << i;
  }
}

TEST(BSC_Fitter, FixesUnsupportedControlPointsOnTheLastSolveAfterKnotsCameOut) {
  // After a solve the records beyond 0.2 drop out, and knots there come out; the functions beyond
  // 0.2 still have no record, and are fixed where the last solve runs at their knot averages, not
  // at the last solve's control points of the same index, which belong to other functions.
  auto fitter = MakeFitter(kTrueKnots, 1e-6);
  ASSERT_TRUE(fitter->SimpleFit());
  const SpaceFitter::PointCurve solved = fitter->ValidCurve;
  for (auto& record : fitter->PointGroups.Edit().front().Records) {
    if (record.Parameter > 0.2) record.Kind = RecordKind::kExcluded;
  }
  // As the take-out leaves them: the knots fewer, the last solve kept.
  fitter->SetKnotVector(KnotVector({0, 0, 0, 0, 0.2, 0.5, 1, 1, 1, 1}));
  ASSERT_TRUE(fitter->Flags & DataFlag::ValidCurveSaved);
  ASSERT_EQ(fitter->NrCtrlPoints(), 6u);

  ASSERT_TRUE(fitter->FixWeakControlPoints());
  const std::span<const double> knots = fitter->GetKnotVector().Values();
  const std::span<const double> solvedKnots = solved.GetKnotVector().Values();
  const NaiveBasis before{3, std::vector<double>(solvedKnots.begin(), solvedKnots.end()), false};
  std::vector<double> control;
  for (const Point<3>& p : solved.GetControlVector().Elements())
    control.insert(control.end(), p.begin(), p.end());
  int fixed = 0;
  for (int i = 0; i < static_cast<int>(fitter->NrCtrlPoints()); ++i) {
    if (fitter->CtrlPointFlats().Stored(i).Grade() != 1) continue;
    ++fixed;
    const double average = (knots[i + 1] + knots[i + 2] + knots[i + 3]) / 3.0;
    const std::vector<double> at = NaiveCurvePoint(before, control.data(), 3, average);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(PointOf(fitter->CtrlPointFlats().Stored(i))[c], at[c], 1e-9) << i;
  }
  EXPECT_GE(fixed, 2);
}

TEST(BSC_Fitter, FixesUnsupportedControlPointsForOneSolveOnlyAndInsideTheirFlats) {
  // After a solve the records beyond 0.2 drop out, so control points 4 to 7, whose basis functions
  // live there, have none. They are fixed where the valid curve has them, 4 projected onto the
  // line that restricts it now; every solve puts the flats back as they were, also one that fails.
  auto fitter = MakeFitter(kTrueKnots, 1e-6);
  ASSERT_TRUE(fitter->SimpleFit());
  const Point<3> valid = fitter->ValidCurve.GetControlVector().Stored(4);
  const Point<3> origin{0.5, -1.0, 2.0};
  const Vector<3> unit{1.0 / 3.0, 2.0 / 3.0, -2.0 / 3.0};
  ControlVector<SpaceFlat> flats(8);
  flats.Set(4, Line(origin, origin + 3.0 * unit));
  fitter->CtrlPointFlats = flats;
  auto& records = fitter->PointGroups.Edit().front().Records;
  for (auto& record : records) {
    if (record.Parameter > 0.2) record.Kind = RecordKind::kExcluded;
  }

  ASSERT_TRUE(fitter->FixWeakControlPoints());
  const ControlVector<SpaceFlat>& fixed = fitter->CtrlPointFlats();
  ASSERT_EQ(fixed.Stored(4).Grade(), 1);
  const Point<3> projected = origin + unit * (valid - origin).Dot(unit);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(PointOf(fixed.Stored(4))[c], projected[c], 1e-12);
  for (int i = 0; i < 8; ++i) {
    if (i >= 5) {
      EXPECT_EQ(fixed.Stored(i).Grade(), 1) << i;
    }
    if (i == 4 || fixed.Stored(i).Grade() != 1) continue;
    const Point<3> at = fitter->ValidCurve.GetControlVector().Stored(i);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(PointOf(fixed.Stored(i))[c], at[c], 1e-12) << i;
  }

  // Flats of a stale count leave every control point free; the unsupported ones are fixed all the
  // same, in a vector of the present count.
  fitter->CtrlPointFlats = ControlVector<SpaceFlat>(3);
  ASSERT_TRUE(fitter->FixWeakControlPoints());
  ASSERT_EQ(fitter->CtrlPointFlats().size(), 8);
  for (int i = 4; i < 8; ++i) {
    const Point<3> at = fitter->ValidCurve.GetControlVector().Stored(i);
    ASSERT_EQ(fitter->CtrlPointFlats().Stored(i).Grade(), 1) << i;
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(PointOf(fitter->CtrlPointFlats().Stored(i))[c], at[c], 1e-12);
  }

  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    // With no record left every control point is fixed, and nothing is left to solve for.
    if (fails) {
      for (auto& record : records) record.Kind = RecordKind::kExcluded;
    }
    fitter->CtrlPointFlats = flats;
    EXPECT_EQ(fitter->SimpleFit(), !fails);
    ExpectSameFlats(fitter->CtrlPointFlats(), flats);
  }
}

TEST(BSC_Fitter, TheSmoothingStageKeepsTheTolerances) {
  // The smoothing stage raises the curvature weight as far as the worst record allows: it ends at
  // or inside its tolerance, and farther out than without smoothing.
  auto plain = MakeFitter(kCoarseKnots, 5e-2);
  auto smooth = MakeFitter(kCoarseKnots, 5e-2, true);
  ASSERT_TRUE(plain->Fit());
  ASSERT_TRUE(smooth->Fit());
  ASSERT_EQ(plain->GetKnotVector(), smooth->GetKnotVector());
  EXPECT_LE(smooth->MaxDeviation, 1.0);
  EXPECT_GT(smooth->MaxDeviation, plain->MaxDeviation);
  EXPECT_GT(smooth->SmoothnessTerm()->weight, 0.0);
}

TEST(BSC_Fitter, TheSmoothingStageStartsAcrossAGapFromItsStartWeight) {
  // No point lies under the function between 0.3 and 0.7, so the system without smoothness is
  // singular: a stage that would start at weight 0 starts from its start weight instead.
  const NaiveBasis truth{
      3, {0, 0, 0, 0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 1, 1, 1}, false};
  const std::vector<double> rows = WavyControlPoints(truth.Count());
  std::vector<double> parameters;
  for (int i = 0; i < 120; ++i) {
    const double s = i / 119.0;
    if (s < 0.3 || s > 0.7) parameters.push_back(s);
  }
  SpaceFitter fitter;
  AddGroup(fitter, SampledGroup(truth, rows, parameters, 1e-2));
  GiveBasis(fitter, truth);
  fitter.Functionals.push_back(std::make_unique<BSCF_FN_LsqDistance<Point<3>>>());
  fitter.Functionals.push_back(std::make_unique<BSCF_FN_Curvature<Point<3>>>());
  ASSERT_TRUE(fitter.FitInsertKnots());
  fitter.Stage = FitStage::kSmoothing;
  fitter.SmoothnessTerm()->weight = 0.0;
  EXPECT_TRUE(fitter.AdjustSmoothingWeightMax(-1e-07, 1.0));
  EXPECT_GT(fitter.SmoothnessTerm()->weight, 0.0);
  EXPECT_LE(fitter.MaxOutOfTolerancePercentage(), fitter.OutlierPercentage);
}

TEST(BSC_Fitter, TheWeightAdjustmentOfASolveSurvivesAModelWithoutSlope) {
  // With a data error of exactly 1 before the adjustment, the logarithms of its model vanish at
  // the lower end of the bracket, and the model's weight is no number; the search then takes the
  // geometric mean of the bracket and goes on.
  auto fitter = MakeFitter(kTrueKnots, 1e-2, true);
  ASSERT_TRUE(fitter->FitInsertKnots());
  fitter->SmoothnessTerm()->weight = 0.0;
  fitter->SquaredDeviations = 1.0;
  EXPECT_TRUE(fitter->AdjustSmoothingWeight());
  EXPECT_TRUE(std::isfinite(fitter->SmoothnessTerm()->weight));
  EXPECT_TRUE(fitter->Curve.GetControlVector().Stored(0).IsFinite());
}

// Points along a straight line, with noise across it that no cubic on these knots can follow:
// no weight of the curvature term moves their data error by much.
std::unique_ptr<SpaceFitter> MakeLineFitter() {
  auto fitter = std::make_unique<SpaceFitter>();
  PointGroup<3> group;
  group.Tolerance = 1e-2;
  for (int i = 0; i < 120; ++i) {
    const double s = i / 119.0;
    group.Records.emplace_back(Point<3>{s, 2.0 * s, 1e-3 * std::sin(37.0 * i)}, s);
  }
  AddGroup(*fitter, std::move(group));
  GiveBasis(*fitter, NaiveBasis{3, kTrueKnots, false});
  fitter->Functionals.push_back(std::make_unique<BSCF_FN_LsqDistance<Point<3>>>());
  fitter->Functionals.push_back(std::make_unique<BSCF_FN_Curvature<Point<3>>>());
  return fitter;
}

TEST(BSC_Fitter, TheWeightAdjustmentOfASolveLeavesNoWeightBeyondTheCap) {
  // Whatever weight the solves before left, settled or not, and wherever the search ends, the
  // smoothness term may not outweigh the data term by more than the cap: for the line any
  // weight keeps the error within budget, for the wave a large one spoils it.
  for (const bool line : {true, false}) {
    for (const double share : {1e-3, 1.0, 1e3, 1e6, 1e9}) {
      for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(testing::Message() << (line ? "line, " : "wave, ") << "weight " << sign * share
                                        << " times the cap");
        auto fitter = line ? MakeLineFitter() : MakeFitter(kTrueKnots, 1e-2, true);
        ASSERT_TRUE(fitter->FitInsertKnots());
        const double cap =
            stage_tuning::TermBalance{fitter->System.DataOverSmoothness()}.SmoothingCap();
        ASSERT_GT(cap, 0.0);
        fitter->SmoothnessTerm()->weight = sign * share * cap;
        fitter->AdjustSmoothingWeight();
        EXPECT_LE(std::abs(fitter->SmoothnessTerm()->weight), cap);
      }
    }
  }
}

TEST(BSC_Fitter, TheSmoothingStageGivesBackACurveBeyondTheTolerances) {
  // Aimed at three tolerances, the weight search settles on a curve that the fitting stage would
  // not accept; a weight settled before that is far too large makes the first trial worse. Either
  // way the stage must end on the curve it started from. A search reports its deviations once; a
  // first trial that is worse gives the curve back at once, with no report of its own, since the
  // fitting stage's report already holds that curve's deviations.
  struct Case {
    const char* name;
    double weight;
    double target;
    bool result;
    const char* codes;
  };
  const std::vector<Case> cases = {
      {"a target beyond the tolerances", 0.0, 3.0, true, "7 8 6 11"},
      {"a settled weight that spoils the fit", 1e6, 1.0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fitter = MakeFitter(kCoarseKnots, 2e-2, true);
    ASSERT_TRUE(fitter->FitInsertKnots());
    const ControlVector<Point<3>> start = fitter->Curve.GetControlVector();
    fitter->Stage = FitStage::kSmoothing;
    fitter->SmoothnessTerm()->weight = c.weight;
    std::string codes;
    fitter->Reporter = {Record, &codes};
    EXPECT_EQ(fitter->AdjustSmoothingWeightMax(-1e-07, c.target), c.result);
    EXPECT_EQ(codes, c.codes);
    EXPECT_LE(fitter->MaxOutOfTolerancePercentage(), fitter->OutlierPercentage);
    ASSERT_EQ(fitter->Curve.GetControlVector().size(), start.size());
    for (int i = 0; i < start.size(); ++i) {
      EXPECT_EQ(fitter->Curve.GetControlVector().Stored(i), start.Stored(i)) << i;
    }
  }
}

}  // namespace
}  // namespace knotfit::test
