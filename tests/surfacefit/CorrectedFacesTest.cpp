#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "surfacefit/CorrectedFaces.h"
#include "surfacefit/InserterData.h"

namespace knotfit {
namespace {

using test::Knots;
using test::Sample;

const Knots kOpen = {1, {0.0, 0.0, 0.5, 1.0, 1.0}};
const Knots kClosed = {1, {0.0, 0.5, 1.0}, true};

// The corners of a square, and two faces over it that turn counter-clockwise in (u, v).
const std::vector<Sample> kSquare = {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}};
const std::vector<std::array<unsigned, 3>> kCounterClockwise = {{0, 1, 2}, {0, 2, 3}};
const std::vector<std::array<unsigned, 3>> kClockwise = {{0, 2, 1}, {0, 3, 2}};

// A face, then one that crosses the seam of u at 1 = 0.
const std::vector<Sample> kAcrossTheSeam = {
    {0.7, 0.2}, {0.9, 0.2}, {0.9, 0.8}, {0.1, 0.2}, {0.1, 0.8}};
const std::vector<std::array<unsigned, 3>> kSeamFaces = {{0, 1, 2}, {1, 3, 4}};

struct OrientationCase {
  std::string name;
  Knots u;
  std::vector<Sample> samples;
  std::vector<std::array<unsigned, 3>> faces;
  std::vector<std::pair<unsigned, Point<2>>> moved;  // corrections other than the parameters
  bool keeps;
};

std::vector<OrientationCase> OrientationCases() {
  std::vector<Sample> thin = kSquare;
  thin[3].at = {0.5, 0.5 + 1e-4, 0.0};  // the second face is a sliver in space
  return {
      {"unmoved", kOpen, kSquare, kCounterClockwise, {}, true},
      {"a clockwise mesh, unmoved", kOpen, kSquare, kClockwise, {}, true},
      {"the second face flipped", kOpen, kSquare, kCounterClockwise, {{3, {0.9, 0.5}}}, false},
      {"the second face of a clockwise mesh flipped",
       kOpen,
       kSquare,
       kClockwise,
       {{3, {0.9, 0.5}}},
       false},
      {"the first face flipped", kOpen, kSquare, kCounterClockwise, {{1, {0.1, 0.6}}}, false},
      {"a flipped face with a corner outside the domain",
       kOpen,
       kSquare,
       kCounterClockwise,
       {{3, {1.2, 0.5}}},
       true},
      {"a flipped sliver", kOpen, thin, kCounterClockwise, {{3, {0.9, 0.5}}}, true},
      {"a face collapsed to a point",
       kOpen,
       kSquare,
       kCounterClockwise,
       {{2, {0.2, 0.2}}, {3, {0.2, 0.2}}, {1, {0.2, 0.2}}},
       false},
      {"a face across the seam of a closed direction",
       kClosed,
       kAcrossTheSeam,
       kSeamFaces,
       {},
       true},
      {"the same in an open direction", kOpen, kAcrossTheSeam, kSeamFaces, {}, false},
      {"a face corrected across the seam",
       kClosed,
       kSquare,
       kCounterClockwise,
       {{1, {0.8 - 1.0, 0.2}}, {2, {0.8 + 3.0, 0.8}}},
       true},
  };
}

TEST(CorrectionsKeepOrientation, RefusesFacesThatFoldOrCollapseInTheDomain) {
  for (const OrientationCase& c : OrientationCases()) {
    SCOPED_TRACE(c.name);
    BSSF_Data data;
    test::Fill(data, c.u, kOpen, {test::PointsOf(c.samples)});
    test::AddFaces(data, c.faces);
    test::CorrectToParameters(data);
    for (const auto& [record, uv] : c.moved) data.ParameterCorrections[record] = uv;
    EXPECT_EQ(CorrectionsKeepOrientation(data), c.keeps);
  }
}

TEST(CorrectionsKeepOrientation, PassesOverFacesWithoutUsableCorrectedCorners) {
  BSSF_Data data;
  test::Fill(data, kOpen, kOpen,
             {test::PointsOf({{0.5, 0.5}}, kGroupIgnored), test::PointsOf(kSquare)});
  test::AddFaces(data, {{1, 2, 3}, {1, 3, 4}, {0, 1, 2}});
  test::CorrectToParameters(data);
  ASSERT_EQ(data.ParameterCorrections.size(), 5u);
  // The slots skip the ignored group: record 4 of the ids has slot 3.
  data.ParameterCorrections.erase(data.ParameterCorrections.begin());
  data.ParameterCorrections[3] = {0.9, 0.5};
  EXPECT_FALSE(CorrectionsKeepOrientation(data));
  data.PointGroups[1].Records[3].Kind = RecordKind::kExcluded;
  EXPECT_TRUE(CorrectionsKeepOrientation(data));
  data.PointGroups[1].Records[3].Kind = RecordKind::kActive;
  data.ParameterCorrections.pop_back();  // fewer corrections than records
  EXPECT_TRUE(CorrectionsKeepOrientation(data));
}

}  // namespace
}  // namespace knotfit
