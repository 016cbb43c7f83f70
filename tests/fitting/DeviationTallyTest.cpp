#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fitting/DeviationTally.h"

namespace knotfit::test {
namespace {

using Group = RecordGroup<ParamPoint<2>>;

struct TallyCase {
  std::string name;
  std::vector<double> deviations;  ///< Of the records, in order; kinds start active.
  double percentage;
  std::vector<size_t> outliers;  ///< The records left out while fitting.
  double largest;
  double sumOfSquares;
  unsigned beyond;
};

std::vector<double> Within(int count) { return std::vector<double>(count, 0.5); }

std::vector<double> With(std::vector<double> deviations,
                         std::vector<std::pair<size_t, double>> set) {
  for (const auto& [index, value] : set) deviations[index] = value;
  return deviations;
}

std::vector<TallyCase> TallyCases() {
  const auto seven =
      With(Within(1000), {{10, 3}, {20, 8}, {30, 2}, {40, 9}, {50, 4}, {60, 7}, {70, 5}});
  return {
      {"none allowed below 200 records",
       With(Within(150), {{3, 2}, {9, 4}}),
       0.5,
       {},
       4,
       0.25 * 148 + 20,
       2},
      {"the largest stay out", seven, 0.5, {20, 40, 50, 60, 70}, 3, 0.25 * 993 + 13, 7},
      {"equal deviations",
       With(Within(400), {{5, 6}, {50, 6}, {95, 6}}),
       0.5,
       {50, 95},
       6,
       0.25 * 397 + 36,
       3},
      // The first record strays, and so does the ninth beside one that it pulls beyond tolerance;
      // three neighbours that agree with each other are no outliers, however many are allowed.
      {"only records that stray from their neighbours",
       With(Within(1000), {{0, 6}, {10, 3}, {11, 3.5}, {12, 3}, {40, 9}, {41, 1.5}}),
       0.5,
       {0, 40},
       3.5,
       0.25 * 994 + 32.5,
       6},
      // A neighbour within tolerance, however near it, makes no run with the record beside it.
      {"a neighbour within tolerance agrees with none",
       With(Within(1000), {{5, 1.2}, {6, 0.9}}),
       0.5,
       {5},
       0.9,
       0.25 * 998 + 0.81,
       1},
      {"NaN and infinity count beyond and in full",
       With(Within(1000), {{1, NAN}, {2, INFINITY}, {3, 4}}),
       0.5,
       {3},
       INFINITY,
       INFINITY,
       3},
      {"a negative share allows none", With(Within(1000), {{1, 3}}), -5, {}, 3, 0.25 * 999 + 9, 1},
      {"NaN share allows none", With(Within(1000), {{1, 3}}), NAN, {}, 3, 0.25 * 999 + 9, 1},
      {"a share above all allows all",
       With(Within(4), {{1, 3}, {3, 2}}),
       1e300,
       {1, 3},
       0.5,
       0.5,
       2},
      {"exactly 1 is within", With(Within(10), {{1, 1.0}}), 0.5, {}, 1, 0.25 * 9 + 1, 0},
  };
}

Group MakeGroup(const std::vector<double>& deviations) {
  Group group;
  for (const double deviation : deviations) {
    group.Records.emplace_back(Point<2>{0, 0}, 0.0);
    group.Records.back().Deviation = deviation;
  }
  return group;
}

TEST(DeviationTally, KeepsTheLargestDeviationsOfTheAllowanceOutOfTheSums) {
  for (const auto& [name, deviations, percentage, outliers, largest, sum, beyond] : TallyCases()) {
    SCOPED_TRACE(name);
    for (const FitStage stage : {FitStage::kFitting, FitStage::kSmoothing}) {
      Group group = MakeGroup(deviations);
      DeviationTally tally;
      tally.Reset(stage, percentage);
      tally.JudgePoints(group);
      EXPECT_EQ(tally.Largest(), largest);
      EXPECT_DOUBLE_EQ(tally.SumOfSquares(), sum);
      EXPECT_EQ(group.NrBeyond, beyond);
      EXPECT_EQ(group.NrWithin, deviations.size() - beyond);
      for (size_t i = 0; i < deviations.size(); ++i) {
        const bool outlier = std::find(outliers.begin(), outliers.end(), i) != outliers.end();
        const bool fitting = stage == FitStage::kFitting;
        EXPECT_EQ(group.Records[i].Kind,
                  fitting && outlier ? RecordKind::kOutlier : RecordKind::kActive)
            << i;
      }
    }
  }
}

TEST(DeviationTally, CountsOnlyJudgedKindsAndKeepsKindsWhileSmoothing) {
  Group group = MakeGroup({0.5, 2, 3, 0.5, 9});
  group.Records[0].Kind = RecordKind::kWatched;
  group.Records[1].Kind = RecordKind::kExcluded;
  group.Records[2].Kind = RecordKind::kOutlier;
  group.Records[3].Kind = RecordKind::kImposed;
  DeviationTally tally;
  tally.Reset(FitStage::kSmoothing, 0.5);
  tally.JudgePoints(group);
  EXPECT_EQ(group.NrWithin, 1u);
  EXPECT_EQ(group.NrBeyond, 2u);
  EXPECT_EQ(tally.Largest(), 9);
  EXPECT_EQ(tally.SumOfSquares(), 0.25 + 9 + 81);
  EXPECT_EQ(group.Records[2].Kind, RecordKind::kOutlier);
  EXPECT_EQ(group.Records[3].Kind, RecordKind::kImposed);

  tally.Reset(FitStage::kFitting, 0.5);
  tally.JudgePoints(group);
  EXPECT_EQ(group.Records[0].Kind, RecordKind::kWatched);
  EXPECT_EQ(group.Records[1].Kind, RecordKind::kExcluded);
  EXPECT_EQ(group.Records[3].Kind, RecordKind::kActive);
}

TEST(DeviationTally, JudgesDistanceAndAngleOfDirectionsApart) {
  using Directions = RecordGroup<ParamTangent<2>>;
  Directions group;
  // Distance and angle deviations; the angle of the third is beyond, that of the fourth both.
  const std::vector<std::pair<double, double>> deviations = {
      {0.5, 0.5}, {2, 0.5}, {0.5, -3}, {4, 5}};
  for (const auto& [distance, angle] : deviations) {
    group.Records.emplace_back();
    group.Records.back().Deviation = distance;
    group.Records.back().AngularDeviation = angle;
  }
  DeviationTally tally;
  tally.Reset(FitStage::kFitting, 0.5);
  tally.JudgeDirections(group, [](const auto& record) { return record.AngularDeviation; });
  EXPECT_EQ(group.NrWithin, 1u);
  EXPECT_EQ(group.NrBeyond, 3u);
  EXPECT_EQ(tally.Largest(), 5);
  EXPECT_EQ(tally.SumOfSquares(), 0.25 + 0.25 + 4 + 9 + 16 + 25);
  for (const auto& record : group.Records) EXPECT_EQ(record.Kind, RecordKind::kActive);

  // While smoothing, records left out by the fitting stage stay out.
  group.Records[3].Kind = RecordKind::kOutlier;
  tally.Reset(FitStage::kSmoothing, 0.5);
  tally.JudgeDirections(group, [](const auto& record) { return record.AngularDeviation; });
  EXPECT_EQ(tally.Largest(), 3);
  EXPECT_EQ(tally.SumOfSquares(), 0.25 + 0.25 + 4 + 9);
  EXPECT_EQ(group.NrBeyond, 3u);
}

// A record beyond tolerance by its distance, its angle or both takes one place of the allowance,
// ranked by the larger deviation, as the group counts it once beyond tolerance, and its deviations
// within tolerance are not summed. An evaluation that keeps the outliers leaves the kinds and sums
// up all other records.
TEST(DeviationTally, GivesADirectionRecordOnePlaceOfTheAllowance) {
  using Directions = RecordGroup<ParamTangent<2>>;
  Directions group;
  for (int i = 0; i < 400; ++i) {
    group.Records.emplace_back();
    group.Records.back().Deviation = 0.5;
    group.Records.back().AngularDeviation = 0.5;
  }
  group.Records[10].Deviation = 5;
  group.Records[10].AngularDeviation = 6;
  group.Records[100].Deviation = 3;
  group.Records[200].AngularDeviation = -4;
  const auto angleOf = [](const auto& record) { return record.AngularDeviation; };
  DeviationTally tally;
  tally.Reset(FitStage::kFitting, 0.5);
  tally.JudgeDirections(group, angleOf);
  EXPECT_EQ(group.NrBeyond, 3u);
  EXPECT_EQ(group.Records[10].Kind, RecordKind::kOutlier);
  EXPECT_EQ(group.Records[100].Kind, RecordKind::kActive);
  EXPECT_EQ(group.Records[200].Kind, RecordKind::kOutlier);
  EXPECT_EQ(tally.Largest(), 3);
  EXPECT_EQ(tally.SumOfSquares(), 0.25 * 794 + 9);

  group.Records[100].Deviation = 8;
  tally.Reset(FitStage::kFitting, 0.5, true);
  tally.JudgeDirections(group, angleOf);
  EXPECT_EQ(group.Records[100].Kind, RecordKind::kActive);
  EXPECT_EQ(tally.Largest(), 8);
  Group points = MakeGroup(With(Within(400), {{7, 6}, {300, 2}}));
  points.Records[7].Kind = RecordKind::kOutlier;
  tally.JudgePoints(points);
  EXPECT_EQ(points.Records[300].Kind, RecordKind::kActive);
  EXPECT_EQ(tally.Largest(), 8);
  EXPECT_EQ(tally.SumOfSquares(), 0.25 * 794 + 64 + 0.25 * 398 + 4);
}

}  // namespace
}  // namespace knotfit::test
